# brevane-purge: the search and the purge from the command line, with a dry run.
add_executable(brevane-purge ${CMAKE_CURRENT_LIST_DIR}/brevane-purge.cpp ${CMAKE_CURRENT_LIST_DIR}/PurgeTerminal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PurgeTerminal.h)
target_include_directories(brevane-purge PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(brevane-purge PRIVATE brevane_items)
install(TARGETS brevane-purge RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} OPTIONAL)

# Bad usage is exit status 2 and says how to call it.
if(CMAKE_CROSSCOMPILING)
  # Run through the test runner of the cross-build (Wine), which a shell command would bypass.
  add_test(NAME brevane-purge_usage COMMAND brevane-purge --no-such-option)
  set_tests_properties(brevane-purge_usage PROPERTIES PASS_REGULAR_EXPRESSION "Usage: brevane-purge")
else()
  add_test(NAME brevane-purge_usage COMMAND sh -c "'$<TARGET_FILE:brevane-purge>' --no-such-option; echo exit=$?")
  set_tests_properties(brevane-purge_usage PROPERTIES PASS_REGULAR_EXPRESSION "Usage: brevane-purge.*exit=2")
endif()
