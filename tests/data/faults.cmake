# The purge when the server goes away or a lock is held elsewhere, on every engine.
brevane_test(tst_ServerFaults SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ServerFaults.cpp LIBS brevane_data ENGINES)
target_compile_definitions(tst_ServerFaults PRIVATE BREVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
