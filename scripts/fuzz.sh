#!/usr/bin/env bash
# Builds the fuzz targets and runs each for the given number of seconds from
# its seed corpus: scripts/fuzz.sh [seconds] [target ...]
# New inputs go to build/fuzz/corpus/<target>, crashes to build/fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(ReceiveFuzz CodePageFuzz FormattingCodesFuzz MarkupFuzz StoreFormatFuzz
           IdentRequestFuzz LogNameFuzz)
fi
scripts/build.sh fuzz
mkdir -p build/fuzz/crashes
status=0
for t in "${targets[@]}"; do
  echo "== fuzz $t for ${seconds}s"
  mkdir -p "build/fuzz/corpus/$t"
  if ! "build/fuzz/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 \
       -dict=fuzz/quill.dict -artifact_prefix="build/fuzz/crashes/$t-" \
       "build/fuzz/corpus/$t" "fuzz/corpus/$t"; then
    echo "== fuzz $t FAILED (input in build/fuzz/crashes/)"
    status=1
  fi
done
exit $status
