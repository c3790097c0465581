#!/usr/bin/env bash
# Opening pictures end to end on a real X server (Xvfb): the program started
# with a PNG shows it and names it in its caption; a file dragged from
# another program and dropped onto the dialog opens; Ctrl+O opens the file
# dialog, where a typed name opens. Closes the program through its window
# menu and expects exit status 0. Every step waits for what the screen shows.
# Exits 77 (skipped) where there is no Xvfb.
#
#   e2e_open_xvfb.sh ORTAVEL PROBE DRAG_SOURCE PICTURE.bmp
set -euo pipefail

ortavel=$(realpath "$1") probe=$(realpath "$2") drag_source=$(realpath "$3") picture=$(realpath "$4")
# shellcheck source=xvfb_lib.sh
. "$(dirname "$0")/xvfb_lib.sh"
require_tools Xvfb xdotool xwininfo import compare convert identify
start_xvfb 1280x1024

# No fenwo.bmp in the folder: every picture comes from elsewhere.
mkdir "$work/run" "$work/pictures"
convert "$picture" "$work/pictures/first.png"
convert "$picture" -flop "$work/pictures/second.png"
convert "$picture" -flip "BMP3:$work/pictures/third.bmp"
(cd "$work/run" && exec "$ortavel" ../pictures/first.png) >"$work/ortavel.log" 2>&1 &
app_pid=$!

# Waits for the dialog's caption, then checks what its upper "Original
# Image" pane shows against the picture file. Sets X and Y (the client area,
# without a window manager) and the layout.
expect_open() {
  local name=$1 file=$2 window pane_x pane_y w h
  window=$(find_window "^$name - Ortavel\$" 400) || fail "no window named \"$name - Ortavel\": $(xdotool search --name Ortavel getwindowname %@ 2>&1)"
  window_layout "$probe" "$window"
  read -r pane_x pane_y < <(layout_of original_top)
  read -r w h < <(identify -format '%w %h\n' "$file")
  expect_screen "$file" $((X + pane_x)) $((Y + pane_y)) "$w" "$h" "the Original Image pane, against $name,"
  echo "\"$name - Ortavel\" shows $name"
}

expect_open first.png "$work/pictures/first.png"
echo "the picture named on the command line opened"
# Its caption changes with each picture: a property of the window's own.
watch_window "$(find_window '^first.png - Ortavel$' 400)"

# Dragged from another program onto the middle of the dialog.
"$drag_source" "$work/pictures/second.png" 1100 860 >"$work/drag.log" 2>&1 &
remember_pid $!
# (In a subshell: finding a window sets X and Y.)
(find_window '^Ortavel drag source$' 0 >/dev/null) || fail "no drag source window"
# X11's drag and drop answers each motion before it takes the next one.
drag_to() { xdotool mousemove --sync "$1" "$2"; }
drag_to 1160 920
xdotool mousedown 1
for step in 1 2 3 4 5 6 7 8; do drag_to $((1160 - step * 100)) $((920 - step * 60)); done
drag_to $((X + 400)) $((Y + 380))
# The drop goes through once the dialog has said it takes the file.
accepts() { grep -q accepted "$work/drag.log"; }
wait_until_in "$work/drag.log" "the dialog did not take the drag: $(cat "$work/drag.log")" accepts
xdotool mouseup 1
copied() { grep -q copied "$work/drag.log"; }
wait_until_in "$work/drag.log" "the drop was not taken: $(cat "$work/drag.log")" copied
expect_open second.png "$work/pictures/second.png"
echo "the dropped file opened"

# Ctrl+O, then the file's name typed into the file dialog, once it has the
# keyboard.
read -r type_x type_y < <(layout_of image_type)
xdotool mousemove --sync $((X + type_x)) $((Y + type_y)) click 1
xdotool key --clearmodifiers ctrl+o
file_dialog=$(find_window '^Open Picture$' 0) || fail "Ctrl+O opened no file dialog"
watch_window "$file_dialog"
has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$file_dialog" ]; }
wait_until "the file dialog never took the keyboard" has_focus
xdotool type --delay 20 "$work/pictures/third.bmp"
xdotool key Return
expect_open third.bmp "$work/pictures/third.bmp"
echo "the file chosen in the file dialog opened"

# Without a window manager the focus comes back to the dialog with a click.
xdotool mousemove --sync $((X + 5)) $((Y + 5)) click 1
close_through_menu
echo "closed through the window menu, exit status 0"
