#!/usr/bin/env bash
# End to end as a person at a small desktop: Xvfb at 1366 x 768 with the
# openbox window manager. Checks that the framed window starts inside the
# screen and does not shrink below its initial size; that Enter in a combo box
# applies the choice instead of ending the program, while Alt letters typed
# there insert nothing; that F1 opens the About box and Escape closes it; and
# that Escape then ends the program with exit status 0. Exits 77 (skipped)
# where Xvfb or openbox is missing.
#
#   e2e_desktop_xvfb.sh ORTAVEL PROBE PICTURE
set -euo pipefail

ortavel=$(realpath "$1") probe=$(realpath "$2") picture=$(realpath "$3")
# shellcheck source=xvfb_lib.sh
. "$(dirname "$0")/xvfb_lib.sh"
require_tools Xvfb xdotool xprop xwininfo import compare openbox
start_xvfb 1366x768
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done

read_layout() { awk -v name="$1" '$1 == name { print $2, $3 }' "$work/layout"; }
"$probe" layout >"$work/layout" || fail "the layout probe failed"
read -r type_x type_y < <(read_layout image_type)
read -r sampling_x sampling_y < <(read_layout sampling)
read -r pane_x pane_y < <(read_layout compressed)

start_program "$ortavel" "$picture"
sleep 0.5
client_geometry "$window"
read -r left _ top _ < <(xprop -id "$window" _NET_FRAME_EXTENTS | tr -d ',' | awk -F'= ' '{ print $2 }')
{ [ $((X - left)) -ge 0 ] && [ $((Y - top)) -ge 0 ]; } ||
  fail "the frame starts at $((X - left)), $((Y - top)), outside the screen"
echo "the frame starts inside the screen, at $((X - left)), $((Y - top))"

initial_width=$WIDTH initial_height=$HEIGHT
xdotool windowsize --sync "$window" 415 328 2>/dev/null || true
sleep 0.5
client_geometry "$window"
{ [ "$WIDTH" -ge "$initial_width" ] && [ "$HEIGHT" -ge "$initial_height" ]; } ||
  fail "the window shrank to $WIDTH x $HEIGHT from $initial_width x $initial_height"
echo "the window keeps at least its initial size, $initial_width x $initial_height"

click() { xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1; sleep 0.2; }
# Into a combo box's edit field: select what is there, type the choice.
pick() {
  click "$1" "$2"
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 30 "$3"
  sleep 0.2
}
xdotool windowactivate --sync "$window" 2>/dev/null || true
click 5 5
pick "$sampling_x" "$sampling_y" 4:2:0
pick "$type_x" "$type_y" Cr
xdotool key --delay 30 alt+a alt+c alt+i
xdotool key Return
sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "Enter in a combo box ended the program"

# Pane 1001 shows the subsampled Cr plane only if "Cr" stayed as typed.
read -r width height < <("$probe" expect "$picture" Cr 4:2:0 332 312 "$work/expected.ppm" compressed)
expect_screen "$work/expected.ppm" $((X + pane_x)) $((Y + pane_y + 20)) "$width" "$height" \
  "after Enter, the Compressed Image pane, against Cr 4:2:0,"
echo "Enter in the combo box applied Cr 4:2:0; Alt letters inserted nothing"

xdotool key F1
about=$(find_window '^About Ortavel$' 50) || fail "F1 opened no About box"
xdotool key --window "$about" Escape 2>/dev/null || xdotool key Escape
for _ in $(seq 50); do xdotool search --onlyvisible --name '^About Ortavel$' >/dev/null 2>&1 || break; sleep 0.1; done
xdotool search --onlyvisible --name '^About Ortavel$' >/dev/null 2>&1 && fail "Escape left the About box open"
kill -0 "$app_pid" 2>/dev/null || fail "closing the About box ended the program"
echo "F1 opened the About box and Escape closed it"

xdotool windowactivate --sync "$window" 2>/dev/null || true
click 5 5
xdotool key Escape
wait_for_exit
[ "$exit_status" = 0 ] || fail "the program exited with status $exit_status: $(cat "$work/ortavel.log")"
echo "Escape ended the program, exit status 0"
