#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# One table of pdehost's refusals before or while it runs: each row gives
# the options, the script (printf escapes), the exit status and the first
# line pdehost writes on standard error. Every failure has one shape,
# "FILE:LINE: message" or "pdehost: message", with the system's reason.
set -u
host=$1 plugin=$2 src=$3
cd "$src" || exit 1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/dir"
mkfifo "$tmp/fifo"
printf 'open\n' > "$tmp/-script"
(umask 077; printf 'AccountID=ann\nno equals sign secret\n' > "$tmp/bad-settings")
printf 'AccountPassword=Zq9pw\n' > "$tmp/open-settings"; chmod 644 "$tmp/open-settings"
(umask 077; printf '# a comment\n\nAccountID=ann\nAccountPassword=Zq9pw\n' > "$tmp/settings")
head -c 1100000 /dev/zero | tr '\0' x > "$tmp/long"; printf '\n' >> "$tmp/long"
ppd=samples/ppd/JobAccounting.ppd

rows=(
  "a script that is a directory|$tmp/dir||2|pdehost: $tmp/dir: Is a directory"
  "a script that does not exist|$tmp/none||2|pdehost: $tmp/none: No such file or directory"
  "a PPD that is a directory|--ppd=$tmp/dir||2|pdehost: $tmp/dir: Is a directory"
  "a PPD that does not exist|--ppd $tmp/none.ppd||2|pdehost: $tmp/none.ppd: No such file or directory"
  "a PPD that is a FIFO, which must not wait for a writer|--ppd $tmp/fifo||2|pdehost: $tmp/fifo: not a regular file"
  "a session PPD that is a FIFO|--session-ppd $tmp/fifo||2|pdehost: $tmp/fifo: not a regular file"
  "a settings file that is a FIFO|--settings-file $tmp/fifo||2|pdehost: --settings-file $tmp/fifo: not a regular file"
  "a script without a newline stops at 1 MiB|/dev/zero||2|/dev/zero:1: the line is longer than 1 MiB"
  "a server that is not HOST:PORT|--server=host:0||2|pdehost: --server host:0: expected HOST[:PORT] (PORT 1 to 65535)"
  "a server with a space|--server 'a b'||2|pdehost: --server a b: expected HOST[:PORT] (PORT 1 to 65535)"
  "a flag given a value|--json=yes||2|pdehost: --json takes no value"
  "a --set without = never shows its value|--set s3cret||2|pdehost: --set: expected KEY=VALUE"
  "an unknown option shows only its name|--sett=AccountPassword=s3cret||2|pdehost: unknown option --sett"
  "a secret given with --set is warned about|--set AccountPassword=abcd -|open|0|pdehost: warning: --set AccountPassword puts a secret on the command line, where other users can read it; give it in a --settings-file"
  "a settings file others can read|--settings-file $tmp/open-settings||2|pdehost: --settings-file $tmp/open-settings: other users can read or change it; make it private (chmod 600 $tmp/open-settings)"
  "a bad settings line names its line only|--settings-file=$tmp/bad-settings||2|$tmp/bad-settings:2: expected KEY=VALUE"
  "a good settings file|--reveal-secrets --settings-file $tmp/settings -|settings|0|"
  "marks that leave a conflict are named|--mark AccountType=None --mark Permission=Print||0|pdehost: warning: the PPD's marked choices conflict: AccountType=None, Permission=Print"
  "-- before a script named like an option|-- $tmp/-script||0|"
  "a kind that does not fit the command|-|open\npick UserIDBox x|2|<stdin>:2: UserIDBox is a text field, not a pop-up"
  "controls naming a control that is not loaded|-|open\ncontrols UserIDBox p_UserIDBox|2|<stdin>:2: no such control: p_UserIDBox"
  "an item number out of range|-|open\npick PermissionPopUp \"#-9223372036854775808\"|2|<stdin>:2: pick: PermissionPopUp has no item #-9223372036854775808 (items count from 1 to 3)"
  "an item number of 0|-|open\npick PermissionPopUp #0|2|<stdin>:2: pick: PermissionPopUp has no item #0 (items count from 1 to 3)"
  "an item title the pop-up lacks lists its items|-|open\npick PermissionPopUp Colour|2|<stdin>:2: pick: PermissionPopUp has no item Colour (its items: Color and Black, Black Only, Print Only)"
  "a count out of range|-|open\nbackspace UserIDBox 99999999999999999999|2|<stdin>:2: usage: backspace FIELD [N] (N a count from 0 to 1000000)"
  "a line over 1 MiB|$tmp/long||2|$tmp/long:1: the line is longer than 1 MiB"
  "a render that cannot write fails the script|-|open\nrender $tmp/none/x.svg\nname|2|<stdin>:2: render: $tmp/none/x.svg: No such file or directory"
  "type without a text in a script|-|open\ntype EnterPWBox|2|<stdin>:2: usage: type FIELD TEXT (the text may be left out only for a secure field at a prompt)"
  "a submit that made no job: the script goes on, then ends 3|-|open\nsubmit Q $ppd\nname|3|"
  "the same with --json|--json -|open\nsubmit Q $ppd\nname|3|"
  "a server that cannot be reached makes no job|--ppd samples/ppd/JobAccounting-NoPopup.ppd --server /nonexistent/socket -|open\nsave\nprint\nsubmit Q $ppd|3|"
  "a bad line after it still ends 2|-|open\nsubmit Q $ppd\nfrobnicate|2|<stdin>:3: unknown command \"frobnicate\" (\"commands\" lists them)"
)
failed=0
for row in "${rows[@]}"; do
  IFS='|' read -r name args script status expected <<<"$row"
  out=$(printf "$script\n" | eval "timeout 20 \"$host\" --plugin \"$plugin\" --user-name T --lang en --ppd $ppd $args" 2>"$tmp/err")
  got=$?
  first=$(head -n 1 "$tmp/err")
  if [ "$got" != "$status" ] || [ "$first" != "$expected" ]; then
    echo "FAIL $name: exit $got (want $status), standard error: $(cat "$tmp/err")"
    failed=1
  fi
  if grep -q 's3cret\|Zq9pw' "$tmp/err"; then echo "FAIL $name: a secret reached standard error"; failed=1; fi
done
# The settings file's values reach the print settings.
out=$(printf 'settings\n' | "$host" --plugin "$plugin" --ppd $ppd --reveal-secrets --settings-file "$tmp/settings" - 2>&1)
grep -q 'AccountPassword = Zq9pw' <<<"$out" || { echo "FAIL the settings file was not read: $out"; failed=1; }
# Without --lang the languages come from the environment, LANGUAGE first
# except in the C locale.
for row in "LANGUAGE=de LANG=fr_FR.UTF-8|Das Kennwort" "LANGUAGE=de LANG=C|The password" "LANG=de_DE.UTF-8|Das Kennwort"; do
  IFS='|' read -r env want <<<"$row"
  out=$(printf 'open\ntype EnterPWBox ab\nsave\n' | env -u LC_ALL -u LC_MESSAGES -u LANGUAGE $env "$host" --plugin "$plugin" \
    --user-name T --ppd samples/ppd/JobAccounting-NoPopup.ppd - 2>&1)
  grep -q "^! alert \"$want" <<<"$out" || { echo "FAIL $env: not \"$want\": $out"; failed=1; }
done
exit $failed
