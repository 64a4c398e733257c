#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The public face of libpdeplatform: its exported dynamic symbols, demangled,
# must be the list kept in tests/data/pdeplatform.symbols (a change to the
# library's interface shows up as a difference to review), and no public
# header may pull in libcups's PPD header or the JSON library.
# UPDATE_SYMBOLS=1 rewrites the list from the built library.
set -u
lib=$1 src=$2
expected=$src/tests/data/pdeplatform.symbols
# Names only: the symbol's kind (T or W) and how many destructor variants a
# compiler emits vary between compilers; the set of names does not.
actual=$(nm -D --defined-only -C "$lib" | cut -d' ' -f3- | LC_ALL=C sort -u) || exit 1
if [ "${UPDATE_SYMBOLS:-}" = 1 ]; then printf '%s\n' "$actual" > "$expected"; exit 0; fi
status=0
if ! diff -u "$expected" <(printf '%s\n' "$actual"); then
  echo "libpdeplatform exports other symbols than $expected (lines with - are missing, + are new)" >&2
  status=1
fi
if grep -ln '#include <cups/ppd.h>\|nlohmann' "$src"/platform/include/pde/*.h; then
  echo "the public headers above include <cups/ppd.h> or name the JSON library" >&2
  status=1
fi
exit $status
