#!/usr/bin/env bash
# Every shell script of the project passes shellcheck, with the settings of
# the project's .shellcheckrc (sourced files followed from each script's own
# folder). Exits 77 (skipped) where shellcheck is not installed.
#
#   lint_shell.sh SOURCE_DIR
set -euo pipefail

root=$1
if ! command -v shellcheck >/dev/null; then
  echo "skipped: shellcheck is not installed"
  exit 77
fi
scripts=()
while IFS= read -r -d '' script; do scripts+=("$script"); done \
  < <(find "$root" \( -name build -o -name .git \) -prune -o \( -name '*.sh' -o -path "$root/.ci/run" \) -type f -print0)
shellcheck "${scripts[@]}"
echo "shellcheck found nothing in ${#scripts[@]} scripts"
