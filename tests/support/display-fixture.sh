# What the test display scripts share (sourced by wayland-compositor.sh and
# x11-display.sh): "start DIR ..." or "stop DIR" from their arguments, the
# stop of the server whose process id is in DIR/pid, and a failed start that
# shows the server's DIR/log. The caller sets usage.

action=${1:?start or stop}
dir=${2:?folder}

stop() {
  [ -f "$dir/pid" ] || return 0
  local pid
  pid=$(cat "$dir/pid")
  kill "$pid" 2>/dev/null || true
  # The server ends within moments of its signal; bounded all the same.
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
  rm -f "$dir/pid"
}

# A start that failed: why, the server's log, and no server left behind.
fail() {
  echo "$1:" >&2
  cat "$dir/log" >&2
  stop
  exit 1
}

case "$action" in
  stop)
    stop
    rm -rf "$dir"
    exit 0
    ;;
  start) ;;
  *)
    echo "usage: $0 $usage" >&2
    exit 2
    ;;
esac

# A server left from an earlier run in the same folder goes first.
stop
rm -rf "$dir"
mkdir -p "$dir"
chmod 700 "$dir"
