#!/bin/bash
# Keeps the manual (docs/ortavel-cli.1.in, as the build fills it in) in step
# with the program: the same commands, and for the program and every command
# the same options and positional arguments as its --help lists, and the
# version of --version. The manual must also format without a warning.
#
# usage: check_man_page.sh ORTAVEL_CLI MAN_PAGE
set -euo pipefail
export LC_ALL=C

cli=$1 page=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Names from CLI11's help: in an "Options:" block the flags at the start of
# each entry (-o,--output gives -o and --output); in "Positionals:" and
# "Subcommands:" the first word of each entry.
help_names() {
    awk -v want="$1" '
        /^[A-Za-z][A-Za-z ]*:$/ { block = $0; next }
        /^$/ { block = "" }
        block == want ":" && /^  [^ ]/ {
            split($1, flags, ",")
            for (i in flags) print flags[i]
        }' | sort -u
}
help_options() { "$cli" "$@" --help | help_names Options; }
help_positionals() { "$cli" "$@" --help | help_names Positionals; }

# The page with roff's escaped minus signs as plain ones.
plain_page() { sed 's/\\-/-/g' "$page"; }
# The lines of one part of the page: a .SH section, or a .SS under COMMANDS.
page_part() {
    plain_page | awk -v kind="$1" -v name="$2" '
        $1 == ".SH" { inside = (kind == ".SH" && $2 == name); section = $2; next }
        $1 == ".SS" { inside = (kind == ".SS" && section == "COMMANDS" && $2 == name); next }
        inside'
}
# The tags of a part: the line after each .TP. Options are the words that
# begin with a minus sign, positionals the .I tags in capitals.
page_options() { page_part "$@" | awk 'tag { print } { tag = ($1 == ".TP") }' | grep -oE '(^|[ "])--?[A-Za-z][A-Za-z-]*' | tr -d ' "' | sort -u; }
page_positionals() { page_part "$@" | awk 'tag && $1 == ".I" { print $2 } { tag = ($1 == ".TP") }' | grep -E '^[A-Z]+$' | sort -u || true; }

compare() {
    local what=$1 from_help=$2 from_page=$3
    if [[ $from_help != "$from_page" ]]; then
        fail "$what differ: --help says [${from_help//$'\n'/ }], the manual [${from_page//$'\n'/ }]"
    fi
}

commands=$("$cli" --help | help_names Subcommands)
[[ -n $commands ]] || fail "ortavel-cli --help lists no commands"
compare "commands" "$commands" "$(plain_page | awk '$1 == ".SH" { section = $2 } $1 == ".SS" && section == "COMMANDS" { print $2 }' | sort -u)"
compare "options of ortavel-cli" "$(help_options)" "$(page_options .SH OPTIONS)"
# -h, --help of every command is described once, under OPTIONS.
for command in $commands; do
    compare "options of '$command'" "$(help_options "$command" | grep -vxE -- '-h|--help')" \
        "$(page_options .SS "$command")"
    compare "positionals of '$command'" "$(help_positionals "$command")" "$(page_positionals .SS "$command")"
done

version=$("$cli" --version)
grep -q "^\.TH ORTAVEL-CLI 1 [^ ]* \"$version\"" "$page" || fail "the manual's .TH does not name \"$version\""

if command -v groff >/dev/null; then
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    [[ -z $warnings ]] || fail "groff warns: $warnings"
fi

((failures == 0)) || exit 1
echo "the manual matches ortavel-cli --help for: ${commands//$'\n'/ }"
