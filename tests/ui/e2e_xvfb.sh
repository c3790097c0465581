#!/usr/bin/env bash
# End to end on a real X server: starts Xvfb, runs the real program in a
# scratch folder holding the bundled picture, picks "Cr" and "4:2:0", clicks
# "Apply", and checks the "Re-Constructed Image" pane on a screenshot against
# what the core computes. Closes the program through its window menu and
# expects exit status 0. Then runs it on a picture larger than the panes,
# drags the view with the mouse and checks what the upper "Original Image"
# pane shows. Exits 77 (skipped) where there is no Xvfb.
#
#   e2e_xvfb.sh ORTAVEL PROBE PICTURE [SCREENSHOT.png]
set -euo pipefail

ortavel=$(realpath "$1") probe=$(realpath "$2") picture=$(realpath "$3") keep_shot=${4:-}
for tool in Xvfb xdotool import compare; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

work=$(mktemp -d)
xvfb_pid='' app_pid=''
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  if [ -n "${work_keep:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
[ -n "${ORTAVEL_E2E_KEEP:-}" ] && work_keep=1
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Xvfb picks a free display itself and tells its number.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"
unset QT_QPA_PLATFORM QT_SCALE_FACTOR QT_ENABLE_HIGHDPI_SCALING WAYLAND_DISPLAY

read_layout() { awk -v name="$1" '$1 == name { print $2, $3 }' "$work/layout"; }
"$probe" layout >"$work/layout" || fail "the layout probe failed"
read -r type_x type_y < <(read_layout image_type)
read -r sampling_x sampling_y < <(read_layout sampling)
read -r apply_x apply_y < <(read_layout apply)
read -r pane_x pane_y < <(read_layout reconstructed)
read -r top_x top_y < <(read_layout original_top)

# Starts the program in folder $1 and waits for its dialog: sets app_pid,
# window, and X, Y (the client area on the screen, no window manager).
start() {
  (cd "$1" && exec "$ortavel") >"$work/ortavel.log" 2>&1 &
  app_pid=$!
  # Qt also makes a tiny helper window of the same name: take the dialog's.
  window=''
  for _ in $(seq 100); do
    for candidate in $(xdotool search --onlyvisible --name '^Ortavel$' 2>/dev/null); do
      eval "$(xdotool getwindowgeometry --shell "$candidate")"
      if [ "$WIDTH" -gt 400 ]; then window=$candidate; break 2; fi
    done
    sleep 0.2
  done
  [ -n "$window" ] || fail "no window appeared"
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$window")"
}

# Closes through the window menu: Shift+F10, then the mnemonic of "&Close".
close_through_menu() {
  xdotool mousemove --sync $((X + 5)) $((Y + 5))
  xdotool key --clearmodifiers shift+F10
  sleep 0.5
  xdotool key c
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app_pid" 2>/dev/null && fail "the program did not end after Close"
  status=0
  wait "$app_pid" || status=$?
  app_pid=''
  [ "$status" = 0 ] || fail "the program exited with status $status: $(cat "$work/ortavel.log")"
}

# Checks a W x H region of the screen at (x, y) against a PPM file.
expect_shown() {  # expected.ppm x y w h what
  import -window root "$work/shot.png"
  convert "$work/shot.png" -crop "${4}x${5}+${2}+${3}" +repage "$work/shown.png"
  differing=$(compare -metric AE "$1" "$work/shown.png" null: 2>&1 || true)
  [ "$differing" = 0 ] || fail "$6 differs in $differing pixels"
}

mkdir "$work/run"
cp "$picture" "$work/run/fenwo.bmp"
start "$work/run"

click() { xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1; sleep 0.2; }
pick() {  # into a combo box's edit field: select what is there, type the choice
  click "$1" "$2"
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 30 "$3"
  sleep 0.2
}
pick "$type_x" "$type_y" Cr
pick "$sampling_x" "$sampling_y" 4:2:0
click "$apply_x" "$apply_y"
sleep 1

# The picture's top-left corner is 20 pixels below the top of the pane's client area.
read -r width height < <("$probe" expect "$picture" Cr 4:2:0 332 312 "$work/expected.ppm")
expect_shown "$work/expected.ppm" $((X + pane_x)) $((Y + pane_y + 20)) "$width" "$height" \
  "the Re-Constructed Image pane, against the core's result,"
echo "pane 1003 shows the core's reconstruction for Cr 4:2:0 (${width} x ${height} pixels)"

# A screenshot of the dialog after the Apply, for the README.
if [ -n "$keep_shot" ]; then
  geometry=$(xdotool getwindowgeometry --shell "$window" | awk -F= '/WIDTH|HEIGHT/ { printf "%s%s", $2, (/WIDTH/ ? "x" : "") }')
  convert "$work/shot.png" -crop "${geometry}+${X}+${Y}" +repage "$keep_shot"
fi

close_through_menu
echo "closed through the window menu, exit status 0"

# A picture larger than the panes: dragging left and up by (120, 80) in the
# upper "Original Image" pane shows the picture from (120, 80) on.
mkdir "$work/large"
"$probe" picture "$work/large/fenwo.bmp" 700 600 || fail "the probe could not write a picture"
start "$work/large"
from_x=$((X + top_x + 250)) from_y=$((Y + top_y + 250))
xdotool mousemove --sync "$from_x" "$from_y" mousedown 1
for step in 1 2 3 4; do
  xdotool mousemove --sync $((from_x - 30 * step)) $((from_y - 20 * step))
  sleep 0.05
done
xdotool mouseup 1
sleep 0.5
"$probe" crop "$work/large/fenwo.bmp" 120 80 332 312 "$work/dragged.ppm" || fail "the probe could not crop"
expect_shown "$work/dragged.ppm" $((X + top_x)) $((Y + top_y + 20)) 332 312 "the dragged Original Image pane"
echo "dragging moved the view by (120, 80) pixels"
close_through_menu
