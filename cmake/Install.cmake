# SPDX-License-Identifier: Apache-2.0
# Install rules: the platform library with its headers, pkg-config file and
# CMake package; pdehost, pdedialog and pdeagent; the bundle in the plug-in folder; the
# samples, the documents and the man pages; and the Debian packages of all
# that (cmake/Package.cmake). Run paths are relative to the installed files
# ($ORIGIN), so the tree works under DESTDIR, unpacked anywhere, or moved.
#
# Each rule names the component, and so the Debian package, it belongs to:
# lib (the shared library, its package named after the SONAME), dev (what
# builds against it) and programs (everything else).
include(CMakePackageConfigHelpers)

# The platform library's SONAME is libpdeplatform.so.${PDE_SOVERSION}; the
# library package's name, the tests and the documents all follow it. Its
# file is named after the SONAME with the library's minor and patch versions
# after it (libpdeplatform.so.1.0.0): raise the minor when the interface
# grows, the patch when only the code changes, and PDE_SOVERSION (and reset
# the two) when a program built against it would no longer work.
set(PDE_SOVERSION 1)
set(PDE_LIBRARY_VERSION ${PDE_SOVERSION}.0.0)

set_target_properties(pdeplatform PROPERTIES VERSION ${PDE_LIBRARY_VERSION} SOVERSION ${PDE_SOVERSION})
target_compile_features(pdeplatform PUBLIC cxx_std_20)
install(TARGETS pdeplatform EXPORT pdeplatformTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/include/pde DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

set_target_properties(pdehost PROPERTIES INSTALL_RPATH "$ORIGIN/${PDE_BIN_TO_LIB}")
install(TARGETS pdehost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
# The PNG renderer module, loaded by pdehost on the first PNG.
install(TARGETS pdehost_png LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/pdehost COMPONENT programs)
# The graphical host, where it is built, goes beside it.
if(TARGET pdedialog)
  set_target_properties(pdedialog PROPERTIES INSTALL_RPATH "$ORIGIN/${PDE_BIN_TO_LIB}")
  install(TARGETS pdedialog RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  # "Print with Job Accounting" in a file manager's Open With menu.
  install(FILES ${PROJECT_SOURCE_DIR}/host/pdedialog/pdedialog.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
    COMPONENT programs)
  # The held-job agent, and the entry that starts it in each desktop session.
  set_target_properties(pdeagent PROPERTIES INSTALL_RPATH "$ORIGIN/${PDE_BIN_TO_LIB}")
  install(TARGETS pdeagent RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  # Desktops read autostart entries from /etc/xdg/autostart (XDG_CONFIG_DIRS),
  # so an installation under /usr (the package's) puts it there and any other
  # prefix under PREFIX/etc, as GNUInstallDirs places /usr's configuration;
  # the prefix is the one of the installation (cpack's /usr), not the build's.
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(pde_autostart /etc/xdg/autostart)
    else()
      set(pde_autostart \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SYSCONFDIR}/xdg/autostart)
    endif()
    file(INSTALL DESTINATION \${pde_autostart} TYPE FILE FILES ${PROJECT_SOURCE_DIR}/host/pdeagent/pdeagent.desktop)"
    COMPONENT programs)
endif()

set_target_properties(JobAccount2PDE PROPERTIES INSTALL_RPATH "$ORIGIN/${PDE_BUNDLE_TO_LIB}")
install(TARGETS JobAccount2PDE LIBRARY DESTINATION ${PDE_BUNDLE_INSTALL_DIR}/Contents/Linux COMPONENT programs)
install(FILES ${PROJECT_SOURCE_DIR}/JobAccount2PDE/Info.json DESTINATION ${PDE_BUNDLE_INSTALL_DIR}/Contents
  COMPONENT programs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/JobAccount2PDE/Resources DESTINATION ${PDE_BUNDLE_INSTALL_DIR}/Contents
  COMPONENT programs)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples/ DESTINATION ${PDE_SAMPLES_INSTALL_DIR} COMPONENT programs)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT programs)
# Where the README's picture links point.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/pictures/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs/pictures
  COMPONENT programs FILES_MATCHING PATTERN "*.png" PATTERN "*.svg")

# Documents are installed compressed, as Debian ships them: gzip -9n stores
# no name or time, so the same sources make the same package.
find_program(PDE_GZIP gzip REQUIRED)
function(pde_gzip var source)
  get_filename_component(name ${source} NAME)
  set(out ${PROJECT_BINARY_DIR}/docs/${name})
  add_custom_command(OUTPUT ${out}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${out}
    COMMAND ${PDE_GZIP} -9nf ${out}
    DEPENDS ${source} VERBATIM)
  set(${var} ${out}.gz PARENT_SCOPE)
endfunction()

set(PDE_MANPAGES ${PROJECT_SOURCE_DIR}/docs/pdehost.1)
if(TARGET pdedialog)
  list(APPEND PDE_MANPAGES ${PROJECT_SOURCE_DIR}/docs/pdedialog.1 ${PROJECT_SOURCE_DIR}/docs/pdeagent.1)
endif()
set(PDE_MANPAGES_GZ)
foreach(page ${PDE_MANPAGES})
  pde_gzip(gz ${page})
  list(APPEND PDE_MANPAGES_GZ ${gz})
endforeach()
install(FILES ${PDE_MANPAGES_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
add_custom_target(pde_docs ALL DEPENDS ${PDE_MANPAGES_GZ})

# pkg-config: the prefix is found from the file's own place.
file(RELATIVE_PATH PDE_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" PDE_PC_TO_PREFIX "${PDE_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/pdeplatform.pc.in ${PROJECT_BINARY_DIR}/pdeplatform.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pdeplatform.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# CMake: find_package(pdeplatform) gives the target pdeplatform::pdeplatform.
set(PDE_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pdeplatform)
install(EXPORT pdeplatformTargets NAMESPACE pdeplatform:: DESTINATION ${PDE_CMAKE_INSTALL_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/pdeplatformConfig.cmake.in
  ${PROJECT_BINARY_DIR}/pdeplatformConfig.cmake
  INSTALL_DESTINATION ${PDE_CMAKE_INSTALL_DIR}
  PATH_VARS PDE_PLUGIN_INSTALL_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/pdeplatformConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/pdeplatformConfig.cmake ${PROJECT_BINARY_DIR}/pdeplatformConfigVersion.cmake
  DESTINATION ${PDE_CMAKE_INSTALL_DIR} COMPONENT dev)

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
