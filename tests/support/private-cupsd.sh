#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Lays out a private CUPS scheduler's folder for a test: its spool, cache,
# state, log and temporary folders, a ServerBin of its own with the test
# backends, and the two configuration files, with every queue open
# to every local client. Queues print to file devices (file:///path) or to
# the recording backend (record:/folder, see record-backend), or to one
# that answers as a printer's accounting does (account:/..., see
# account-backend).
# Usage: private-cupsd.sh DIR PORT LOGLEVEL [ADDRESS [POLICY]]
#   DIR       the scheduler's own folder (made beforehand, e.g. by mktemp -d);
#             it always listens on DIR/cups.sock
#   PORT      the loopback port it listens on as well (and on ADDRESS, when
#             given and not empty), or - for the socket alone
#   LOGLEVEL  its LogLevel (debug shows the filters' arguments)
#   POLICY    a file whose lines (DefaultAuthType, the Location and Policy
#             blocks) take the place of the open ones, for a test of what a
#             scheduler's policy allows (testbed.stock_policy makes one from
#             the policy CUPS installs); or "readme": the policy CUPS
#             installs with the README's lines at the head of its default
#             policy (see "Who may make and change a held job" there), as an
#             administrator sets it for pdeagent
# Then start it with: cupsd -f -c DIR/cupsd.conf -s DIR/cups-files.conf
# (cupsd.sh and testbed.py start it and wait until it answers).
set -eu
dir=$1 port=$2 level=$3 address=${4:-} policy=${5:-}
here=$(cd "$(dirname "$0")" && pwd)

# The access rules of the stock cupsd.conf (DefaultAuthType, the Location
# blocks, the default Policy) with the README's policy lines (its indented
# block that starts with <Limit Create-Job) at the head of the Policy.
readme_policy() {
  local lines
  lines=$(awk '/^ *<Limit Create-Job/ { on = 1; match($0, /^ */); indent = RLENGTH }
               on && /^ *$/ { exit }
               on { print "  " substr($0, indent + 1) }' "$here/../../README.md")
  [ -n "$lines" ] || { echo "private-cupsd.sh: the README shows no <Limit Create-Job ...> block" >&2; exit 1; }
  awk -v first="$lines" '
    /^[[:space:]]*(#|$)/ { next }
    /^[[:space:]]*DefaultAuthType/ { print; next }
    /^[[:space:]]*<Location/ { location = 1 }
    location { print; if (/<\/Location>/) location = 0; next }
    /^<Policy default>/ { policy = 1; print; print first; next }
    policy { print; if (/^<\/Policy>/) policy = 0 }' /usr/share/cups/cupsd.conf.default
}
mkdir -p "$dir"/{spool,cache,state,log,ppd} "$dir/tmp"
chmod 1777 "$dir/tmp"
if [ "$policy" = readme ]; then
  readme_policy > "$dir/policy.conf"
  policy=$dir/policy.conf
fi
chown lp:lp "$dir/log"

# ServerBin, as cupsd 2.4.2 running as root uses it: daemon/cups-exec starts
# every filter and backend; filter/NAME is each filter a PPD or mime.convs
# names; backend/SCHEME is the backend of a device URI (lpadmin -v with a
# scheme that has none is refused, "Bad device-uri scheme"); file: devices
# need none (FileDevice Yes: cupsd writes the file itself). Before it runs a
# filter or backend it checks the program, through symbolic links, and the
# folder it lies in: both must belong to root and be writable by no one else
# (a program of mode 0775 or 0757, one owned by lp, or a backend folder of
# 0775 or owned by lp: "has insecure permissions", and the job stops);
# ServerBin itself and the folders above are not checked. A backend others
# may run (0755) runs as User (lp); one only its owner may run (0700), as
# root. So everything here is a link to the system's programs except
# backend/, a folder of our own with links to the system's backends and a
# copy of ours (the checkout may belong to another user or be group-writable).
bin=$dir/bin
rm -rf "$bin"
mkdir -m 755 "$bin" "$bin/backend"
for entry in /usr/lib/cups/*; do
  [ "${entry##*/}" = backend ] || ln -s "$entry" "$bin/"
done
for backend in /usr/lib/cups/backend/*; do
  ln -s "$backend" "$bin/backend/"
done
install -o root -g root -m 755 "$here/record-backend" "$bin/backend/record"
install -o root -g root -m 755 "$here/account-backend" "$bin/backend/account"

cat > "$dir/cupsd.conf" <<CONF
Listen $dir/cups.sock
$([ "$port" = - ] || echo "Listen 127.0.0.1:$port")
$([ "$port" = - ] || [ -z "$address" ] || [ "$address" = - ] || echo "Listen $address:$port")
LogLevel $level
Browsing No
WebInterface No
$(if [ -n "$policy" ]; then cat "$policy"; else cat <<'OPEN'
DefaultAuthType None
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
OPEN
fi)
CONF
cat > "$dir/cups-files.conf" <<CONF
ServerRoot $dir
ServerBin $bin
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
