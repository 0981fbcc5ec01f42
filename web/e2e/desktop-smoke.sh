#!/usr/bin/env bash
# Desktop smoke test: starts the real app under Xvfb, waits until the page has booted and reached
# the core (the app's automation report), checks that a second launch only activates the first,
# and keeps a screenshot in test-output/desktop-smoke.png. Then, with the reference service built
# and a test build of the app, a second run on a private D-Bus session with GNOME Keyring turns
# quick unlock on in Settings and unlocks with it, the owner check's fake approving.
set -euo pipefail
BUILD="$(cd "${1:?usage: desktop-smoke.sh BUILD_DIR}" && pwd)"
APP="$BUILD/host/zentrovale-vault"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
OUT="$ROOT/test-output"
if [ ! -x "$APP" ]; then
  echo "desktop smoke: skipped (zentrovale-vault is not built)"
  exit 0
fi
mkdir -p "$OUT"
WORK="$(mktemp -d)"
SERVICE_PID=""
# The service too, should a step fail before it is stopped: nothing outlives the test.
trap '[ -z "$SERVICE_PID" ] || { kill "$SERVICE_PID" 2>/dev/null; wait "$SERVICE_PID" 2>/dev/null; }; rm -rf "$WORK"' EXIT
mkdir -m 700 "$WORK/run"

# Runs inside xvfb-run; its own runtime folder keeps it apart from a user's running app.
cat > "$WORK/inside.sh" <<'INSIDE'
#!/usr/bin/env bash
set -u
APP="$1"; WORK="$2"; OUT="$3"
"$APP" --smoke-report "$WORK/report.json" >"$WORK/app.log" 2>&1 &
PID=$!
for _ in $(seq 1 120); do
  [ -s "$WORK/report.json" ] && break
  kill -0 "$PID" 2>/dev/null || break
  sleep 0.25
done
sleep 2  # let the first frame reach the screen
import -window root "$OUT/desktop-smoke.png" || true
timeout 10 "$APP" >"$WORK/second.log" 2>&1
echo "$?" >"$WORK/second.rc"
if kill -0 "$PID" 2>/dev/null; then echo alive >"$WORK/first.state"; else echo gone >"$WORK/first.state"; fi
kill "$PID" 2>/dev/null
wait "$PID" 2>/dev/null
exit 0
INSIDE
chmod +x "$WORK/inside.sh"

env XDG_RUNTIME_DIR="$WORK/run" NO_AT_BRIDGE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 HOME="$WORK" \
  timeout 90 xvfb-run -a -s "-screen 0 1400x1000x24" "$WORK/inside.sh" "$APP" "$WORK" "$OUT"

passed=0; failed=0
check() {
  if eval "$2"; then passed=$((passed + 1)); echo "ok - $1"; else failed=$((failed + 1)); echo "not ok - $1"; fi
}
report="$(cat "$WORK/report.json" 2>/dev/null || true)"
check "the page booted and reached the core" '[[ "$report" =~ \"core\":\"Core\ [0-9]+\.[0-9]+\.[0-9]+\" ]]'
check "the page found the host bridge" '[[ "$report" == *"\"bridge\":\"object\""* ]]'
check "the version label shows the app version" '[[ "$report" =~ \"label\":\"Version\ [0-9.]+\ ·\ build ]]'
check "the document title" '[[ "$report" == *"\"title\":\"Zentrovale Vault\""* ]]'
check "raw bytes reach save_download" '[[ "$report" == *"\"saved\":\"$WORK/Downloads/smoke check.txt\""* ]] && [ "$(cat "$WORK/Downloads/smoke check.txt" 2>/dev/null)" = hi ]'
check "open_url refuses tel: with an error string" '[[ "$report" == *"\"refused\":\"Not allowed to open this address.\""* ]]'
check "core errors arrive as objects" '[[ "$report" == *"\"coreError\":\"unknown_command\""* ]]'
check "a second launch exits at once" '[ "$(cat "$WORK/second.rc" 2>/dev/null)" = 0 ]'
check "the first instance keeps running" '[ "$(cat "$WORK/first.state" 2>/dev/null)" = alive ]'
check "a screenshot was taken" '[ -s "$OUT/desktop-smoke.png" ]'
if [ "$failed" -gt 0 ]; then
  echo "--- app output"; cat "$WORK/app.log" 2>/dev/null || true
  echo "--- report: $report"
fi

# Quick unlock: the reference service on a free loopback port, the app in a private keyring session.
SERVER="$BUILD/server/zentrovale-server"
if [ -x "$SERVER" ]; then
  mkdir -p "$WORK/service" "$WORK/q"
  "$SERVER" --listen 127.0.0.1:0 --data "$WORK/service" >"$WORK/service.out" 2>"$WORK/service.log" &
  SERVICE_PID=$!
  for _ in $(seq 1 100); do [ -s "$WORK/service.out" ] && break; sleep 0.1; done
  ORIGIN="$(grep -o 'https\?://[^[:space:]/]*' "$WORK/service.out" | head -1)"
  cat > "$WORK/quick.sh" <<'QUICK'
#!/usr/bin/env bash
set -u
APP="$1"; Q="$2"; ORIGIN="$3"; STEPS="$4"
"$APP" --api "$ORIGIN/api" --smoke-report "$Q/report.json" --smoke-steps "$STEPS" >"$Q/app.log" 2>&1 &
PID=$!
for _ in $(seq 1 600); do
  [ -s "$Q/report.json" ] && break
  kill -0 "$PID" 2>/dev/null || break
  sleep 0.25
done
kill "$PID" 2>/dev/null
wait "$PID" 2>/dev/null
exit 0
QUICK
  chmod +x "$WORK/quick.sh"
  env NO_AT_BRIDGE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 ZQR_TEST_POLKIT=approve \
    "$ROOT/host/tests/keyring/with_keyring.sh" timeout 200 \
    xvfb-run -a -s "-screen 0 1400x1000x24" "$WORK/quick.sh" "$APP" "$WORK/q" "$ORIGIN" "$ROOT/web/e2e/desktop-quick-unlock.steps" 2>"$WORK/q/session.log" || true
  kill "$SERVICE_PID" 2>/dev/null; wait "$SERVICE_PID" 2>/dev/null || true
  SERVICE_PID=""
  if grep -q "needs a test build" "$WORK/q/app.log" 2>/dev/null; then
    echo "desktop smoke: quick unlock skipped (the app is not a test build: configure with -DZQR_TEST_DOUBLES=ON)"
  else
    quick="$(cat "$WORK/q/report.json" 2>/dev/null || true)"
    check "quick unlock: the account was made and unlocked by typing" '[[ "$quick" == *"\"signed up\",\"typed the master password\",\"settings\""* ]]'
    check "quick unlock: the Settings card names the system prompt" '[[ "$quick" == *"\"Unlock with System password\""* ]]'
    check "quick unlock: turned on, the security strip says so" '[[ "$quick" == *"On for this deviceSystem password unlock"* ]]'
    check "quick unlock: the unlock screen offers it after a lock" '[[ "$quick" == *"\"offered: "* ]]'
    check "quick unlock: unlocked without typing the master password" '[[ "$quick" == *"\"unlocked without the master password\""* ]]'
    if [[ "$quick" != *"unlocked without the master password"* ]]; then
      echo "--- quick unlock app output"; cat "$WORK/q/app.log" 2>/dev/null || true
      echo "--- quick unlock report: $quick"
      echo "--- session output"; cat "$WORK/q/session.log" 2>/dev/null || true
    fi
  fi
fi
echo "desktop smoke: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
