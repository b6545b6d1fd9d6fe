brevane_test(tst_SqlDialect SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_SqlDialect.cpp LIBS brevane_data ENGINES)
