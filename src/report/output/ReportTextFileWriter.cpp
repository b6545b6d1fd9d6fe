/*
 * Turns the placed texts of a page into lines of characters. pageText() sorts them by position,
 * assigns each to a grid line and column, then joins the cells of a line with blanks; contents()
 * and write() string the pages together with form feeds, in memory or in a file. Positions count
 * from the page margins, not the paper's corner.
 */
#include "ReportTextFileWriter.h"

#include "ReportLayout.h"
#include "TextOutputFile.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace brevane {

namespace {

// 25400 / 16 = 1587.5 for a column; a line below is 25400 / 6, about 4233.3.
constexpr double charWidth = 25400.0 / ReportTextFileWriter::charsPerInch; // thousandths of a mm
constexpr double lineHeight = 25400.0 / ReportTextFileWriter::linesPerInch;

struct Cell {
    int column;
    QString text;
};

// Rounds to the nearest column; a position left of the margin lands in column 0.
int columnAt(double mm)
{
    return std::max(0, int(std::lround(mm / charWidth)));
}

} // namespace

QString ReportTextFileWriter::pageText(const ReportLayout &layout, int page)
{
    const PrinterSetup &setup = layout.definition().printerSetup;
    std::vector<PlacedText> texts = layout.pageTexts(page);
    std::stable_sort(texts.begin(), texts.end(), [](const PlacedText &a, const PlacedText &b) {
        return a.mmTop != b.mmTop ? a.mmTop < b.mmTop : a.mmLeft < b.mmLeft;
    });

    // Texts whose tops lie within half a line of the first text of a line share that line,
    // so that objects set a little apart in the same band print side by side.
    std::map<int, std::vector<Cell>> lines;
    int lineTop = 0, line = -1;
    for (const PlacedText &placed : texts) {
        const int top = placed.mmTop - setup.mmMarginTop;
        if (line < 0 || top - lineTop >= lineHeight / 2) {
            line = std::max(line + 1, int(std::lround(top / lineHeight)));
            lineTop = top;
        }
        const double left = placed.mmLeft - setup.mmMarginLeft;
        const int boxColumns = int(std::lround(placed.mmWidth / charWidth));
        const QStringList parts = placed.text.split(QLatin1Char('\n'));
        for (int i = 0; i < parts.size(); ++i) {
            QString text = parts.at(i);
            // A fixed-width box cuts its data as the page does.
            if (!placed.object->autoSize && placed.object->kind != ObjectKind::Label && boxColumns > 0
                && text.size() > boxColumns)
                text.truncate(boxColumns);
            // Alignment works on the text as cut. In a box from 0 to 15875 (10 columns), four
            // characters start at column 0 when left-aligned, 10 - 4 = 6 when right-aligned and 5
            // - 2 = 3 when centred.
            int column = columnAt(left);
            if (placed.object->alignment == Alignment::Right)
                column = std::max(0, columnAt(left + placed.mmWidth) - int(text.size()));
            else if (placed.object->alignment == Alignment::Center)
                column = std::max(
                    0, int(std::lround((left + placed.mmWidth / 2.0) / charWidth - text.size() / 2.0)));
            lines[line + i].push_back({ column, text });
        }
        line += int(parts.size()) - 1;
    }

    QString out;
    int next = 0;
    for (auto &[index, cells] : lines) {
        // Grid lines without a text still print as empty lines, which keeps the vertical distances
        // of the page.
        for (; next < index; ++next)
            out += QLatin1Char('\n');
        std::stable_sort(
            cells.begin(), cells.end(), [](const Cell &a, const Cell &b) { return a.column < b.column; });
        QString text;
        for (const Cell &cell : cells) {
            if (cell.text.isEmpty())
                continue;
            // Never over-write a neighbour: a text that would run into it moves right.
            int column = cell.column;
            // Leaves at least one blank between neighbours: after three characters, a cell meant
            // for column 3 moves to 4. The padding below relies on this, as its count must not be
            // negative.
            if (!text.isEmpty() && column <= text.size())
                column = int(text.size()) + 1;
            text += QString(column - text.size(), QLatin1Char(' '));
            text += cell.text;
        }
        out += text;
        out += QLatin1Char('\n');
        next = index + 1;
    }
    return out;
}

QString ReportTextFileWriter::contents(const ReportLayout &layout, int fromPage, int toPage)
{
    QString out;
    const int first = std::max(1, fromPage) - 1;
    const int last = std::min(layout.pageCount(), toPage) - 1;
    for (int page = first; page <= last; ++page) {
        if (page > first)
            out += QLatin1Char('\f');
        out += pageText(layout, page);
    }
    return out;
}

void ReportTextFileWriter::write(const ReportLayout &layout, const QString &path, int fromPage, int toPage)
{
    // Page by page, so that a long listing is never held whole.
    TextOutputFile file(path);
    // A range outside the report writes no page, yet the file is still committed, empty.
    const int first = std::max(1, fromPage) - 1;
    const int last = std::min(layout.pageCount(), toPage) - 1;
    for (int page = first; page <= last; ++page) {
        if (page > first)
            file.write(QStringLiteral("\f"));
        file.write(pageText(layout, page));
    }
    file.commit();
}

} // namespace brevane
