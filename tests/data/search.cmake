# Connections, alias configuration and the candidate search, on both database engines.
brevane_test(tst_Connections SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_Connections.cpp LIBS brevane_data ENGINES)
brevane_test(tst_CandidateSearch SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_CandidateSearch.cpp LIBS brevane_data ENGINES)

# The date separator comes from the locale the process starts with, so the case that needs
# "-" runs again under a locale whose short date is yyyy-MM-dd.
foreach(engine sqlite postgres)
  add_test(NAME tst_CandidateSearch_dash_${engine} COMMAND tst_CandidateSearch regionalDateSeparator)
  set_tests_properties(tst_CandidateSearch_dash_${engine} PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;LC_ALL=sv_SE.UTF-8;LANG=sv_SE.UTF-8;BREVANE_TEST_ENGINE=${engine};BREVANE_TEST_DATE_SEPARATOR=-")
  if(engine STREQUAL postgres)
    set_tests_properties(tst_CandidateSearch_dash_${engine} PROPERTIES LABELS postgres)
  endif()
endforeach()
