# Installation (GNUInstallDirs): the programs, the library with its headers,
# the exported CMake package, the pkg-config file and the man pages. The
# Debian packages are made from debian/ (packaging/build-debs.sh).
include(CMakePackageConfigHelpers)

install(TARGETS getmachineid getmachineid-inspect RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS machineid machineid_shared EXPORT machineidTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
# The link name of the shared library goes with the development files.
install(TARGETS machineid_shared LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_ONLY)
# The public faces only: every header of src/include/machineid/.
file(GLOB public_headers ${CMAKE_CURRENT_SOURCE_DIR}/src/include/machineid/*.h)
install(FILES ${public_headers} ${CMAKE_CURRENT_BINARY_DIR}/generated/machineid_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/machineid)
# The JSON Schemas of the inspector's views, for programs that read them.
file(GLOB json_schemas ${CMAKE_CURRENT_SOURCE_DIR}/doc/schema/*.schema.json)
install(FILES ${json_schemas} DESTINATION ${CMAKE_INSTALL_DATADIR}/machineid/schema)
# Where a system installation of the shared library is found at once.
install(CODE "if(\"\$ENV{DESTDIR}\" STREQUAL \"\" AND EXISTS /sbin/ldconfig)
  execute_process(COMMAND /sbin/ldconfig RESULT_VARIABLE ldconfig_status OUTPUT_QUIET ERROR_QUIET)
endif()")
# The Python module, pure Python over libmachineid.so.1, where the system's
# interpreter finds it: Debian's /usr/lib/python3/dist-packages for /usr,
# and for another prefix the folder of the interpreter's own version
# (/usr/local/lib/python3.11/dist-packages), as it names it.
find_program(MACHINEID_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT MACHINEID_SYSTEM_PYTHON3)
  find_program(MACHINEID_SYSTEM_PYTHON3 python3)
endif()
set(python_dir lib/python3/dist-packages)
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr" AND MACHINEID_SYSTEM_PYTHON3)
  execute_process(COMMAND ${MACHINEID_SYSTEM_PYTHON3} -c "import sys; print('lib/python%d.%d/dist-packages' % sys.version_info[:2])"
                  OUTPUT_VARIABLE python_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
set(MACHINEID_PYTHON_DIR ${python_dir} CACHE STRING "Where the Python module is installed, below the prefix")
install(FILES bindings/python/machineid/__init__.py bindings/python/machineid/py.typed DESTINATION ${MACHINEID_PYTHON_DIR}/machineid)
# Its standard metadata, which importlib.metadata and pip read.
set(dist_info ${CMAKE_CURRENT_BINARY_DIR}/machineid-${PROJECT_VERSION}.dist-info)
configure_file(packaging/machineid.dist-info.METADATA.in ${dist_info}/METADATA @ONLY)
file(WRITE ${dist_info}/top_level.txt "machineid\n")
file(WRITE ${dist_info}/INSTALLER "cmake\n")
install(DIRECTORY ${dist_info} DESTINATION ${MACHINEID_PYTHON_DIR})
install(FILES packaging/getmachineid-inspect.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME getmachineid-inspect)

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/machineid)
install(EXPORT machineidTargets NAMESPACE machineid:: DESTINATION ${config_dir})
configure_package_config_file(packaging/machineidConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/machineidConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/machineidConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/machineidConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/machineidConfigVersion.cmake
  DESTINATION ${config_dir})

# The pkg-config files name the installation prefix itself, so that the
# paths they give are plain and pkg-config knows the system's among them:
# made with everything but the prefix here, and with the prefix when
# installing (cmake --install --prefix P gives P).
# machineid: the C interface in the shared library; machineid-cxx: the
# static C++ library.
set(MACHINEID_PC_PREFIX "@MACHINEID_PC_PREFIX@")
foreach(pc machineid machineid-cxx)
  configure_file(packaging/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig-templates/${pc}.pc.in @ONLY)
  install(CODE "set(MACHINEID_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(${CMAKE_CURRENT_BINARY_DIR}/pkgconfig-templates/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${pc}.pc @ONLY)")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# Man pages carry the project's version and are installed compressed, as
# Debian's policy asks.
foreach(page getmachineid getmachineid-inspect)
  set(man ${CMAKE_CURRENT_BINARY_DIR}/${page}.1)
  set(man_gz ${man}.gz)
  configure_file(doc/${page}.1.in ${man} @ONLY)
  add_custom_command(OUTPUT ${man_gz}
    COMMAND gzip -9nc ${man} > ${man_gz}
    DEPENDS ${man} VERBATIM)
  list(APPEND man_pages ${man_gz})
endforeach()
add_custom_target(manpages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The way back: removes what the last installation from this build folder
# installed, and the folders it leaves empty.
add_custom_target(uninstall COMMAND ${CMAKE_COMMAND} -DCMAKE_BINARY_DIR=${CMAKE_BINARY_DIR} -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
                                    -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/uninstall.cmake VERBATIM)
