#!/usr/bin/env bash
# Configures and builds the WebAssembly core (libsodium, zlib and libzip for the target first,
# once), so the
# pure-computation test programs can run under Node and the web vault can load the module.
# Usage: cmake/wasm/build.sh BUILD_DIR [targets...]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${1:?usage: cmake/wasm/build.sh BUILD_DIR [targets...]}"; shift
source "$ROOT/scripts/setup.sh"
export NODE_PATH=/usr/share/nodejs ZQR_JOBS="$(zqr_jobs)"
# The target's libraries depend only on their build scripts and the compiler, so one built copy
# serves every checkout: kept in the user's cache folder (ZQR_WASM_DEPS_CACHE to move it), copied
# into a build folder that lacks them, filled by the first build.
DEPS_KEY="$( (cat "$ROOT"/cmake/wasm/build-libsodium.sh "$ROOT"/cmake/wasm/build-libzip.sh \
  "$ROOT"/cmake/wasm/debian-source.sh; emcc --version 2>/dev/null | head -n1) | sha256sum | cut -c1-16)"
DEPS_CACHE="${ZQR_WASM_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zentrovale/wasm-deps}/$DEPS_KEY"
DEPS_LIBS=(libsodium zlib libzip)
if { [ ! -f "$BUILD/deps/libsodium/.zqr-built" ] || [ ! -f "$BUILD/deps/libzip/.zqr-built" ]; } &&
   [ -f "$DEPS_CACHE/.complete" ]; then
  echo "wasm: libsodium, zlib and libzip from $DEPS_CACHE"
  mkdir -p "$BUILD/deps" && (cd "$BUILD/deps" && rm -rf "${DEPS_LIBS[@]}") &&
    cp -a "${DEPS_LIBS[@]/#/$DEPS_CACHE/}" "$BUILD/deps/"
fi
"$ROOT/cmake/wasm/build-libsodium.sh" "$BUILD/deps"
"$ROOT/cmake/wasm/build-libzip.sh" "$BUILD/deps"
if [ ! -f "$DEPS_CACHE/.complete" ]; then
  # Whole or not at all: filled beside, then renamed into place.
  tmp="$DEPS_CACHE.$$.tmp"
  rm -rf "$tmp" && mkdir -p "$tmp" && cp -a "${DEPS_LIBS[@]/#/$BUILD/deps/}" "$tmp/" && touch "$tmp/.complete" &&
    { mv -T "$tmp" "$DEPS_CACHE" 2>/dev/null || rm -rf "$tmp"; }
fi
if [ ! -f "$BUILD/build.ninja" ] || [ ! -f "$BUILD/CMakeCache.txt" ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/wasm/toolchain.cmake" -DZQR_WERROR=ON "${launcher[@]}"
fi
cmake --build "$BUILD" -j "$(zqr_jobs)" ${1:+--target "$@"}
