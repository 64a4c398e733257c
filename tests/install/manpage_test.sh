#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Each program's man page renders without a warning, and its lists cannot
# drift from the program's: the options of its OPTIONS entries are those of
# `PROGRAM --help`, and, for a page with a SCRIPT COMMANDS section (pdehost's),
# the commands of those entries (and of the README's command table) are
# those of `PROGRAM commands`.
#   manpage_test.sh README PROGRAM PAGE [PROGRAM PAGE ...]
set -u
readme=$1
shift
status=0
fail() { echo "man page test: $*" >&2; status=1; }

# The tag lines (the line after each .TP) of a section of $page, with roff's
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

while [ $# -ge 2 ]; do
  program=$1 page=$2 name=$(basename "$1")
  shift 2
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "groff warns about $page:"$'\n'"$warnings"
  man_text=$(MANWIDTH=80 man -l "$page" 2>&1 > /dev/null)
  [ -z "$man_text" ] || fail "man -l $page says:"$'\n'"$man_text"

  # Options: each line of the help that starts with "  -" names one or more,
  # before the two blanks that start its description.
  help_options=$("$program" --help | sed -n 's/^  \(-[^ ].*\)/\1/p' | sed 's/  .*//' | tr ', ' '\n\n' | grep '^-')
  page_options=$(tags OPTIONS | tr ', ' '\n\n' | grep '^-')
  [ -n "$help_options" ] || fail "$name --help lists no options"
  compare "$name man page options" "$help_options" "$page_options"

  grep -q '^\.SH "\?SCRIPT COMMANDS' "$page" || continue
  commands=$(printf 'commands\n' | "$program" | sed -n 's/^  \([a-z][a-z-]*\).*/\1/p')
  [ -n "$commands" ] || fail "$name commands lists nothing"
  compare "$name man page commands" "$commands" "$(tags 'SCRIPT COMMANDS' | awk '{ print $1 }')"

  # The README's table: the first word of each `...` in the first column.
  readme_commands=$(sed -n '/^| Command |/,/^$/p' "$readme" | sed -n 's/^| \([^|]*\)|.*/\1/p' | grep -o '`[^`]*`' |
    tr -d '`' | awk '{ print $1 }')
  compare "README command table" "$commands" "$readme_commands"
done
[ $# = 0 ] || fail "a PROGRAM without its PAGE: $*"
exit $status
