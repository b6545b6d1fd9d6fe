# The working table and the regional settings: local SQLite only, not run per engine.
brevane_test(tst_WorkingTable SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_WorkingTable.cpp LIBS brevane_data Qt6::Sql)
brevane_test(tst_RegionalSettings SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_RegionalSettings.cpp LIBS brevane_data)
