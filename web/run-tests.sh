#!/usr/bin/env bash
# The web side of ./test: the import-boundary lint (eslint), unit tests (Vitest), browser-mode
# end-to-end tests (Chromium against the real zentrovale-vault --serve and reference service), the
# same sign-in, item and settings tests once more against the web vault (the service's /app/ with
# the WebAssembly core) when its build is given, offline use included, and the desktop smoke test
# under Xvfb.
# Usage: web/run-tests.sh BUILD_DIR [WASM_BUILD_DIR]
set -euo pipefail
WEB="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="$(cd "${1:?usage: web/run-tests.sh BUILD_DIR}" && pwd)"
cd "$WEB"
echo "== web import boundaries (eslint)"
npx eslint src
echo "== web unit tests"
npx vitest run
echo "== browser-mode end-to-end tests"
ZQR_BUILD_DIR="$BUILD" node --test --test-concurrency=1 e2e/*.e2e.mjs
if [ -n "${2:-}" ]; then
  echo "== web vault end-to-end tests"
  ZQR_BUILD_DIR="$BUILD" ZQR_E2E_WEB_VAULT=1 ZQR_WEB_CORE_DIR="$(cd "$2" && pwd)/web-core" \
    node --test --test-concurrency=1 e2e/ui-auth.test.e2e.mjs e2e/ui-browse.test.e2e.mjs \
    e2e/item-editor.test.e2e.mjs e2e/ui-settings.test.e2e.mjs e2e/offline.test.e2e.mjs
fi
echo "== desktop smoke test"
"$WEB/e2e/desktop-smoke.sh" "$BUILD"
