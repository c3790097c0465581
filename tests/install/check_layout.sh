#!/bin/bash
# Checks an installed Ortavel below ROOT, where the installed system sees the
# files at PREFIX (ROOT/PREFIX is where they lie now): every file in its place,
# and the desktop entry and metainfo naming files that are really there.
#
# usage: check_layout.sh ROOT PREFIX SOURCE_DIR APP_ID VERSION [PROGRAM...]
set -euo pipefail

root=$1 prefix=$2 source_dir=$3 app_id=$4 version=$5
shift 5
here=$root$prefix
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# The value of KEY in the [Desktop Entry] group.
desktop_key() { sed -n "/^\[Desktop Entry\]/,/^\[/s/^$1=//p" "$entry" | head -n 1; }

for program in "$@"; do
    [[ -x $here/bin/$program && -f $here/bin/$program ]] || fail "bin/$program is missing or not executable"
done

entry=$here/share/applications/ortavel.desktop
[[ -f $entry ]] || { fail "no desktop entry at share/applications/ortavel.desktop"; exit 1; }
exec_path=$(desktop_key Exec)
work_dir=$(desktop_key Path)
icon=$(desktop_key Icon)
[[ $exec_path == "$prefix/bin/ortavel" ]] || fail "Exec=$exec_path, expected $prefix/bin/ortavel"
if [[ " $* " == *" ortavel "* ]]; then
    [[ -x $root$exec_path ]] || fail "Exec=$exec_path names no program"
fi
[[ $work_dir == "$prefix/share/ortavel" ]] || fail "Path=$work_dir, expected $prefix/share/ortavel"
cmp -s "$root$work_dir/fenwo.bmp" "$source_dir/res/fenwo.bmp" || fail "Path=$work_dir holds no copy of res/fenwo.bmp"
[[ $(desktop_key Terminal) == false ]] || fail "Terminal is not false"
[[ $(desktop_key Categories) == "Graphics;Education;" ]] || fail "Categories=$(desktop_key Categories)"

for size in 16 24 32 48 256; do
    png=$here/share/icons/hicolor/${size}x${size}/apps/$icon.png
    if [[ ! -f $png ]]; then
        fail "no icon $icon at ${size}x${size}"
    elif ! file "$png" | grep -q "PNG image data, $size x $size,"; then
        fail "icon at ${size}x${size} is $(file -b "$png")"
    fi
done
svg=$here/share/icons/hicolor/scalable/apps/$icon.svg
[[ -f $svg ]] || fail "no scalable icon $icon"
cmp -s "$svg" "$source_dir/res/icons/ortavel.svg" || fail "scalable icon differs from res/icons/ortavel.svg"

metainfo=$here/share/metainfo/$app_id.metainfo.xml
[[ -f $metainfo ]] || { fail "no metainfo at share/metainfo/$app_id.metainfo.xml"; exit 1; }
grep -q "<id>$app_id</id>" "$metainfo" || fail "metainfo id is not $app_id"
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
[[ -f $here/share/applications/$launchable ]] || fail "metainfo launches $launchable, which is not installed"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo has no release $version"
while read -r binary; do
    if [[ " $* " == *" $binary "* ]]; then
        [[ -x $here/bin/$binary ]] || fail "metainfo provides $binary, which is not in bin/"
    fi
done < <(sed -n 's:.*<binary>\(.*\)</binary>.*:\1:p' "$metainfo")
# The screenshot is the one the README shows, kept under docs/.
screenshot=$(sed -n 's:.*<image>\(.*\)</image>.*:\1:p' "$metainfo")
shot_file=docs/${screenshot##*/docs/}
if [[ $screenshot != */docs/*.png ]] || ! grep -qF "]($shot_file)" "$source_dir/README.md"; then
    fail "screenshot $screenshot is not a picture under docs/ that the README shows"
elif [[ ! -f $source_dir/$shot_file ]]; then
    fail "the README's screenshot $shot_file is missing"
fi

if [[ " $* " == *" ortavel-cli "* ]]; then
    # The manual's examples name the picture where this install put it.
    sed "s|@ORTAVEL_PICTURE_DIR@|$prefix/share/ortavel|g" "$source_dir/docs/ortavel-cli.1.in" |
        cmp -s - "$here/share/man/man1/ortavel-cli.1" || fail "man page not installed for $prefix"
fi
[[ -f $here/share/doc/ortavel/copyright ]] || fail "no share/doc/ortavel/copyright"

if ((failures > 0)); then
    echo "$failures problem(s) in the installed tree at $here"
    exit 1
fi
echo "installed tree at $here is complete"
