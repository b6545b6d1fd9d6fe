# brevane-restore: lists the purge archives and puts an archive's rows back.
add_executable(brevane-restore ${CMAKE_CURRENT_LIST_DIR}/brevane-restore.cpp)
target_link_libraries(brevane-restore PRIVATE brevane_items)
install(TARGETS brevane-restore RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Bad usage is exit status 2 and says how to call it.
if(CMAKE_CROSSCOMPILING)
  # Run through the test runner of the cross-build (Wine), which a shell command would bypass.
  add_test(NAME brevane-restore_usage COMMAND brevane-restore --no-such-option)
  set_tests_properties(brevane-restore_usage PROPERTIES PASS_REGULAR_EXPRESSION "Usage: brevane-restore")
else()
  add_test(NAME brevane-restore_usage COMMAND sh -c "'$<TARGET_FILE:brevane-restore>' --no-such-option; echo exit=$?")
  set_tests_properties(brevane-restore_usage PROPERTIES PASS_REGULAR_EXPRESSION "Usage: brevane-restore.*exit=2")
endif()
