# brevane-restore: lists the purge archives and puts an archive's rows back.
add_executable(brevane-restore ${CMAKE_CURRENT_LIST_DIR}/brevane-restore.cpp)
target_link_libraries(brevane-restore PRIVATE brevane_items)
install(TARGETS brevane-restore RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Bad usage is exit status 2 and says how to call it (through Wine when cross-compiled).
set(restore_run "")
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(restore_run "'${CMAKE_CROSSCOMPILING_EMULATOR}' ")
endif()
add_test(NAME brevane-restore_usage
         COMMAND sh -c "${restore_run}'$<TARGET_FILE:brevane-restore>' --no-such-option; echo exit=$?")
set_tests_properties(brevane-restore_usage PROPERTIES PASS_REGULAR_EXPRESSION "Usage: brevane-restore.*exit=2")
