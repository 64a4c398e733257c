# SPDX-License-Identifier: Apache-2.0
# Where the installed files go (the GNU layout under CMAKE_INSTALL_PREFIX),
# and the same places as seen from the installed programs, so an installed
# tree works wherever it is moved or unpacked.
set(PDE_PACKAGE jobaccounting2)
set(CMAKE_INSTALL_DOCDIR share/doc/${PDE_PACKAGE} CACHE PATH "Documentation (DATAROOTDIR/doc/${PDE_PACKAGE})")
# Libraries and bundles go to the multiarch folder (lib/x86_64-linux-gnu)
# wherever the toolchain names one, whatever the prefix, so the Debian
# package and an installation anywhere else have one layout.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH
    "Object code libraries (lib/${CMAKE_LIBRARY_ARCHITECTURE})")
endif()
include(GNUInstallDirs)

# The plug-in folder (what pkg-config's plugindir and the CMake package's
# pdeplatform_PLUGIN_DIR name), and lib/pde/Plugins outside the multiarch
# folder, which the hosts search too: bundles were installed there, and
# third parties told to put theirs there, before the libraries moved.
set(PDE_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/pde/Plugins)
set(PDE_PLUGIN_NOARCH_DIR lib/pde/Plugins)
set(PDE_SAMPLES_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/${PDE_PACKAGE}/samples)
set(PDE_BUNDLE_INSTALL_DIR ${PDE_PLUGIN_INSTALL_DIR}/JobAccount2PDE.plugin)

# Paths from the program's folder and from the bundle's shared object.
file(RELATIVE_PATH PDE_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH PDE_BIN_TO_PLUGINS ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${PDE_PLUGIN_INSTALL_DIR})
file(RELATIVE_PATH PDE_BIN_TO_NOARCH_PLUGINS ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${PDE_PLUGIN_NOARCH_DIR})
file(RELATIVE_PATH PDE_BIN_TO_SAMPLES ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${PDE_SAMPLES_INSTALL_DIR})
file(RELATIVE_PATH PDE_BUNDLE_TO_LIB ${CMAKE_INSTALL_PREFIX}/${PDE_BUNDLE_INSTALL_DIR}/Contents/Linux
  ${CMAKE_INSTALL_FULL_LIBDIR})
foreach(var PDE_BIN_TO_LIB PDE_BIN_TO_PLUGINS PDE_BIN_TO_NOARCH_PLUGINS PDE_BIN_TO_SAMPLES PDE_BUNDLE_TO_LIB)
  string(REGEX REPLACE "/$" "" ${var} "${${var}}")
endforeach()

# The build tree keeps the samples where the program looks for them.
get_filename_component(PDE_BUILD_SAMPLES ${CMAKE_BINARY_DIR}/host/${PDE_BIN_TO_SAMPLES} ABSOLUTE)
if(IS_SYMLINK ${PDE_BUILD_SAMPLES})
  file(REMOVE ${PDE_BUILD_SAMPLES})
endif()
if(NOT EXISTS ${PDE_BUILD_SAMPLES})
  get_filename_component(parent ${PDE_BUILD_SAMPLES} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/samples ${PDE_BUILD_SAMPLES} SYMBOLIC)
endif()
