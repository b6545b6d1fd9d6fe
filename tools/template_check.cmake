# brevane-template-check: the template reader and mapping of the program, from the command line.
add_executable(brevane-template-check ${CMAKE_CURRENT_SOURCE_DIR}/brevane-template-check.cpp)
target_link_libraries(brevane-template-check PRIVATE brevane_report brevane_data Qt6::Widgets)
install(TARGETS brevane-template-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
