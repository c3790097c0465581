#!/usr/bin/env bash
# Installs what is missing, builds the page (the web preset) and serves it
# from the build folder on 127.0.0.1, port $PORT (8000 if unset). The first
# line of standard output is the page's address; it serves until stopped.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/web/setup.sh" >&2
cd "$root"
cmake --preset web >/dev/null
cmake --build --preset web -j"$(nproc)" --target ortavel_page page_files >&2
exec node web/tools/serve.mjs build/web/page "${PORT:-8000}"
