#!/usr/bin/env bash
# The dialog program's arguments as a process: --help and --version answer
# on standard output with exit status 0 and need no display; an unknown
# option or a second picture is a usage message on standard error, exit 2;
# without a display one line on standard error says so, exit 1.
#
#   command_line.sh ORTAVEL VERSION
set -euo pipefail

ortavel=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs the program without any display; sets status, out and err.
run() {
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$ortavel" "$@" >"$work/out" 2>"$work/err" || status=$?
  out=$(cat "$work/out") err=$(cat "$work/err")
}

for help in --help -h; do
  run "$help"
  [ "$status" = 0 ] || fail "$help: exit status $status ($err)"
  [ -z "$err" ] || fail "$help wrote to standard error: $err"
  grep -q '^Usage: ortavel .*PICTURE' "$work/out" || fail "$help shows no usage line: $out"
  grep -q 'Ctrl+O' "$work/out" || fail "$help does not say how to open a picture in the window: $out"
done
echo "--help answers on standard output"

run --version
[ "$status" = 0 ] || fail "--version: exit status $status ($err)"
[ "$out" = "ortavel $version" ] || fail "--version printed \"$out\", not \"ortavel $version\""
[ -z "$err" ] || fail "--version wrote to standard error: $err"
echo "--version prints \"$out\""

# Qt's own options are not taken either: every argument is the program's.
for args in "--frobnicate" "first.png second.png" "-platform offscreen"; do
  read -r -a words <<<"$args"
  run "${words[@]}"
  [ "$status" = 2 ] || fail "\"$args\": exit status $status, not 2"
  [ -z "$out" ] || fail "\"$args\" wrote to standard output: $out"
  grep -q '^ortavel: ' "$work/err" || fail "\"$args\": no message naming the program: $err"
  grep -q '^Usage: ortavel \[PICTURE\]' "$work/err" || fail "\"$args\": no usage line: $err"
done
echo "usage errors go to standard error with exit status 2"

# Without any display: one line on standard error that says so, exit 1.
for platform in xcb ''; do
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM="$platform" "$ortavel" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" = 1 ] || fail "without a display (QT_QPA_PLATFORM=\"$platform\"): exit status $status, not 1"
  [ ! -s "$work/out" ] || fail "without a display it wrote to standard output: $(cat "$work/out")"
  [ "$(wc -l <"$work/err")" = 1 ] || fail "without a display it wrote more than one line: $(cat "$work/err")"
  grep -q '^ortavel: cannot open a display' "$work/err" || fail "without a display: $(cat "$work/err")"
done
echo "without a display: one line on standard error, exit status 1"
