# brevane-make-table: creates the working table file for a deployment or the demo.
add_executable(brevane-make-table ${CMAKE_CURRENT_LIST_DIR}/brevane-make-table.cpp)
target_link_libraries(brevane-make-table PRIVATE brevane_items)
# OPTIONAL: scripts/demo.sh builds only some of the tools, and an install after it installs what
# was built.
install(TARGETS brevane-make-table RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} OPTIONAL)
