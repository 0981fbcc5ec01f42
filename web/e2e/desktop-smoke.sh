#!/usr/bin/env bash
# Desktop smoke test: starts the real app under Xvfb, waits until the page has booted and reached
# the core (the app's automation report), checks that a second launch only activates the first,
# and keeps a screenshot in test-output/desktop-smoke.png.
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
trap 'rm -rf "$WORK"' EXIT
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
echo "desktop smoke: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
