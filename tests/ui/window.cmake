# The main window and its dialogs, driven as real widgets under the offscreen platform.
brevane_test(tst_Dialogs SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_Dialogs.cpp ${CMAKE_CURRENT_LIST_DIR}/ModalAnswerer.h
             LIBS brevane_ui)
brevane_test(tst_MainWindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_MainWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/ModalAnswerer.h
             LIBS brevane_ui)
target_compile_definitions(tst_MainWindow PRIVATE BREVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
# The same window on a screen of twice the density: everything scales, nothing is cut.
add_test(NAME tst_MainWindow_scaled COMMAND tst_MainWindow startUp controls)
set_tests_properties(tst_MainWindow_scaled PROPERTIES
                     ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;LANG=C.UTF-8;QT_SCALE_FACTOR=2")
