#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the build into a temporary root (DESTDIR) and uses the installed
# tree as a user would, with an environment that names nothing of the build
# tree: a scripted session must load the installed library, bundle and
# sample PPD and answer as the built program does; the bundle search must
# follow PDE_PLUGIN_PATH and say where it looked when it finds nothing; a
# second plug-in built against the installed platform, through pkg-config
# and through the CMake package, must load with --plugin; and a bundle in
# the plug-in folders those name (and in lib/pde/Plugins) must be found.
set -eu
build=$1 src=$2 cxx=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

prefix=/opt/jobaccounting2
DESTDIR=$tmp/root cmake --install "$build" --prefix "$prefix" > "$tmp/install.log" || { cat "$tmp/install.log"; fail "install failed"; }
inst=$tmp/root$prefix
[ -x "$inst/bin/pdehost" ] || fail "no $inst/bin/pdehost"
# The library folder (lib/ARCH, or lib where the toolchain names no
# multiarch folder) and the library's run-time name (libpdeplatform.so.N).
lib=$(dirname "$(find "$inst" -name libpdeplatform.so)")
soname=$(readelf -d "$lib/libpdeplatform.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ -n "$soname" ] && [ -e "$lib/$soname" ] || fail "no library named by the SONAME of $lib/libpdeplatform.so ($soname)"

# Runs a program from $tmp with a clean environment (the sanitizers'
# settings pass through); the dynamic loader's log goes to $tmp/ld.*.
clean() {
  local keep=()
  for v in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do [ -n "${!v:-}" ] && keep+=("$v=${!v}"); done
  (cd "$tmp" && env -i PATH=/usr/bin:/bin HOME="$tmp" "${keep[@]}" "$@")
}

# 1. The installed program with its defaults: the sample PPD and the bundle
#    it finds relative to itself, the libraries through its relative run path.
script='open
type UserIDBox 4711
type EnterPWBox s3cret
type ConfirmPWBox s3cret
save
settings
help'
rm -f "$tmp"/ld.*
installed=$(printf '%s\n' "$script" | clean LD_DEBUG=libs LD_DEBUG_OUTPUT="$tmp/ld" "$inst/bin/pdehost" --user-name T 2>&1) ||
  fail "the installed pdehost failed: $installed"
loaded=$(cat "$tmp"/ld.*)
# The real path of the loaded object of a file name.
loaded_from() { realpath "$(sed -n "s|^ *[0-9]*:\tcalling init: \(.*/$1\)\$|\1|p" <<<"$loaded" | head -n 1)"; }
[ "$(loaded_from "$soname")" = "$(realpath "$lib/$soname")" ] ||
  fail "libpdeplatform not loaded from $lib: $(loaded_from "$soname")"
[ "$(loaded_from JobAccount2PDE.so)" = "$lib/pde/Plugins/JobAccount2PDE.plugin/Contents/Linux/JobAccount2PDE.so" ] ||
  fail "the bundle's shared object not loaded from $lib/pde/Plugins: $(loaded_from JobAccount2PDE.so)"
! grep -q "$build" <<<"$loaded" || fail "the installed pdehost looked into the build tree: $(grep "$build" <<<"$loaded" | head -n 3)"
grep -qxF "! help $lib/pde/Plugins/JobAccount2PDE.plugin/Contents/Resources/JobAccountingHelp/index.html" <<<"$installed" ||
  fail "the help page is not the installed bundle's: $installed"
built=$(printf '%s\n' "$script" | "$build/host/pdehost" --plugin "$build/JobAccount2PDE.plugin" \
  --ppd "$src/samples/ppd/JobAccounting.ppd" --user-name T 2>&1)
diff -u <(sed "s|$build/JobAccount2PDE.plugin|BUNDLE|" <<<"$built") \
  <(sed "s|$lib/pde/Plugins/JobAccount2PDE.plugin|BUNDLE|" <<<"$installed") ||
  fail "the installed pdehost answers differently from the built one"

# No path of the source tree's samples is compiled in.
for f in "$inst/bin/pdehost" "$lib/$soname" "$lib"/pde/Plugins/*.plugin/Contents/Linux/*.so; do
  ! grep -qF "$src/samples" "$f" || fail "$f holds the path $src/samples"
done

# 2. The search: PDE_PLUGIN_PATH first (empty and missing folders skipped).
mkdir "$tmp/alt"
ln -s "$lib/pde/Plugins/JobAccount2PDE.plugin" "$tmp/alt/JobAccount2PDE.plugin"
out=$(printf 'open\nhelp\n' | clean PDE_PLUGIN_PATH="::/nonexistent:$tmp/alt" "$inst/bin/pdehost" 2>&1) || fail "PDE_PLUGIN_PATH: $out"
grep -q "^! help $tmp/alt/JobAccount2PDE.plugin/" <<<"$out" || fail "PDE_PLUGIN_PATH was not searched first: $out"

# ... and a program with no bundle (nor samples) around says where it looked.
rel=${lib#"$inst"/}
mkdir -p "$tmp/alone/bin" "$tmp/alone/$rel"
cp "$inst/bin/pdehost" "$tmp/alone/bin/"
ln -s "$lib/$soname" "$tmp/alone/$rel/"
looked="$tmp/alone/$rel/pde/Plugins"
[ "$rel" = lib ] || looked="$looked, $tmp/alone/lib/pde/Plugins"
sample_ppd=$inst/share/jobaccounting2/samples/ppd/JobAccounting.ppd
status=0
out=$(printf 'panels\n' | clean "$tmp/alone/bin/pdehost" --ppd "$sample_ppd" 2>&1) || status=$?
[ "$status" = 1 ] || fail "no bundle: exit $status, not 1: $out"
grep -qF "pdehost: no JobAccount2PDE.plugin found (looked in $looked, $tmp/alone; PDE_PLUGIN_PATH is not set)" <<<"$out" ||
  fail "no bundle: $out"
status=0
out=$(printf 'panels\n' | clean "$tmp/alone/bin/pdehost" 2>&1) || status=$?
[ "$status" = 2 ] && grep -qF "no --ppd FILE given, and no sample PPD at $tmp/alone/share/jobaccounting2/samples/ppd/JobAccounting.ppd" <<<"$out" ||
  fail "no sample PPD: exit $status: $out"

# ... and the build tree's program finds the bundle built beside it.
out=$(printf 'open\nhelp\n' | clean "$build/host/pdehost" 2>&1) || fail "build tree: $out"
grep -q "^! help $build/JobAccount2PDE.plugin/" <<<"$out" || fail "the build tree's pdehost did not load its bundle: $out"

# 3. A second plug-in against the installed platform: a factory that makes
#    no panels, its bundle built through pkg-config, then through CMake.
cat > "$tmp/NoPanels.cpp" <<'EOF'
// A plug-in whose factory makes no panels.
#include <pde/pde.h>

namespace {
class NoPanels : public pde::PDEPlugIn {
public:
  const char *className() const override { return "NoPanels"; }
  bool initWithBundle(pde::Bundle *) override { return true; }
  std::optional<pde::PDEPanelList> PDEPanelsForType(const pde::String &,
                                                    const std::shared_ptr<pde::PDEPluginCallback> &) override {
    return pde::PDEPanelList{};
  }
};
} // namespace

extern "C" __attribute__((visibility("default"))) pde::PDEPlugIn *NoPanels_Create() { return new NoPanels; }
EOF
cat > "$tmp/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(NoPanels LANGUAGES CXX)
find_package(pdeplatform 0.1 REQUIRED)
add_library(NoPanels MODULE NoPanels.cpp)
set_target_properties(NoPanels PROPERTIES PREFIX "")
target_link_libraries(NoPanels PRIVATE pdeplatform::pdeplatform)
file(WRITE ${CMAKE_BINARY_DIR}/plugindir "${pdeplatform_PLUGIN_DIR}")
EOF
bundle() { # FOLDER: the bundle's folders and info file
  mkdir -p "$1/Contents/Linux"
  printf '%s\n' '{"Identifier": "test.nopanels", "Name": "NoPanels", "Version": "1", "DevelopmentRegion": "en",' \
    ' "Executable": "Linux/NoPanels.so", "PrincipalClass": "NoPanels", "PDEEntryPoint": "NoPanels_Create"}' \
    > "$1/Contents/Info.json"
}
expect_no_panels() { # BUNDLE
  local out
  out=$(printf 'panels\n' | clean "$inst/bin/pdehost" --plugin "$1" 2>&1) || fail "$1: $out"
  [ "$out" = "$(printf '> panels\n  (empty list)')" ] || fail "$1 answered: $out"
}

bundle "$tmp/pc/NoPanels.plugin"
flags=$(PKG_CONFIG_PATH="$lib/pkgconfig" pkg-config --cflags --libs pdeplatform) || fail "pkg-config cannot find pdeplatform"
include=$(sed -n 's/.*-I\([^ ]*\).*/\1/p' <<<"$flags")
[ -n "$include" ] && [ "$(realpath "$include")" = "$inst/include" ] || fail "pkg-config's include folder: $flags"
# shellcheck disable=SC2086 # the flags are words
"$cxx" -std=c++20 -shared -fPIC -Wl,--no-undefined -o "$tmp/pc/NoPanels.plugin/Contents/Linux/NoPanels.so" \
  "$tmp/NoPanels.cpp" $flags || fail "the plug-in does not build through pkg-config"
expect_no_panels "$tmp/pc/NoPanels.plugin"

bundle "$tmp/cm/NoPanels.plugin"
clean cmake -S "$tmp" -B "$tmp/cmake-build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$inst" \
  -DCMAKE_LIBRARY_OUTPUT_DIRECTORY="$tmp/cm/NoPanels.plugin/Contents/Linux" > "$tmp/cmake.log" 2>&1 &&
  clean cmake --build "$tmp/cmake-build" >> "$tmp/cmake.log" 2>&1 || { cat "$tmp/cmake.log"; fail "the plug-in does not build through the CMake package"; }
expect_no_panels "$tmp/cm/NoPanels.plugin"

# 4. The folder pkg-config and the CMake package tell a plug-in's author to
#    install into, and lib/pde/Plugins outside the multiarch folder: a bundle
#    there is found without --plugin. Each gets a tree of its own with the
#    program, its library and that one bundle.
plugindir=$(PKG_CONFIG_PATH="$lib/pkgconfig" pkg-config --variable=plugindir pdeplatform)
plugindir=$(realpath -m "$plugindir")
[ "$(cat "$tmp/cmake-build/plugindir")" = "$plugindir" ] ||
  fail "pkg-config's plugindir $plugindir, the CMake package's pdeplatform_PLUGIN_DIR $(cat "$tmp/cmake-build/plugindir")"
for dir in "${plugindir#"$inst"/}" lib/pde/Plugins; do
  [ "${dir#/}" = "$dir" ] || fail "the plug-in folder $dir is not under $inst"
  root=$tmp/third/${dir//\//_}
  mkdir -p "$root/bin" "$root/$rel" "$root/$dir"
  cp "$inst/bin/pdehost" "$root/bin/"
  ln -s "$lib/$soname" "$root/$rel/"
  ln -s "$lib/pde/Plugins/JobAccount2PDE.plugin" "$root/$dir/"
  out=$(printf 'open\nhelp\n' | clean "$root/bin/pdehost" --ppd "$sample_ppd" 2>&1) || fail "a bundle in $dir: $out"
  grep -q "^! help $root/$dir/JobAccount2PDE.plugin/" <<<"$out" || fail "a bundle in $dir is not found: $out"
done
echo "installed under $prefix and ran from $inst"
