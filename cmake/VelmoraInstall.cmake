# The install tree, `cmake --install build --prefix PREFIX`:
#   PREFIX/bin/velmora, PREFIX/bin/arvok      the programs
#   PREFIX/include/velmora/ipamir.h           the C header
#   PREFIX/lib/libvelmora.a                   the static library
#   PREFIX/lib/libvelmora.so*                 the shared library (soname libvelmora.so.0)
#   PREFIX/lib/pkgconfig/velmora.pc           pkg-config: -lvelmora with a run path to PREFIX/lib
#   PREFIX/lib/cmake/velmora/                 find_package(velmora): velmora::velmora (shared),
#                                             velmora::velmora_static
# (lib is the platform's library folder, CMAKE_INSTALL_LIBDIR.) The Python module installs
# itself (python/CMakeLists.txt).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS velmora arvok RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS velmora-static velmora-shared EXPORT velmoraTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/ipamir/include/velmora/ipamir.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velmora)

# The CMake package.
set(velmora_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/velmora)
install(EXPORT velmoraTargets NAMESPACE velmora:: FILE velmoraTargets.cmake
  DESTINATION ${velmora_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/velmoraConfig.cmake.in
  ${PROJECT_BINARY_DIR}/velmoraConfig.cmake INSTALL_DESTINATION ${velmora_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/velmoraConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/velmoraConfig.cmake ${PROJECT_BINARY_DIR}/velmoraConfigVersion.cmake
  DESTINATION ${velmora_cmake_dir})

# The pkg-config file names the prefix given to `cmake --install`, which is known only when
# the install runs: the template gets everything else now and the prefix then.
set(VELMORA_PC_PREFIX "@VELMORA_PC_PREFIX@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/velmora.pc.in ${PROJECT_BINARY_DIR}/velmora.pc.in @ONLY)
install(CODE "set(velmora_pc_template \"${PROJECT_BINARY_DIR}/velmora.pc.in\")
set(velmora_pc_dir \"${CMAKE_INSTALL_LIBDIR}/pkgconfig\")")
install(CODE [[
set(VELMORA_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(velmora_pc "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${velmora_pc_dir}/velmora.pc")
message(STATUS "Installing: ${velmora_pc}")
configure_file("${velmora_pc_template}" "${velmora_pc}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${velmora_pc}")
]])
