# SPDX-License-Identifier: Apache-2.0
# Sourced by the session runners: sets `args` to a session script's pdehost
# options (its "# args:" line) and, for a "# settings: KEY=VALUE ..." line,
# writes those values to a private settings file in `tmp` (a directory the
# caller removes) and adds --settings-file. $1 is the script.
args=$(sed -n 's/^# args: //p' "$1" | head -n 1)
session_settings=$(sed -n 's/^# settings: //p' "$1" | head -n 1)
if [ -n "$session_settings" ]; then
  (umask 077; printf '%s\n' $session_settings > "$tmp/settings")
  args="--settings-file $tmp/settings $args"
fi
