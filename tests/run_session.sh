#!/usr/bin/env bash
# Runs one scripted pdehost session and compares what it printed (standard
# output, standard error and the exit status) with the expected file.
# The script's "# args:" line gives pdehost's options; @SRC@ is the source tree.
set -u
host=$1 plugin=$2 src=$3 script=$4
expected=${script%.pdehost}.out
args=$(sed -n 's/^# args: //p' "$script" | head -n 1)
args=${args//@SRC@/$src}
cd "$src" || exit 1
actual=$(eval "\"$host\" --plugin \"$plugin\" --user-name \"Test User\" --lang en $args \"${script#$src/}\"" 2>&1; echo "exit $?")
if [ "${UPDATE_SESSIONS:-}" = 1 ]; then printf '%s\n' "$actual" > "$expected"; exit 0; fi
diff -u "$expected" <(printf '%s\n' "$actual") && exit 0
echo "session $script differs from $expected" >&2
exit 1
