#!/usr/bin/env bash
# Runs every fuzz target a fixed number of times over its seed corpus (fuzz/corpus/<name>/), as
# ./test does:  fuzz/run.sh [BUILD_DIR] [RUNS]
# The seeds are only read; inputs the fuzzer finds go to a temporary folder, and a crashing input
# is kept in BUILD_DIR/findings/ with the command that replays it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build-fuzz}"
RUNS="${2:-2000}"
FINDINGS="$BUILD/findings"
mkdir -p "$FINDINGS"
failed=()
for program in "$BUILD"/*_fuzz; do
  name="$(basename "$program" _fuzz)"
  seeds="$ROOT/fuzz/corpus/$name"
  scratch="$(mktemp -d)"
  # -rss_limit_mb / -malloc_limit_mb: an input that makes a parser ask for gigabytes is a finding.
  if "$program" -runs="$RUNS" -seed=1 -rss_limit_mb=1024 -malloc_limit_mb=512 -timeout=10 \
      -artifact_prefix="$FINDINGS/$name-" "$scratch" "$seeds" >"$BUILD/$name.log" 2>&1; then
    echo "fuzz: $name ok ($RUNS runs)"
  else
    echo "fuzz: $name FAILED; log: $BUILD/$name.log; replay: $program $FINDINGS/$name-*"
    tail -n 30 "$BUILD/$name.log"
    failed+=("$name")
  fi
  rm -rf "$scratch"
done
[ "${#failed[@]}" -eq 0 ] || { echo "fuzz: failing targets: ${failed[*]}"; exit 1; }
