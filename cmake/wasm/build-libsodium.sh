#!/usr/bin/env bash
# Builds libsodium for wasm32-emscripten from Debian's own source package, once per DEPS_DIR.
# The deb-src list lives in a private apt configuration under DEPS_DIR, so /etc/apt stays untouched.
# Usage: cmake/wasm/build-libsodium.sh DEPS_DIR   (installs into DEPS_DIR/libsodium)
set -euo pipefail
DEPS="$(mkdir -p "${1:?usage: build-libsodium.sh DEPS_DIR}" && cd "$1" && pwd)"
PREFIX="$DEPS/libsodium"
STAMP="$PREFIX/.zqr-built"
[ -f "$STAMP" ] && exit 0

# Debian's emscripten: its optimizer needs Debian's acorn; configure runs test programs under
# Node, whose built-in fetch cannot load the module from a file path.
export NODE_PATH=/usr/share/nodejs NODE_OPTIONS=--no-experimental-fetch
# autogen.sh would otherwise fetch config.guess from the network.
export DO_NOT_UPDATE_CONFIG_SCRIPTS=1
APT="$DEPS/apt"
mkdir -p "$APT/lists/partial" "$APT/archives/partial"
echo "deb-src http://deb.debian.org/debian bookworm main" > "$APT/sources.list"
apt_private=(-o Dir::Etc::SourceList="$APT/sources.list" -o Dir::Etc::SourceParts=/dev/null
             -o Dir::State::Lists="$APT/lists" -o Dir::Cache="$APT" -o Debug::NoLocking=1)
echo "wasm: fetching Debian's libsodium source"
apt-get "${apt_private[@]}" -qq update
SRC="$DEPS/src"
rm -rf "$SRC" && mkdir -p "$SRC"
(cd "$SRC" && apt-get "${apt_private[@]}" -qq source libsodium >/dev/null)
TREE="$(find "$SRC" -mindepth 1 -maxdepth 1 -type d -name 'libsodium-*' | head -n1)"
[ -n "$TREE" ] || { echo "wasm: libsodium source tree not found" >&2; exit 1; }

echo "wasm: building libsodium for wasm32-emscripten"
cd "$TREE"
[ -x ./configure ] || ./autogen.sh -s >/dev/null 2>&1
emconfigure ./configure --prefix="$PREFIX" --disable-shared --disable-ssp --disable-asm \
  --without-pthreads CFLAGS="-O2" >/dev/null
emmake make -j"${ZQR_JOBS:-2}" >/dev/null
emmake make install >/dev/null
rm -rf "$SRC"
touch "$STAMP"
