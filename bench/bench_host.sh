#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Through the host, as whole processes, interleaved over ROUNDS rounds
# (median and spread): start to the first prompt against a bare program
# that only opens the PPD with libcups; the opening sequence per panel
# (pdehost's `open`) against libcups's open per PPD, each the difference
# between N and no repetitions; and peak memory over a long session.
# Prints one table; exits 1 when a goal is missed.
set -eu
build=${1:-build}
rounds=${ROUNDS:-15}
host=$build/host/pdehost
plugin=$build/JobAccount2PDE.plugin
cupsopen=$build/bench/bench_cups_open
here=$(dirname "$0")
sample=$here/../samples/ppd/JobAccounting.ppd
noPopup=$here/../samples/ppd/JobAccounting-NoPopup.ppd
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printer=$tmp/printer.ppd
"$build/bench/bench_open" --write-ppd "$printer"
# Every run on one core, the last of those this script was given (taskset
# -c LIST bench_host.sh keeps it within LIST), so runs do not wander
# between cores.
taskset=""
if command -v taskset > /dev/null; then
  core=$(taskset -pc $$ 2> /dev/null | sed 's/.*: *//; s/.*,//; s/.*-//')
  if [[ $core =~ ^[0-9]+$ ]] && taskset -c "$core" true 2> /dev/null; then
    taskset="taskset -c $core"
  fi
fi
if [ -n "$taskset" ]; then echo "bench_host: each run pinned to core $core"; else echo "bench_host: not pinned (no taskset)"; fi

ns() { # COMMAND...: wall nanoseconds of one run, output dropped; the clock
  # is read in the shell itself where it can, so no process of the timer's
  # own is counted
  local start end
  if [ -n "${EPOCHREALTIME:-}" ]; then
    start=${EPOCHREALTIME/[.,]/}
    $taskset "$@" > /dev/null 2>&1 || true
    end=${EPOCHREALTIME/[.,]/}
    echo $(((end - start) * 1000))
  else
    start=$(date +%s%N)
    $taskset "$@" > /dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $((end - start))
  fi
}
hostrun() { ns "$host" --plugin "$plugin" --ppd "$1" --user-name Bench "$2"; }
: > "$tmp/empty"
panels=1000
for ((i = 0; i < panels; i++)); do echo open; done > "$tmp/opens"

rows=$tmp/rows
: > "$rows"
row() { # WHAT GOAL UNIT VALUES...: one table row (goal "-" for none)
  local what=$1 goal=$2 unit=$3
  shift 3
  printf '%s\n' "$@" | sort -g | awk -v what="$what" -v goal="$goal" -v unit="$unit" '
    { v[NR] = $1 }
    END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          verdict = goal == "-" ? "" : (m <= goal + 0 ? "met" : "MISSED")
          printf "%-56s  %-8s  %12.4g  %-25s  %s\n", what, goal == "-" ? "-" : "<= " goal, m,
                 sprintf("%.4g-%.4g%s", v[1], v[NR], unit == "" ? "" : " " unit), verdict }' >> "$rows"
}

# Start to the first prompt.
startup=()
for ((r = 0; r < rounds; r++)); do
  a=$(hostrun "$sample" "$tmp/empty")
  b=$(ns "$cupsopen" "$sample" 1)
  startup+=("$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')")
done
row "start to the first prompt / bare libcups program" 1.5 "" "${startup[@]}"

# The opening sequence per panel.
for which in sample printer; do
  ppd=$sample goal=0.5
  [ $which = printer ] && ppd=$printer goal=0.1
  ratios=() per=()
  for ((r = 0; r < rounds; r++)); do
    h1=$(hostrun "$ppd" "$tmp/opens")
    h0=$(hostrun "$ppd" "$tmp/empty")
    c1=$(ns "$cupsopen" "$ppd" $((panels + 1)))
    c0=$(ns "$cupsopen" "$ppd" 1)
    ratios+=("$(awk -v a=$((h1 - h0)) -v b=$((c1 - c0)) 'BEGIN { print (b > 0 ? a / b : 1e9) }')")
    per+=("$(awk -v a=$((h1 - h0)) -v n=$panels 'BEGIN { print a / n / 1000 }')")
  done
  row "opening per panel through the host / libcups, $which" $goal "" "${ratios[@]}"
  row "  opening per panel through the host" - us "${per[@]}"
done
# The same with the host's output read through a pipe, as a dialog's reader
# would (the host flushes after every command).
piped=()
for ((r = 0; r < rounds; r++)); do
  h1=$(ns sh -c "\"\$0\" --plugin \"\$1\" --ppd \"\$2\" --user-name Bench \"\$3\" | cat" "$host" "$plugin" "$sample" "$tmp/opens")
  h0=$(ns sh -c "\"\$0\" --plugin \"\$1\" --ppd \"\$2\" --user-name Bench \"\$3\" | cat" "$host" "$plugin" "$sample" "$tmp/empty")
  piped+=("$(awk -v a=$((h1 - h0)) -v n=$panels 'BEGIN { print a / n / 1000 }')")
done
row "  per panel through the host, output piped, sample" - us "${piped[@]}"

# Peak memory over a long session.
session() { # N commands, then "memory"
  echo open
  local i=0
  while [ "$i" -lt "$1" ]; do
    printf 'clear UserIDBox\ntype UserIDBox user%d\nclear EnterPWBox\ntype EnterPWBox pw%04d\n' $i $i
    printf 'clear ConfirmPWBox\ntype ConfirmPWBox pw%04d\nsave\nshow\nprint\nsummary\n' $i
    i=$((i + 10))
  done
  echo memory
}
peak() { session "$1" > "$tmp/s$1"; "$host" --plugin "$plugin" --ppd "$noPopup" --user-name Bench "$tmp/s$1" | sed -n 's/^  peak_rss_kb = //p'; }
kb1=$(peak 1000)
kb10=$(peak 10000)
row "peak RSS, 10000 / 1000 host commands" 1.1 "" "$(awk -v a="$kb10" -v b="$kb1" 'BEGIN { print a / b }')"

printf '\nthrough the host (whole processes, %d rounds)\n%-56s  %-8s  %12s  %-25s  %s\n' "$rounds" what goal median "spread (min-max)" verdict
cat "$rows"
! grep -q 'MISSED$' "$rows"
