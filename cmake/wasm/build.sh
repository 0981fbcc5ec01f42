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
"$ROOT/cmake/wasm/build-libsodium.sh" "$BUILD/deps"
"$ROOT/cmake/wasm/build-libzip.sh" "$BUILD/deps"
if [ ! -f "$BUILD/build.ninja" ] || [ ! -f "$BUILD/CMakeCache.txt" ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/wasm/toolchain.cmake" -DZQR_WERROR=ON "${launcher[@]}"
fi
cmake --build "$BUILD" -j "$(zqr_jobs)" ${1:+--target "$@"}
