#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian packages of the build (as `make deb` does) and checks
# them: the library package is named after the library's SONAME, and each
# file lands in the package it belongs to; together they hold everything an
# installation under /usr has, each file once; each depends on the package
# of every library its files link; each changelog's latest entry is the
# packages' version; pdedialog's desktop entry is offered for the document
# types it names and starts pdedialog with the file, and pdeagent's
# autostart entry is a valid conffile; lintian, where it is
# installed, finds no error and no warning. Then it unpacks them all into one temporary root (dpkg-deb -x)
# and runs the demonstration session from there, which must answer as the
# built program does.
set -eu
PATH=$PATH:/sbin:/usr/sbin # ldconfig, for a user whose PATH lacks them
build=$1 src=$2
for tool in dpkg-deb dpkg-shlibdeps dpkg-architecture dpkg-parsechangelog; do
  command -v $tool > /dev/null || { echo "no $tool (dpkg-dev)"; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "deb test: $*" >&2; exit 1; }

(cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/pkg" > "$tmp/cpack.log" 2>&1) ||
  { cat "$tmp/cpack.log"; fail "cpack failed"; }
debs=("$tmp"/pkg/*.deb)
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# Each package unpacked into the one root, and its files listed (./usr/...).
declare -A deb_of
mkdir "$tmp/files"
for deb in "${debs[@]}"; do
  package=$(dpkg-deb -f "$deb" Package)
  deb_of[$package]=$deb
  dpkg-deb -x "$deb" "$tmp/root"
  dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' > "$tmp/files/$package"
done
root=$tmp/root/usr
lib=$root/lib/$arch
package_of() { (cd "$tmp/files" && grep -lxF "./$1" -- * || true); }

# The library package's name comes from the SONAME: libNAME.so.N is libNAMEN,
# libNAME-N when NAME ends in a digit.
soname=$(readelf -d "$lib/libpdeplatform.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ -n "$soname" ] || fail "no $lib/libpdeplatform.so, or it has no SONAME"
name=${soname%%.so.*} version=${soname##*.so.}
if [[ $name =~ [0-9]$ ]]; then libpkg=$name-$version; else libpkg=$name$version; fi
devpkg=libpdeplatform-dev
programs=jobaccounting2
[ "$(printf '%s\n' "${!deb_of[@]}" | sort | xargs)" = "$(printf '%s\n' $devpkg $libpkg $programs | sort | xargs)" ] ||
  fail "packages made: ${!deb_of[*]}; expected $libpkg, $devpkg and $programs"
# The library's file is named after its SONAME (libNAME.so.N.MINOR.PATCH),
# as ldconfig and a reader of the package expect.
library=$(grep -x "\./usr/lib/$arch/libpdeplatform\.so\..*" "$tmp/files/$libpkg" | while read -r f; do
  [ -L "$tmp/root/$f" ] || basename "$f"; done)
[[ $library == "$soname".* ]] || fail "the library's file is ${library:-missing}, its SONAME $soname"

while read -r path package; do
  owner=$(package_of "$path")
  [ "$owner" = "$package" ] || fail "$path is in ${owner:-no package}, not in $package"
done <<EOF
usr/lib/$arch/$soname $libpkg
usr/lib/$arch/libpdeplatform.so $devpkg
usr/include/pde/pde.h $devpkg
usr/lib/$arch/pkgconfig/pdeplatform.pc $devpkg
usr/lib/$arch/cmake/pdeplatform/pdeplatformConfig.cmake $devpkg
usr/bin/pdehost $programs
usr/lib/$arch/pde/Plugins/JobAccount2PDE.plugin/Contents/Info.json $programs
usr/share/jobaccounting2/samples/ppd/JobAccounting.ppd $programs
usr/share/doc/$programs/README.md $programs
usr/share/man/man1/pdehost.1.gz $programs
EOF
if [ -x "$build/host/pdedialog" ]; then
  [ "$(package_of usr/bin/pdedialog)" = $programs ] || fail "pdedialog is not in $programs"
fi

# Everything an installation under /usr has is in one package, and in one only.
DESTDIR=$tmp/install cmake --install "$build" --prefix /usr > "$tmp/install.log" || { cat "$tmp/install.log"; fail "install failed"; }
(cd "$tmp/install" && find . ! -type d) | sort > "$tmp/installed"
cat "$tmp"/files/* | sort > "$tmp/packaged"
twice=$(uniq -d "$tmp/packaged")
[ -z "$twice" ] || fail "in more than one package: "$twice
missing=$(comm -23 "$tmp/installed" "$tmp/packaged")
[ -z "$missing" ] || fail "installed but in no package: "$missing

# Every library a package's files link comes from a package it depends on.
depends_on() { # PACKAGE DEPENDENCY
  sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$(dpkg-deb -f "${deb_of[$1]}" Depends)" | grep -qxF "$2"
}
for package in "${!deb_of[@]}"; do
  while read -r f; do
    [ ! -L "$tmp/root/$f" ] && file "$tmp/root/$f" | grep -q ELF || continue
    readelf -d "$tmp/root/$f" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'
  done < "$tmp/files/$package" | sort -u > "$tmp/needed"
  while read -r needed; do
    if [ "$needed" = "$soname" ]; then
      pkg=$libpkg
    else
      path=$(ldconfig -p | awk -v l="$needed" '$1 == l && /x86-64|,64bit|aarch64/ { print $NF; exit }')
      [ -n "$path" ] || path=$(ldconfig -p | awk -v l="$needed" '$1 == l { print $NF; exit }')
      # Debian's merged /usr: the package database may name either path.
      pkg=$({ dpkg -S "$path" || dpkg -S "/usr$path" || dpkg -S "${path#/usr}"; } 2> /dev/null | head -n 1 | cut -d: -f1)
      [ -n "$pkg" ] || fail "no package holds $needed ($path)"
    fi
    depends_on "$package" "$pkg" || fail "$package's Depends lacks $pkg (for $needed): $(dpkg-deb -f "${deb_of[$package]}" Depends)"
  done < "$tmp/needed"
done
# The -dev package's link points into the library package.
depends_on $devpkg $libpkg || fail "$devpkg does not depend on $libpkg"
# The prompt's line-editing library is loaded at run time, so recommended.
dpkg-deb -f "${deb_of[$programs]}" Recommends | grep -qw libedit2 || fail "Recommends lacks libedit2"

# A version needs its changelog entry.
for package in "${!deb_of[@]}"; do
  changelog=$tmp/root/usr/share/doc/$package/changelog.gz
  [ -f "$changelog" ] || fail "$package has no $changelog"
  zcat "$changelog" > "$tmp/changelog"
  entry=$(dpkg-parsechangelog -l "$tmp/changelog" -S Version)
  [ "$entry" = "$(dpkg-deb -f "${deb_of[$package]}" Version)" ] ||
    fail "$package $(dpkg-deb -f "${deb_of[$package]}" Version): the changelog's latest entry is $entry"
done

# The desktop entries: pdedialog's and pdeagent's autostart entry (a
# conffile), each valid and naming a program of the package; pdedialog's
# offered for PDF, PostScript and text files. GIO, through which a file
# manager's Open With menu finds it, lists it for those types once the MIME
# cache is built (the desktop-file-utils trigger runs update-desktop-database
# when the package is installed), and launching it with a file starts the
# program with that file after "--".
if [ -x "$build/host/pdedialog" ]; then
  autostart=etc/xdg/autostart/pdeagent.desktop
  [ "$(package_of $autostart)" = $programs ] || fail "$autostart is not in $programs"
  dpkg-deb --ctrl-tarfile "${deb_of[$programs]}" | tar -xO ./conffiles | grep -qxF "/$autostart" ||
    fail "$autostart is not a conffile of $programs"
  entry=usr/share/applications/pdedialog.desktop
  [ "$(package_of $entry)" = $programs ] || fail "$entry is not in $programs"
  entry=$tmp/root/$entry
  for desktop in "$entry" "$tmp/root/$autostart"; do
    exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    [ -n "$exec_program" ] && [ -x "$root/bin/$exec_program" ] || fail "$desktop runs $exec_program, not a program of $programs"
    if command -v desktop-file-validate > /dev/null; then
      out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ] || fail "desktop-file-validate $desktop: $out"
    fi
  done
  exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  if command -v desktop-file-validate > /dev/null; then
    update-desktop-database "$root/share/applications"
  else
    echo "desktop-file-validate is not installed: the desktop entries were not checked with it"
  fi
  if [ -f "$root/share/applications/mimeinfo.cache" ] && /usr/bin/python3 -c 'import gi' 2> /dev/null; then
    mkdir "$tmp/stub"
    printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "%s"\n' "$tmp/argv" > "$tmp/stub/$exec_program"
    chmod +x "$tmp/stub/$exec_program"
    : > "$tmp/-a report.pdf"
    cat > "$tmp/open_with.py" <<'EOF'
import sys
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio
entry, document = sys.argv[1:]
for mime in ("application/pdf", "application/postscript", "text/plain"):
    offered = [app.get_id() for app in Gio.AppInfo.get_all_for_type(mime)]
    if entry not in offered:
        sys.exit(f"{entry} is not offered for {mime} (offered: {offered})")
if not Gio.DesktopAppInfo.new(entry).launch([Gio.File.new_for_path(document)], None):
    sys.exit(f"{entry} did not launch")
EOF
    out=$(env -i PATH="$tmp/stub:/usr/bin:/bin" HOME="$tmp" XDG_DATA_HOME="$tmp/data" XDG_DATA_DIRS="$root/share" \
      /usr/bin/python3 "$tmp/open_with.py" "$(basename "$entry")" "$tmp/-a report.pdf" 2>&1) || fail "the desktop entry: $out"
    for _ in $(seq 50); do [ -s "$tmp/argv" ] && break; sleep 0.1; done
    [ "$(cat "$tmp/argv" 2> /dev/null)" = "$(printf -- '--\n%s' "$tmp/-a report.pdf")" ] ||
      fail "the desktop entry started $exec_program with: $(cat "$tmp/argv" 2> /dev/null)"
  else
    echo "no desktop-file-utils or no GIO for Python: the desktop entry was not launched"
  fi
fi

# Each package's copyright file grants the licence, by Debian's own copy of
# its text, and it and the changelog name every program the packages hold.
for package in "${!deb_of[@]}"; do
  copyright=$tmp/root/usr/share/doc/$package/copyright
  grep -qx 'License: Apache-2.0' "$copyright" && grep -qF /usr/share/common-licenses/Apache-2.0 "$copyright" ||
    fail "$copyright does not grant Apache-2.0 by /usr/share/common-licenses/Apache-2.0"
  for program in "$root"/bin/*; do
    for doc in "$copyright" "$tmp/root/usr/share/doc/$package/changelog.gz"; do
      zgrep -qw "$(basename "$program")" "$doc" || fail "$doc does not name $(basename "$program")"
    done
  done
done

# The installed files each man page names (from the program's folder:
# ../share/..., ../lib/ARCH/..., ARCH being the multiarch name) are where it
# says; ../lib/pde/Plugins is only searched.
for page in "$root"/share/man/man1/*.1.gz; do
  zcat "$page" | awk '/^\.SH / { files = ($2 == "FILES") } files && /^\.TP/ { getline; print }' |
    sed -n 's/^\.[IR]*  *\(\.\.\/\(share\|lib\/ARCH\)\/[^ ]*\).*/\1/p' | sed 's/\\-/-/g' | while read -r path; do
    path=${path//ARCH/$arch}
    compgen -G "$root/bin/$path" > /dev/null || fail "$(basename "$page") names $path, which the packages do not hold"
  done
done

# Lintian, where it is installed, finds no error and no warning, and (among
# its informational tags) no binary built without Debian's hardening.
if command -v lintian > /dev/null; then
  for deb in "${debs[@]}"; do
    out=$(lintian --fail-on error,warning -I --pedantic "$deb" 2>&1) || fail "lintian $(basename "$deb"):"$'\n'"$out"
    ! grep -- ' hardening-' <<<"$out" || fail "$(basename "$deb") is built without some of Debian's hardening"
  done
else
  echo "lintian is not installed: the packages were not checked with it"
fi

# The unpacked tree, with an environment that names nothing of the build.
out=$(cd "$tmp" && env -i PATH=/usr/bin:/bin HOME="$tmp" "$root/bin/pdehost" --user-name "Demo User" \
  "$root/share/jobaccounting2/samples/demo.pdehost" 2>&1) || fail "the unpacked pdehost failed: $out"
built=$("$build/host/pdehost" --plugin "$build/JobAccount2PDE.plugin" --ppd "$src/samples/ppd/JobAccounting.ppd" \
  --user-name "Demo User" "$src/samples/demo.pdehost" 2>&1)
diff -u <(printf '%s\n' "$built") <(printf '%s\n' "$out") || fail "the unpacked pdehost answers differently"
out=$(printf 'open\nhelp\n' | env -i PATH=/usr/bin:/bin "$root/bin/pdehost" 2>&1)
grep -q "^! help $lib/pde/Plugins/JobAccount2PDE.plugin/" <<<"$out" || fail "not the unpacked bundle: $out"
for program in "$root"/bin/*; do
  [ -f "$root/share/man/man1/$(basename "$program").1.gz" ] || fail "no man page for $(basename "$program")"
done
for deb in "${debs[@]}"; do echo "$(basename "$deb"): Depends: $(dpkg-deb -f "$deb" Depends)"; done
