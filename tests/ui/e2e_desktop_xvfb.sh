#!/usr/bin/env bash
# End to end as a person at a small desktop: Xvfb at 1366 x 768 with the
# openbox window manager. Checks that the framed window starts whole inside
# the screen, the template's height being too much for it; that it shrinks to
# its least size and no further, Apply still in reach; that maximised, its
# panes show more of a large picture; that Enter in a combo box applies the
# choice instead of ending the program, while Alt letters typed there insert
# nothing; that F1 opens the About box and Escape closes it; and that Escape
# then ends the program with exit status 0. Every step waits for what the
# screen shows. Exits 77 (skipped) where Xvfb or openbox is missing.
#
#   e2e_desktop_xvfb.sh ORTAVEL PROBE
set -euo pipefail

ortavel=$(realpath "$1") probe=$(realpath "$2")
# shellcheck source=xvfb_lib.sh
. "$(dirname "$0")/xvfb_lib.sh"
require_tools Xvfb xdotool xprop xwininfo import compare identify openbox
start_xvfb 1366x768
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
# Ready once it has loaded its theme, late in its start: windows mapped
# before may wait long under load.
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK _OB_THEME 2>/dev/null | grep -q '_OB_THEME.*='; }
wait_until "openbox did not start" wm_ready

# A picture larger than the panes, so that a larger window shows more of it.
"$probe" picture "$work/large.bmp" 1200 900 || fail "the probe could not write a picture"
start_program "$ortavel" "$work/large.bmp"
framed() { xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; }
wait_until "the window manager framed no window" framed
read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS | tr -d ',' | awk -F'= ' '{ print $2 }')
window_layout "$probe" "$window"
expect_picture "$probe" "$work/large.bmp" original_top "the Original Image pane at the start"
{ [ $((X - left)) -ge 0 ] && [ $((Y - top)) -ge 0 ] && [ $((X + WIDTH + right)) -le 1366 ] &&
  [ $((Y + HEIGHT + bottom)) -le 768 ]; } ||
  fail "the frame, $((WIDTH + left + right)) x $((HEIGHT + top + bottom)) at $((X - left)), $((Y - top)), is not inside the screen"
echo "the whole frame starts inside the screen: $((WIDTH + left + right)) x $((HEIGHT + top + bottom)) at $((X - left)), $((Y - top))"
initial_width=$WIDTH initial_height=$HEIGHT
read -r initial_room_w initial_room_h < <(layout_of original_top_room)

# Shrunk to far less than it can take: it stops at its least size, and shows
# the picture in its smaller panes.
read -r least_width least_height < <(layout_of minimum)
xdotool windowsize --sync "$window" 300 200 2>/dev/null || true
shrunk() { client_geometry "$window"; [ "$WIDTH" -lt "$initial_width" ]; }
wait_until "the window did not shrink from $initial_width x $initial_height" shrunk
{ [ "$WIDTH" -ge "$least_width" ] && [ "$HEIGHT" -ge "$least_height" ]; } ||
  fail "the window shrank to $WIDTH x $HEIGHT, below its least size, $least_width x $least_height"
window_layout "$probe" "$window"
expect_picture "$probe" "$work/large.bmp" original_top "the Original Image pane of the shrunk window"
echo "the window shrinks to $WIDTH x $HEIGHT and no further (its least size: $least_width x $least_height)"

# Maximised by a double-click on its title bar: larger panes show more.
xdotool windowsize --sync "$window" "$initial_width" "$initial_height" 2>/dev/null || true
client_geometry "$window"
xdotool mousemove --sync $((X + WIDTH / 2)) $((Y - top / 2)) click --repeat 2 --delay 80 1
grown() { client_geometry "$window"; [ "$HEIGHT" -gt "$initial_height" ] || [ "$WIDTH" -gt "$initial_width" ]; }
wait_until "a double-click on the title bar did not maximise the window" grown
window_layout "$probe" "$window"
read -r room_w room_h < <(layout_of original_top_room)
{ [ "$room_w" -gt "$initial_room_w" ] && [ "$room_h" -ge "$initial_room_h" ]; } ||
  fail "maximised, the pane shows $room_w x $room_h pixels, not more than $initial_room_w x $initial_room_h"
expect_picture "$probe" "$work/large.bmp" original_top "the Original Image pane of the maximised window"
echo "maximised to $WIDTH x $HEIGHT, the pane shows $room_w x $room_h pixels of the picture, not $initial_room_w x $initial_room_h"

read -r type_x type_y < <(layout_of image_type)
read -r sampling_x sampling_y < <(layout_of sampling)
read -r pane_x pane_y < <(layout_of compressed)
read -r room_w room_h < <(layout_of compressed_room)
click() { xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1; }
# Into a combo box's edit field: select what is there, type the choice.
pick() {
  click "$1" "$2"
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 30 "$3"
}
xdotool windowactivate --sync "$window" 2>/dev/null || true
pick "$sampling_x" "$sampling_y" 4:2:0
pick "$type_x" "$type_y" Cr
xdotool key --delay 30 alt+a alt+c alt+i
xdotool key Return

# Pane 1001 shows the subsampled Cr plane only if "Cr" stayed as typed.
read -r width height < <("$probe" expect "$work/large.bmp" Cr 4:2:0 "$room_w" "$room_h" "$work/expected.ppm" compressed)
expect_screen "$work/expected.ppm" $((X + pane_x)) $((Y + pane_y)) "$width" "$height" \
  "after Enter, the Compressed Image pane, against Cr 4:2:0,"
kill -0 "$app_pid" 2>/dev/null || fail "Enter in a combo box ended the program"
echo "Enter in the combo box applied Cr 4:2:0; Alt letters inserted nothing"

xdotool key F1
about=$(find_window '^About Ortavel$' 50) || fail "F1 opened no About box"
xdotool key --window "$about" Escape 2>/dev/null || xdotool key Escape
about_closed() { ! xdotool search --onlyvisible --name '^About Ortavel$' >/dev/null 2>&1; }
wait_until "Escape left the About box open" about_closed
kill -0 "$app_pid" 2>/dev/null || fail "closing the About box ended the program"
echo "F1 opened the About box and Escape closed it"

xdotool windowactivate --sync "$window" 2>/dev/null || true
click 5 5
xdotool key Escape
wait_for_exit
[ "$exit_status" = 0 ] || fail "the program exited with status $exit_status: $(cat "$work/ortavel.log")"
echo "Escape ended the program, exit status 0"
