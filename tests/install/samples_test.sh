#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Every sample PPD is one a printer could ship: cupstestppd passes it (exit
# 0, "PASS") and warns about nothing. Users copy these files, so a sample
# that only our host accepts would teach them a broken PPD. Skipped (77)
# where cupstestppd is missing (Debian's cups-client has it).
set -u
src=$1
command -v cupstestppd >/dev/null || { echo "skipped: cupstestppd missing (cups-client)"; exit 77; }
status=0
count=0
for ppd in "$src"/samples/ppd/*.ppd; do
  count=$((count + 1))
  name=${ppd#"$src"/}
  out=$(cupstestppd -v "$ppd" 2>&1)
  code=$?
  if [ "$code" != 0 ] || ! grep -q 'NO ERRORS FOUND' <<<"$out" || grep -q 'WARN' <<<"$out"; then
    echo "$name: cupstestppd fails or warns (exit $code):" >&2
    grep -E -A1 'FAIL|WARN|ERROR' <<<"$out" >&2
    status=1
  else
    # The concise form is what a user runs.
    short=$(cupstestppd "$ppd" 2>&1)
    [ "$short" = "$ppd: PASS" ] || { echo "$name: cupstestppd says: $short" >&2; status=1; }
  fi
done
[ "$count" -gt 0 ] || { echo "no sample PPD in $src/samples/ppd" >&2; exit 1; }
[ "$status" = 0 ] && echo "$count sample PPDs pass cupstestppd"
exit $status
