#!/usr/bin/env bash
# Opening pictures end to end on a real X server (Xvfb): the program started
# with a PNG shows it and names it in its caption; a file dragged from
# another program and dropped onto the dialog opens; Ctrl+O opens the file
# dialog, where a typed name opens. Closes the program through its window
# menu and expects exit status 0. Exits 77 (skipped) where there is no Xvfb.
#
#   e2e_open_xvfb.sh ORTAVEL PROBE DRAG_SOURCE PICTURE.bmp
set -euo pipefail

ortavel=$(realpath "$1") probe=$(realpath "$2") drag_source=$(realpath "$3") picture=$(realpath "$4")
# shellcheck source=xvfb_lib.sh
. "$(dirname "$0")/xvfb_lib.sh"
require_tools Xvfb xdotool import compare convert
start_xvfb 1280x1024
"$probe" layout >"$work/layout" || fail "the layout probe failed"
read -r pane_x pane_y < <(awk '$1 == "original_top" { print $2, $3 }' "$work/layout")
read -r type_x type_y < <(awk '$1 == "image_type" { print $2, $3 }' "$work/layout")

# No fenwo.bmp in the folder: every picture comes from elsewhere.
mkdir "$work/run" "$work/pictures"
convert "$picture" "$work/pictures/first.png"
convert "$picture" -flop "$work/pictures/second.png"
convert "$picture" -flip "BMP3:$work/pictures/third.bmp"
(cd "$work/run" && exec "$ortavel" ../pictures/first.png) >"$work/ortavel.log" 2>&1 &
app_pid=$!

# Waits for the dialog's caption, then checks what its upper "Original
# Image" pane shows against the picture file.
expect_open() {
  local name=$1 file=$2 window
  window=$(find_window "^$name - Ortavel\$" 400) || fail "no window named \"$name - Ortavel\": $(xdotool search --name Ortavel getwindowname %@ 2>&1)"
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y: the client area (no window manager)
  read -r w h < <(identify -format '%w %h\n' "$file")
  expect_screen "$file" $((X + pane_x)) $((Y + pane_y + 20)) "$w" "$h" "the Original Image pane, against $name,"
  echo "\"$name - Ortavel\" shows $name"
}

expect_open first.png "$work/pictures/first.png"
echo "the picture named on the command line opened"

# Dragged from another program onto the middle of the dialog.
"$drag_source" "$work/pictures/second.png" 1100 860 >"$work/drag.log" 2>&1 &
remember_pid $!
# (In a subshell: finding a window sets X and Y.)
(find_window '^Ortavel drag source$' 0 >/dev/null) || fail "no drag source window"
sleep 0.3
xdotool mousemove --sync 1160 920 mousedown 1
for step in 1 2 3 4 5 6 7 8; do
  xdotool mousemove --sync $((1160 - step * 100)) $((920 - step * 60))
  sleep 0.1
done
xdotool mousemove --sync $((X + 400)) $((Y + 380))
sleep 0.3
xdotool mouseup 1
sleep 0.5
grep -q copied "$work/drag.log" || fail "the drop was not taken: $(cat "$work/drag.log")"
expect_open second.png "$work/pictures/second.png"
echo "the dropped file opened"

# Ctrl+O, then the file's name typed into the file dialog.
xdotool mousemove --sync $((X + type_x)) $((Y + type_y)) click 1
sleep 0.2
xdotool key --clearmodifiers ctrl+o
(find_window '^Open Picture$' 0 >/dev/null) || fail "Ctrl+O opened no file dialog"
sleep 0.5
xdotool type --delay 20 "$work/pictures/third.bmp"
xdotool key Return
expect_open third.bmp "$work/pictures/third.bmp"
echo "the file chosen in the file dialog opened"

# Without a window manager the focus comes back to the dialog with a click.
xdotool mousemove --sync $((X + 5)) $((Y + 5)) click 1
sleep 0.2
close_through_menu
echo "closed through the window menu, exit status 0"
