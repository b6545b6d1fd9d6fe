# The carriers' statements through the engines' own client libraries, on the server they talk to.
if("firebird" IN_LIST BREVANE_TEST_ENGINES)
  brevane_test(tst_FirebirdStatement SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_FirebirdStatement.cpp LIBS brevane_data)
  set_tests_properties(tst_FirebirdStatement PROPERTIES LABELS firebird
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;LANG=C.UTF-8;BREVANE_TEST_ENGINE=firebird")
endif()
if("mariadb" IN_LIST BREVANE_TEST_ENGINES)
  brevane_test(tst_MariaDbStatement SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_MariaDbStatement.cpp LIBS brevane_data)
  set_tests_properties(tst_MariaDbStatement PROPERTIES LABELS mariadb
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;LANG=C.UTF-8;BREVANE_TEST_ENGINE=mariadb")
endif()
