#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: fuzz/run.sh FUZZ-BUILD SECONDS JOBS
# Runs each fuzz target of fuzz/targets.txt for SECONDS from its seeds
# (fuzz/corpus/NAME and the folders the list names beside it, read only),
# JOBS targets at a time, each on its own core's worth of time as when they
# ran one after another. What a target finds goes to FUZZ-BUILD/corpus/NAME,
# crashes to FUZZ-BUILD/crashes, its log to FUZZ-BUILD/NAME.log. Prints one
# line a target, in the list's order; exits 1 when a target failed.
set -u
seconds=$2 jobs=$3
build=$(cd "$1" && pwd) || exit 2
src=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$build/crashes"
mapfile -t lines < "$src/fuzz/targets.txt"

one() { # NAME SEEDS...: one target's run; its status in NAME.status
  local name=$1
  shift
  mkdir -p "$build/corpus/$name"
  (cd "$src" && LSAN_OPTIONS=suppressions=$src/fuzz/lsan.supp "$build/fuzz/$name" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$build/crashes/$name-" "$build/corpus/$name" \
    "fuzz/corpus/$name" "$@" > "$build/$name.log" 2>&1)
  echo $? > "$build/$name.status"
}

running=0
for line in "${lines[@]}"; do
  read -r -a words <<<"$line"
  [ ${#words[@]} -gt 0 ] || continue
  if [ $running -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  one "${words[@]}" &
  running=$((running + 1))
done
wait

status=0
for line in "${lines[@]}"; do
  read -r -a words <<<"$line"
  [ ${#words[@]} -gt 0 ] || continue
  name=${words[0]} log=$build/${words[0]}.log
  [ "$(cat "$build/$name.status")" = 0 ] || status=1
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  # libFuzzer's status lines start with "#N"; its dictionary's can hold "#0" too.
  [ -n "$execs" ] || execs=$(grep -Eo '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')
  crashes=$(ls "$build/crashes" 2> /dev/null | grep -c "^$name-")
  echo "fuzz $name: ${execs:-0} executions, $crashes crashes ($seconds s)"
  [ "$(cat "$build/$name.status")" = 0 ] || tail -n 20 "$log"
done
exit $status
