# Runs of the Windows build only. There the system locale is the user's regional setting,
# which Wine takes from the environment it starts the program in; a child process the test
# starts keeps its parent's. So the locales are set here, one run each.
if(WIN32)
  foreach(row "de_DE.UTF-8=\\.:,1,5" "nl_NL.UTF-8=-:,1,5")
    string(REPLACE "=" ";" row "${row}")
    list(GET row 0 locale)
    list(GET row 1 expected)
    add_test(NAME tst_RegionalSettings_${locale} COMMAND tst_RegionalSettings --print)
    set_tests_properties(tst_RegionalSettings_${locale} PROPERTIES
      ENVIRONMENT "LC_ALL=${locale};LANG=${locale}" PASS_REGULAR_EXPRESSION "^${expected}")
  endforeach()
endif()
