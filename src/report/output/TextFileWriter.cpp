#include "TextFileWriter.h"

#include "ReportLayout.h"
#include "TextOutputFile.h"

#include <algorithm>

namespace brevane {

namespace {

// One page's lines at a time, so that a long listing is never held whole.
template <class Sink> void eachPage(const ReportLayout &layout, int fromPage, int toPage, Sink &&sink)
{
    const int first = std::max(1, fromPage) - 1;
    const int last = std::min(layout.pageCount(), toPage) - 1;
    for (int page = first; page <= last; ++page) {
        QString out;
        const int begin = layout.firstRowOfPage(page);
        const int end = begin + layout.rowsOnPage(page);
        for (int row = begin; row < end; ++row) {
            QStringList values = layout.detailValues(row);
            // A memo's lines go on the band's one line.
            for (QString &value : values)
                value.replace(QLatin1Char('\n'), QLatin1Char(' '));
            out += values.join(QLatin1Char('\t'));
            out += QLatin1Char('\n');
        }
        sink(out);
    }
}

} // namespace

QString TextFileWriter::contents(const ReportLayout &layout, int fromPage, int toPage)
{
    QString out;
    eachPage(layout, fromPage, toPage, [&](const QString &page) { out += page; });
    return out;
}

void TextFileWriter::write(const ReportLayout &layout, const QString &path, int fromPage, int toPage)
{
    TextOutputFile file(path);
    eachPage(layout, fromPage, toPage, [&](const QString &page) { file.write(page); });
    file.commit();
}

} // namespace brevane
