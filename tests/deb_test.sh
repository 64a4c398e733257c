#!/usr/bin/env bash
# Builds the Debian package of the build (as `make deb` does), checks that it
# depends on the package of every library its programs link, unpacks it into
# a temporary root (dpkg-deb -x) and runs the demonstration session from
# there, which must answer as the built program does.
set -eu
PATH=$PATH:/sbin:/usr/sbin # ldconfig, for a user whose PATH lacks them
build=$1 src=$2
command -v dpkg-deb > /dev/null && command -v dpkg-shlibdeps > /dev/null || { echo "no dpkg-deb or dpkg-shlibdeps (dpkg-dev)"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "deb test: $*" >&2; exit 1; }

(cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/pkg" > "$tmp/cpack.log" 2>&1) ||
  { cat "$tmp/cpack.log"; fail "cpack failed"; }
deb=$(ls "$tmp"/pkg/*.deb)

# Every library the programs link comes from a package the .deb depends on.
depends=$(dpkg-deb -f "$deb" Depends)
dpkg-deb -x "$deb" "$tmp/root"
root=$tmp/root/usr
lib=$(dirname "$(find "$root" -name libpdeplatform.so.1)")
for f in "$root/bin/pdehost" "$lib/libpdeplatform.so.1" "$lib"/pde/Plugins/*.plugin/Contents/Linux/*.so; do
  readelf -d "$f" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'
done | sort -u > "$tmp/needed"
while read -r soname; do
  [ "$soname" = libpdeplatform.so.1 ] && continue
  path=$(ldconfig -p | awk -v l="$soname" '$1 == l && /x86-64|,64bit|aarch64/ { print $NF; exit }')
  [ -n "$path" ] || path=$(ldconfig -p | awk -v l="$soname" '$1 == l { print $NF; exit }')
  # Debian's merged /usr: the package database may name either path.
  pkg=$({ dpkg -S "$path" || dpkg -S "/usr$path" || dpkg -S "${path#/usr}"; } 2> /dev/null | head -n 1 | cut -d: -f1)
  [ -n "$pkg" ] || fail "no package holds $soname ($path)"
  sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends" | grep -qxF "$pkg" || fail "Depends lacks $pkg (for $soname): $depends"
done < "$tmp/needed"

# The prompt's line-editing library is loaded at run time, so recommended.
dpkg-deb -f "$deb" Recommends | grep -qw libedit2 || fail "Recommends lacks libedit2"

# The unpacked tree, with an environment that names nothing of the build.
out=$(cd "$tmp" && env -i PATH=/usr/bin:/bin HOME="$tmp" "$root/bin/pdehost" --user-name "Demo User" \
  "$root/share/jobaccounting2/samples/demo.pdehost" 2>&1) || fail "the unpacked pdehost failed: $out"
built=$("$build/host/pdehost" --plugin "$build/JobAccount2PDE.plugin" --ppd "$src/samples/ppd/JobAccounting.ppd" \
  --user-name "Demo User" "$src/samples/demo.pdehost" 2>&1)
diff -u <(printf '%s\n' "$built") <(printf '%s\n' "$out") || fail "the unpacked pdehost answers differently"
out=$(printf 'open\nhelp\n' | env -i PATH=/usr/bin:/bin "$root/bin/pdehost" 2>&1)
grep -q "^! help $lib/pde/Plugins/JobAccount2PDE.plugin/" <<<"$out" || fail "not the unpacked bundle: $out"
[ -f "$root/share/man/man1/pdehost.1" ] || fail "no man page in the package"
echo "$(basename "$deb"): Depends: $depends"
