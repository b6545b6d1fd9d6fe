# The raw-engine baseline talks to SQLite and PostgreSQL through their C client libraries; the
# program's side is the main window.
find_package(SQLite3 QUIET)
find_package(PostgreSQL QUIET)
find_package(Qt6 REQUIRED COMPONENTS Test)
if(SQLite3_FOUND AND PostgreSQL_FOUND)
  add_executable(bench_purge ${CMAKE_CURRENT_LIST_DIR}/bench_purge.cpp)
  target_include_directories(bench_purge PRIVATE ${CMAKE_SOURCE_DIR}/tests/ui)
  target_link_libraries(bench_purge PRIVATE brevane_ui brevane_data brevane_testsupport SQLite::SQLite3
    PostgreSQL::PostgreSQL Qt6::Widgets Qt6::Test)
else()
  message(STATUS "bench_purge is not built: it needs the packages libsqlite3-dev and libpq-dev")
endif()
