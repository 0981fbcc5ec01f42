#!/usr/bin/env bash
# Times ./test from a fresh clone, stage by stage: once cold (an empty compiler cache of its own,
# and no WebAssembly libraries built before) and once warm (another fresh clone, the caches the
# cold run filled), then prints both as a table.
# Not a test: a measurement for docs/benchmarks/test-run.md.
#   scripts/bench-test.sh [--cpus LIST] [--keep] [--stages "build native ..."]
#   --cpus 0,1   run ./test pinned to these processors (taskset), as on a 2-core machine
#   --keep       keep the clones and the cache (printed) instead of removing them
#   --stages     only these stages (ZQR_STAGES), e.g. to time the builds alone
# The clones are of this checkout's HEAD (commit first). Debian's packages must be installed
# already; npm's are copied from this checkout's web/node_modules when present, so neither run
# reaches the network and their first-time install is not counted (see the packages stage).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/bench-clone.sh"
cpus="" keep=0 stages=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cpus) cpus="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --stages) stages="$2"; shift 2 ;;
    *) echo "usage: scripts/bench-test.sh [--cpus LIST] [--keep] [--stages \"...\"]" >&2; exit 2 ;;
  esac
done
WORK="$(mktemp -d "${TMPDIR:-/tmp}/zqr-bench-test.XXXXXX")"
[ "$keep" = 1 ] || trap 'rm -rf "$WORK"' EXIT
# Caches of its own, empty for the cold run: the compiler's and the WebAssembly libraries'.
export CCACHE_DIR="$WORK/ccache" ZQR_WASM_DEPS_CACHE="$WORK/wasm-deps"
mkdir -p "$CCACHE_DIR"
pin=()
[ -z "$cpus" ] || pin=(taskset -c "$cpus")
commit="$(git -C "$ROOT" rev-parse --short HEAD)"

# run_once NAME: a fresh clone, ./test in it, the stage log kept as $WORK/NAME.stages.
run_once() {
  local name="$1" clone="$WORK/$1"
  bench_clone "$clone"
  : >"$WORK/$name.stages"
  local start=$SECONDS rc=0
  # Every compile's cache result, to tell which sources a warm run still compiled.
  (cd "$clone" && CCACHE_STATSLOG="$WORK/$name.ccache.log" ZQR_STAGE_LOG="$WORK/$name.stages" \
    ZQR_STAGES="$stages" "${pin[@]}" ./test) >"$WORK/$name.log" 2>&1 || rc=$?
  printf 'total\t%s\t%s\n' "$((SECONDS - start))" "$([ "$rc" = 0 ] && echo passed || echo FAILED)" >>"$WORK/$name.stages"
  # A clone with its build folders is several gigabytes; the warm run needs only the cache.
  [ "$keep" = 1 ] || rm -rf "$clone"
}

echo "bench-test: cold run (log: $WORK/cold.log)"
run_once cold
echo "bench-test: warm run (log: $WORK/warm.log)"
run_once warm

mmss() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
echo
echo "./test from a fresh clone of $commit on $(nproc) processors${cpus:+, pinned to $cpus};"
echo "ZQR_JOBS ${ZQR_JOBS:-unset}; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| Stage | Cold | Warm |"
echo "|---|---|---|"
while IFS=$'\t' read -r stage seconds result; do
  warm="$(awk -F'\t' -v s="$stage" '$1 == s {print $2 "\t" $3}' "$WORK/warm.stages")"
  w_seconds="${warm%%$'\t'*}" w_result="${warm#*$'\t'}"
  cold_cell="$(mmss "$seconds")"; [ "$result" = passed ] || cold_cell="$cold_cell ($result)"
  warm_cell="—"
  if [ -n "$warm" ]; then warm_cell="$(mmss "$w_seconds")"; [ "$w_result" = passed ] || warm_cell="$warm_cell ($w_result)"; fi
  echo "| $stage | $cold_cell | $warm_cell |"
done <"$WORK/cold.stages"

# cache_summary NAME: hits and misses of that run's compiles, and the sources that missed.
cache_summary() {
  local log="$WORK/$1.ccache.log"
  [ -f "$log" ] || return 0
  awk -v run="$1" '
    /^# / { file = $2; next }
    $0 == "direct_cache_hit" || $0 == "preprocessed_cache_hit" { hits++; next }
    $0 == "cache_miss" { misses++; if (run == "warm" && n < 40) { missed[n++] = file }; next }
    END {
      printf "%s run: %d compiles from the cache, %d compiled\n", run, hits, misses
      for (i = 0; i < n; i++) print "  compiled: " missed[i]
    }' "$log"
}
echo
cache_summary cold
cache_summary warm
[ "$keep" = 0 ] || echo "kept: $WORK"
