# SPDX-License-Identifier: Apache-2.0
# A build made only to be checked (PDE_CHECK_BUILD, which the Makefile sets
# for the sanitizer, ThreadSanitizer and fuzz builds) compiles less: the
# libraries and programs as unity sources (measured for the libraries and
# the three programs under GCC's sanitizers: 101 s of compiler time instead
# of 170 s), the test suites with their common headers precompiled (a
# fifth to a quarter off each file at -O0). The plain build compiles each
# file as it is written, so an include that a file lacks, which either
# would hide, still breaks the build there.
foreach(target pdeplatform jaobjects pde_core pdehost_cli pdehost_render pde_gtk pdedialog pdeagent)
  if(TARGET ${target})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
  endif()
endforeach()
# extra_account_type_tests links these three as the plug-in's own objects.
set(PDE_JA_SOURCE ${PROJECT_SOURCE_DIR}/JobAccount2PDE/Source)
set_source_files_properties(${PDE_JA_SOURCE}/FormatterClasses.cpp ${PDE_JA_SOURCE}/JAPDELogging2.cpp
  ${PDE_JA_SOURCE}/PPDText.cpp DIRECTORY ${PROJECT_SOURCE_DIR}/JobAccount2PDE PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

# The suites' files each define their fixtures in an anonymous namespace,
# which a unity source would merge: they are precompiled instead.
set(PDE_PCH_STD <algorithm> <cstdint> <cstdio> <cstring> <functional> <map> <memory> <optional> <string>
  <string_view> <utility> <variant> <vector>)
foreach(target pde_tests host_tests)
  if(TARGET ${target})
    target_precompile_headers(${target} PRIVATE ${PDE_PCH_STD} <gtest/gtest.h>)
  endif()
endforeach()
