#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Draws the README's pictures from the sample PPDs (one per account-type
# layout and one of the confirmation window, PNG and SVG each), then takes
# the real dialog's and the held-job window's screenshots under a private X
# server where this machine can (tests/gtk/dialog and tests/gtk/agent, skipped,
# saying why, where it cannot). Everything is
# made in a temporary folder first, and a picture replaces the one in this
# folder only when it shows something else: a PNG when its pixels differ
# (ImageMagick's compare), an SVG when its text does. A run that changes
# nothing leaves the tracked files alone.
set -eu
build=${1:-build}
out=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$out/../.." && pwd)
cd "$src"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
updated=() unchanged=0

# A PNG whose pixels are those of the tracked one changes nothing, whatever
# its bytes. A screenshot is written without ImageMagick's metadata (its
# dates among them), so the same pixels always give the same file; pdehost's
# PNGs hold no such chunk.
same_png() { [ -f "$2" ] && /usr/bin/compare -metric AE "$1" "$2" null: >/dev/null 2>&1; }
update() {
  local new=$1 name=${1##*/} strip=${2:-}
  local old=$out/$name
  case $name in
  *.png) if same_png "$new" "$old"; then unchanged=$((unchanged + 1)); return; fi ;;
  *) if cmp -s "$new" "$old"; then unchanged=$((unchanged + 1)); return; fi ;;
  esac
  if [ -n "$strip" ]; then /usr/bin/convert "$new" -strip "$old"; else cp "$new" "$old"; fi
  updated+=("$name")
}

# pdehost's pictures.
host() { "$build/host/pdehost" --plugin "$build/JobAccount2PDE.plugin" --user-name "Alex Doe" --lang en "$@" >/dev/null; }
mkdir "$tmp/host"
for layout in accounting:JobAccounting pincode:JobAccounting-Pincode none:JobAccounting-None; do
  name=${layout%%:*} ppd=samples/ppd/${layout#*:}.ppd
  printf 'open\nrender %s/%s.png\nrender %s/%s.svg\n' "$tmp/host" "$name" "$tmp/host" "$name" | host --ppd "$ppd"
done
printf 'open\nclear UserIDBox\ntype UserIDBox alex\ntype EnterPWBox abcde\ntype ConfirmPWBox abcde\nprint\nrender --window %s/window.png\nrender --window %s/window.svg\nclick OKButton\n' \
  "$tmp/host" "$tmp/host" | host --ppd samples/ppd/JobAccounting.ppd
for picture in "$tmp"/host/*; do update "$picture"; done

# The GTK faces' screenshots: the dialog's (tests/gtk/dialog) and the held-job
# window's (tests/gtk/agent). GTK's animations and the blinking caret are
# turned off (a private settings file), or each shot would catch them at
# another moment. A shot can still be taken before the face has redrawn
# what was just typed, so each test runs at least twice and a shot is
# taken only when two runs agree on its pixels (a third run settles one
# that differs); a run that fails is run again, five runs at most. Each run
# has a runtime folder of its own: without one the accessibility bus keeps
# its socket in the home folder, where the last run's bus, going away,
# could remove the next one's. The private D-Bus session's daemons report
# every service they start: that goes to the log with the rest, and the
# terminal shows all other lines, errors included.
mkdir -p "$tmp/config/gtk-3.0"
printf '[Settings]\ngtk-enable-animations=false\ngtk-cursor-blink=false\n' > "$tmp/config/gtk-3.0/settings.ini"
log=$build/pictures-dialog.log
: > "$log"
noise='^dbus-daemon\[[0-9]+\]: (\[(session|system) [^]]*\] )?(Activating service name=|Successfully activated service |org\.freedesktop\.DBus\.Error\.AccessDenied: Failed to set fd limit)|^SpiRegistry daemon is running with well-known name'
status=0
shots() { # NAME TEST.py FACE: the face's screenshots, agreed on by two runs
  local name=$1 script=$2 face=$3 runs=0 passed=() pending picture earlier shots
  declare -A agreed=()
  status=0
  while [ "$runs" -lt 5 ] && [ "${#passed[@]}" -lt 3 ]; do
    runs=$((runs + 1))
    shots=$tmp/$name$runs
    mkdir "$shots"
    mkdir -m 700 "$tmp/runtime-$name$runs"
    echo "== $name run $runs" >> "$log"
    set +e
    XDG_RUNTIME_DIR=$tmp/runtime-$name$runs XDG_CONFIG_HOME=$tmp/config PDE_DIALOG_PICTURES=$shots tests/support/gtk-run.sh \
      "$script" "$build/tests/ipp_job_attrs" "$face" "$build/JobAccount2PDE.plugin" "$src" > "$tmp/run.log" 2>&1
    status=$?
    set -e
    cat "$tmp/run.log" >> "$log"
    grep -v -E "$noise" "$tmp/run.log" | sed "s/^/$name run $runs: /" || true
    [ "$status" != 77 ] || break
    [ "$status" = 0 ] || continue
    pending=0
    for picture in "$shots"/*.png; do
      local file=${picture##*/}
      [ -z "${agreed[$file]:-}" ] || continue
      for earlier in "${passed[@]}"; do
        if same_png "$picture" "$earlier/$file"; then agreed[$file]=$picture; break; fi
      done
      [ -n "${agreed[$file]:-}" ] || pending=$((pending + 1))
    done
    passed+=("$shots")
    [ "${#passed[@]}" -lt 2 ] || [ "$pending" -gt 0 ] || break
  done
  if [ "$status" = 77 ]; then
    echo "$name screenshots not taken (see above); the tracked ones stay"
  elif [ "${#passed[@]}" -lt 2 ]; then
    echo "the $name test ran through ${#passed[@]} of $runs times (log in $log); its screenshots were not copied" >&2
    status=1
  else
    status=0
    for picture in "${passed[0]}"/*.png; do
      local file=${picture##*/}
      if [ -n "${agreed[$file]:-}" ]; then update "${agreed[$file]}" strip
      else echo "$file differed in each of ${#passed[@]} runs of the $name test; the tracked one stays" >&2; fi
    done
  fi
}
failed=0
shots dialog tests/gtk/dialog/dialog_test.py "$build/host/pdedialog"
[ "$status" = 0 ] || [ "$status" = 77 ] || failed=1
shots agent tests/gtk/agent/agent_test.py "$build/host/pdeagent"
[ "$status" = 0 ] || [ "$status" = 77 ] || failed=1
status=$failed

if [ ${#updated[@]} -gt 0 ]; then echo "$out: updated ${updated[*]}; $unchanged unchanged"
else echo "$out: no picture changed ($unchanged compared)"; fi
[ "$status" = 0 ] || [ "$status" = 77 ]
