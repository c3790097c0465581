# Shared by the end-to-end scripts: a scratch folder, an Xvfb server of its
# own, the program started in a folder holding the picture, and its window.
# Sourced; the caller has set -euo pipefail. $window and the geometry
# variables are set here for the caller.
# shellcheck shell=bash disable=SC2034

# Exits 77 (skipped) unless every named tool is installed.
require_tools() {
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "skipped: $tool is not installed"
      exit 77
    fi
  done
}

work=$(mktemp -d)
xvfb_pid='' app_pid='' wm_pid='' other_pids=()
# A window's place and size, set by find_window and client_geometry.
X=0 Y=0 WIDTH=0 HEIGHT=0
# remember_pid PID: another process of the script's, ended on exit.
remember_pid() { other_pids+=("$1"); }
cleanup() {
  for pid in "$app_pid" "${other_pids[@]}" "$wm_pid" "$xvfb_pid"; do
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  done
  wait 2>/dev/null || true
  if [ -n "${work_keep:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
[ -n "${ORTAVEL_E2E_KEEP:-}" ] && work_keep=1
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# start_xvfb WIDTHxHEIGHT: Xvfb picks a free display itself and tells its
# number once it takes connections; from then on the screen's events are
# logged (see wait_until).
start_xvfb() {
  mkfifo "$work/display"
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  local display=''
  read -r -t 10 display <"$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  DISPLAY=":$display"
  export DISPLAY
  unset QT_QPA_PLATFORM QT_SCALE_FACTOR QT_ENABLE_HIGHDPI_SCALING WAYLAND_DISPLAY
  : >"$work/events"
  xev -root -event substructure -event property >>"$work/events" 2>/dev/null &
  remember_pid $!
}

# watch_window WINDOW: that window's own events (its properties, size and
# focus) join the screen's in the event log.
watch_window() {
  xev -id "$1" -event structure -event property -event focus_change >>"$work/events" 2>/dev/null &
  remember_pid $!
}

# size_of FILE: its length in bytes now, for next_change.
size_of() { stat -c %s "$1"; }

# next_change FILE SIZE SECONDS: returns once FILE is longer than SIZE bytes,
# or after SECONDS at most. (tail follows the file through inotify.) A
# subshell killed by a signal would run the script's exit trap, hence the
# trap's reset in each.
next_change() {
  local byte
  coproc FOLLOW {
    trap - EXIT
    exec tail -c +$(($2 + 1)) -f "$1" 2>/dev/null
  }
  read -r -N 1 -t "$3" -u "${FOLLOW[0]}" byte || true
  kill "$FOLLOW_PID" 2>/dev/null || true
  wait "$FOLLOW_PID" 2>/dev/null || true
}

# start_program ORTAVEL PICTURE: runs it in a scratch folder as fenwo.bmp and
# sets $window to its dialog's window (Qt also makes a tiny helper window of
# the same name).
start_program() {
  mkdir -p "$work/run"
  cp "$2" "$work/run/fenwo.bmp"
  (cd "$work/run" && exec "$1") >"$work/ortavel.log" 2>&1 &
  app_pid=$!
  window=$(find_window '^Ortavel$' 400) ||
    fail "no window appeared; the program $(kill -0 "$app_pid" 2>/dev/null && echo runs || echo ended), windows: $(for w in $(xdotool search --name '^Ortavel$' 2>/dev/null); do xwininfo -id "$w" | grep -E 'Map State|Width|Height' | tr -s ' \n' ' '; echo ';'; done); its output: $(cat "$work/ortavel.log")"
  watch_window "$window"
}

# window_layout PROBE WINDOW: where the dialog's controls are at the size its
# client area has now, into $work/layout; sets X, Y, WIDTH and HEIGHT.
window_layout() {
  client_geometry "$2"
  "$1" layout "$WIDTH" "$HEIGHT" >"$work/layout" || fail "the layout probe failed"
}
# layout_of NAME: the two numbers the layout gives for a name.
layout_of() { awk -v name="$1" '$1 == name { print $2, $3 }' "$work/layout"; }

# expect_picture PROBE PICTURE PANE WHAT: the pane (original_top, ...) shows
# the picture from its top-left corner, as much of it as the pane holds.
expect_picture() {
  local pane_x pane_y room_w room_h picture_w picture_h
  read -r pane_x pane_y < <(layout_of "$3")
  read -r room_w room_h < <(layout_of "$3_room")
  read -r picture_w picture_h < <(identify -format '%w %h\n' "$2")
  local w=$((picture_w < room_w ? picture_w : room_w)) h=$((picture_h < room_h ? picture_h : room_h))
  "$1" crop "$2" 0 0 "$w" "$h" "$work/picture.ppm" || fail "the probe could not crop $2"
  expect_screen "$work/picture.ppm" $((X + pane_x)) $((Y + pane_y)) "$w" "$h" "$4"
}

# wait_until WHAT COMMAND...: runs the command again after each event on the
# screen (a window mapped, moved, resized or reparented, a property set, a
# focus change) until it succeeds, for up to 10 seconds.
wait_until() {
  wait_until_in "$work/events" "$@"
}

# wait_until_in FILE WHAT COMMAND...: as wait_until, but the command runs
# again each time FILE grows, and at least once a second should a change
# come before its watcher could see it (an xev just started).
wait_until_in() {
  local file=$1 what=$2 deadline=$((SECONDS + 10)) size
  shift 2
  while size=$(size_of "$file"); ! "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && fail "$what"
    next_change "$file" "$size" 1
  done
}

# find_window NAME MIN_WIDTH: the id of a visible window of that name and at
# least that wide, waiting up to 20 seconds.
find_window() {
  local deadline=$((SECONDS + 20)) size
  while :; do
    size=$(size_of "$work/events")
    for candidate in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
      eval "$(xdotool getwindowgeometry --shell "$candidate")"
      if [ "$WIDTH" -ge "$2" ]; then echo "$candidate"; return 0; fi
    done
    [ "$SECONDS" -ge "$deadline" ] && return 1
    next_change "$work/events" "$size" 1
  done
}

# client_geometry WINDOW: sets X, Y (the client area's top-left corner on the
# screen), WIDTH and HEIGHT. Unlike xdotool's, right under a window manager.
client_geometry() {
  eval "$(xwininfo -id "$1" | awk -F: '
    /Absolute upper-left X/ { printf "X=%d\n", $2 } /Absolute upper-left Y/ { printf "Y=%d\n", $2 }
    /Width/ { printf "WIDTH=%d\n", $2 } /Height/ { printf "HEIGHT=%d\n", $2 }')"
}

# wait_for_exit: sets $exit_status once the program has ended within 10 s.
wait_for_exit() {
  timeout 10 tail --pid="$app_pid" -f /dev/null || fail "the program did not end"
  exit_status=0
  wait "$app_pid" || exit_status=$?
  app_pid=''
}

# expect_screen EXPECTED X Y W H WHAT: the W x H region of the screen at
# (X, Y) matches the image file EXPECTED within 10 seconds. The program
# paints at its own pace after the input events, so one screenshot taken
# after a fixed pause may come too early on a loaded machine, and painting
# inside a window sends no event that another program could wait on.
expect_screen() {
  local differing='' deadline=$((SECONDS + 10))
  while :; do
    import -window root "$work/shot.png"
    convert "$work/shot.png" -crop "${4}x${5}+${2}+${3}" +repage "$work/shown.png"
    differing=$(compare -metric AE "$1" "$work/shown.png" null: 2>&1 || true)
    [ "$differing" = 0 ] && return 0
    [ "$SECONDS" -ge "$deadline" ] && fail "$6 differs in $differing pixels"
    sleep 0.2
  done
}

visible_windows() { xdotool search --onlyvisible --name '' 2>/dev/null | wc -l; }
more_windows_than() { [ "$(visible_windows)" -gt "$1" ]; }

# close_through_menu: with the pointer on the dialog, whose client area
# starts at (X, Y), Shift+F10 opens its window menu, a window of its own; once
# that is shown, "c" picks "&Close", and the program must end with status 0.
close_through_menu() {
  local before
  # (Without --sync, which waits for a move that never comes when the pointer
  # is there already.)
  xdotool mousemove $((X + 5)) $((Y + 5))
  before=$(visible_windows)
  xdotool key --clearmodifiers shift+F10
  wait_until "Shift+F10 opened no window menu" more_windows_than "$before"
  xdotool key c
  wait_for_exit
  [ "$exit_status" = 0 ] || fail "the program exited with status $exit_status: $(cat "$work/ortavel.log")"
}
