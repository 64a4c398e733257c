#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs a Python test that drives a GTK face with real X input (it starts its
# own X server, D-Bus session bus, accessibility bus and cupsd through
# tests/support/testbed.py, waits until each answers and stops them all
# whichever way it ends).
# Usage: gtk-run.sh SCRIPT.py ATTRS ARG...
#   ATTRS  the build's ipp_job_attrs (cups_ready is built beside it)
#   ARG    the script's other arguments; a GTK face among them (pdedialog,
#          pdeagent) skips the test unless it was built
# The script is given ATTRS and the ARGs as they stand.
# Skipped (77) where this machine cannot: a face not built (GTK 3 missing),
# no X server, xdotool, D-Bus or the accessibility bindings, no cupsd, or not
# root (cupsd runs its jobs as lp and must start as root to do so).
set -u
script=$1 attrs=$2
shift
skip() { echo "skipped: $*"; exit 77; }
for arg in "$@"; do
  case $(basename "$arg") in
  pdedialog | pdeagent) [ -x "$arg" ] || skip "$(basename "$arg") was not built (GTK 3 missing)" ;;
  esac
done
for tool in Xvfb xdotool dbus-daemon cupsd lpadmin setpriv; do
  command -v "$tool" >/dev/null || skip "$tool missing"
done
[ -x "$(dirname "$attrs")/cups_ready" ] || skip "cups_ready was not built beside $attrs"
# Debian's own python3 has the accessibility bindings; another one on PATH may not.
py=/usr/bin/python3
[ -x "$py" ] && "$py" -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi missing for $py"
[ "$(id -u)" = 0 ] || skip "not root"
[ -x /usr/lib/cups/filter/gziptoany ] || skip "gziptoany missing (cups-core-drivers)"
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi2-core missing"
export NO_AT_BRIDGE=0 GTK_MODULES="" GDK_BACKEND=x11
exec "$py" "$script" "$@"
