# The restore against SQLite's C interface (libsqlite3-dev); the purges that make its archives
# are pressed in the main window.
find_package(SQLite3 QUIET)
if(SQLite3_FOUND)
  add_executable(bench_restore ${CMAKE_CURRENT_LIST_DIR}/bench_restore.cpp)
  target_include_directories(bench_restore PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(bench_restore PRIVATE brevane_ui brevane_items brevane_archive brevane_testsupport
    SQLite::SQLite3 Qt6::Widgets Qt6::Test)
else()
  message(STATUS "bench_restore is not built: it needs the package libsqlite3-dev")
endif()
