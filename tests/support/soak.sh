#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs each test labelled "soak" (those that start a server, a display or a
# bus) RUNS times in a row, each run pinned to two cores with busy writers
# beside it, as on a small machine that is busy with something else. Prints
# each failed run's output, then a tally per test and in all. Exit status 1
# when any run failed or was skipped (a skipped run shows nothing), 2 for a
# usage error.
# Usage: tests/support/soak.sh BUILD-DIR [RUNS]   (RUNS: 20 unless given)
#   SOAK_CORES  the cores to pin to (taskset list, default 0,1)
#   SOAK_BUSY   how many busy writers run beside the tests (default 2)
#   SOAK_TESTS  only the soak tests whose names this regular expression
#               matches (ctest -R), to run one again after a mend
#   SOAK_JOBS   above 1: each run is the whole suite at ctest -jSOAK_JOBS,
#               as make test runs it, and each soak test is tallied from
#               it, with other tests running beside it
set -u
build=${1:-} runs=${2:-20}
cores=${SOAK_CORES:-0,1} busy=${SOAK_BUSY:-2} jobs=${SOAK_JOBS:-1}
[ -f "$build/CTestTestfile.cmake" ] && [[ $runs =~ ^[1-9][0-9]*$ ]] && [[ $jobs =~ ^[1-9][0-9]*$ ]] || {
  echo "usage: soak.sh BUILD-DIR [RUNS]"
  exit 2
}
command -v taskset >/dev/null || { echo "soak: taskset missing (util-linux)"; exit 2; }

writers=()
stop_writers() {
  local pid
  for pid in "${writers[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  writers=()
}
trap stop_writers EXIT
for signal in TERM INT HUP; do
  trap "exit $((128 + $(kill -l $signal)))" $signal
done

mapfile -t tests < <(ctest --test-dir "$build" -N -L '^soak$' ${SOAK_TESTS:+-R "$SOAK_TESTS"} |
  sed -n 's/^ *Test *#[0-9]*: //p')
[ ${#tests[@]} -gt 0 ] || { echo "soak: no test in $build has the label soak${SOAK_TESTS:+ and matches $SOAK_TESTS}"; exit 1; }

for _ in $(seq 1 "$busy"); do
  taskset -c "$cores" yes > /dev/null &
  writers+=($!)
done
how="one at a time"
[ "$jobs" = 1 ] || how="in the whole suite at ctest -j$jobs"
echo "soak: ${tests[*]}, $runs runs each, $how, on cores $cores beside $busy busy writers"

tally=() all_passed=0 all_failed=0
if [ "$jobs" -gt 1 ]; then
  # Each run the whole suite; a soak test's verdict and time read from its
  # line in ctest's report.
  declare -A passed failed skipped total_ms max_ms
  for test in "${tests[@]}"; do passed[$test]=0 failed[$test]=0 skipped[$test]=0 total_ms[$test]=0 max_ms[$test]=0; done
  for run in $(seq 1 "$runs"); do
    out=$(taskset -c "$cores" ctest --test-dir "$build" -j "$jobs" --output-on-failure 2>&1)
    status=$?
    shown=0
    for test in "${tests[@]}"; do
      line=$(grep -E "Test +#[0-9]+: ${test//./\\.} \.+" <<<"$out" | tail -n 1)
      ms=$(grep -Eo '[0-9.]+ sec' <<<"$line" | awk '{ printf "%d", $1 * 1000 }')
      ms=${ms:-0}
      total_ms[$test]=$((total_ms[$test] + ms))
      [ "$ms" -gt "${max_ms[$test]}" ] && max_ms[$test]=$ms
      if grep -q ' Passed ' <<<"$line"; then
        passed[$test]=$((passed[$test] + 1))
      elif grep -q 'Skipped' <<<"$line"; then
        skipped[$test]=$((skipped[$test] + 1))
      else
        failed[$test]=$((failed[$test] + 1))
        echo "---- $test: run $run of $runs failed: ${line:-(not in the report)}"
        [ $shown = 1 ] || printf -- '---- the run'"'"'s report\n%s\n----\n' "$out"
        shown=1
      fi
    done
    [ $status = 0 ] || [ $shown = 1 ] || printf -- '---- run %d of %d: other tests failed\n%s\n----\n' "$run" "$runs" \
      "$(grep -E '^[[:space:]]*[0-9]+ - ' <<<"$out")"
  done
  for test in "${tests[@]}"; do
    mean=$((total_ms[$test] / runs)) max=${max_ms[$test]}
    tally+=("$(printf '%s: %d runs, %d passed, %d failed, %d skipped; %d.%01d s a run (longest %d.%01d s)' "$test" \
      "$runs" "${passed[$test]}" "${failed[$test]}" "${skipped[$test]}" $((mean / 1000)) $((mean % 1000 / 100)) \
      $((max / 1000)) $((max % 1000 / 100)))")
    all_passed=$((all_passed + passed[$test]))
    all_failed=$((all_failed + failed[$test] + skipped[$test]))
  done
  tests=()
fi
for test in "${tests[@]}"; do
  passed=0 failed=0 skipped=0 total_ms=0 max_ms=0
  for run in $(seq 1 "$runs"); do
    start=$(date +%s%N)
    out=$(taskset -c "$cores" ctest --test-dir "$build" -R "^${test//./\\.}\$" --output-on-failure 2>&1)
    status=$?
    ms=$((($(date +%s%N) - start) / 1000000))
    total_ms=$((total_ms + ms))
    [ $ms -gt $max_ms ] && max_ms=$ms
    if [ $status != 0 ]; then
      failed=$((failed + 1))
      printf -- '---- %s: run %d of %d failed (%d.%03d s)\n%s\n----\n' "$test" "$run" "$runs" $((ms / 1000)) \
        $((ms % 1000)) "$out"
    elif grep -q 'Skipped' <<<"$out"; then
      skipped=$((skipped + 1))
      [ $skipped = 1 ] && printf -- '---- %s: skipped, so the soak shows nothing for it\n%s\n----\n' "$test" \
        "$(ctest --test-dir "$build" -R "^${test//./\\.}\$" -V 2>&1 | grep -i 'skipped')"
    else
      passed=$((passed + 1))
    fi
  done
  mean=$((total_ms / runs))
  tally+=("$(printf '%s: %d runs, %d passed, %d failed, %d skipped; %d.%01d s a run (longest %d.%01d s)' "$test" \
    "$runs" $passed $failed $skipped $((mean / 1000)) $((mean % 1000 / 100)) $((max_ms / 1000)) \
    $((max_ms % 1000 / 100)))")
  echo "${tally[-1]}"
  all_passed=$((all_passed + passed))
  all_failed=$((all_failed + failed + skipped))
done
echo "== soak tally"
printf '%s\n' "${tally[@]}"
echo "soak: $all_passed passed, $all_failed failed"
[ $all_failed = 0 ]
