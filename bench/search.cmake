# bench_search: search and fill, Select All, against the raw engine (bench/README: scripts/bench.sh).
add_executable(bench_search ${CMAKE_CURRENT_LIST_DIR}/bench_search.cpp)
target_link_libraries(bench_search PRIVATE brevane_items brevane_demodata brevane_testsupport Qt6::Sql)
# The engine's C interface is the stricter baseline; Qt's driver stands in without its headers.
if(SQLite3_FOUND)
  target_compile_definitions(bench_search PRIVATE BREVANE_BENCH_SQLITE_C)
  target_link_libraries(bench_search PRIVATE SQLite::SQLite3)
endif()
