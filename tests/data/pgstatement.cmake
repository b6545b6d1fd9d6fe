# The PostgreSQL statement through libpq: read and failed as through Qt's driver. Its
# placeholder cases need no server; the rest run on the throwaway PostgreSQL.
if("postgres" IN_LIST BREVANE_TEST_ENGINES)
  brevane_test(tst_PgStatement SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_PgStatement.cpp LIBS brevane_data)
  set_tests_properties(tst_PgStatement PROPERTIES LABELS postgres ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;LANG=C.UTF-8;BREVANE_TEST_ENGINE=postgres")
endif()
