#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# make deps (.ci/deps) against a fake dpkg-query and apt-get: which
# packages it takes as installed, and how it waits for a lock another apt
# run holds.
set -u
deps=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "deps test: $*" >&2; exit 1; }

# dpkg-query answers the status each package has in $tmp/status ("NAME
# STATUS" lines); apt-get records its calls and fails with a lock message
# as long as $tmp/held names a lock.
mkdir "$tmp/bin"
cat > "$tmp/bin/dpkg-query" <<'FAKE'
#!/bin/sh
status=$(awk -v p="$3" '$1 == p { print $2 }' "$FAKE/status")
[ -n "$status" ] || { echo "dpkg-query: no packages found matching $3" >&2; exit 1; }
printf '%s' "$status"
FAKE
cat > "$tmp/bin/apt-get" <<'FAKE'
#!/bin/sh
echo "$*" >> "$FAKE/calls"
if [ -s "$FAKE/held" ]; then
  count=$(cat "$FAKE/held")
  echo $((count - 1)) > "$FAKE/held"
  [ "$count" -gt 0 ] && { echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 42 (apt-get)"; exit 100; }
fi
exit 0
FAKE
chmod +x "$tmp/bin/"*
run() { # HELD WAIT PACKAGES...: runs .ci/deps; its output in $out, status in $status
  echo "$1" > "$tmp/held"
  : > "$tmp/calls"
  out=$(FAKE=$tmp PATH=$tmp/bin:$PATH DEPS_LOCK_WAIT=$2 "$deps" "${@:3}" 2>&1)
  status=$?
}
cat > "$tmp/status" <<'EOF2'
done installed
pending triggers-pending
awaited triggers-awaited
half half-configured
gone config-files
EOF2

# Installed in each state dpkg counts as installed: nothing to do.
run 0 5 done pending awaited
[ $status = 0 ] && [ ! -s "$tmp/calls" ] || fail "installed packages were installed again (status $status): $out"

# The others are installed, and only they.
run 0 5 done half gone unknown
[ $status = 0 ] || fail "installing failed (status $status): $out"
grep -qx -- '-o DPkg::Lock::Timeout=[0-9]* install -y -qq half gone unknown' "$tmp/calls" ||
  fail "apt-get was not asked for exactly the missing packages: $(cat "$tmp/calls")"

# A lock held for two tries is waited for.
run 2 30 half
[ $status = 0 ] && grep -q 'waiting for /var/lib/apt/lists/lock' <<<"$out" || fail "the lock was not waited for: $out"

# A lock held past the deadline: a failure that says what it waited for.
run 1000 2 half
[ $status = 1 ] && grep -q "waited 2 s for the package system's lock /var/lib/apt/lists/lock" <<<"$out" ||
  fail "a lock held past the deadline (status $status): $out"
grep -q install "$tmp/calls" && fail "apt-get install ran although the update never got its lock"
echo "deps: states and lock waits as expected"
