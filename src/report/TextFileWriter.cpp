/*
 * Joins the detail values of the rows on a range of report pages into tab-separated lines and
 * hands the finished text to TextOutputFile.
 */
#include "TextFileWriter.h"

#include "ReportLayout.h"
#include "TextOutputFile.h"

#include <algorithm>

namespace brevane {

QString TextFileWriter::contents(const ReportLayout &layout, int fromPage, int toPage)
{
    QString out;
    // Page numbers arrive 1-based and inclusive, so 2 to 3 becomes indices 1 to 2; a range outside
    // the report gives empty text.
    const int first = std::max(1, fromPage) - 1;
    const int last = std::min(layout.pageCount(), toPage) - 1;
    for (int page = first; page <= last; ++page) {
        const int begin = layout.firstRowOfPage(page);
        const int end = begin + layout.rowsOnPage(page);
        for (int row = begin; row < end; ++row) {
            out += layout.detailValues(row).join(QLatin1Char('\t'));
            out += QLatin1Char('\n');
        }
    }
    return out;
}

void TextFileWriter::write(const ReportLayout &layout, const QString &path, int fromPage, int toPage)
{
    TextOutputFile::write(path, contents(layout, fromPage, toPage));
}

} // namespace brevane
