# The restore against the engines' C client libraries (libsqlite3-dev, libpq-dev,
# libmariadb-dev, firebird-dev); the purges that make its archives are pressed in the main
# window.
find_package(SQLite3 QUIET)
find_package(PostgreSQL QUIET)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(MARIADB_CLIENT IMPORTED_TARGET libmariadb)
endif()
find_path(FIREBIRD_INCLUDE_DIR ibase.h PATH_SUFFIXES firebird)
find_library(FIREBIRD_CLIENT_LIBRARY fbclient)
if(SQLite3_FOUND AND PostgreSQL_FOUND AND MARIADB_CLIENT_FOUND AND FIREBIRD_CLIENT_LIBRARY)
  add_executable(bench_restore ${CMAKE_CURRENT_LIST_DIR}/bench_restore.cpp)
  target_include_directories(bench_restore PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${FIREBIRD_INCLUDE_DIR})
  target_link_libraries(bench_restore PRIVATE brevane_ui brevane_items brevane_archive brevane_testsupport
    SQLite::SQLite3 PostgreSQL::PostgreSQL PkgConfig::MARIADB_CLIENT ${FIREBIRD_CLIENT_LIBRARY} Qt6::Widgets Qt6::Test)
else()
  message(STATUS "bench_restore is not built: it needs the packages libsqlite3-dev, libpq-dev, libmariadb-dev and firebird-dev")
endif()
