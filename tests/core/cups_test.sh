#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A job through a real CUPS scheduler: starts a private cupsd on a loopback
# port (and on this machine's first other address, which counts as a remote
# server), makes queues with file devices and one with the recording
# backend, prints through pdehost (account ID and password, PIN code, no
# accounting) and reads the jobs back over IPP, from the scheduler's debug
# log and from what the backend received. Skipped (77) where cupsd is
# missing or this is not root (cupsd runs its jobs as lp and must start as
# root to do so).
set -u
host=$1 plugin=$2 attrs=$3 src=$4 cups_ready=$5
command -v cupsd >/dev/null && command -v lpadmin >/dev/null || { echo "cupsd or lpadmin missing: skipped"; exit 77; }
[ "$(id -u)" = 0 ] || { echo "not root: skipped"; exit 77; }
[ -x /usr/lib/cups/filter/gziptoany ] || { echo "gziptoany missing (cups-core-drivers): skipped"; exit 77; }
. "$src/tests/support/cupsd.sh"

dir=$(mktemp -d /tmp/pdecups.XXXXXX)
cleanup() {
  cupsd_stop
  rm -rf "$dir"
}
trap cleanup EXIT
for signal in TERM INT HUP; do
  trap "exit $((128 + $(kill -l $signal)))" $signal
done
fail() { echo "FAIL: $*"; [ -f "$dir/log/error_log" ] && grep -av "^D " "$dir/log/error_log" | tail -n 20; exit 1; }

chmod 755 "$dir"
remote=$(hostname -I 2>/dev/null | tr ' ' '\n' | grep -v -e '^127\.' -e ':' -e '^$' | head -n 1)
cupsd_start "$dir" debug tcp "$remote" || fail "no private scheduler"
port=$cupsd_port
server=127.0.0.1:$port

: > "$dir/out"
chown lp:lp "$dir/out"
: > "$dir/outp"
chown lp:lp "$dir/outp"
lpadmin -h "$server" -p Q -E -v "file://$dir/out" -P "$src/tests/data/cups-queue.ppd" 2>/dev/null || fail "lpadmin"
lpadmin -h "$server" -p P -E -v "file://$dir/outp" -P "$src/tests/data/cups-queue-password.ppd" 2>/dev/null ||
  fail "lpadmin P"
printf 'raw document\n' > "$dir/doc.txt"

run() { # PPD [more options], then script lines on standard input
  local ppd=$1
  shift
  "$host" --plugin "$plugin" --server "$server" --user-name "Cups Test" --lang en --ppd "$src/samples/ppd/$ppd" "$@" - 2>&1
}

# Refusals first: nothing is sent before a save and a print that answered
# YES, to an unknown queue, or from an unreadable file. Each row: the PPD,
# the script (printf escapes), more options, what is said (";" between
# several); the script goes on after a refused submit and ends with 3.
while IFS='|' read -r ppd script more said; do
  out=$(printf "$script" | run "$ppd" $more)
  status=$?
  [ "$status" = 3 ] || fail "exit $status, not 3, after: $out"
  IFS=';' read -ra words <<<"$said"
  for want in "${words[@]}"; do grep -q "$want" <<<"$out" || fail "not said \"$want\": $out"; done
done <<CASES
JobAccounting-NoPopup.ppd|open\nsubmit Q $dir/doc.txt\n||save the values first
JobAccounting-None.ppd|open\nsave\nprint\nsubmit NOSUCH $dir/doc.txt\nsubmit Q $dir/missing\n||! refused submit: unknown destination NOSUCH;missing: No such file or directory
JobAccounting-None.ppd|open\nsave\nprint\nsubmit Q $dir/doc.txt\n|--server 127.0.0.1:1|cannot reach the print server 127.0.0.1:1
CASES
[ -n "$(lpstat -h "$server" -W all -o Q 2>/dev/null)" ] && fail "a refused submit left a job behind"

# Account ID and password, with the confirmation window.
out=$(run JobAccounting.ppd <<SCRIPT
open
clear UserIDBox
type UserIDBox bob
type EnterPWBox Zq9pw
type ConfirmPWBox Zq9pw
save
print
click OKButton
submit Q $dir/doc.txt --wait
SCRIPT
)
grep -qE '^! job 1 completed' <<<"$out" || fail "job 1 did not complete: $out"
grep -q Zq9pw <<<"$out" && fail "pdehost showed the password"
cmp -s "$dir/doc.txt" "$dir/out" || fail "the document did not arrive at the file device"

for user in root someone-else; do
  job=$("$attrs" "$server" "$user" 1) || fail "Get-Job-Attributes as $user"
  grep -qE 'Zq9pw|AccountPassword|ConfirmAcctPassword' <<<"$job" && fail "the password shows to $user: $job"
  grep -q 'job-password' <<<"$job" && fail "job-password shows to $user"
done
job=$("$attrs" "$server" root 1)
grep -q '^AccountID (nameWithoutLanguage) = bob$' <<<"$job" || fail "no AccountID option: $job"
grep -q '^job-account-id (nameWithoutLanguage) = bob$' <<<"$job" || fail "no job-account-id: $job"
grep -q '^AccountType (nameWithoutLanguage) = Accounting$' <<<"$job" || fail "no AccountType: $job"

# PIN code.
out=$(printf 'open\ntype PINCodePWBox 8642975\nsave\nprint\nsubmit Q %s --wait\n' "$dir/doc.txt" | run JobAccounting-Pincode.ppd)
grep -qE '^! job 2 completed' <<<"$out" || fail "job 2 did not complete: $out"
for user in root someone-else; do
  job=$("$attrs" "$server" "$user" 2) || fail "Get-Job-Attributes as $user"
  grep -qE '8642975|PINCode' <<<"$job" && fail "the PIN code shows to $user: $job"
done
grep -q '^AccountType (nameWithoutLanguage) = Pincode$' <<<"$("$attrs" "$server" root 2)" || fail "no AccountType Pincode"

# Documents: only a non-empty regular file is sent.
mkdir "$dir/folder"
mkfifo "$dir/fifo"
: > "$dir/empty"
out=$(printf 'open\nsave\nprint\nsubmit Q %s\nsubmit Q %s\nsubmit Q /dev/zero\nsubmit Q %s\n' "$dir/folder" "$dir/fifo" "$dir/empty" |
  timeout 30 "$host" --plugin "$plugin" --server "$server" --lang en --ppd "$src/samples/ppd/JobAccounting-NoPopup.ppd" - 2>&1)
for want in "folder: Is a directory" "fifo: not a regular file" "/dev/zero: not a regular file" "empty: the document is empty"; do
  grep -q "$want; nothing was sent" <<<"$out" || fail "document refusal \"$want\": $out"
done
[ "$(lpstat -h "$server" -W all -o 2>/dev/null | wc -l)" = 2 ] || fail "a refused document made a job"

# What the filters are handed: the debug log lists each job's options.
filtered() { grep -a "\[Job $1\] argv\[5\]=" "$dir/log/error_log"; }
next=3
# The values go as typed, braces, quotes, backslashes and spaces included.
for id in '{a b}' 'a"b' "c'd" 'x\y z'; do
  out=$(printf 'open\nsave\nprint\nsubmit Q %s --wait\n' "$dir/doc.txt" | run JobAccounting-NoPopup.ppd --set "AccountID=$id")
  grep -qE "^! job $next completed" <<<"$out" || fail "job $next did not complete: $out"
  job=$("$attrs" "$server" root $next)
  grep -qxF "AccountID (nameWithoutLanguage) = $id" <<<"$job" || fail "AccountID $id: $job"
  grep -qxF "job-account-id (nameWithoutLanguage) = $id" <<<"$job" || fail "job-account-id $id: $job"
  next=$((next + 1))
done

# Only the keys of the account type in force go, whatever else the settings hold.
while read -r ppd password; do
  out=$(printf 'open\nsave\nprint\nsubmit Q %s --wait\n' "$dir/doc.txt" | run "$ppd" --set AccountID=staleid --set AccountPassword=Stale9pw \
    --set ConfirmAcctPassword=Stale9pw --set PINCode=4455)
  grep -qE "^! job $next completed" <<<"$out" || fail "$ppd: job $next did not complete: $out"
  args=$(filtered $next)
  case $password in
  none) grep -q 'job-password' <<<"$args" && fail "$ppd: a password went along: $args" ;;
  *) grep -q "job-password=$password " <<<"$args" || fail "$ppd: no job-password=$password: $args" ;;
  esac
  job=$("$attrs" "$server" root $next)
  want=$([ "$ppd" = JobAccounting-NoPopup.ppd ] && echo 1 || echo 0)
  [ "$(grep -c '^AccountID .*staleid$' <<<"$job")" = "$want" ] || fail "$ppd: AccountID: $job"
  next=$((next + 1))
done <<'CASES'
JobAccounting-None.ppd none
JobAccounting-Pincode.ppd 4455
JobAccounting-NoPopup.ppd Stale9pw
CASES

# A queue with a job password (cupsJobPassword "111111") takes 6 bytes and
# lists "none" as its only method: a longer PIN code makes no job.
pin() { printf 'open\ntype PINCodePWBox %s\nsave\nprint\nsubmit P %s %s\n' "$1" "$dir/doc.txt" "${3:---wait}" | run JobAccounting-Pincode.ppd --server "$2"; }
out=$(pin 1234567 "$server")
grep -q 'the queue P takes passwords of up to 6 bytes; this one is longer, so no job was made' <<<"$out" || fail "long PIN: $out"
out=$(pin 123456 "$server")
grep -qE "^! job $next completed" <<<"$out" || fail "PIN to P: $out"
grep -q 'job-password=123456 job-password-encryption=none ' <<<"$(filtered $next)" || fail "P's password: $(filtered $next)"
next=$((next + 1))

# The wait: its limit, a held job and a stopped queue end it with the reason.
out=$(pin 123456 "$server" --wait=0)
grep -q 'expected --wait=SECONDS' <<<"$out" || fail "--wait=0: $out"
# A queue's hold default does not hold pdehost's jobs (they go with
# job-hold-until=no-hold); a job that the printer holds ends the wait.
lpadmin -h "$server" -p P -o job-hold-until-default=indefinite
out=$(pin 123456 "$server" --wait=20)
grep -qE "^! job $next completed" <<<"$out" || fail "the hold default held pdehost's job: $out"
lpadmin -h "$server" -p P -o job-hold-until-default=no-hold
next=$((next + 1))
mkdir "$dir/hold"
echo 3 > "$dir/hold/status" # the recording backend holds each job
chown -R lp:lp "$dir/hold"
lpadmin -h "$server" -p H -E -v "record:$dir/hold" -P "$src/tests/data/cups-queue-password.ppd" 2>/dev/null || fail "lpadmin H"
out=$(printf 'open\ntype PINCodePWBox 123456\nsave\nprint\nsubmit H %s --wait=20\n' "$dir/doc.txt" | run JobAccounting-Pincode.ppd)
grep -q "job $next is held: the job is held until a set time or a release; the wait ends here" <<<"$out" || fail "held: $out"
cancel -h "$server" $next
next=$((next + 1))
cupsdisable -h "$server" P
out=$(pin 123456 "$server" --wait=20)
grep -q "the queue P is stopped: .*; job $next waits there and the wait ends here" <<<"$out" || fail "stopped: $out"
grep -q "^! job $next: pending" <<<"$out" || fail "no progress line: $out"
cupsenable -h "$server" P
cancel -h "$server" $next
next=$((next + 1))

# What the device receives, through the recording backend: the job's
# options in argv[5], the types and the device in the environment, the
# document's bytes. The scheduler types a document and filters it for the
# printer (a PDF to a PostScript printer arrives as PostScript); --raw
# sends it as it stands. R takes raw jobs and text, S is a PostScript
# printer (its PPD names no filter).
for queue in R S; do
  mkdir "$dir/record-$queue"
  chown lp:lp "$dir/record-$queue"
done
lpadmin -h "$server" -p R -E -v "record:$dir/record-R" -P "$src/tests/data/cups-queue.ppd" 2>/dev/null || fail "lpadmin R"
lpadmin -h "$server" -p S -E -v "record:$dir/record-S" -P "$src/samples/ppd/JobAccounting-NoPopup.ppd" 2>/dev/null ||
  fail "lpadmin S"
while read -r queue doc flags type final starts; do
  [ "$flags" = - ] && flags=
  out=$(printf 'open\nsave\nprint\nsubmit %s %s --wait %s\n' "$queue" "$src/$doc" "$flags" |
    run JobAccounting-NoPopup.ppd --set AccountID=rec42)
  grep -qE "^! job $next completed" <<<"$out" || fail "job $next ($doc $flags) to $queue did not complete: $out"
  got=$dir/record-$queue/job-$next
  [ -d "$got" ] || fail "the recording backend kept nothing for job $next: $(ls -A "$dir/record-$queue")"
  mapfile -d '' -t argv < "$got/argv"
  [ "${argv[0]}" = "$next" ] && [ "${#argv[@]}" -ge 5 ] || fail "backend's argv: ${argv[*]}"
  for option in AccountID=rec42 job-account-id=rec42; do
    grep -qw -- "$option" <<<"${argv[4]}" || fail "no $option in the backend's argv[5]: ${argv[4]}"
  done
  for var in "CONTENT_TYPE=$type" "FINAL_CONTENT_TYPE=$final" "DEVICE_URI=record:$dir/record-$queue" "PRINTER=$queue"; do
    grep -qzxF -- "$var" "$got/env" || fail "job $next: the backend's environment lacks $var: $(tr '\0' ' ' < "$got/env")"
  done
  if [ "$starts" = same ]; then
    cmp -s "$src/$doc" "$got/document" || fail "job $next: the backend received other bytes than the document"
  else
    [ "$(head -c ${#starts} "$got/document")" = "$starts" ] || fail "job $next: the document does not start with $starts"
  fi
  next=$((next + 1))
done <<'CASES'
R tests/data/page.txt - text/plain printer/R same
R tests/data/page.txt --raw application/vnd.cups-raw printer/R same
S tests/data/page.pdf - application/pdf application/vnd.cups-postscript %!PS
CASES
passed=7

# A job refused or held for a reason of IPP accounting ends in words, in the
# bundle's language: what happened and what to do. The account backend
# reports the reason while the job runs, as CUPS's IPP backend passes on a
# printer's, then exits as that backend does; the scheduler then gives the
# job other reasons (measured with cupsd 2.4.2: a held job has only
# job-hold-until-specified), so pdehost tells what it saw. The backend
# waits until pdehost has reported the reason.
mkdir -m 755 "$dir/account"
while read -r reason status lang ends words; do
  lpadmin -h "$server" -p A -E -v "account:/$reason/$status$dir/account" -P "$src/tests/data/cups-queue.ppd" \
    2>/dev/null || fail "lpadmin A"
  printf 'open\nsave\nprint\nsubmit A %s --wait=60\n' "$dir/doc.txt" |
    "$host" --plugin "$plugin" --server "$server" --lang "$lang" --ppd "$src/samples/ppd/JobAccounting-None.ppd" - \
    > "$dir/account/out" 2>&1 &
  follower=$!
  n=0
  until grep -qE "^! job $next: processing \(.*(account|password)" "$dir/account/out"; do
    [ $n -lt 600 ] && kill -0 $follower 2>/dev/null || fail "$reason: pdehost did not report the job running: $(cat "$dir/account/out")"
    sleep 0.05
    n=$((n + 1))
  done
  touch "$dir/account/release-$next"
  wait $follower
  status=$?
  out=$(cat "$dir/account/out")
  grep -q "^! job $next $ends" <<<"$out" || fail "$reason: not \"job $next $ends\": $out"
  # A job that ended canceled ends the script with 3; one held or waiting does not.
  [ "$status" = "$([ "$ends" = canceled ] && echo 3 || echo 0)" ] || fail "$reason: exit $status: $out"
  grep -qxF "! $words" <<<"$out" || fail "$reason: no advice \"$words\": $out"
  cancel -h "$server" $next 2>/dev/null
  next=$((next + 1))
done <<'CASES'
account-closed 3 en is.held The printer refused the job: the account is closed. Ask whoever looks after the printer's accounts, or print with another account ID.
account-authorization-failed 5 de canceled Der Drucker hat die Konto-ID oder die PIN nicht angenommen. Bitte beide unter „Kostenstellen“ prüfen und erneut drucken.
job-password-wait 0 en waits The job waits at the printer for its PIN. Enter the PIN on the printer's panel to print it; until then it stays queued.
CASES
passed=8

# A secret leaves this machine only encrypted: refused while the scheduler
# has no certificate; sent once it can make one.
if [ -n "$remote" ]; then
  jobs=$(lpstat -h "$server" -W all -o 2>/dev/null | wc -l)
  out=$(pin 123456 "$remote:$port")
  grep -q "the print server $remote:$port is not on this machine and cannot encrypt the connection" <<<"$out" ||
    fail "unencrypted remote: $out"
  [ "$(lpstat -h "$server" -W all -o 2>/dev/null | wc -l)" = "$jobs" ] || fail "the refused remote job was made"
  mkdir -m 700 "$dir/ssl"
  out=$(pin 123456 "$remote:$port")
  grep -qE "^! job $next completed" <<<"$out" || fail "encrypted remote: $out"
  next=$((next + 1))
  passed=$((passed + 1))
else
  echo "no address besides loopback: the remote case is skipped"
fi
echo "$passed passed, 0 failed"
