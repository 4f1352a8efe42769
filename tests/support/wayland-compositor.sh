#!/usr/bin/env bash
# Starts or stops a headless Wayland compositor for the window tests.
#
#   wayland-compositor.sh start DIR [phoc|weston] [WIDTHxHEIGHT] [SCALE]
#   wayland-compositor.sh stop DIR
#
# start returns once the compositor's socket is there (DIR/wayland-0, which
# clients reach with WAYLAND_DISPLAY=DIR/wayland-0), or fails after 30 s with
# the compositor's log. With QUILL_WAYLAND_SEAT naming the wayland_seat
# program, start also gives the compositor its seat (a virtual pointer and
# keyboard) and returns once that is in place. The compositor runs with DIR as its own runtime folder
# and ends by itself after an hour if nobody stops it. phoc is the phone
# shell's compositor (wlroots, headless back end, runs as root); weston's
# headless back end stands for a desktop.
set -euo pipefail

usage="start|stop DIR [phoc|weston] [WIDTHxHEIGHT] [SCALE]"
# shellcheck source=display-fixture.sh
. "$(dirname "$0")/display-fixture.sh"

compositor=${3:-phoc}
size=${4:-720x1440}
scale=${5:-2}

case "$compositor" in
  phoc)
    cat >"$dir/phoc.ini" <<EOF
[core]
xwayland=false

[output:HEADLESS-1]
mode=$size
scale=$scale
EOF
    # Its settings stay in memory: no dconf database of the user's is read
    # or written. Its log says which activation tokens it honoured.
    env -u WAYLAND_DISPLAY -u DISPLAY XDG_RUNTIME_DIR="$dir" GSETTINGS_BACKEND=memory \
      G_MESSAGES_DEBUG=phoc-xdg-activation-v1 \
      WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
      setsid timeout 3600 phoc -C "$dir/phoc.ini" >"$dir/log" 2>&1 </dev/null &
    ;;
  weston)
    env -u WAYLAND_DISPLAY -u DISPLAY XDG_RUNTIME_DIR="$dir" \
      setsid timeout 3600 weston --backend=headless-backend.so --use-pixman --socket=wayland-0 \
      --width="${size%x*}" --height="${size#*x}" --scale="$scale" --idle-time=0 \
      --debug >"$dir/log" 2>&1 </dev/null &
    ;;
  *)
    echo "unknown compositor: $compositor" >&2
    exit 2
    ;;
esac
echo $! >"$dir/pid"

# Ready once the socket takes a connection (it exists a moment before it
# listens).
accepts() {
  python3 -c 'import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])' "$dir/wayland-0" 2>/dev/null
}

up=""
for _ in $(seq 600); do
  if [ -S "$dir/wayland-0" ] && accepts; then
    up=1
    break
  fi
  kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
  sleep 0.05
done
[ -n "$up" ] || fail "$compositor did not open its socket in $dir"

if [ -n "${QUILL_WAYLAND_SEAT:-}" ]; then
  # The seat program says "ready" once the compositor has the devices; it ends
  # with the compositor.
  # Tests type real keys by writing "key N" lines to DIR/keys.
  mkfifo -m 600 "$dir/keys"
  env WAYLAND_DISPLAY="$dir/wayland-0" setsid "$QUILL_WAYLAND_SEAT" "$dir/keys" >"$dir/seat" \
    2>>"$dir/log" </dev/null &
  seat=$!
  for _ in $(seq 600); do
    grep -q '^ready$' "$dir/seat" 2>/dev/null && exit 0
    kill -0 "$seat" 2>/dev/null || break
    sleep 0.05
  done
  fail "the seat did not come up on $compositor"
fi
