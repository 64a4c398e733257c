# SPDX-License-Identifier: Apache-2.0
# The Debian packages (`make deb`), one for each install component, split as
# Debian splits a library from what uses it:
#   libpdeplatformN      the shared library (N is PDE_SOVERSION)
#   libpdeplatform-dev   its headers, .so link, pkg-config file, CMake package
#   jobaccounting2       pdehost, pdedialog, pdeagent, the bundle, samples, documents
# Each has the copyright file and the changelog in /usr/share/doc/PACKAGE;
# their dependencies are read from the libraries their programs link.
set(PDE_MAINTAINER "JobAccounting2 developers <maintainers@users.noreply.c-seed-2960514a.example>")
set(PDE_LIB_PACKAGE libpdeplatform${PDE_SOVERSION})
set(PDE_DEV_PACKAGE libpdeplatform-dev)

pde_gzip(PDE_CHANGELOG_GZ ${CMAKE_CURRENT_LIST_DIR}/debian/changelog)
add_custom_target(pde_changelog ALL DEPENDS ${PDE_CHANGELOG_GZ})
# Only the packages have them: an installation elsewhere is no package.
foreach(component_package lib:${PDE_LIB_PACKAGE} dev:${PDE_DEV_PACKAGE} programs:${PDE_PACKAGE})
  string(REPLACE ":" ";" component_package ${component_package})
  list(GET component_package 0 component)
  list(GET component_package 1 package)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${PDE_CHANGELOG_GZ}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# The library package's control files: the shlibs entry through which a
# program's package comes to depend on it, and the ldconfig trigger (in place
# of maintainer scripts calling ldconfig).
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/debian/shlibs
  CONTENT "libpdeplatform ${PDE_SOVERSION} ${PDE_LIB_PACKAGE} (>= ${PROJECT_VERSION})\n")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PDE_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PDE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL lib dev programs)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE ${PDE_PACKAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_LIB_PACKAGE_NAME ${PDE_LIB_PACKAGE})
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA
  ${PROJECT_BINARY_DIR}/debian/shlibs ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
# CPack's own dependency search would also add postinst and postrm scripts
# calling ldconfig for a library under /usr/lib; PackageDepends.cmake.in
# (which cpack reads first) runs the same search for this package without
# them.
set(CPACK_DEBIAN_LIB_PACKAGE_SHLIBDEPS OFF)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake
  INPUT ${CMAKE_CURRENT_LIST_DIR}/PackageDepends.cmake.in)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
set(CPACK_DEBIAN_LIB_DESCRIPTION "platform layer for print-dialog panel plug-ins (shared library)
The platform layer that print-dialog panel plug-ins and their hosts share:
UTF-16 strings, bundles with localized strings, controls loaded from
interface files, formatters, modal runs, print settings and the host
interface, so that a process has one application, one event queue and one
journal of what the user saw.

This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${PDE_DEV_PACKAGE})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS lib)
# The CMake package's target links libcups (find_dependency(Cups)).
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS libcups2-dev)
set(CPACK_DEBIAN_DEV_DESCRIPTION "platform layer for print-dialog panel plug-ins (development files)
The platform layer that print-dialog panel plug-ins and their hosts share:
UTF-16 strings, bundles with localized strings, controls loaded from
interface files, formatters, modal runs, print settings and the host
interface.

This package holds what a plug-in or a host is built with: the headers, the
pkg-config file pdeplatform.pc and the CMake package pdeplatform (the target
pdeplatform::pdeplatform), both naming the folder the hosts load bundles
from.")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME ${PDE_PACKAGE})
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
# The programs link the platform library of this very build.
set(CPACK_COMPONENT_PROGRAMS_DEPENDS lib)
# The library is in another package, so not among the files dpkg-shlibdeps
# reads: it finds it in the build tree and leaves it to the line above.
get_target_property(PDE_LIBRARY_BUILD_DIR pdeplatform LIBRARY_OUTPUT_DIRECTORY)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PDE_LIBRARY_BUILD_DIR})
# Loaded at run time for the interactive prompt's line editing, so not
# found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS libedit2)
# pdeagent's autostart entry is configuration the administrator may change
# (or remove, to start no agent at login): a conffile.
if(TARGET pdeagent)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/debian/conffiles CONTENT "/etc/xdg/autostart/pdeagent.desktop\n")
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/conffiles)
endif()
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "Job Accounting print-dialog panel with a terminal and GTK hosts
A print-dialog plug-in that adds a Job Accounting panel: the user picks an
account type and a permission from the printer's PPD and enters an account
ID, a password pair or a PIN code, which the panel checks against the PPD's
limits and writes into the job's print settings.

This package holds the plug-in bundle and its hosts: pdehost drives the
panel from a script or a prompt and sends jobs to a CUPS queue; pdedialog is
GTK 3's print dialog with the panel as a tab, which the desktop offers as
Print with Job Accounting for PDF, PostScript and text files; pdeagent,
started in each desktop session, shows the panel for the user's jobs that a
queue holds, whatever program printed them, and releases them. Sample PPDs
and a demonstration script come with them.")
include(CPack)
