# The main window and its dialogs, driven as real widgets under the offscreen platform.
brevane_test(tst_Dialogs SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_Dialogs.cpp ${CMAKE_CURRENT_LIST_DIR}/ModalAnswerer.h
             LIBS brevane_ui)
brevane_test(tst_MainWindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_MainWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/ModalAnswerer.h
             LIBS brevane_ui)
target_compile_definitions(tst_MainWindow PRIVATE BREVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
# The same window scaled as a desktop scales it: 125 % and 150 % on a 1920x1080 screen, 200 %
# on a 2560x1600 one. Everything scales, nothing is cut; each run leaves screenshots in
# build/screenshots, named after the scale.
set(window_env "LC_ALL=C.UTF-8;LANG=C.UTF-8;BREVANE_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots")
set_tests_properties(tst_MainWindow PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${window_env}")
foreach(run "125;1.25;1920x1080" "150;1.5;1920x1080" "200;2;2560x1600")
  list(GET run 0 percent)
  list(GET run 1 factor)
  list(GET run 2 screen)
  set(name tst_MainWindow_scaled${percent})
  if(percent STREQUAL "200")
    set(name tst_MainWindow_scaled) # the name it has always had
  endif()
  add_test(NAME ${name} COMMAND tst_MainWindow startUp controls scrollPositionAfterSearch)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_LIST_DIR}/screens/${screen}.json;${window_env};QT_SCALE_FACTOR=${factor}")
endforeach()
