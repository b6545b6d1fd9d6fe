# brevane-demo-data: generated point-of-sale databases for the demo and the benchmarks. The
# schema is the one the tests create (tests/support/DatabaseSchema), so the three agree.
add_library(brevane_demodata STATIC ${CMAKE_CURRENT_LIST_DIR}/DemoData.cpp ${CMAKE_CURRENT_LIST_DIR}/DemoData.h)
target_include_directories(brevane_demodata PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(brevane_demodata PUBLIC brevane_items brevane_testsupport Qt6::Sql)

add_executable(brevane-demo-data ${CMAKE_CURRENT_LIST_DIR}/brevane-demo-data.cpp)
target_link_libraries(brevane-demo-data PRIVATE brevane_demodata)
# Installed with the program so that a new installation can be tried on generated data.
install(TARGETS brevane-demo-data RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} OPTIONAL)
