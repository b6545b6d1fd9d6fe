# The listing's layout, its text outputs, and printing end to end.
brevane_test(tst_ReportLayout SOURCES tst_ReportLayout.cpp ListingTableFixture.h LIBS brevane_report)
brevane_test(tst_TextOutputs SOURCES tst_TextOutputs.cpp ListingTableFixture.h LIBS brevane_report)
brevane_test(tst_ListingPrint SOURCES tst_ListingPrint.cpp ListingTableFixture.h LIBS brevane_report)
target_compile_definitions(tst_ListingPrint PRIVATE
  BREVANE_LISTING_TEMPLATE="${CMAKE_SOURCE_DIR}/resources/PLU_Listing.rtm")
# Templates with groups, formats, stretching, sub-reports, regions, page style and variables.
brevane_test(tst_ReportTemplates SOURCES tst_ReportTemplates.cpp ListingTableFixture.h TemplateTestBuilder.h LIBS brevane_report)
target_compile_definitions(tst_ReportTemplates PRIVATE BREVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
