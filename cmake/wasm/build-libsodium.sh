#!/usr/bin/env bash
# Builds libsodium for wasm32-emscripten from Debian's own source package, once per DEPS_DIR.
# Usage: cmake/wasm/build-libsodium.sh DEPS_DIR   (installs into DEPS_DIR/libsodium)
set -euo pipefail
DEPS="$(mkdir -p "${1:?usage: build-libsodium.sh DEPS_DIR}" && cd "$1" && pwd)"
PREFIX="$DEPS/libsodium"
STAMP="$PREFIX/.zqr-built"
[ -f "$STAMP" ] && exit 0
source "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh"
# autogen.sh would otherwise fetch config.guess from the network.
export DO_NOT_UPDATE_CONFIG_SCRIPTS=1
TREE="$(fetch_debian_source "$DEPS" libsodium)"

echo "wasm: building libsodium for wasm32-emscripten"
cd "$TREE"
[ -x ./configure ] || ./autogen.sh -s >/dev/null 2>&1
emconfigure ./configure --prefix="$PREFIX" --disable-shared --disable-ssp --disable-asm \
  --without-pthreads CFLAGS="-O2" >/dev/null
emmake make -j"${ZQR_JOBS:-2}" >/dev/null
emmake make install >/dev/null
rm -rf "$DEPS/src/libsodium"
touch "$STAMP"
