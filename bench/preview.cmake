# bench_preview: the purge's dry run (PurgePreview, as brevane-purge --dry-run) against the same
# counting queries through the engines' C client libraries (libsqlite3-dev, libpq-dev,
# libmariadb-dev, firebird-dev).
find_package(SQLite3 QUIET)
find_package(PostgreSQL QUIET)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(MARIADB_CLIENT IMPORTED_TARGET libmariadb)
endif()
find_path(FIREBIRD_INCLUDE_DIR ibase.h PATH_SUFFIXES firebird)
find_library(FIREBIRD_CLIENT_LIBRARY fbclient)
if(SQLite3_FOUND AND PostgreSQL_FOUND AND MARIADB_CLIENT_FOUND AND FIREBIRD_CLIENT_LIBRARY)
  add_executable(bench_preview ${CMAKE_CURRENT_LIST_DIR}/bench_preview.cpp)
  target_include_directories(bench_preview PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${FIREBIRD_INCLUDE_DIR})
  target_link_libraries(bench_preview PRIVATE brevane_items brevane_testsupport SQLite::SQLite3
    PostgreSQL::PostgreSQL PkgConfig::MARIADB_CLIENT ${FIREBIRD_CLIENT_LIBRARY} Qt6::Sql)
else()
  message(STATUS "bench_preview is not built: it needs the packages libsqlite3-dev, libpq-dev, libmariadb-dev and firebird-dev")
endif()
