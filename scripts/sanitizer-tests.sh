#!/usr/bin/env bash
# Builds the core and service unit suites with AddressSanitizer + UndefinedBehaviorSanitizer in
# their own folder and runs them once, as ./test does:  scripts/sanitizer-tests.sh [BUILD_DIR]
# Only these suites: every other program links the same core, and building the desktop host and
# the UI under the sanitizers would double the time ./test takes without reaching more core code.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/setup.sh"
BUILD="${1:-$ROOT/build-asan}"
SUITES=(
  zqr_crypto_tests zqr_crypto_before_init_tests zqr_runtime_tests zqr_api_tests zqr_items_tests
  zqr_data_tools_tests zqr_client_tests zqr_bridge_wipe_tests zqr_server_tests zentrovale-server
)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
if [ ! -f "$BUILD/build.ninja" ]; then
  # -O1 -g1: quick to compile, quick enough to run, and line numbers in every report.
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS="-O1 -g1" -DCMAKE_C_FLAGS="-O1 -g1" \
    -DZQR_SANITIZE=ON -DZQR_BUILD_HOST=OFF "${launcher[@]}"
fi
cmake --build "$BUILD" -j "$(zqr_jobs)" --target "${SUITES[@]}"
export ASAN_OPTIONS="abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
# Suites not in the list above are not built here; CTest lists them as *_NOT_BUILT.
ctest --test-dir "$BUILD" --output-on-failure -j "$(zqr_jobs)" -E "_NOT_BUILT"
