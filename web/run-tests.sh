#!/usr/bin/env bash
# The web side of ./test: unit tests (Vitest), browser-mode end-to-end tests (Chromium against the
# real zentrovale-vault --serve and reference service), and the desktop smoke test under Xvfb.
# Usage: web/run-tests.sh BUILD_DIR
set -euo pipefail
WEB="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="$(cd "${1:?usage: web/run-tests.sh BUILD_DIR}" && pwd)"
cd "$WEB"
echo "== web unit tests"
npx vitest run
echo "== browser-mode end-to-end tests"
ZQR_BUILD_DIR="$BUILD" node --test --test-concurrency=1 e2e/*.e2e.mjs
echo "== desktop smoke test"
"$WEB/e2e/desktop-smoke.sh" "$BUILD"
