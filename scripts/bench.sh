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
# The real program end to end under Xvfb, with HexChat beside it when it is
# installed (bench/flood.py): flood, memory, start-up, idle (also on Wayland, under a
# headless phoc in /tmp/quill-flood-wayland and the display's number), playback, paint.
echo "== bench/flood.py"
python3 bench/flood.py --program build/default/src/quill --display "${QUILL_FLOOD_DISPLAY:-:140}" \
  --large-display "${QUILL_FLOOD_LARGE_DISPLAY:-:142}"
# Start-up with the keyring library in its module and linked (bench/keyring_start.py).
echo "== bench/keyring_start.py"
python3 bench/keyring_start.py --program build/default/src/quill \
  --linked build/default/src/quill_keyring_linked --display "${QUILL_START_DISPLAY:-:141}"
