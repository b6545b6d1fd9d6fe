# bench_table: fill and Select All of the working table against the raw engine.
add_executable(bench_table ${CMAKE_CURRENT_LIST_DIR}/bench_table.cpp)
target_link_libraries(bench_table PRIVATE brevane_items Qt6::Sql)
# The engine's own C interface as a second baseline, when its headers are installed.
if(SQLite3_FOUND)
  target_compile_definitions(bench_table PRIVATE BREVANE_BENCH_SQLITE_C)
  target_link_libraries(bench_table PRIVATE SQLite::SQLite3)
endif()
