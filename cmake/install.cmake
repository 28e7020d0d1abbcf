# What `cmake --install` lays down: the library, its headers, a pkg-config file and a CMake package.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS vorn EXPORT Vorn INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/vorn.h ${PROJECT_BINARY_DIR}/include/vorn_prototypes.h TYPE INCLUDE)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Vorn)
install(EXPORT Vorn NAMESPACE Vorn:: FILE VornConfig.cmake DESTINATION ${package_dir})
write_basic_package_version_file(VornConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VornConfigVersion.cmake DESTINATION ${package_dir})

# The file finds the prefix from its own place, so that `--prefix` may be chosen when installing.
file(RELATIVE_PATH pkgconfig_to_include ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(cmake/vorn.pc.in vorn.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vorn.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
