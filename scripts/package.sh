#!/usr/bin/env bash
# Builds the Debian package of Quill: build/package/quill_<version>_<arch>.deb.
# A build of its own (release, no tests), so the package never carries a
# sanitizer or a test build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DQUILL_BUILD_TESTS=OFF -DQUILL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/quill_*.deb
