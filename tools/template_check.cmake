# brevane-template-check: the template reader and mapping of the program, from the command line.
add_executable(brevane-template-check ${CMAKE_CURRENT_SOURCE_DIR}/brevane-template-check.cpp)
target_link_libraries(brevane-template-check PRIVATE brevane_report brevane_data Qt6::Widgets)
install(TARGETS brevane-template-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The check over the deployed template succeeds and shows what it maps; a missing file fails.
add_test(NAME brevane-template-check_deployed
         COMMAND brevane-template-check ${PROJECT_SOURCE_DIR}/resources/PLU_Listing.rtm)
set_tests_properties(brevane-template-check_deployed PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  PASS_REGULAR_EXPRESSION "form: text.*root: ppListing: TppReport.*data fields: 4.*variables: 2.*calculations: 1.*settings it cannot read: 0.*1 loaded, 0 failed")
add_test(NAME brevane-template-check_missing COMMAND brevane-template-check ${CMAKE_CURRENT_BINARY_DIR}/no-such.rtm)
set_tests_properties(brevane-template-check_missing PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" WILL_FAIL TRUE)

# --pdf renders the deployed template's pages over an empty working table: one blank page.
if(TARGET brevane-make-table)
  set(check_dir ${CMAKE_CURRENT_BINARY_DIR}/template-check-pdf)
  add_test(NAME brevane-template-check_pdf
           COMMAND sh -c "rm -rf '${check_dir}' && mkdir -p '${check_dir}' && '$<TARGET_FILE:brevane-make-table>' '${check_dir}' && '$<TARGET_FILE:brevane-template-check>' --pdf '${check_dir}/out.pdf' --table '${check_dir}' '${PROJECT_SOURCE_DIR}/resources/PLU_Listing.rtm' && test -s '${check_dir}/out.pdf' && echo pdf-written")
  set_tests_properties(brevane-template-check_pdf PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    PASS_REGULAR_EXPRESSION "rendered .*out.pdf.*pdf-written")
endif()
