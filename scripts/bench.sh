#!/usr/bin/env bash
# Builds the benchmarks and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default
for b in build/default/bench/bench_*; do
  [ -x "$b" ] && "$b" "$@"
done
