#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: first the normal
# build, then the web page's, then the same suite under AddressSanitizer +
# UndefinedBehaviorSanitizer, then the reader's fuzz target for two minutes
# (ORTAVEL_SKIP_FUZZ=1 skips it).
# Exits non-zero if anything fails.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
scripts/install-deps.sh "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

jobs=$(nproc)
run_suite() {
  local preset=$1
  echo "== $preset build =="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
}

run_suite default
# The web page: the core in WebAssembly with its tests under node, and the
# page in chromium compared with the native ortavel-cli just built
# (ORTAVEL_SKIP_WEB=1 skips it).
if [ "${ORTAVEL_SKIP_WEB:-0}" != 1 ]; then
  web/setup.sh
  run_suite web
fi
if [ "${ORTAVEL_SKIP_SANITIZERS:-0}" != 1 ]; then
  run_suite asan
fi
# Then the reader's fuzz target, for a bounded time (FUZZ_SECONDS, default 120).
if [ "${ORTAVEL_SKIP_FUZZ:-0}" != 1 ]; then
  echo "== fuzz =="
  tests/fuzz/run.sh
fi
