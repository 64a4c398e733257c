#!/usr/bin/env bash
# Lays out a private CUPS scheduler's folder for a test: its spool, cache,
# state, log and temporary folders and the two configuration files, with
# every queue open to every local client and jobs printed to file devices.
# Usage: private-cupsd.sh DIR PORT LOGLEVEL [ADDRESS]
#   DIR       the scheduler's own folder (made beforehand, e.g. by mktemp -d);
#             it always listens on DIR/cups.sock
#   PORT      the loopback port it listens on as well (and on ADDRESS, when
#             given), or - for the socket alone
#   LOGLEVEL  its LogLevel (debug shows the filters' arguments)
# Then start it with: cupsd -f -c DIR/cupsd.conf -s DIR/cups-files.conf
# (cupsd.sh starts it and waits until it answers).
set -eu
dir=$1 port=$2 level=$3 address=${4:-}
mkdir -p "$dir"/{spool,cache,state,log,ppd} "$dir/tmp"
chmod 1777 "$dir/tmp"
chown lp:lp "$dir/log"
cat > "$dir/cupsd.conf" <<CONF
Listen $dir/cups.sock
$([ "$port" = - ] || echo "Listen 127.0.0.1:$port")
$([ "$port" = - ] || [ -z "$address" ] || echo "Listen $address:$port")
LogLevel $level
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
