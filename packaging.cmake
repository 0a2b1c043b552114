# Installation (GNUInstallDirs), the exported CMake package, the pkg-config
# file, the man page, and the Debian package made by CPack.
include(CMakePackageConfigHelpers)

install(TARGETS getmachineid getmachineid-inspect RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS machineid EXPORT machineidTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES Pub/machineid.h Pub/sha3.h Pub/Base64.h Pub/inspect.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/machineid)

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/machineid)
install(EXPORT machineidTargets NAMESPACE machineid:: DESTINATION ${config_dir})
configure_package_config_file(packaging/machineidConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/machineidConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/machineidConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/machineidConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/machineidConfigVersion.cmake
  DESTINATION ${config_dir})

# The pkg-config file finds its prefix from where it lies, so that an
# installation can be moved.
file(RELATIVE_PATH pc_to_prefix "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
configure_file(packaging/machineid.pc.in ${CMAKE_CURRENT_BINARY_DIR}/machineid.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/machineid.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Man pages are installed compressed, as Debian's policy asks.
foreach(page getmachineid getmachineid-inspect)
  set(man_gz ${CMAKE_CURRENT_BINARY_DIR}/${page}.1.gz)
  add_custom_command(OUTPUT ${man_gz}
    COMMAND gzip -9nc ${CMAKE_CURRENT_SOURCE_DIR}/doc/${page}.1 > ${man_gz}
    DEPENDS doc/${page}.1 VERBATIM)
  list(APPEND man_pages ${man_gz})
endforeach()
add_custom_target(manpages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME getmachineid)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "getmachineid developers <dev@getmachineid.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print a stable machine ID of this host")
set(CPACK_PACKAGE_DESCRIPTION "getmachineid prints one line that identifies the host it runs on: ten
four-character Base64 groups made from the machine identity file and the
hardware addresses of the network adapters. getmachineid-inspect explains
where each group comes from and which sources are known to change. The
package also holds the static library, its headers, a CMake package and a
pkg-config file.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
