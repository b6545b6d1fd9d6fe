#pragma once

#include <QString>

namespace brevane {

class ReportLayout;

// "Text File": one line per detail band printed on the pages in range, its printed values
// separated by tabs.
class TextFileWriter {
public:
    // Pages are 1-based and inclusive. Raises Error when the file cannot be written.
    static void write(const ReportLayout &layout, const QString &path, int fromPage, int toPage);
    static QString contents(const ReportLayout &layout, int fromPage, int toPage);
};

} // namespace brevane
