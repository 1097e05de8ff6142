# Installation: the public header, the shared library with its SONAME links,
# the static library libpixkit.a, a pkg-config file (`--static` links the
# archive, which needs nothing beyond the C library), a CMake package
# exporting pixkit::pixkit and pixkit::pixkit_static, and the licence text
# (share/doc/pixkit/LICENSE). The object library stays in the build tree.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(PIXKIT_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/pixkit")

install(FILES "${PROJECT_SOURCE_DIR}/include/pixkit.h"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
# On Windows the DLL is a runtime file, in bin/ beside the programs; its
# import library libpixkit.dll.a goes to lib/ as an archive.
install(TARGETS pixkit pixkit_static EXPORT pixkitTargets
        RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
        LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
        INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(EXPORT pixkitTargets NAMESPACE pixkit::
        DESTINATION "${PIXKIT_CMAKE_DIR}")

configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/pixkitConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/pixkitConfig.cmake"
  INSTALL_DESTINATION "${PIXKIT_CMAKE_DIR}")
# The ABI changes only with the SONAME, which follows the major version. The
# pointer size is checked too, so a 32-bit consumer never picks a 64-bit copy.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/pixkitConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/pixkitConfig.cmake"
              "${PROJECT_BINARY_DIR}/pixkitConfigVersion.cmake"
        DESTINATION "${PIXKIT_CMAKE_DIR}")

# pkg-config file, relocatable: with a relative library directory (the usual
# case) its prefix is found from the file's own place, ${pcfiledir}, so any
# install prefix works, a relative one included, and the tree may be moved.
# A library directory given as an absolute path pins the file to it: the
# prefix is then written as an absolute path when installing. An absolute
# include directory is used as it is.
set(PIXKIT_PC_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(PIXKIT_PC_PREFIX "@PIXKIT_PC_PREFIX@")  # filled in by the install step below
else()
  # The way up from <prefix>/<libdir>/pkgconfig to <prefix>, e.g. "../..".
  file(RELATIVE_PATH pixkit_pc_up "/p/${PIXKIT_PC_DIR}" "/p")
  string(REGEX REPLACE "/$" "" pixkit_pc_up "${pixkit_pc_up}")
  set(PIXKIT_PC_PREFIX "\${pcfiledir}/${pixkit_pc_up}")
endif()
cmake_path(APPEND PIXKIT_PC_LIBDIR "\${exec_prefix}" "${CMAKE_INSTALL_LIBDIR}")
cmake_path(APPEND PIXKIT_PC_INCLUDEDIR "\${prefix}" "${CMAKE_INSTALL_INCLUDEDIR}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/pixkit.pc.in" "${PROJECT_BINARY_DIR}/pixkit.pc.in" @ONLY)
install(CODE "
  cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX OUTPUT_VARIABLE PIXKIT_PC_PREFIX)
  configure_file(\"${PROJECT_BINARY_DIR}/pixkit.pc.in\" \"${PROJECT_BINARY_DIR}/pixkit.pc\" @ONLY)
")
install(FILES "${PROJECT_BINARY_DIR}/pixkit.pc" DESTINATION "${PIXKIT_PC_DIR}")
