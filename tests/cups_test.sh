#!/usr/bin/env bash
# A job through a real CUPS scheduler: starts a private cupsd on a free
# loopback port, makes a queue with a file device, prints through pdehost
# (account ID and password, then PIN code) and reads the jobs back over
# IPP. Skipped (77) where cupsd is missing or this is not root (cupsd runs
# its jobs as lp and must start as root to do so).
set -u
host=$1 plugin=$2 attrs=$3 src=$4
command -v cupsd >/dev/null && command -v lpadmin >/dev/null || { echo "cupsd or lpadmin missing: skipped"; exit 77; }
[ "$(id -u)" = 0 ] || { echo "not root: skipped"; exit 77; }
[ -x /usr/lib/cups/filter/gziptoany ] || { echo "gziptoany missing (cups-core-drivers): skipped"; exit 77; }

dir=$(mktemp -d /tmp/pdecups.XXXXXX)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$dir/log/error_log" ] && tail -n 20 "$dir/log/error_log"; exit 1; }

chmod 755 "$dir"
mkdir -p "$dir"/{spool,cache,state,log,ppd} "$dir/tmp"
chmod 1777 "$dir/tmp"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' 2>/dev/null) ||
  port=$((20000 + RANDOM % 20000))
cat > "$dir/cupsd.conf" <<CONF
Listen 127.0.0.1:$port
Listen $dir/cups.sock
LogLevel warn
Browsing No
DefaultAuthType None
WebInterface No
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat > "$dir/cups-files.conf" <<CONF
ServerRoot $dir
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $dir/tmp
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
FileDevice Yes
User lp
Group lp
SystemGroup root
CONF
chown lp:lp "$dir/log"
cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" > "$dir/cupsd.out" 2>&1 &
pid=$!
server=127.0.0.1:$port
for _ in $(seq 1 50); do lpstat -h "$server" -r >/dev/null 2>&1 && break; sleep 0.2; done
lpstat -h "$server" -r >/dev/null 2>&1 || fail "cupsd did not answer on $server: $(cat "$dir/cupsd.out")"

: > "$dir/out"
chown lp:lp "$dir/out"
lpadmin -h "$server" -p Q -E -v "file://$dir/out" -P "$src/tests/data/cups-queue.ppd" 2>/dev/null || fail "lpadmin"
printf 'raw document\n' > "$dir/doc.txt"

run() { # PPD [more options], then script lines on standard input
  local ppd=$1
  shift
  "$host" --plugin "$plugin" --server "$server" --user-name "Cups Test" --lang en --ppd "$src/samples/ppd/$ppd" "$@" - 2>&1
}

# Refusals first: nothing is sent before a save and a print that answered
# YES, to an unknown queue, or from an unreadable file.
out=$(printf 'open\nsubmit Q %s\n' "$dir/doc.txt" | run JobAccounting-NoPopup.ppd)
grep -q 'save the values first' <<<"$out" || fail "submit before save: $out"
out=$(printf 'open\nsave\nprint\nsubmit NOSUCH %s\nsubmit Q %s/missing\n' "$dir/doc.txt" "$dir" | run JobAccounting-None.ppd)
grep -q 'unknown destination NOSUCH' <<<"$out" || fail "unknown destination: $out"
grep -q 'missing: No such file or directory' <<<"$out" || fail "unreadable file: $out"
out=$(printf 'open\nsave\nprint\nsubmit Q %s\n' "$dir/doc.txt" | run JobAccounting-None.ppd --server 127.0.0.1:1)
grep -q 'cannot reach the print server 127.0.0.1:1' <<<"$out" || fail "unreachable server: $out"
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
echo "2 passed, 0 failed"
