# brevane-template-check: the template reader and mapping of the program, from the command line.
add_executable(brevane-template-check ${CMAKE_CURRENT_SOURCE_DIR}/brevane-template-check.cpp)
target_link_libraries(brevane-template-check PRIVATE brevane_report brevane_items Qt6::Widgets)
install(TARGETS brevane-template-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} OPTIONAL)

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
  # The programs run through the emulator (Wine) when cross-compiled.
  set(run "")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(run "'${CMAKE_CROSSCOMPILING_EMULATOR}' ")
  endif()
  add_test(NAME brevane-template-check_pdf
           COMMAND sh -c "rm -rf '${check_dir}' && mkdir -p '${check_dir}' && ${run}'$<TARGET_FILE:brevane-make-table>' '${check_dir}' && ${run}'$<TARGET_FILE:brevane-template-check>' --pdf '${check_dir}/out.pdf' --table '${check_dir}' '${PROJECT_SOURCE_DIR}/resources/PLU_Listing.rtm' && test -s '${check_dir}/out.pdf' && echo pdf-written")
  set_tests_properties(brevane-template-check_pdf PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    PASS_REGULAR_EXPRESSION "rendered .*out.pdf.*pdf-written")
endif()

# A template with what prints and what does not: each kind that does not print is named once
# with its count, the group is listed, and the script code that is never run is said once.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/check-kinds.rtm
"object ppReport1: TppReport
  object ppDetailBand1: TppDetailBand
    object ppLabel1: TppLabel
      Caption = 'x'
    end
    object ppDBText1: TppDBText
      DataField = 'M_PLUCODE'
    end
    object ppVariable1: TppVariable
      DataType = dtInteger
    end
    object ppCrossTab1: TppCrossTab
    end
    object Chk1: TmyDBCheckBox
    end
    object Chk2: TmyDBCheckBox
    end
  end
  object ppGroup1: TppGroup
    BreakName = 'M_LASTDATE'
    NewPage = True
    object ppGroupHeaderBand1: TppGroupHeaderBand
    end
  end
  object raCodeModule1: TraCodeModule
    ProgramStream = {00}
  end
end
")
add_test(NAME brevane-template-check_kinds COMMAND brevane-template-check ${CMAKE_CURRENT_BINARY_DIR}/check-kinds.rtm)
set_tests_properties(brevane-template-check_kinds PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  PASS_REGULAR_EXPRESSION "variables: 1 - ppVariable1.*groups: 1 - ppGroup1 on M_LASTDATE \\(new page\\).*prints: 3 of 6 objects.*does not print: 3 - TmyDBCheckBox \\(2\\), crosstab \\(1\\).*script code: not run \\(1 code module\\)[^\n]*\n  skipped")

# Every error it lists names the file, as the program's boxes do: a setting it cannot read and
# a reading error.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/check-setting.rtm
"object R: TppReport
  object D: TppDetailBand
    object L: TppLabel
      Font.Size = 'abc'
    end
  end
end
")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/check-broken.rtm "object R: TppReport\n  P 7\nend\n")
add_test(NAME brevane-template-check_errors COMMAND brevane-template-check
         ${CMAKE_CURRENT_BINARY_DIR}/check-setting.rtm ${CMAKE_CURRENT_BINARY_DIR}/check-broken.rtm)
set_tests_properties(brevane-template-check_errors PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  PASS_REGULAR_EXPRESSION "settings it cannot read: 1\n    check-setting.rtm: Error reading L.Font.Size: Invalid property value [^\n]* at line 4, column 19\n  result: loaded\n.*result: FAILED: check-broken.rtm, line 2, column 5: '=' expected after P\n1 loaded, 1 failed")

# What the template does without data, and what of it the check cannot do: a PDF shows no dialog.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/check-nodata.rtm
"object R: TppReport
  NoDataBehaviors = [ndMessageDialog, ndBlankReport]
  object D: TppDetailBand
  end
end
")
add_test(NAME brevane-template-check_nodata COMMAND brevane-template-check ${CMAKE_CURRENT_BINARY_DIR}/check-nodata.rtm)
set_tests_properties(brevane-template-check_nodata PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  PASS_REGULAR_EXPRESSION "without data: the message in a dialog, the report's bands without rows\n  groups")
if(TARGET brevane-make-table)
  set(nodata_dir ${CMAKE_CURRENT_BINARY_DIR}/template-check-nodata)
  add_test(NAME brevane-template-check_nodata_pdf
           COMMAND sh -c "rm -rf '${nodata_dir}' && mkdir -p '${nodata_dir}' && ${run}'$<TARGET_FILE:brevane-make-table>' '${nodata_dir}' && ${run}'$<TARGET_FILE:brevane-template-check>' --pdf '${nodata_dir}/out.pdf' --table '${nodata_dir}' '${CMAKE_CURRENT_BINARY_DIR}/check-nodata.rtm'")
  set_tests_properties(brevane-template-check_nodata_pdf PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    PASS_REGULAR_EXPRESSION "without data: the report's bands without rows; not honoured in a PDF: ndMessageDialog\n.*rendered ")
endif()
