# SPDX-License-Identifier: Apache-2.0
# The linker: lld (PDE_LINKER; the set-up installs it), which links the
# suites' programs and the libraries under them faster than GNU ld (measured
# for the 23 programs, libraries and modules of the GCC sanitizer build,
# relinked on two cores: 2.6 s instead of 4.3 s; mold took 2.5 s). A build
# relinks all of them after a change in a library every test links.
# PDE_LINKER=bfd, gold or mold chooses another; empty, or a linker the
# compiler cannot use, leaves the compiler's own.
set(PDE_LINKER lld CACHE STRING "The linker the compiler is told to use (-fuse-ld), empty for its own")
if(PDE_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=${PDE_LINKER} PDE_LINKER_WORKS_${PDE_LINKER})
  if(PDE_LINKER_WORKS_${PDE_LINKER})
    add_link_options(-fuse-ld=${PDE_LINKER})
  else()
    message(STATUS "The compiler cannot link with ${PDE_LINKER}: its own linker is used")
  endif()
endif()
