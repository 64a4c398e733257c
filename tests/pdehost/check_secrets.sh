#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs the secrets session and fails when a password or PIN code from its
# options shows anywhere in what pdehost printed; with --reveal-secrets
# they must show, so the check is known to see them.
set -u
host=$1 plugin=$2 mode=$3 script=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/session_args.sh" "$script"
flags=(--plugin "$plugin" --user-name T)
[ "$mode" = json ] && flags+=(--json)
masked=$(eval "\"$host\" \"\${flags[@]}\" $args \"$script\"" 2>&1)
revealed=$(eval "\"$host\" \"\${flags[@]}\" --reveal-secrets $args \"$script\"" 2>&1)
if grep -qE 'Zq9pw|8642975' <<<"$masked"; then
  echo "a secret was shown:"; grep -nE 'Zq9pw|8642975' <<<"$masked"; exit 1
fi
grep -q 'Zq9pw' <<<"$revealed" && grep -q '8642975' <<<"$revealed" || { echo "--reveal-secrets showed nothing"; exit 1; }
