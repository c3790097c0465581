#!/bin/bash
# Runs COMMAND and then puts BUILD_DIR/install_manifest.txt back as it was.
# Every install from the build folder (cmake --install, cpack) rewrites that
# list, and a user who installed Ortavel needs it to uninstall: the tests'
# scratch installs must not take its place.
#
# usage: keep_manifest.sh BUILD_DIR COMMAND [ARGUMENT...]
set -uo pipefail

manifest=$1/install_manifest.txt
shift
saved=$(mktemp)
had_manifest=false
if [[ -f $manifest ]]; then
    cp -p "$manifest" "$saved"
    had_manifest=true
fi
"$@"
status=$?
if $had_manifest; then
    mv "$saved" "$manifest"
else
    rm -f "$manifest" "$saved"
fi
exit $status
