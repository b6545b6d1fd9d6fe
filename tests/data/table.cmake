# The working table and the regional settings: local SQLite only, not run per engine.
brevane_test(tst_WorkingTable SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_WorkingTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiskBudget.cpp ${CMAKE_CURRENT_LIST_DIR}/DiskBudget.h LIBS brevane_data Qt6::Sql)
# The full-disk cases wrap SQLite's file layer, which needs its headers (libsqlite3-dev).
find_package(SQLite3 QUIET)
if(SQLite3_FOUND)
  target_link_libraries(tst_WorkingTable PRIVATE SQLite::SQLite3)
  target_compile_definitions(tst_WorkingTable PRIVATE BREVANE_TEST_HAVE_SQLITE3)
endif()
brevane_test(tst_RegionalSettings SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_RegionalSettings.cpp LIBS brevane_data)
