# The main window and its dialogs, driven as real widgets under the offscreen platform.
brevane_test(tst_Dialogs SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_Dialogs.cpp ${CMAKE_CURRENT_LIST_DIR}/ModalAnswerer.h
             LIBS brevane_ui)
brevane_test(tst_MainWindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_MainWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/ModalAnswerer.h
             LIBS brevane_ui)
target_compile_definitions(tst_MainWindow PRIVATE BREVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
