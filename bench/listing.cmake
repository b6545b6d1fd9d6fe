# bench_listing: the listing over 100,000 rows - press to first page on screen, the two passes,
# both text outputs - against the raw engine reading the same rows.
add_executable(bench_listing ${CMAKE_CURRENT_LIST_DIR}/bench_listing.cpp)
target_link_libraries(bench_listing PRIVATE brevane_report Qt6::Sql Qt6::Widgets)
target_compile_definitions(bench_listing PRIVATE
  BREVANE_LISTING_TEMPLATE="${CMAKE_SOURCE_DIR}/resources/PLU_Listing.rtm")
