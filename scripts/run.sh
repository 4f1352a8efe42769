#!/usr/bin/env bash
# Installs what is missing, builds Quill (the program alone, not the tests) and
# starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default quill
exec build/default/src/quill "$@"
