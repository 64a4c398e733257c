#!/usr/bin/env bash
# Draws the README's pictures from the sample PPDs: one per account-type
# layout and one of the confirmation window (PNG and SVG each).
set -eu
build=${1:-build}
out=$(cd "$(dirname "$0")" && pwd)
cd "$out/../.."
host() { "$build/host/pdehost" --plugin "$build/JobAccount2PDE.plugin" --user-name "Alex Doe" --lang en "$@" >/dev/null; }
for layout in accounting:JobAccounting pincode:JobAccounting-Pincode none:JobAccounting-None; do
  name=${layout%%:*} ppd=samples/ppd/${layout#*:}.ppd
  printf 'open\nrender %s/%s.png\nrender %s/%s.svg\n' "$out" "$name" "$out" "$name" | host --ppd "$ppd"
done
printf 'open\nclear UserIDBox\ntype UserIDBox alex\ntype EnterPWBox abcde\ntype ConfirmPWBox abcde\nprint\nrender --window %s/window.png\nrender --window %s/window.svg\nclick OKButton\n' \
  "$out" "$out" | host --ppd samples/ppd/JobAccounting.ppd
echo "pictures written to $out"
