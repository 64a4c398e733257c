# SPDX-License-Identifier: Apache-2.0
# The hardening Debian builds its packages with, for the optimized builds
# (the packages come from one): what `dpkg-buildflags` gives with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all (fortified calls, the stack
# protector, read-only relocations bound at start, PIE), taken from dpkg
# itself so the build follows the machine's policy. Only the hardening is
# taken: optimization and debug information stay the build type's, and the
# file-prefix map of a package build would name the folder cmake ran in.
# The sanitizer and fuzzing builds keep their own instrumentation, and
# _FORTIFY_SOURCE means nothing without optimization.
option(PDE_HARDENING "Build with the hardening flags dpkg-buildflags gives (optimized builds)" ON)

set(pde_hardened_types Release RelWithDebInfo MinSizeRel)
if(PDE_HARDENING AND NOT (PDE_SANITIZE OR PDE_TSAN OR PDE_FUZZ) AND CMAKE_BUILD_TYPE IN_LIST pde_hardened_types)
  find_program(PDE_DPKG_BUILDFLAGS dpkg-buildflags)
  if(PDE_DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
          ${PDE_DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
      endif()
      separate_arguments(flags UNIX_COMMAND "${flags}")
      list(FILTER flags EXCLUDE REGEX "^-(g.*|O.*|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
      if(kind STREQUAL "LDFLAGS")
        add_link_options(${flags})
      else()
        add_compile_options(${flags})
      endif()
      list(APPEND pde_hardening_flags ${flags})
    endforeach()
    list(JOIN pde_hardening_flags " " pde_hardening_flags)
    message(STATUS "Hardening (dpkg-buildflags): ${pde_hardening_flags}")
  else()
    message(STATUS "No dpkg-buildflags: built without Debian's hardening flags")
  endif()
endif()
