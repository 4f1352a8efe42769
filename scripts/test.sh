#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the normal build,
# then the address+undefined and the thread sanitizer builds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
for preset in default asan tsan; do
  echo "== $preset build"
  scripts/build.sh "$preset"
  echo "== $preset tests"
  ctest --preset "$preset" -j2
done
