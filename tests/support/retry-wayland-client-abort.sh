#!/usr/bin/env bash
# Runs a window test program; runs it once more when, and only when, it was
# aborted by the Wayland client library's reference-count assertion. That
# abort comes from a race between threads inside Qt 6.4's Wayland client
# (fixed in later Qt releases), not from Quill: it hits about one Wayland test
# run in a thousand. Any other failure, and a second abort, fail the test.
set -uo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ] && grep -q "wl_proxy_unref: Assertion" "$log"; then
  echo "-- aborted inside the Wayland client library (a known Qt 6.4 race): once more"
  "$@"
  status=$?
fi
exit "$status"
