# SPDX-License-Identifier: Apache-2.0
# Compiler warnings, set on each target of the project (not on the whole
# directory, so a target brought in from elsewhere keeps its own), and
# PDE_WERROR to make them errors (the CI build sets it).
option(PDE_WERROR "Treat compiler warnings as errors" OFF)

function(pde_warnings)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${PDE_WERROR}>:-Werror>)
  endforeach()
endfunction()
