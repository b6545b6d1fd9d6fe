# Where the configuration files are looked for and how the credentials file is protected.
brevane_test(tst_ConfigFiles SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ConfigFiles.cpp LIBS brevane_data)
