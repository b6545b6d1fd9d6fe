#pragma once

#include "PrintSettings.h"

class QPrinter;

namespace brevane {

class ReportLayout;

// Sends the pages in range where the print dialog said: a printer (through Qt's printing
// system, the same page painter as the preview) or one of the file forms.
class PrintJob {
public:
    static void run(const ReportLayout &layout, const PrintSettings &settings);
    // Prints on a printer that is already set up (tests hand in a PDF printer).
    static void printPages(
        const ReportLayout &layout, QPrinter &printer, int fromPage, int toPage, int copies);
};

} // namespace brevane
