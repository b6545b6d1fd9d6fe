# bench_window: Search and Select All pressed in the main window (10k, 100k, 1M rows, SQLite and
# PostgreSQL) against the engines' C libraries doing the same work; the window's and the
# listing's peak memory.
if(SQLite3_FOUND AND PostgreSQL_FOUND)
  add_executable(bench_window ${CMAKE_CURRENT_LIST_DIR}/bench_window.cpp)
  target_link_libraries(bench_window PRIVATE brevane_ui brevane_report brevane_items brevane_demodata
    brevane_testsupport SQLite::SQLite3 PostgreSQL::PostgreSQL Qt6::Widgets)
  target_compile_definitions(bench_window PRIVATE
    BREVANE_LISTING_TEMPLATE="${CMAKE_SOURCE_DIR}/resources/PLU_Listing.rtm")
else()
  message(STATUS "bench_window is not built: it needs the packages libsqlite3-dev and libpq-dev")
endif()
