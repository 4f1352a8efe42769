#!/usr/bin/env bash
# Starts or stops an X server with a window manager for the window tests.
#
#   x11-display.sh start DIR [WIDTHxHEIGHT]
#   x11-display.sh stop DIR
#
# start returns once Xvfb takes connections on a free display and openbox
# manages its screen, or fails after 30 s with their log. DIR/display then
# holds the display's name (":N"), which the tests read. Both run with DIR as
# their home and end by themselves after an hour if nobody stops them (openbox
# with its server).
set -euo pipefail

usage="start|stop DIR [WIDTHxHEIGHT]"
# shellcheck source=display-fixture.sh
. "$(dirname "$0")/display-fixture.sh"

size=${3:-1280x800}

# Xvfb takes the first free display and writes its number once it listens.
env -u WAYLAND_DISPLAY -u DISPLAY HOME="$dir" \
  setsid timeout 3600 Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp \
  3>"$dir/number" >"$dir/log" 2>&1 </dev/null &
echo $! >"$dir/pid"

number=""
for _ in $(seq 600); do
  if read -r number <"$dir/number" 2>/dev/null && [ -n "$number" ] &&
    [ -S "/tmp/.X11-unix/X$number" ]; then
    break
  fi
  number=""
  kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
  sleep 0.05
done
[ -n "$number" ] || fail "Xvfb did not open a display"

# openbox runs its start-up command once it manages the screen; it ends
# when the server goes.
env -u WAYLAND_DISPLAY DISPLAY=":$number" HOME="$dir" XDG_CONFIG_HOME="$dir" \
  setsid openbox --sm-disable --startup "touch $dir/managed" >>"$dir/log" 2>&1 </dev/null &
wm=$!
for _ in $(seq 600); do
  if [ -e "$dir/managed" ]; then
    echo ":$number" >"$dir/display"
    exit 0
  fi
  kill -0 "$wm" 2>/dev/null || break
  sleep 0.05
done
fail "openbox did not take the screen"
