#!/usr/bin/env bash
# Builds zlib and libzip (stored and DEFLATE entries only) for wasm32-emscripten from Debian's
# own source packages, once per DEPS_DIR, so the web vault reads ZIP and 1PUX exports as the
# native core does.
# Usage: cmake/wasm/build-libzip.sh DEPS_DIR   (installs into DEPS_DIR/zlib and DEPS_DIR/libzip)
set -euo pipefail
DEPS="$(mkdir -p "${1:?usage: build-libzip.sh DEPS_DIR}" && cd "$1" && pwd)"
STAMP="$DEPS/libzip/.zqr-built"
[ -f "$STAMP" ] && exit 0
source "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh"

ZLIB="$(fetch_debian_source "$DEPS" zlib)"
echo "wasm: building zlib for wasm32-emscripten"
(cd "$ZLIB" && CFLAGS="-O2" emconfigure ./configure --static --prefix="$DEPS/zlib" >/dev/null &&
  emmake make -j"${ZQR_JOBS:-2}" libz.a >/dev/null && emmake make install >/dev/null)

LIBZIP="$(fetch_debian_source "$DEPS" libzip)"
echo "wasm: building libzip for wasm32-emscripten"
# Not emcmake: its Node emulator flag is one Node 20 refuses, and libzip's type-size checks run
# their test programs.
cmake -S "$LIBZIP" -B "$DEPS/src/libzip-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake \
  -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/node \
  -DCMAKE_INSTALL_PREFIX="$DEPS/libzip" -DBUILD_SHARED_LIBS=OFF \
  -DZLIB_LIBRARY="$DEPS/zlib/lib/libz.a" -DZLIB_INCLUDE_DIR="$DEPS/zlib/include" \
  -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF \
  -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_FDOPEN=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DBUILD_OSSFUZZ=OFF >/dev/null
cmake --build "$DEPS/src/libzip-build" -j"${ZQR_JOBS:-2}" >/dev/null
cmake --install "$DEPS/src/libzip-build" >/dev/null
rm -rf "$DEPS/src/zlib" "$DEPS/src/libzip" "$DEPS/src/libzip-build"
touch "$STAMP"
