#!/usr/bin/env bash
# Builds libsodium for wasm32-emscripten from Debian's own source package, once per DEPS_DIR.
# Usage: cmake/wasm/build-libsodium.sh DEPS_DIR   (installs into DEPS_DIR/libsodium)
set -euo pipefail
DEPS="$(mkdir -p "${1:?usage: build-libsodium.sh DEPS_DIR}" && cd "$1" && pwd)"
PREFIX="$DEPS/libsodium"
# Named after the build's settings, so a folder built with other ones builds it again once.
STAMP="$PREFIX/.zqr-built-simd-ssse3"
[ -f "$STAMP" ] && exit 0
source "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh"
# autogen.sh would otherwise fetch config.guess from the network.
export DO_NOT_UPDATE_CONFIG_SCRIPTS=1
TREE="$(fetch_debian_source "$DEPS" libsodium)"

echo "wasm: building libsodium for wasm32-emscripten"
cd "$TREE"
# Argon2id's SSSE3 block function, which emscripten's SSE headers turn into WebAssembly SIMD
# (-msimd128): about 1.3x the native derivation instead of 2x for the portable one. libsodium
# chooses it by a CPU probe that answers no on this target, so the choice is made here.
CORE=src/libsodium/crypto_pwhash/argon2/argon2-core.c
sed -i 's/    if (sodium_runtime_has_ssse3()) {/    if (1) { \/\* WebAssembly SIMD \*\//' "$CORE"
grep -q 'if (1) { /\* WebAssembly SIMD \*/' "$CORE" || { echo "wasm: libsodium's Argon2 choice not found" >&2; exit 1; }
[ -x ./configure ] || ./autogen.sh -s >/dev/null 2>&1
emconfigure ./configure --prefix="$PREFIX" --disable-shared --disable-ssp --disable-asm \
  --without-pthreads CFLAGS="-O2 -msimd128 -mssse3" CPPFLAGS="-DHAVE_EMMINTRIN_H=1 -DHAVE_TMMINTRIN_H=1" >/dev/null
emmake make -j"${ZQR_JOBS:-2}" >/dev/null
emmake make install >/dev/null
rm -rf "$DEPS/src/libsodium"
touch "$STAMP"
