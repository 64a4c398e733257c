# SPDX-License-Identifier: Apache-2.0
# Debug information as line tables (-g1) unless PDE_FULL_DEBUG_INFO asks
# for all of it: a sanitizer's report, a fuzz target's crash and a debugger's
# backtrace still name each frame's file and line, and only variables and
# types are left out. At -O2 full information is a quarter of each file's
# compile time (measured on GCC 12 for the suites' and the GTK faces' files:
# 6.4 s instead of 4.8 s, 8.6 s instead of 6.4 s); the packages strip it in
# either case. (The GTK module's two small C files keep C's flags.)
option(PDE_FULL_DEBUG_INFO "Full debug information (-g) instead of line tables (-g1)" OFF)
if(NOT PDE_FULL_DEBUG_INFO)
  foreach(config DEBUG RELWITHDEBINFO)
    string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_CXX_FLAGS_${config} "${CMAKE_CXX_FLAGS_${config}}")
  endforeach()
endif()
