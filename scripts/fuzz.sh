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
           IdentRequestFuzz LogNameFuzz CapNegotiationFuzz)
fi
scripts/build.sh fuzz
mkdir -p build/fuzz/crashes build/fuzz/logs

# One target: its output goes to build/fuzz/logs/<target>.log.
run_target() {
  local t="$1"
  mkdir -p "build/fuzz/corpus/$t"
  "build/fuzz/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 \
    -dict=fuzz/quill.dict -artifact_prefix="build/fuzz/crashes/$t-" \
    "build/fuzz/corpus/$t" "fuzz/corpus/$t" >"build/fuzz/logs/$t.log" 2>&1
}

# The targets run side by side, one a core.
parallel="$(nproc)"
declare -A pids=()
status=0
finish() {
  local t="$1"
  if wait "${pids[$t]}"; then
    echo "== fuzz $t: $(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "build/fuzz/logs/$t.log" || echo done)"
  else
    cat "build/fuzz/logs/$t.log"
    echo "== fuzz $t FAILED (input in build/fuzz/crashes/)"
    status=1
  fi
  unset "pids[$t]"
}
for t in "${targets[@]}"; do
  while [ "${#pids[@]}" -ge "$parallel" ]; do
    for running in "${!pids[@]}"; do
      if ! kill -0 "${pids[$running]}" 2>/dev/null; then finish "$running"; fi
    done
    [ "${#pids[@]}" -ge "$parallel" ] && sleep 1
  done
  echo "== fuzz $t for ${seconds}s"
  run_target "$t" &
  pids[$t]=$!
done
for t in "${!pids[@]}"; do finish "$t"; done
exit $status
