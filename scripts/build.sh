#!/usr/bin/env bash
# Configures and builds one preset: default, asan or tsan; all its targets,
# or only those named after it (scripts/build.sh default quill).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
shift || true
cmake --preset "$preset" >/dev/null
if [ $# -gt 0 ]; then
  cmake --build --preset "$preset" --target "$@"
else
  cmake --build --preset "$preset"
fi
