#!/bin/bash
# Builds the .deb with CPack, unpacks it into a scratch root and checks that
# it installs the whole tree below /usr and that its dependencies were
# computed from the programs' libraries.
#
# usage: check_deb.sh BUILD_DIR SCRATCH_DIR SOURCE_DIR APP_ID VERSION [PROGRAM...]
set -euo pipefail

here=$(dirname "$0")
build_dir=$1 scratch=$2 source_dir=$3 app_id=$4 version=$5
shift 5
rm -rf "$scratch"
mkdir -p "$scratch"
# cpack first runs the build's preinstall step, a no-op on a finished build.
if ! cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    echo "FAIL: cpack could not build the package"
    exit 1
fi
debs=("$scratch"/out/ortavel_*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || { echo "FAIL: cpack made no single ortavel_*.deb"; exit 1; }
deb=${debs[0]}

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[[ $(dpkg-deb -f "$deb" Package) == ortavel ]] || fail "package name is $(dpkg-deb -f "$deb" Package)"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version is $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* ]] || fail "Depends was not computed: '$depends'"
if [[ " $* " == *" ortavel "* ]]; then
    [[ $depends == *libqt6widgets6* ]] || fail "Depends lacks the Qt the dialog needs: '$depends'"
fi
# Everything below /usr, owned by root.
if dpkg-deb -c "$deb" | awk '{ print $2, $6 }' | grep -v '^root/root \./usr/'; then
    fail "files outside /usr or not owned by root"
fi

dpkg-deb -x "$deb" "$scratch/root"
"$here/check_layout.sh" "$scratch/root" /usr "$source_dir" "$app_id" "$version" "$@" || failures=$((failures + 1))
((failures == 0)) || exit 1
echo "$(basename "$deb") installs correctly"
