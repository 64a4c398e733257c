#!/usr/bin/env bash
# A long pdehost session (edits, saves, refreshes, prints): commands per
# second, and peak memory at 10,000 commands against 1,000 (target < 1.1).
set -eu
build=${1:-build}
host=$build/host/pdehost
plugin=$build/JobAccount2PDE.plugin
ppd=$(dirname "$0")/../samples/ppd/JobAccounting-NoPopup.ppd

session() { # N commands, then "memory"
  echo open
  local i=0
  while [ $i -lt "$1" ]; do
    printf 'clear UserIDBox\ntype UserIDBox user%d\nclear EnterPWBox\ntype EnterPWBox pw%04d\n' $i $i
    printf 'clear ConfirmPWBox\ntype ConfirmPWBox pw%04d\nsave\nshow\nprint\nsummary\n' $i
    i=$((i + 10))
  done
  echo memory
}

run() { # N: prints "seconds peak_kb"
  local f start end peak
  f=$(mktemp)
  session "$1" > "$f"
  start=$(date +%s%N)
  peak=$("$host" --plugin "$plugin" --ppd "$ppd" --user-name Bench "$f" | sed -n 's/^  peak_rss_kb = //p')
  end=$(date +%s%N)
  rm -f "$f"
  echo "$(( (end - start) / 1000000 )) $peak"
}

read -r ms1 kb1 < <(run 1000)
read -r ms10 kb10 < <(run 10000)
echo "1000 commands: ${ms1} ms, peak RSS ${kb1} kB"
echo "10000 commands: ${ms10} ms ($(( 10000 * 1000 / (ms10 > 0 ? ms10 : 1) )) commands/s), peak RSS ${kb10} kB"
awk -v a="$kb10" -v b="$kb1" 'BEGIN { r = a / b; printf "ratio peak RSS 10000 / 1000 = %.3f (target < 1.10)%s\n", r, r < 1.1 ? "" : "  MISSED" }'
