#!/usr/bin/env bash
# End to end on a real X server: starts Xvfb, runs the real program in a
# scratch folder holding the bundled picture, picks "Cr" and "4:2:0", clicks
# "Apply", and checks the "Re-Constructed Image" pane on a screenshot against
# what the core computes. Closes the program through its window menu and
# expects exit status 0. Then runs it on a picture larger than the panes,
# drags the view with the mouse and checks what the upper "Original Image"
# pane shows. Every step waits for what the screen shows. Exits 77 (skipped)
# where there is no Xvfb.
#
#   e2e_xvfb.sh ORTAVEL PROBE PICTURE [SCREENSHOT.png]
set -euo pipefail

ortavel=$(realpath "$1") probe=$(realpath "$2") picture=$(realpath "$3") keep_shot=${4:-}
# shellcheck source=xvfb_lib.sh
. "$(dirname "$0")/xvfb_lib.sh"
require_tools Xvfb xdotool xwininfo import compare identify
start_xvfb 1280x1024

start_program "$ortavel" "$picture"
window_layout "$probe" "$window"  # X, Y: the client area on the screen (no window manager)
expect_picture "$probe" "$picture" original_top "the Original Image pane at the start"
read -r type_x type_y < <(layout_of image_type)
read -r sampling_x sampling_y < <(layout_of sampling)
read -r apply_x apply_y < <(layout_of apply)
read -r pane_x pane_y < <(layout_of reconstructed)
read -r room_w room_h < <(layout_of reconstructed_room)

# The program takes the events in the order they come: no pause between them.
click() { xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1; }
pick() {  # into a combo box's edit field: select what is there, type the choice
  click "$1" "$2"
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 30 "$3"
}
pick "$type_x" "$type_y" Cr
pick "$sampling_x" "$sampling_y" 4:2:0
click "$apply_x" "$apply_y"

read -r width height < <("$probe" expect "$picture" Cr 4:2:0 "$room_w" "$room_h" "$work/expected.ppm")
expect_screen "$work/expected.ppm" $((X + pane_x)) $((Y + pane_y)) "$width" "$height" \
  "the Re-Constructed Image pane, against the core's result,"
echo "pane 1003 shows the core's reconstruction for Cr 4:2:0 (${width} x ${height} pixels)"

# A screenshot of the dialog after the Apply, for the README.
if [ -n "$keep_shot" ]; then
  convert "$work/shot.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$keep_shot"
fi

close_through_menu
echo "closed through the window menu, exit status 0"

# A picture larger than the panes: dragging left and up by (120, 80) in the
# upper "Original Image" pane shows the picture from (120, 80) on.
"$probe" picture "$work/large.bmp" 900 800 || fail "the probe could not write a picture"
start_program "$ortavel" "$work/large.bmp"
window_layout "$probe" "$window"
expect_picture "$probe" "$work/large.bmp" original_top "the large picture's Original Image pane"
read -r top_x top_y < <(layout_of original_top)
read -r room_w room_h < <(layout_of original_top_room)
from_x=$((X + top_x + 250)) from_y=$((Y + top_y + 230))
xdotool mousemove --sync "$from_x" "$from_y" mousedown 1
for step in 1 2 3 4; do
  xdotool mousemove --sync $((from_x - 30 * step)) $((from_y - 20 * step))
done
xdotool mouseup 1
"$probe" crop "$work/large.bmp" 120 80 "$room_w" "$room_h" "$work/dragged.ppm" || fail "the probe could not crop"
expect_screen "$work/dragged.ppm" $((X + top_x)) $((Y + top_y)) "$room_w" "$room_h" "the dragged Original Image pane"
echo "dragging moved the view by (120, 80) pixels"
close_through_menu
