#!/usr/bin/env bash
# Installs what is missing, builds the dialog program and starts it on the
# bundled picture (it reads "fenwo.bmp" from the folder it starts in).
set -euo pipefail
cd "$(dirname "$0")"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display to show the dialog on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  exit 1
fi

source scripts/packages.sh
scripts/install-deps.sh "${BUILD_PACKAGES[@]}"

build=${ORTAVEL_BUILD_DIR:-build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DORTAVEL_BUILD_TESTS=OFF -DORTAVEL_WERROR=OFF >/dev/null
cmake --build "$build" --target ortavel -j "$(nproc)"

program=$(realpath "$build/ui/ortavel")
cd res
exec "$program"
