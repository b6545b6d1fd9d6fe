# The raw-engine baseline talks to SQLite, PostgreSQL, MariaDB and Firebird through their C
# client libraries (libsqlite3-dev, libpq-dev, libmariadb-dev, firebird-dev); the program's side
# is the main window.
find_package(SQLite3 QUIET)
find_package(PostgreSQL QUIET)
find_package(Qt6 REQUIRED COMPONENTS Test)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(MARIADB_CLIENT IMPORTED_TARGET libmariadb)
endif()
find_path(FIREBIRD_INCLUDE_DIR ibase.h PATH_SUFFIXES firebird)
find_library(FIREBIRD_CLIENT_LIBRARY fbclient)
if(SQLite3_FOUND AND PostgreSQL_FOUND AND MARIADB_CLIENT_FOUND AND FIREBIRD_CLIENT_LIBRARY)
  add_executable(bench_purge ${CMAKE_CURRENT_LIST_DIR}/bench_purge.cpp)
  target_include_directories(bench_purge PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${FIREBIRD_INCLUDE_DIR})
  target_link_libraries(bench_purge PRIVATE brevane_ui brevane_items brevane_testsupport SQLite::SQLite3
    PostgreSQL::PostgreSQL Qt6::Widgets Qt6::Test PkgConfig::MARIADB_CLIENT ${FIREBIRD_CLIENT_LIBRARY})
else()
  message(STATUS "bench_purge is not built: it needs the packages libsqlite3-dev, libpq-dev, libmariadb-dev and firebird-dev")
endif()
