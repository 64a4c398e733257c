# Install rules: the platform library with its headers, pkg-config file and
# CMake package; pdehost; the bundle in the plug-in folder; the samples, the
# documents and the man page; and the Debian package of all that (CPack).
# Run paths are relative to the installed files ($ORIGIN), so the tree works
# under DESTDIR, unpacked anywhere, or moved.
include(CMakePackageConfigHelpers)

set_target_properties(pdeplatform PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION 1)
target_compile_features(pdeplatform PUBLIC cxx_std_20)
install(TARGETS pdeplatform EXPORT pdeplatformTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/include/pde DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set_target_properties(pdehost PROPERTIES INSTALL_RPATH "$ORIGIN/${PDE_BIN_TO_LIB}")
install(TARGETS pdehost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The PNG renderer module, loaded by pdehost on the first PNG.
install(TARGETS pdehost_png LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/pdehost)
# The graphical host, where it is built, goes beside it.
if(TARGET pdedialog)
  set_target_properties(pdedialog PROPERTIES INSTALL_RPATH "$ORIGIN/${PDE_BIN_TO_LIB}")
  install(TARGETS pdedialog RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set_target_properties(JobAccount2PDE PROPERTIES INSTALL_RPATH "$ORIGIN/${PDE_BUNDLE_TO_LIB}")
install(TARGETS JobAccount2PDE LIBRARY DESTINATION ${PDE_BUNDLE_INSTALL_DIR}/Contents/Linux)
install(FILES ${PROJECT_SOURCE_DIR}/JobAccount2PDE/Info.json DESTINATION ${PDE_BUNDLE_INSTALL_DIR}/Contents)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/JobAccount2PDE/Resources DESTINATION ${PDE_BUNDLE_INSTALL_DIR}/Contents)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples/ DESTINATION ${PDE_SAMPLES_INSTALL_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Where the README's picture links point.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/pictures/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs/pictures
  FILES_MATCHING PATTERN "*.png" PATTERN "*.svg")
install(FILES ${PROJECT_SOURCE_DIR}/docs/pdehost.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# pkg-config: the prefix is found from the file's own place.
file(RELATIVE_PATH PDE_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" PDE_PC_TO_PREFIX "${PDE_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/pdeplatform.pc.in ${PROJECT_BINARY_DIR}/pdeplatform.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pdeplatform.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# CMake: find_package(pdeplatform) gives the target pdeplatform::pdeplatform.
set(PDE_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pdeplatform)
install(EXPORT pdeplatformTargets NAMESPACE pdeplatform:: DESTINATION ${PDE_CMAKE_INSTALL_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/pdeplatformConfig.cmake.in
  ${PROJECT_BINARY_DIR}/pdeplatformConfig.cmake
  INSTALL_DESTINATION ${PDE_CMAKE_INSTALL_DIR}
  PATH_VARS PDE_PLUGIN_INSTALL_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/pdeplatformConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/pdeplatformConfig.cmake ${PROJECT_BINARY_DIR}/pdeplatformConfigVersion.cmake
  DESTINATION ${PDE_CMAKE_INSTALL_DIR})

# The Debian package (`make deb`): everything above under /usr, its
# dependencies read from the libraries the programs link (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PDE_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Job Accounting print-dialog panel, its platform layer and the pdehost host")
set(CPACK_PACKAGE_CONTACT "JobAccounting2 developers <jobaccounting2@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# Loaded at run time for the interactive prompt's line editing, so not
# found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libedit2)
include(CPack)
