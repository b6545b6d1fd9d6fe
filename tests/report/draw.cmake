# Bar codes, rich text and code pages of templates, painted and read back.
foreach(t tst_Barcode tst_RichText tst_CodePages tst_NotPrinted)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${t}.cpp)
    brevane_test(${t} SOURCES ${t}.cpp DrawingTemplate.h ListingTableFixture.h LIBS brevane_report)
    target_compile_definitions(${t} PRIVATE BREVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  endif()
endforeach()
