# SQLite's own interface under the search and the purge, against Qt's driver on the same file.
brevane_test(tst_SqliteNativeStatement SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_SqliteNativeStatement.cpp LIBS brevane_data)
