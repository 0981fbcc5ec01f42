#!/usr/bin/env bash
# Shared set-up for ./run and ./test: installs the system packages the project
# needs (once; quick when already done), then configures and builds.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# ccache: paths relative to the checkout, so another clone of the tree reuses the cache.
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1

SYSTEM_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache git
  libsodium-dev libssl-dev libicu-dev nlohmann-json3-dev libcurl4-openssl-dev
  libasio-dev libzip-dev zipcmp zipmerge ziptool libsqlite3-dev sqlite3 libcpp-httplib-dev
  libpq-dev postgresql libboost-dev
  libgtest-dev libgmock-dev libbenchmark-dev libbrotli-dev libcli11-dev libsimdjson-dev libpsl-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libsecret-1-dev libpolkit-gobject-1-dev libarchive-dev
  gnome-keyring dbus-daemon openssh-client openssh-server
  xvfb xauth chromium imagemagick minisign oathtool ca-certificates curl
  desktop-file-utils appstream dpkg-dev adduser librsvg2-bin
  clang libclang-rt-14-dev
  emscripten autoconf automake libtool
  nodejs npm
)

# Parallel compile jobs: ZQR_JOBS when set, else one per processor this process may use, capped
# by the memory free now at about 1.5 GB a job (a C++ compile of the heavier sources peaks near it).
zqr_jobs() {
  if [ -n "${ZQR_JOBS:-}" ]; then echo "$ZQR_JOBS"; return; fi
  local cpus mem_kb by_mem
  cpus="$(nproc 2>/dev/null || echo 2)"
  mem_kb="$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null)"
  by_mem=$(( ${mem_kb:-3000000} / 1500000 ))
  [ "$by_mem" -ge 1 ] || by_mem=1
  echo $(( cpus < by_mem ? cpus : by_mem ))
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo -n "$@" || sudo "$@"; fi
}

install_system_packages() {
  local missing=()
  local pkg
  for pkg in "${SYSTEM_PACKAGES[@]}"; do
    # node/npm may come from outside Debian (e.g. a preinstalled Node); accept the commands.
    if [ "$pkg" = nodejs ] && command -v node >/dev/null; then continue; fi
    if [ "$pkg" = npm ] && command -v npm >/dev/null; then continue; fi
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

install_npm_packages() {
  [ -f "$ROOT/web/package.json" ] || return 0
  local stamp="$ROOT/web/node_modules/.zqr-installed"
  if [ ! -f "$stamp" ] || [ "$ROOT/web/package-lock.json" -nt "$stamp" ] || [ "$ROOT/web/package.json" -nt "$stamp" ]; then
    echo "setup: installing npm packages"
    (cd "$ROOT/web" && if [ -f package-lock.json ]; then npm ci --no-audit --no-fund; else npm install --no-audit --no-fund; fi)
    touch "$stamp"
  fi
}

# Flags every build folder shares, so ./run's folder and ./test's compile to the same objects and
# the second one is served from the compiler cache instead of compiling the tree again.
# -g1 (line tables, no variables): every backtrace and failure keeps its file and line, and the
# compile takes about a quarter less than at -g, where debug information was a third of it.
SHARED_CMAKE_ARGS=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQR_WERROR=ON
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

# configure_and_build BUILD_DIR [extra cmake args...]
configure_and_build() {
  local dir="$1"; shift
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  local args=("${SHARED_CMAKE_ARGS[@]}" "${launcher[@]}" "$@")
  # Configure again when the arguments changed (e.g. a folder made before the flags were shared).
  local stamp="$dir/.zqr-configure-args"
  if [ ! -f "$dir/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null)" != "${args[*]}" ]; then
    cmake -S "$ROOT" -B "$dir" "${args[@]}"
    printf '%s' "${args[*]}" >"$stamp"
  fi
  # ZQR_BUILD_TARGETS (words): build only these targets, as ./run does.
  local targets=() target
  for target in ${ZQR_BUILD_TARGETS:-}; do
    # A target this configuration lacks (the desktop app without GTK) is left out.
    if ninja -C "$dir" -t query "$target" >/dev/null 2>&1; then targets+=(--target "$target"); fi
  done
  cmake --build "$dir" -j "$(zqr_jobs)" "${targets[@]}"
}
