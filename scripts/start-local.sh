#!/usr/bin/env bash
# Starts what has been built: the local reference service (data in the user's data folder) and the
# desktop app against it, or browser mode with its printed address when there is no display.
# Set ZQR_API to use another service instead of starting the local one.
#   scripts/start-local.sh BUILD                 start the service and the app
#   scripts/start-local.sh --add-web-core BUILD  put a newly built WebAssembly core beside the web
#                                                vault the running service serves (./run, once built)
set -euo pipefail
add_web_core=0
if [ "${1:-}" = --add-web-core ]; then add_web_core=1; shift; fi
BUILD="$1"
DATA="${XDG_DATA_HOME:-$HOME/.local/share}/zentrovale"
SERVER="$BUILD/server/zentrovale-server"
APP="$BUILD/host/zentrovale-vault"
LOCAL_API="http://127.0.0.1:8080/api"
# The web client the desktop app embeds; the service also serves it (web vault, share links).
WEB_DIR="$BUILD/host/web-dist"
# The core compiled to WebAssembly for the web vault, when it has been built (./run and ./test build it).
WEB_CORE="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-wasm/web-core"
API="${ZQR_API:-$LOCAL_API}"
mkdir -p "$DATA"
# The web vault is served from a copy in the data folder, the core beside it in /app/core/ once
# built; each step replaces a whole folder, so the service never serves half a copy.
WEB_SERVED="$DATA/web"
publish_web_core() {
  [ -f "$WEB_CORE/zqr-core.wasm" ] && [ -d "$WEB_SERVED" ] || return 1
  rm -rf "$WEB_SERVED/core.new" && cp -r "$WEB_CORE" "$WEB_SERVED/core.new"
  rm -rf "$WEB_SERVED/core" && mv "$WEB_SERVED/core.new" "$WEB_SERVED/core"
}
if [ "$add_web_core" = 1 ]; then
  if publish_web_core; then echo "The web vault has its WebAssembly core: http://127.0.0.1:8080/app/"; fi
  exit 0
fi

echo "Zentrovale Vault — built programs in $BUILD:"
for prog in server/zentrovale-server cli/zqr host/zentrovale-vault; do
  [ -x "$BUILD/$prog" ] && echo "  $BUILD/$prog"
done

server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}
trap stop_server EXIT
trap 'exit 130' INT TERM

healthy() { curl -fsS -o /dev/null --max-time 1 "$LOCAL_API/health" 2>/dev/null; }

if [ "$API" = "$LOCAL_API" ] && [ -x "$SERVER" ]; then
  if healthy; then
    echo "The reference service already runs on http://127.0.0.1:8080"
  else
    echo "Starting the reference service on http://127.0.0.1:8080 (data in $DATA/server)"
    web_args=()
    if [ -f "$WEB_DIR/index.html" ]; then
      rm -rf "$WEB_SERVED.new" && cp -r "$WEB_DIR" "$WEB_SERVED.new"
      rm -rf "$WEB_SERVED" && mv "$WEB_SERVED.new" "$WEB_SERVED"
      web_args=(--web-dir "$WEB_SERVED")
      if publish_web_core; then
        echo "The web vault: http://127.0.0.1:8080/app/"
      else
        echo "The web vault needs the WebAssembly core: cmake/wasm/build.sh build-wasm zqr-core builds it."
      fi
    fi
    # The public website, and a downloads folder a local release can be published into
    # (scripts/release/make-release.sh --out "$DATA/download").
    mkdir -p "$DATA/download"
    # Until a release is published there, the release notes page shows "No releases yet.".
    [ -f "$DATA/download/releases.json" ] || printf '{"releases": []}\n' >"$DATA/download/releases.json"
    web_args+=(--site-dir "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/site" --download-dir "$DATA/download")
    "$SERVER" --listen 127.0.0.1:8080 --data "$DATA/server" "${web_args[@]}" &
    server_pid=$!
    for _ in $(seq 1 50); do healthy && break; sleep 0.2; done
    healthy || echo "warning: the reference service did not answer on $LOCAL_API/health" >&2
  fi
fi

if [ ! -x "$APP" ]; then
  echo "The desktop app is not built (GTK 3 / WebKitGTK 4.1 missing?)."
  [ -n "$server_pid" ] && wait "$server_pid"
  exit 0
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Opening Zentrovale Vault against $API"
  "$APP" --api "$API"
else
  echo "No display: starting browser mode against $API. Open the address below in a browser."
  "$APP" --serve --api "$API"
fi
