#!/usr/bin/env bash
# Formats the C++ sources with the repository's .clang-format:
#   scripts/format.sh          rewrites every tracked .cpp/.h file
#   scripts/format.sh --check  changes nothing; lists the files that differ
#                              and fails when there is one
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
  off=()
  for f in "${files[@]}"; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || off+=("$f")
  done
  if [ ${#off[@]} -gt 0 ]; then
    printf 'not formatted (run scripts/format.sh): %s\n' "${off[@]}" >&2
    exit 1
  fi
  exit 0
fi
clang-format -i "${files[@]}"
