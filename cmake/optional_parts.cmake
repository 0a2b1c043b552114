# The tests and the benchmarks, each built where what it needs is found.
# A part set to ON must find everything; under AUTO a missing package leaves
# the part out with one line saying which package it needs.

# machineid_part_ready(<var> <part> <setting> <what it needs>...): each need
# is "<found variable>=<Debian package>". Sets <var> to TRUE when the part is
# to be built.
function(machineid_part_ready var part setting)
  set(${var} FALSE PARENT_SCOPE)
  if(setting STREQUAL "OFF")
    message(STATUS "${part}: left out (set to OFF)")
    return()
  endif()
  set(missing)
  foreach(need IN LISTS ARGN)
    string(REPLACE "=" ";" need "${need}")
    list(GET need 0 found)
    list(GET need 1 package)
    if(NOT ${found})
      list(APPEND missing ${package})
    endif()
  endforeach()
  if(missing)
    list(JOIN missing " " missing)
    if(setting STREQUAL "ON")
      message(FATAL_ERROR "${part}: needs the Debian packages ${missing}")
    endif()
    message(STATUS "${part}: left out, needs the Debian packages ${missing} (apt-get install ${missing})")
    return()
  endif()
  set(${var} TRUE PARENT_SCOPE)
endfunction()

# machineid_loaded_part(<var> <setting> <description>): the cache setting of
# a part that another program loads (AUTO, ON or OFF), in <var>: OFF in
# sanitizer, fuzzing and cross builds, whose code that program cannot load.
function(machineid_loaded_part var setting description)
  set(${setting} AUTO CACHE STRING "${description} (AUTO, ON or OFF)")
  set_property(CACHE ${setting} PROPERTY STRINGS AUTO ON OFF)
  set(${var} "${${setting}}" PARENT_SCOPE)
  if(MACHINEID_SANITIZE OR MACHINEID_FUZZ OR CMAKE_CROSSCOMPILING)
    set(${var} OFF PARENT_SCOPE)
  endif()
endfunction()

# The SQL extensions, where SQLite's and PostgreSQL's development files are
# found.
machineid_loaded_part(sql_setting MACHINEID_SQL "Build the SQLite and PostgreSQL extensions")
if(NOT sql_setting STREQUAL "OFF")
  find_path(MACHINEID_SQLITE_INCLUDE sqlite3ext.h)
  find_program(MACHINEID_PG_CONFIG pg_config PATHS /usr/lib/postgresql/15/bin)
endif()
set(sqlite_found FALSE)
if(MACHINEID_SQLITE_INCLUDE)
  set(sqlite_found TRUE)
endif()
set(pg_found FALSE)
if(MACHINEID_PG_CONFIG AND EXISTS /usr/include/postgresql/15/server/postgres.h)
  set(pg_found TRUE)
endif()
machineid_part_ready(sqlite_ready "The SQLite extension" "${sql_setting}" sqlite_found=libsqlite3-dev)
machineid_part_ready(postgresql_ready "The PostgreSQL extension" "${sql_setting}" pg_found=postgresql-server-dev-15)
# (The npm package's tarball carries no SQL sources: its build has none.)
if(EXISTS ${PROJECT_SOURCE_DIR}/bindings/sql/CMakeLists.txt)
  add_subdirectory(bindings/sql)
endif()

# The Node.js addon, where Node's headers are found (node_api.h, as Debian's
# libnode-dev or a nodejs that ships them installs it).
machineid_loaded_part(node_setting MACHINEID_NODE "Build the Node.js addon")
if(NOT node_setting STREQUAL "OFF")
  find_path(MACHINEID_NODE_INCLUDE node_api.h PATH_SUFFIXES node nodejs)
endif()
set(node_found FALSE)
if(MACHINEID_NODE_INCLUDE)
  set(node_found TRUE)
endif()
machineid_part_ready(node_ready "The Node.js addon" "${node_setting}" node_found=libnode-dev)
if(node_ready)
  add_subdirectory(bindings/node/addon)
endif()

find_package(OpenSSL QUIET)
# The outside references of the tests, the fuzz targets and the benchmarks.
if(OpenSSL_FOUND)
  add_library(machineid_oracles INTERFACE)
  target_include_directories(machineid_oracles INTERFACE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(machineid_oracles INTERFACE machineid OpenSSL::Crypto)
endif()
if(MACHINEID_FUZZ)
  add_subdirectory(fuzz)
endif()

if(NOT MACHINEID_TESTS STREQUAL "OFF")
  find_package(GTest QUIET)
  find_package(Python3 QUIET COMPONENTS Interpreter)
endif()
machineid_part_ready(tests_ready "Tests" "${MACHINEID_TESTS}"
  GTest_FOUND=libgtest-dev OpenSSL_FOUND=libssl-dev Python3_Interpreter_FOUND=python3)
if(tests_ready)
  enable_testing()
  add_subdirectory(tests)
endif()

if(NOT MACHINEID_BENCHMARKS STREQUAL "OFF")
  find_package(benchmark QUIET)
endif()
machineid_part_ready(bench_ready "Benchmarks" "${MACHINEID_BENCHMARKS}"
  benchmark_FOUND=libbenchmark-dev OpenSSL_FOUND=libssl-dev)
if(bench_ready)
  add_subdirectory(bench)
endif()
