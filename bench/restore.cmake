# The restore against SQLite's C interface and libpq (libsqlite3-dev, libpq-dev); the purges
# that make its archives are pressed in the main window.
find_package(SQLite3 QUIET)
find_package(PostgreSQL QUIET)
if(SQLite3_FOUND AND PostgreSQL_FOUND)
  add_executable(bench_restore ${CMAKE_CURRENT_LIST_DIR}/bench_restore.cpp)
  target_include_directories(bench_restore PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(bench_restore PRIVATE brevane_ui brevane_items brevane_archive brevane_testsupport
    SQLite::SQLite3 PostgreSQL::PostgreSQL Qt6::Widgets Qt6::Test)
else()
  message(STATUS "bench_restore is not built: it needs the packages libsqlite3-dev and libpq-dev")
endif()
