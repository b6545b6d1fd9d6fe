# The preview and its print dialog on screens smaller than the preview would like (the
# offscreen platform's screen configuration): 1280x800 at 100 %, 1920x1080 at 125 % and 150 %.
# Screenshots land in build/screenshots.
brevane_test(tst_Preview SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_Preview.cpp ${CMAKE_CURRENT_LIST_DIR}/ModalAnswerer.h
             LIBS brevane_ui)
target_include_directories(tst_Preview PRIVATE ${PROJECT_SOURCE_DIR}/tests/report)
set(preview_env "LC_ALL=C.UTF-8;LANG=C.UTF-8;BREVANE_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots")
set(preview_screens "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_LIST_DIR}/screens")
set_tests_properties(tst_Preview PROPERTIES ENVIRONMENT "${preview_screens}/1280x800.json;${preview_env}")
foreach(run "125;1.25" "150;1.5")
  list(GET run 0 percent)
  list(GET run 1 factor)
  add_test(NAME tst_Preview_scaled${percent} COMMAND tst_Preview)
  set_tests_properties(tst_Preview_scaled${percent} PROPERTIES ENVIRONMENT
    "${preview_screens}/1920x1080.json;${preview_env};QT_SCALE_FACTOR=${factor}")
endforeach()
