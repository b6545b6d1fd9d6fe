# bench_grid: the data grid over a working table of 100,000 rows (first screen, page down,
# flip, fill with the grid bound) against the raw engine writing the same rows.
add_executable(bench_grid ${CMAKE_CURRENT_LIST_DIR}/bench_grid.cpp)
target_link_libraries(bench_grid PRIVATE brevane_ui Qt6::Sql Qt6::Widgets)
