#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the normal build,
# then the address+undefined and the thread sanitizer builds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# One brace style: every source file as .clang-format writes it.
scripts/format.sh --check
for preset in default asan tsan; do
  echo "== $preset build"
  scripts/build.sh "$preset"
  echo "== $preset tests"
  # In the normal build the window suites run on X11 (label x11, Xvfb and
  # openbox) and again on Wayland (label wayland, a headless compositor),
  # each started by the tests; the sanitizer builds run them once, offscreen.
  only_once=()
  [ "$preset" = default ] || only_once=(-LE wayland)
  ctest --preset "$preset" -j2 "${only_once[@]}"
done
