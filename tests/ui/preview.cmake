# The preview and its print dialog on a 1280x800 screen (the offscreen platform's screen
# configuration), at 100 %, 125 % and 150 % scale. Screenshots land in build/screenshots.
brevane_test(tst_Preview SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_Preview.cpp ${CMAKE_CURRENT_LIST_DIR}/ModalAnswerer.h
             LIBS brevane_ui)
target_include_directories(tst_Preview PRIVATE ${PROJECT_SOURCE_DIR}/tests/report)
set(preview_screen "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_LIST_DIR}/screens/1280x800.json")
set(preview_env "${preview_screen};LC_ALL=C.UTF-8;LANG=C.UTF-8;BREVANE_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots")
set_tests_properties(tst_Preview PROPERTIES ENVIRONMENT "${preview_env}")
foreach(percent 125 150)
  math(EXPR whole "${percent} / 100")
  math(EXPR part "${percent} % 100")
  add_test(NAME tst_Preview_scaled${percent} COMMAND tst_Preview)
  set_tests_properties(tst_Preview_scaled${percent} PROPERTIES
                       ENVIRONMENT "${preview_env};QT_SCALE_FACTOR=${whole}.${part}")
endforeach()
