#!/usr/bin/env bash
# Times a cold ./run from a fresh clone: empty caches of its own (compiler, WebAssembly libraries),
# no display (so the app starts in browser mode), until the service answers and the app has printed
# its address, then until the command line and the web vault's core (built while the app runs) are
# there; then stops what ./run started and prints the times.
# Not a test: a measurement for docs/benchmarks/test-run.md.
#   scripts/bench-run.sh [--cpus LIST] [--keep]
#   --cpus 0,1   run ./run pinned to these processors (taskset), as on a 2-core machine
#   --keep       keep the clone and the cache (printed) instead of removing them
#   --app-only   stop once the app is reachable (not waiting for what is built while it runs)
# The clone is of this checkout's HEAD (commit first). Debian's packages must be installed already;
# npm's are copied from this checkout. Port 8080 must be free (./run's service listens there).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/bench-clone.sh"
cpus="" keep=0 app_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --cpus) cpus="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --app-only) app_only=1; shift ;;
    *) echo "usage: scripts/bench-run.sh [--cpus LIST] [--keep] [--app-only]" >&2; exit 2 ;;
  esac
done
API="http://127.0.0.1:8080"
if curl -fsS -o /dev/null --max-time 1 "$API/api/health" 2>/dev/null; then
  echo "bench-run: a service already answers on $API; stop it first" >&2
  exit 1
fi
WORK="$(mktemp -d "${TMPDIR:-/tmp}/zqr-bench-run.XXXXXX")"
run_pid=""
cleanup() {
  # ./run runs in a process group of its own (setsid): stop the whole group, not only the launcher.
  if [ -n "$run_pid" ]; then
    kill -TERM -- "-$run_pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 -- "-$run_pid" 2>/dev/null || break; sleep 0.2; done
    kill -KILL -- "-$run_pid" 2>/dev/null || true
  fi
  [ "$keep" = 1 ] || rm -rf "$WORK"
}
trap cleanup EXIT
export CCACHE_DIR="$WORK/ccache" ZQR_WASM_DEPS_CACHE="$WORK/wasm-deps" XDG_DATA_HOME="$WORK/data"
mkdir -p "$CCACHE_DIR" "$XDG_DATA_HOME"
pin=()
[ -z "$cpus" ] || pin=(taskset -c "$cpus")
commit="$(git -C "$ROOT" rev-parse --short HEAD)"
clone="$WORK/clone"
bench_clone "$clone"

log="$WORK/run.log"
echo "bench-run: cold ./run (log: $log)"
start=$SECONDS
(cd "$clone" && unset DISPLAY WAYLAND_DISPLAY && exec setsid "${pin[@]}" ./run) >"$log" 2>&1 &
run_pid=$!
served() { curl -fsS -o /dev/null --max-time 2 "$API$1" 2>/dev/null; }
reached="" app_at="" whole=""
while kill -0 "$run_pid" 2>/dev/null; do
  if [ -z "$app_at" ] && grep -q '^http://127\.0\.0\.1:[0-9]*/#token=' "$log"; then app_at=$((SECONDS - start)); fi
  if [ -n "$app_at" ] && served /api/health; then reached=$((SECONDS - start)); break; fi
  sleep 1
done
mmss() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
if [ -z "$reached" ]; then
  echo "bench-run: ./run ended before the app was reachable; the end of its log:" >&2
  tail -n 30 "$log" >&2
  exit 1
fi
releases=no
[ "$(curl -fsS --max-time 2 "$API/download/releases.json" 2>/dev/null)" = '{"releases": []}' ] && releases=yes
# Then the rest of the main job, built while the app runs: the command line and the web vault's core
# (by its first bytes: the web vault answers its own page for a file it lacks).
later="$clone/build/run-later.log" cli_at="" core_at=""
core_served() {
  [ "$(curl -fsS --max-time 5 "$API/app/core/zqr-core.wasm" 2>/dev/null | head -c 4 | od -An -tx1 | tr -d ' \n')" = 0061736d ]
}
while [ "$app_only" = 0 ] && kill -0 "$run_pid" 2>/dev/null && [ $((SECONDS - start)) -lt 3600 ]; do
  [ -n "$cli_at" ] || [ ! -x "$clone/build/cli/zqr" ] || cli_at=$((SECONDS - start))
  if [ -z "$core_at" ] && core_served; then core_at=$((SECONDS - start)); fi
  if [ -n "$cli_at" ] && [ -n "$core_at" ]; then break; fi
  grep -q "did not build" "$later" 2>/dev/null && break
  sleep 2
done
echo
echo "./run from a fresh clone of $commit${cpus:+, pinned to processors $cpus};"
echo "ZQR_JOBS ${ZQR_JOBS:-unset}; empty compiler cache; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "  app reachable (service answering, browser mode's address printed): $(mmss "$reached")"
echo "  empty release list served: $releases"
when() { if [ -n "$1" ]; then mmss "$1"; else echo no; fi; }
[ "$app_only" = 1 ] && exit 0
echo "  command line built: $(when "$cli_at")"
echo "  the web vault's WebAssembly core served: $(when "$core_at")"
[ -n "$cli_at" ] && [ -n "$core_at" ] || tail -n 20 "$later" 2>/dev/null
[ "$keep" = 0 ] || echo "kept: $WORK"
