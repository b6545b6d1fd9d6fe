#pragma once

#include <QString>

namespace brevane {

class ReportLayout;

// "Report Emulation Text File": every page as it looks, each text put on a character grid
// (16 characters to the inch, 6 lines to the inch, from the top left corner of the printable
// area) by its position and alignment; pages separated by a form feed.
class ReportTextFileWriter {
public:
    static constexpr int charsPerInch = 16;
    static constexpr int linesPerInch = 6;

    // Pages are 1-based and inclusive. Raises Error when the file cannot be written.
    static void write(const ReportLayout &layout, const QString &path, int fromPage, int toPage);
    static QString contents(const ReportLayout &layout, int fromPage, int toPage);
    static QString pageText(const ReportLayout &layout, int page); // 0-based page
};

} // namespace brevane
