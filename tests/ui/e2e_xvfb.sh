#!/usr/bin/env bash
# End to end on a real X server: starts Xvfb, runs the real program in a
# scratch folder holding the bundled picture, picks "Cr" and "4:2:0", clicks
# "Apply", and checks the "Re-Constructed Image" pane on a screenshot against
# what the core computes. Closes the program through its window menu and
# expects exit status 0. Exits 77 (skipped) where there is no Xvfb.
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

mkdir "$work/run"
cp "$picture" "$work/run/fenwo.bmp"
(cd "$work/run" && exec "$ortavel") >"$work/ortavel.log" 2>&1 &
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
eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y: the client area on the screen (no window manager)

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

import -window root "$work/shot.png"
# The picture's top-left corner is 20 pixels below the top of the pane's client area.
read -r width height < <("$probe" expect "$picture" Cr 4:2:0 332 312 "$work/expected.ppm")
convert "$work/shot.png" -crop "${width}x${height}+$((X + pane_x))+$((Y + pane_y + 20))" +repage "$work/shown.png"
differing=$(compare -metric AE "$work/expected.ppm" "$work/shown.png" null: 2>&1 || true)
[ "$differing" = 0 ] || fail "the Re-Constructed Image pane differs from the core's result in $differing pixels"
echo "pane 1003 shows the core's reconstruction for Cr 4:2:0 (${width} x ${height} pixels)"

# A screenshot of the dialog after the Apply, for the README.
if [ -n "$keep_shot" ]; then
  geometry=$(xdotool getwindowgeometry --shell "$window" | awk -F= '/WIDTH|HEIGHT/ { printf "%s%s", $2, (/WIDTH/ ? "x" : "") }')
  convert "$work/shot.png" -crop "${geometry}+${X}+${Y}" +repage "$keep_shot"
fi

# Close through the window menu: Shift+F10, then the mnemonic of "&Close".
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
echo "closed through the window menu, exit status 0"
