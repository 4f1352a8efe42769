#!/usr/bin/env bash
# Builds the benchmarks and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default
find build/default/bench -type f -name 'bench_*' -perm -u+x | sort | while read -r b; do
  echo "== $b"
  "$b" "$@"
done
