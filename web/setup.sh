#!/usr/bin/env bash
# Installs what the web page's build and tests need and is missing: the
# Debian packages of WEB_PACKAGES, Node.js and npm where those commands are
# missing, and the npm packages of web/package-lock.json.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../scripts/packages.sh
. "$root/scripts/packages.sh"
node_packages=()
command -v node >/dev/null || node_packages+=(nodejs)
command -v npm >/dev/null || node_packages+=(npm)
"$root/scripts/install-deps.sh" "${WEB_PACKAGES[@]}" "${node_packages[@]}"
cd "$root/web"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; then
  npm ci --no-audit --no-fund --loglevel=error
  touch node_modules
fi
