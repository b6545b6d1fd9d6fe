# The raw-engine baseline talks to SQLite and PostgreSQL through their C client libraries.
find_package(SQLite3 QUIET)
find_package(PostgreSQL QUIET)
if(SQLite3_FOUND AND PostgreSQL_FOUND)
  add_executable(bench_purge ${CMAKE_CURRENT_LIST_DIR}/bench_purge.cpp)
  target_link_libraries(bench_purge PRIVATE brevane_data brevane_testsupport SQLite::SQLite3 PostgreSQL::PostgreSQL)
else()
  message(STATUS "bench_purge is not built: it needs the packages libsqlite3-dev and libpq-dev")
endif()
