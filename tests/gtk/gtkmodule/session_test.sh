#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The session script that adds the module to GTK_MODULES, against stand-ins
# for systemctl, dbus-update-activation-environment and gsettings: the
# modules named already are kept, the module is never named twice, and the
# GSettings switch turned off leaves the environment alone.
set -u
script=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin"
cat > "$tmp/bin/systemctl" <<'STUB'
#!/bin/sh
echo "HOME=/home/someone"
[ -n "${STUB_MODULES+set}" ] && echo "GTK_MODULES=$STUB_MODULES"
exit 0
STUB
cat > "$tmp/bin/dbus-update-activation-environment" <<'STUB'
#!/bin/sh
printf '%s\n' "$*" > "$STUB_OUT"
STUB
cat > "$tmp/bin/gsettings" <<'STUB'
#!/bin/sh
[ -n "${STUB_ENABLED:-}" ] || { echo "No such schema" >&2; exit 1; }
echo "$STUB_ENABLED"
STUB
chmod +x "$tmp/bin"/*

status=0
# modules before (unset: none) | the switch (empty: no schema) | what the environment is told ("-": nothing)
while IFS='|' read -r before enabled want; do
  rm -f "$tmp/out"
  if [ "$before" = unset ]; then unset STUB_MODULES; else export STUB_MODULES=$before; fi
  STUB_ENABLED=$enabled STUB_OUT=$tmp/out PATH="$tmp/bin:/usr/bin:/bin" sh "$script" || { echo "FAIL: $before: exit $?"; status=1; }
  got=$(cat "$tmp/out" 2>/dev/null || echo -)
  if [ "$got" != "$want" ]; then
    echo "FAIL: GTK_MODULES ${before}, switch '${enabled}': told '$got', not '$want'"
    status=1
  fi
done <<'CASES'
unset||--systemd GTK_MODULES=jobaccounting-gtk-module
unset|true|--systemd GTK_MODULES=jobaccounting-gtk-module
||--systemd GTK_MODULES=jobaccounting-gtk-module
gail:atk-bridge||--systemd GTK_MODULES=gail:atk-bridge:jobaccounting-gtk-module
gail:jobaccounting-gtk-module:atk-bridge||-
jobaccounting-gtk-module||-
jobaccounting-gtk-module-old||--systemd GTK_MODULES=jobaccounting-gtk-module-old:jobaccounting-gtk-module
unset|false|-
gail|false|-
CASES
[ $status = 0 ] && echo "session script: all cases passed"
exit $status
