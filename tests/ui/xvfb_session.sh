# Sourced by end-to-end scripts: a private Xvfb display and finding windows
# on it. The script sets `work` (a scratch folder) and its own EXIT trap,
# which calls stop_started.
#
#   start_xvfb                    starts Xvfb and exports DISPLAY
#   remember_pid PID              a process for stop_started to end
#   stop_started                  ends every remembered process
#   window_named REGEX [WIDTH]    waits for a visible window whose name
#                                 matches and that is wider than WIDTH;
#                                 prints its id, or nothing after 20 s

started_pids=()
remember_pid() { started_pids+=("$1"); }
stop_started() {
  local pid
  for pid in "${started_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}

start_xvfb() {
  # Xvfb picks a free display itself and tells its number.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  remember_pid $!
  local _
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  if [ ! -s "$work/display" ]; then
    echo "FAIL: Xvfb did not start: $(cat "$work/xvfb.log")" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$work/display")"
  unset QT_QPA_PLATFORM QT_SCALE_FACTOR QT_ENABLE_HIGHDPI_SCALING WAYLAND_DISPLAY
}

window_named() {
  local pattern=$1 min_width=${2:-0} candidate _
  for _ in $(seq 100); do
    # Qt also makes tiny helper windows of the same name: take a real one.
    for candidate in $(xdotool search --onlyvisible --name "$pattern" 2>/dev/null); do
      eval "$(xdotool getwindowgeometry --shell "$candidate")"
      if [ "$WIDTH" -gt "$min_width" ]; then
        echo "$candidate"
        return 0
      fi
    done
    sleep 0.2
  done
}
