# SPDX-License-Identifier: Apache-2.0
# A private CUPS scheduler for a shell test (source this file; bash).
#
#   cups_ready=PATH                      the cups_ready helper (built beside ipp_job_attrs)
#   cupsd_start DIR LOGLEVEL PORT [ADDRESS]
#       lays DIR out (private-cupsd.sh), starts cupsd and returns once it
#       answers an IPP request on DIR/cups.sock; PORT "tcp" adds a loopback
#       port (and ADDRESS:port), "-" keeps to the socket. Sets cupsd_pid,
#       cupsd_socket and cupsd_port (or -). On failure it says why and
#       returns 1 with nothing left running.
#   cupsd_stop                           stops it (safe to call twice, and
#                                        from an EXIT trap)
#
# A test stops it on every way out with: trap cleanup EXIT, and a trap for
# TERM, INT and HUP that exits (bash then runs the EXIT trap). The scheduler
# is started with SIGTERM as its parent-death signal, so it also ends when
# the test itself is killed outright.
cupsd_support=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cupsd_pid=
cupsd_port=-

# A port is picked below the kernel's ephemeral range (32768 up), so no
# outgoing connection holds it; another test may still take it between the
# pick and cupsd's bind. cupsd then keeps running on its other listeners and
# logs (measured with 2.4.2 at LogLevel error, warn and debug):
#   E [...] Unable to open listen socket for address 127.0.0.1:PORT - Address already in use.
# before it answers its first request, so once it answers on its own socket
# the log tells whether the port is ours; when not, it starts again on
# another port.
cupsd_start() {
  local dir=$1 level=$2 tcp=$3 address=${4:-} try
  cupsd_socket=$dir/cups.sock
  for try in 1 2 3 4 5; do
    cupsd_port=-
    [ "$tcp" = tcp ] && cupsd_port=$((20000 + RANDOM % 12000))
    "$cupsd_support/private-cupsd.sh" "$dir" "$cupsd_port" "$level" "$address" || return 1
    rm -f "$dir/log/error_log"
    setpriv --pdeathsig TERM cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" > "$dir/cupsd.out" 2>&1 &
    cupsd_pid=$!
    # Answers within some 50 ms here; the limit only bounds a failure.
    if ! "$cups_ready" --within 20 --pid "$cupsd_pid" "$cupsd_socket"; then
      echo "cupsd's output: $(cat "$dir/cupsd.out")"
      grep -a '^E ' "$dir/log/error_log" 2>/dev/null | tail -n 5
      cupsd_stop
      return 1
    fi
    grep -q 'Unable to open listen socket' "$dir/log/error_log" 2>/dev/null || return 0
    echo "cupsd could not listen on port $cupsd_port (taken meanwhile); starting it again on another"
    cupsd_stop
  done
  echo "cupsd found no free port in 5 tries"
  return 1
}

cupsd_stop() {
  [ -n "$cupsd_pid" ] || return 0
  local pid=$cupsd_pid n=0
  cupsd_pid=
  kill -TERM "$pid" 2>/dev/null
  # It stops its jobs and ends within a second; one that has not ended
  # after 10 s is killed.
  while kill -0 "$pid" 2>/dev/null; do
    if [ $n = 200 ]; then
      kill -KILL "$pid" 2>/dev/null
      break
    fi
    sleep 0.05
    n=$((n + 1))
  done
  wait "$pid" 2>/dev/null
  return 0
}
