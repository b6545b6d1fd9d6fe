# Connections, alias configuration and the candidate search, on both database engines.
brevane_test(tst_Connections SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_Connections.cpp LIBS brevane_data ENGINES)
#brevane_test(tst_CandidateSearch SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_CandidateSearch.cpp LIBS brevane_data ENGINES)
