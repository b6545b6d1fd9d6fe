brevane_test(tst_SqlDialect SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_SqlDialect.cpp LIBS brevane_data ENGINES)
brevane_test(tst_Purge SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_Purge.cpp LIBS brevane_data ENGINES)
