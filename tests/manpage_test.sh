#!/usr/bin/env bash
# The man page renders without a warning, and its lists cannot drift from
# the program's: the options of its OPTIONS entries are those of
# `pdehost --help`, and the commands of its SCRIPT COMMANDS entries (and of
# the README's command table) are those of `pdehost commands`.
set -u
host=$1 page=$2 readme=$3
status=0
fail() { echo "man page test: $*" >&2; status=1; }

warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns about $page:"$'\n'"$warnings"
man_text=$(MANWIDTH=80 man -l "$page" 2>&1 > /dev/null)
[ -z "$man_text" ] || fail "man -l $page says:"$'\n'"$man_text"

# The tag lines (the line after each .TP) of a section, with roff's
# escaped hyphens, font changes and quotes taken away.
tags() {
  awk -v section="$1" '
    /^\.SH / { name = $0; sub(/^\.SH +/, "", name); gsub(/"/, "", name); in_section = (name == section); next }
    in_section && /^\.TP/ { tag = 1; next }
    in_section && tag { tag = 0; print }' "$page" |
    sed 's/^\.[A-Z]* *//; s/\\-/-/g; s/\\f[BIRP]//g; s/\\&//g; s/"//g'
}
compare() { # WHAT, the program's list, the page's list
  local missing extra
  missing=$(comm -23 <(sort -u <<<"$2") <(sort -u <<<"$3"))
  extra=$(comm -13 <(sort -u <<<"$2") <(sort -u <<<"$3"))
  [ -z "$missing" ] || fail "$1 missing: "$missing
  [ -z "$extra" ] || fail "$1 that the program does not have: "$extra
}

# Options: each line of the help that starts with "  -" names one or more,
# before the two blanks that start its description.
help_options=$("$host" --help | sed -n 's/^  \(-[^ ].*\)/\1/p' | sed 's/  .*//' | tr ', ' '\n\n' | grep '^-')
page_options=$(tags OPTIONS | tr ', ' '\n\n' | grep '^-')
[ -n "$help_options" ] || fail "pdehost --help lists no options"
compare "man page options" "$help_options" "$page_options"

commands=$(printf 'commands\n' | "$host" | sed -n 's/^  \([a-z][a-z-]*\).*/\1/p')
[ -n "$commands" ] || fail "pdehost commands lists nothing"
compare "man page commands" "$commands" "$(tags 'SCRIPT COMMANDS' | awk '{ print $1 }')"

# The README's table: the first word of each `...` in the first column.
readme_commands=$(sed -n '/^| Command |/,/^$/p' "$readme" | sed -n 's/^| \([^|]*\)|.*/\1/p' | grep -o '`[^`]*`' |
  tr -d '`' | awk '{ print $1 }')
compare "README command table" "$commands" "$readme_commands"
exit $status
