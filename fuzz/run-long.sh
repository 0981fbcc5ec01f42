#!/usr/bin/env bash
# Fuzzes every target for longer than ./test does:  fuzz/run-long.sh [SECONDS_PER_TARGET] [TARGET...]
# Builds first (fuzz/build.sh). Each target keeps a growing corpus in build-fuzz/corpus/<name>/
# between runs, seeded from fuzz/corpus/<name>/; crashing inputs land in build-fuzz/findings/.
# Copy a small input that found something into fuzz/corpus/<name>/ once the fault is fixed.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build-fuzz"
SECONDS_PER_TARGET="${1:-300}"
shift || true
"$ROOT/fuzz/build.sh" "$BUILD"
mkdir -p "$BUILD/findings"
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for program in "$BUILD"/*_fuzz; do targets+=("$(basename "$program" _fuzz)"); done
fi
status=0
for name in "${targets[@]}"; do
  mkdir -p "$BUILD/corpus/$name"
  echo "fuzz: $name for ${SECONDS_PER_TARGET}s"
  "$BUILD/${name}_fuzz" -max_total_time="$SECONDS_PER_TARGET" -rss_limit_mb=1024 -malloc_limit_mb=512 -timeout=10 \
    -artifact_prefix="$BUILD/findings/$name-" \
    "$BUILD/corpus/$name" "$ROOT/fuzz/corpus/$name" || status=1
done
exit "$status"
