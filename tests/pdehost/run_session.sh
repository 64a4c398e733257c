#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs one scripted pdehost session and compares what it printed (standard
# output, standard error and the exit status) with the expected file; then
# runs it again with --json and has a real JSON parser read every line of
# standard output, each of which must be one object.
# The script's "# args:" line gives pdehost's options; @SRC@ is the source
# tree. A "# settings: KEY=VALUE ..." line becomes a private settings file.
# UPDATE_SESSIONS=1 rewrites the expected file from what pdehost printed.
set -u
host=$1 plugin=$2 src=$3 script=$4
expected=${script%.pdehost}.out
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/session_args.sh" "$script"
args=${args//@SRC@/$src}
cd "$src" || exit 1
run() { eval "\"$host\" --plugin \"$plugin\" --user-name \"Test User\" --lang en $args $* \"${script#$src/}\""; }
actual=$(run 2>&1; echo "exit $?")
actual=${actual//$tmp/TMP}
if [ "${UPDATE_SESSIONS:-}" = 1 ]; then printf '%s\n' "$actual" > "$expected"; exit 0; fi
diff -u "$expected" <(printf '%s\n' "$actual") || { echo "session $script differs from $expected" >&2; exit 1; }
run --json 2>/dev/null > "$tmp/json"
/usr/bin/python3 -c '
import json, sys
for n, line in enumerate(open(sys.argv[1], encoding="utf-8", errors="strict"), 1):
    if not isinstance(json.loads(line), dict):
        sys.exit("line %d of the JSON output is not an object: %s" % (n, line))
' "$tmp/json" || { echo "session $script: --json printed what is not JSON:" >&2; cat "$tmp/json" >&2; exit 1; }
