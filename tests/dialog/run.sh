#!/usr/bin/env bash
# The graphical dialog driven with real X input: the driver starts its own
# X server, D-Bus session bus, accessibility bus and cupsd
# (tests/support/testbed.py), waits until each answers and stops them all
# whichever way it ends. Skipped (77) where this machine cannot: no
# pdedialog (GTK 3 missing), no X server, xdotool, D-Bus or the
# accessibility bindings, no cupsd, or not root (cupsd runs its jobs as lp
# and must start as root to do so).
set -u
dialog=$1 plugin=$2 attrs=$3 src=$4
skip() { echo "skipped: $*"; exit 77; }
[ -x "$dialog" ] || skip "pdedialog was not built (GTK 3 missing)"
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
exec "$py" "$src/tests/dialog/dialog_test.py" "$dialog" "$plugin" "$attrs" "$src"
