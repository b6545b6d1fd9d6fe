# The data grid over the working table: its item model under QAbstractItemModelTester and
# the grid's keys and mouse as real widgets under the offscreen platform.
brevane_test(tst_WorkingTableModel SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_WorkingTableModel.cpp
             ${CMAKE_CURRENT_LIST_DIR}/GridFixture.h LIBS brevane_ui)
brevane_test(tst_DBGrid SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_DBGrid.cpp ${CMAKE_CURRENT_LIST_DIR}/GridFixture.h
             ${CMAKE_CURRENT_LIST_DIR}/ModalAnswerer.h LIBS brevane_ui)
