# The template reader: the component-stream tree, the mapping, the loader, the real samples.
set(READER_DIR ${CMAKE_CURRENT_SOURCE_DIR})
foreach(t tst_ComponentStream tst_TemplateMapping tst_TemplateLoader tst_RtmSamples)
  if(EXISTS ${READER_DIR}/${t}.cpp)
    brevane_test(${t} SOURCES ${READER_DIR}/${t}.cpp ${READER_DIR}/ComponentStreamTestWriter.h LIBS brevane_report)
    target_compile_definitions(${t} PRIVATE BREVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  endif()
endforeach()
