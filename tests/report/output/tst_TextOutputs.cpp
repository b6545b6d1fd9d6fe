// The two text forms of print to file, checked line by line.
#include "Error.h"
#include "ListingTableFixture.h"
#include "ReportDefinition.h"
#include "ReportLayout.h"
#include "ReportTextFileWriter.h"
#include "TextFileWriter.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace brevane;

namespace {

// Pinning the clock keeps the header predictable: 14:07:09 on 5 March 2024 has to come out as
// "05/03/2024 2:07:09 PM" in the grid test.
const QDateTime runStart(QDate(2024, 3, 5), QTime(14, 7, 9));

// A failed open returns a marker text, so it shows up as a mismatch in the caller's comparison.
// The file is opened without QIODevice::Text, so a carriage return written by the program stays
// visible at the end of a line.
QString readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable>");
    return QString::fromUtf8(file.readAll());
}

// The rows cover a zero, a negative and a fractional balance, a comma inside a description and, in
// the last row, an empty date. Several tests spell out these values, so a change here must be
// carried into their expected lines.
void fillThree(ListingTableFixture &f)
{
    f.add({ QStringLiteral("T"), QStringLiteral("A1"), QStringLiteral("Apple juice 1L"), 0.0,
        QStringLiteral("01/02/2024") });
    f.add({ QStringLiteral("F"), QStringLiteral("B22"), QStringLiteral("Bread"), -2.5,
        QStringLiteral("15/01/2024") });
    f.add({ QStringLiteral("F"), QStringLiteral("C333"), QStringLiteral("Cheese, aged"), 12.125, QString() });
}

// A line of the character grid: each text at its column.
QString line(std::initializer_list<std::pair<int, const char *>> cells)
{
    // Cells must come in ascending column order, because the padding is the distance from the end
    // of the text so far. For { 3, "1" }, { 9, "A1" } that is three blanks, "1", five blanks,
    // "A1". Nothing is padded after the last cell.
    QString out;
    for (const auto &[column, text] : cells)
        out += QString(column - out.size(), QLatin1Char(' ')) + QString::fromUtf8(text);
    return out;
}

} // namespace

// Each test fills its own listing table, lays it out with a ReportDefinition and compares what a
// writer makes of that layout. TextFileWriter gives tab-separated values of the detail rows alone,
// while ReportTextFileWriter draws whole pages, headings included, on a character grid. Most tests
// compare the string from contents(); those that call write() also cover the file itself.
class tst_TextOutputs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The German locale shows in the decimal commas of -2,5 and 12,125. The third row ends in a
    // tab because an empty date still keeps its field, and the empty last entry comes from the
    // final line break.
    void textFileHasOneLinePerDetailBand()
    {
        ListingTableFixture f;
        fillThree(f);
        const ReportLayout layout(
            ReportDefinition::builtInListing(), f.table, runStart, QLocale(QStringLiteral("de_DE")));
        QTemporaryDir out;
        const QString path = out.filePath(QStringLiteral("listing.txt"));
        TextFileWriter::write(layout, path, 1, layout.pageCount());
        // No object is marked for saving: every printed object of the band, left to right.
        QCOMPARE(readFile(path).split(QLatin1Char('\n')),
            (QStringList { "1\tA1\tApple juice 1L\t0\t01/02/2024", "2\tB22\tBread\t-2,5\t15/01/2024",
                "3\tC333\tCheese, aged\t12,125\t", "" }));
    }

    // The save order is the reverse of the printed order, so the balance must come before the
    // code. Once objects are marked, the count, description and date drop out of the line.
    void textFileTakesMarkedObjectsInSaveOrder()
    {
        ListingTableFixture f;
        fillThree(f);
        ReportDefinition d = ReportDefinition::builtInListing();
        for (ReportObject &o : d.bands.at(1).objects) {
            if (o.name == QLatin1String("ppDBText2")) {
                o.saveToFile = true;
                o.saveOrder = 0;
            } else if (o.name == QLatin1String("ppDBText1")) {
                o.saveToFile = true;
                o.saveOrder = 1;
            }
        }
        const ReportLayout layout(d, f.table, runStart, QLocale::c());
        QCOMPARE(TextFileWriter::contents(layout, 1, 1), QStringLiteral("0\tA1\n-2.5\tB22\n12.125\tC333\n"));
    }

    // A page holds 57 rows, so 120 rows make pages of 57, 57 and 6, starting at rows 1, 58 and
    // 115. The last case asks for pages 3 to 9 and must get just the six rows of page 3.
    void textFileFollowsThePageRange_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("firstCount");
        QTest::addColumn<int>("lines");
        QTest::newRow("all") << 1 << 3 << 1 << 120;
        QTest::newRow("second page") << 2 << 2 << 58 << 57;
        QTest::newRow("last two") << 2 << 3 << 58 << 63;
        QTest::newRow("past the end") << 3 << 9 << 115 << 6;
    }

    void textFileFollowsThePageRange()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, firstCount);
        QFETCH(int, lines);
        ListingTableFixture f;
        f.fill(120);
        const ReportLayout layout(ReportDefinition::builtInListing(), f.table, runStart, QLocale::c());
        QStringList text = TextFileWriter::contents(layout, from, to).split(QLatin1Char('\n'));
        // The final line break leaves an empty entry after the split, which has to go before the
        // lines are counted.
        QCOMPARE(text.takeLast(), QString());
        QCOMPARE(text.size(), lines);
        for (int i = 0; i < lines; ++i) {
            // The running count belongs to the whole report: page 2 printed alone starts at 58,
            // not at 1.
            const int n = firstCount + i;
            QCOMPARE(text.at(i),
                QStringLiteral("%1\t%2\tItem %1\t-%1\t01/02/2024").arg(n).arg(ListingTableFixture::code(n)));
        }
    }

    void emulationPlacesTextsOnTheGrid()
    {
        ListingTableFixture f;
        fillThree(f);
        const ReportLayout layout(ReportDefinition::builtInListing(), f.table, runStart, QLocale::c());
        QTemporaryDir out;
        const QString path = out.filePath(QStringLiteral("listing.txt"));
        ReportTextFileWriter::write(layout, path, 1, 1);
        const QStringList lines = readFile(path).split(QLatin1Char('\n'));
        // 16 characters to the inch from the left margin, 6 lines to the inch from the top one.
        // "Print Date :" is centred about column 6.7; the date, due at 12, keeps one blank after it.
        const QStringList expected = {
            QString(),
            line({ { 58, "PLU Listing" } }),
            QString(),
            line({ { 1, "Print Date :" }, { 14, "05/03/2024 2:07:09 PM" }, { 104, "Page 1 of 1" } }),
            QString(),
            line({ { 9, "PLU Code" }, { 31, "Description" }, { 88, "Balance" }, { 104, "Last Update" } }),
            line({ { 3, "1" }, { 9, "A1" }, { 30, "Apple juice 1L" }, { 80, "0" }, { 97, "01/02/2024" } }),
            line({ { 3, "2" }, { 9, "B22" }, { 30, "Bread" }, { 80, "-2.5" }, { 97, "15/01/2024" } }),
            line({ { 3, "3" }, { 9, "C333" }, { 30, "Cheese, aged" }, { 80, "12.125" } }),
            QString(),
        };
        // Running to the longer of the two lists, with a different filler for each, turns a
        // surplus or absent line into a readable mismatch instead of an index out of range.
        for (int i = 0; i < std::max(lines.size(), expected.size()); ++i)
            QCOMPARE(
                lines.value(i, QStringLiteral("<missing>")), expected.value(i, QStringLiteral("<extra>")));
    }

    void emulationCutsDataAtItsBox()
    {
        ListingTableFixture f;
        f.add({ QStringLiteral("F"), QStringLiteral("A1"), QString(200, QLatin1Char('W')), 1.0, QString() });
        const ReportLayout layout(ReportDefinition::builtInListing(), f.table, runStart, QLocale::c());
        // The description's box is 76.729 mm wide: 48 columns.
        QCOMPARE(ReportTextFileWriter::pageText(layout, 0).split(QLatin1Char('\n')).at(6),
            line({ { 3, "1" }, { 9, "A1" }, { 30, "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW" },
                { 80, "1" } }));
        // The text file keeps the whole value.
        QCOMPARE(layout.detailValues(0).at(2).size(), 100);
    }

    void emulationSeparatesPagesByFormFeed()
    {
        ListingTableFixture f;
        f.fill(120);
        const ReportLayout layout(ReportDefinition::builtInListing(), f.table, runStart, QLocale::c());
        const QString text = ReportTextFileWriter::contents(layout, 1, 3);
        // The form feed stands between pages and not after the last one, or the split would give a
        // fourth, empty page.
        const QStringList pages = text.split(QLatin1Char('\f'));
        QCOMPARE(pages.size(), 3);
        const int rowsOnPage[] = { 57, 57, 6 };
        for (int p = 0; p < 3; ++p) {
            const QStringList lines = pages.at(p).split(QLatin1Char('\n'));
            QVERIFY(lines.at(1).contains(QLatin1String("PLU Listing")));
            QVERIFY(lines.at(3).endsWith(QStringLiteral("Page %1 of 3").arg(p + 1)));
            // Six heading lines, the rows, and the empty entry after the page's last line break:
            // 64 entries for a full page, 13 for the third.
            QCOMPARE(lines.size(), 6 + rowsOnPage[p] + 1);
            // The first and the last row of the page, with the running count.
            const int first = p * 57 + 1, last = p * 57 + rowsOnPage[p];
            // The blank after the number matters: without it a count of 1 would also accept 12.
            QVERIFY2(lines.at(6).startsWith(QStringLiteral("   %1 ").arg(first)), qPrintable(lines.at(6)));
            QVERIFY(lines.at(6).contains(ListingTableFixture::code(first)));
            QVERIFY(lines.at(5 + rowsOnPage[p]).contains(ListingTableFixture::code(last)));
            QCOMPARE(lines.last(), QString());
        }
    }

    // With no rows even the title and column headings are left out, although page 1 is asked for.
    void emptyTableGivesEmptyFiles()
    {
        ListingTableFixture f;
        const ReportLayout layout(ReportDefinition::builtInListing(), f.table, runStart, QLocale::c());
        QCOMPARE(TextFileWriter::contents(layout, 1, 1), QString());
        QCOMPARE(ReportTextFileWriter::contents(layout, 1, 1), QString());
    }

    void unwritableFileRaises()
    {
        ListingTableFixture f;
        fillThree(f);
        const ReportLayout layout(ReportDefinition::builtInListing(), f.table, runStart, QLocale::c());
        // The parent directory does not exist, so creating the file fails whatever rights the user
        // running the test has.
        const QString path = f.dir.filePath(QStringLiteral("no such dir/listing.txt"));
        // The exception is caught by hand because its message is checked too, and only its
        // beginning, up to the quoted path.
        try {
            TextFileWriter::write(layout, path, 1, 1);
            QFAIL("no error");
        } catch (const Error &e) {
            // The path as the platform writes it (C:\...\listing.txt on Windows).
            QVERIFY2(e.message().startsWith(
                         QStringLiteral("Cannot create file \"%1\". ").arg(QDir::toNativeSeparators(path))),
                qPrintable(e.message()));
        }
        QVERIFY_THROWS_EXCEPTION(Error, ReportTextFileWriter::write(layout, path, 1, 1));
    }
};

QTEST_MAIN(tst_TextOutputs)
#include "tst_TextOutputs.moc"
