#!/usr/bin/env bash
# Installs what is missing, builds Quill and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default
exec build/default/src/quill "$@"
