// The listing's pages: how many, what each holds, the texts in several regional settings,
// and where the built-in definition's texts land in a PDF.
#include "ListingTableFixture.h"
#include "PdfRenderer.h"
#include "PdfWords.h"
#include "ReportDefinition.h"
#include "ReportLayout.h"

#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QTest>

using namespace brevane;

namespace {

// A fixed start keeps the layouts independent of the clock. texts() passes start times of its own,
// because there the printed time is what is checked.
const QDateTime runStart(QDate(2024, 3, 5), QTime(0, 7, 9));

QString textOf(const ReportLayout &layout, int page, const QString &objectName, int nth = 0)
{
    for (const PlacedText &t : layout.pageTexts(page)) {
        // The name is compared first, so `nth` goes down only on a match: with nth = 2 the first
        // two matches are passed over and the third is returned.
        if (t.object->name == objectName && nth-- == 0)
            return t.text;
    }
    return QStringLiteral("<none>");
}

} // namespace

// Lengths and positions here are in thousandths of a millimetre from the paper's edge, so an
// expected value is a margin plus the heights of the bands above plus the object's offset in its
// band. Tests that lay out a table build their own fixture, and none depends on another. The
// numbers are those of the built-in listing and must be changed along with it.
class tst_ReportLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before the other tests and runs none of them if it fails, so a changed
    // band height or margin shows up here first and not as a row of wrong page counts.
    void initTestCase()
    {
        // The printable height left under the header holds 57 detail bands and not 58.
        const ReportDefinition d = ReportDefinition::builtInListing();
        const PrinterSetup &p = d.printerSetup;
        const int room
            = p.mmPaperHeight - p.mmMarginTop - p.mmMarginBottom - d.band(BandKind::Header)->mmHeight;
        // 279401 - 2 * 6350 - 23283 leaves 243418. 57 bands of 4233 take 241281 of that, and a
        // 58th would need 245514.
        QCOMPARE(room / d.band(BandKind::Detail)->mmHeight, 57);
    }

    // `firstRows` has the 0-based first row of each page, so its length is also the expected page
    // count. The row counts lie on both sides of a page's end: 114 = 2 * 57 still fits two pages,
    // 115 puts row 114 alone on a third.
    void pages_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("firstRows");
        QTest::newRow("one row") << 1 << QList<int> { 0 };
        QTest::newRow("a full page") << 57 << QList<int> { 0 };
        QTest::newRow("one over") << 58 << QList<int> { 0, 57 };
        QTest::newRow("two full pages") << 114 << QList<int> { 0, 57 };
        QTest::newRow("three pages") << 115 << QList<int> { 0, 57, 114 };
    }

    void pages()
    {
        QFETCH(int, rows);
        QFETCH(QList<int>, firstRows);
        ListingTableFixture f;
        f.fill(rows);
        const ReportLayout layout(ReportDefinition::builtInListing(), f.table, runStart);
        // This has to come before the loop: a failed QCOMPARE leaves the function, so
        // firstRows.at(page) is not reached with a page that the list lacks.
        QCOMPARE(layout.pageCount(), firstRows.size());
        int listed = 0;
        for (int page = 0; page < layout.pageCount(); ++page) {
            QCOMPARE(layout.firstRowOfPage(page), firstRows.at(page));
            listed += layout.rowsOnPage(page);
            // Every page: the header, then its rows, each with its count, code and the page set.
            const QString pageSet = QStringLiteral("Page %1 of %2").arg(page + 1).arg(firstRows.size());
            QCOMPARE(textOf(layout, page, QStringLiteral("ppSystemVariable2")), pageSet);
            QCOMPARE(textOf(layout, page, QStringLiteral("ppLabel9")), QStringLiteral("PLU Listing"));
            for (int i = 0; i < layout.rowsOnPage(page); ++i) {
                const int row = layout.firstRowOfPage(page) + i;
                // Rows are indexed from 0 but counted and coded from 1, and the count goes on over
                // the page break: the first detail of the second page is row 57 and shows 58.
                QCOMPARE(textOf(layout, page, QStringLiteral("ppDBCalc1"), i), QString::number(row + 1));
                QCOMPARE(
                    textOf(layout, page, QStringLiteral("ppDBText1"), i), ListingTableFixture::code(row + 1));
            }
        }
        // Together with the first row of each page, the sum shows that no row is dropped or listed
        // twice at a page break.
        QCOMPARE(listed, rows);
    }

    void bandPositions()
    {
        // Header at the top margin on every page; details right under it, one band apart; the
        // last one of a full page still above the bottom margin.
        ListingTableFixture f;
        // 57 rows fill the first page and 3 are left for the second, so both a full and a
        // part-filled page are measured.
        f.fill(60);
        const ReportLayout layout(ReportDefinition::builtInListing(), f.table, runStart);
        for (int page = 0; page < 2; ++page) {
            const std::vector<PlacedText> texts = layout.pageTexts(page);
            // The header's texts come before those of the details, and its title is the first of
            // them.
            QCOMPARE(texts.front().object->name, QStringLiteral("ppLabel9"));
            QCOMPARE(texts.front().mmTop, 6350 + 3440);
            QCOMPARE(texts.front().mmLeft, 7620 + 1852);
            int n = 0;
            for (const PlacedText &t : texts) {
                if (t.object->name == QLatin1String("ppDBText3")) {
                    // 529 is the object's offset in its band. The last row of the full page, n =
                    // 56, has its band top at 6350 + 23283 + 56 * 4233 = 266681.
                    QCOMPARE(t.mmTop, 6350 + 23283 + n * 4233 + 529);
                    // Taking off 529 gives the band's top again, and adding 4233 its bottom. For n
                    // = 56 that is 270914, within the limit of 273051; one more band would end at
                    // 275147.
                    QVERIFY(t.mmTop - 529 + 4233 <= 279401 - 6350);
                    ++n;
                }
            }
            QCOMPARE(n, page == 0 ? 57 : 3);
        }
    }

    void titleFooterAndSummaryBands()
    {
        // A title under the header of the first page, a footer at the bottom of every page and
        // a summary after the last row take their room from the detail bands.
        auto band = [](BandKind kind, int height, const char *caption) {
            ReportBand b;
            b.kind = kind;
            b.mmHeight = height;
            ReportObject o;
            o.name = QString::fromLatin1(caption);
            o.caption = o.name;
            o.mmTop = 1000;
            o.mmWidth = 20000;
            o.mmHeight = 3000;
            b.objects.push_back(o);
            return b;
        };
        ReportDefinition d = ReportDefinition::builtInListing();
        d.bands.push_back(band(BandKind::Title, 20000, "title"));
        d.bands.push_back(band(BandKind::Footer, 10000, "footer"));
        d.bands.push_back(band(BandKind::Summary, 5000, "summary"));
        ListingTableFixture f;
        // 50 rows on the first page and 55 on the second leave 15 for the third, where there is
        // still room for the summary.
        f.fill(120);
        const ReportLayout layout(d, f.table, runStart);
        // (279401 - 2 * 6350 - 23283 - 10000 - 20000) / 4233 = 50, then 55 a page.
        QCOMPARE(layout.pageCount(), 3);
        QCOMPARE(layout.firstRowOfPage(1), 50);
        QCOMPARE(layout.firstRowOfPage(2), 105);
        // The top of the first object with that name, or -1 when the page has none. The expected
        // positions are all positive, so -1 can only mean absent.
        auto topOf = [&](int page, const QString &name) {
            for (const PlacedText &t : layout.pageTexts(page)) {
                if (t.object->name == name)
                    return t.mmTop;
            }
            return -1;
        };
        QCOMPARE(topOf(0, QStringLiteral("title")), 6350 + 23283 + 1000);
        QCOMPARE(topOf(1, QStringLiteral("title")), -1);
        // The footer is placed from the bottom margin upwards and not after the last row, so its
        // top is 264051 even on the third page with only 15 rows.
        for (int page = 0; page < 3; ++page)
            QCOMPARE(topOf(page, QStringLiteral("footer")), 279401 - 6350 - 10000 + 1000);
        QCOMPARE(topOf(1, QStringLiteral("summary")), -1);
        // The summary follows the last detail directly: 29633 + 15 * 4233 + 1000 = 94128.
        QCOMPARE(topOf(2, QStringLiteral("summary")), 6350 + 23283 + 15 * 4233 + 1000);
        QCOMPARE(textOf(layout, 0, QStringLiteral("ppDBText1"), 0), ListingTableFixture::code(1));
        QCOMPARE(textOf(layout, 1, QStringLiteral("ppDBText1"), 0), ListingTableFixture::code(51));
    }

    // 57 rows leave 243418 - 241281 = 2137 free, less than the 5000 of the summary. It then gets a
    // page without rows, which still has the header and counts in the page total.
    void summaryThatDoesNotFitStartsAPage()
    {
        ReportDefinition d = ReportDefinition::builtInListing();
        ReportBand summary;
        summary.kind = BandKind::Summary;
        summary.mmHeight = 5000;
        // The band holds no objects; its height alone must be enough to start the page.
        d.bands.push_back(summary);
        ListingTableFixture f;
        f.fill(57); // the page is full
        const ReportLayout layout(d, f.table, runStart);
        QCOMPARE(layout.pageCount(), 2);
        QCOMPARE(layout.rowsOnPage(1), 0);
        QCOMPARE(textOf(layout, 1, QStringLiteral("ppSystemVariable2")), QStringLiteral("Page 2 of 2"));
    }

    void everyRowInTableOrder()
    {
        // Ticked or not, every row is listed as stored; the count ignores its unknown field.
        ListingTableFixture f;
        // The values are the tick, code, description, balance and date. detailValues() returns the
        // count first and then the last four, without the tick.
        f.add({ QStringLiteral("F"), QStringLiteral("  Z9 "), QStringLiteral("last added first?"), 0.0,
            QStringLiteral("x") });
        f.add({ QStringLiteral("T"), QStringLiteral("A1"), QStringLiteral(" spaced  desc "), 2.5,
            QStringLiteral("31/12/2023") });
        // A null balance must print as an empty text, unlike the 0.0 of the first row, which
        // prints "0".
        f.add({ QString(), QStringLiteral("B2"), QString(), QVariant(), QString() });
        const ReportLayout layout(ReportDefinition::builtInListing(), f.table, runStart);
        QCOMPARE(layout.pageCount(), 1);
        // The spaces around the code stay, as do the double ones inside the next row's
        // description: nothing is trimmed on the way to the page.
        QCOMPARE(layout.detailValues(0), (QStringList { "1", "  Z9 ", "last added first?", "0", "x" }));
        QCOMPARE(layout.detailValues(1), (QStringList { "2", "A1", " spaced  desc ", "2.5", "31/12/2023" }));
        QCOMPARE(layout.detailValues(2), (QStringList { "3", "B2", "", "", "" }));
        QCOMPARE(textOf(layout, 0, QStringLiteral("ppSystemVariable2")), QStringLiteral("Page 1 of 1"));
    }

    // The fixture gives row n the balance -n. The four columns are the running values after rows
    // 1, 57, 58 and 60, that is, the first and last row of each page.
    void calculationsRunAcrossPages_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("rows1_57_58_60");
        QTest::newRow("count of an unknown field")
            << "dcCount"
            << "M_SubDeptBarcode" << QStringList { "1", "57", "58", "60" };
        // After n rows the sum is -n(n + 1) / 2: 57 * 58 / 2 = 1653 at the end of the first page
        // and 1711 one row later, so the page break does not start it again.
        QTest::newRow("sum") << "dcSum"
                             << "M_BALANCE" << QStringList { "-1", "-1653", "-1711", "-1830" };
        QTest::newRow("average") << "dcAverage"
                                 << "M_BALANCE" << QStringList { "-1", "-29", "-29.5", "-30.5" };
        // The field name in lower case must find the same column as in capitals.
        QTest::newRow("minimum") << "dcMinimum"
                                 << "m_balance" << QStringList { "-1", "-57", "-58", "-60" };
        // All balances are negative, so a maximum that started from 0 instead of the first row's
        // value would show here as "0".
        QTest::newRow("maximum") << "dcMaximum"
                                 << "M_BALANCE" << QStringList { "-1", "-1", "-1", "-1" };
        QTest::newRow("sum of an unknown field") << "dcSum"
                                                 << "NOPE" << QStringList { "0", "0", "0", "0" };
    }

    void calculationsRunAcrossPages()
    {
        QFETCH(QString, type);
        QFETCH(QString, field);
        QFETCH(QStringList, rows1_57_58_60);
        ListingTableFixture f;
        f.fill(60);
        ReportDefinition d = ReportDefinition::builtInListing();
        // A reference into `d`: the changes below reach the definition before the layout is built
        // from it. The name check guards the two fixed indexes, should bands or objects be
        // reordered.
        ReportObject &calc = d.bands.at(1).objects.at(0);
        QCOMPARE(calc.name, QStringLiteral("ppDBCalc1"));
        calc.dbCalcType = type;
        calc.dataField = field;
        // The C locale fixes the decimal point that "-29.5" and "-30.5" expect.
        const ReportLayout layout(d, f.table, runStart, QLocale::c());
        QCOMPARE(layout.pageCount(), 2);
        // Positions 0 and 56 on the first page are rows 1 and 57; positions 0 and 2 on the second
        // are rows 58 and 60.
        const QStringList got = { textOf(layout, 0, calc.name, 0), textOf(layout, 0, calc.name, 56),
            textOf(layout, 1, calc.name, 0), textOf(layout, 1, calc.name, 2) };
        QCOMPARE(got, rows1_57_58_60);
    }

    void dataIsCutAtItsBox()
    {
        // A description far wider than its box stops at the box, short of the balance column.
        ListingTableFixture f;
        f.add({ QStringLiteral("F"), QStringLiteral("A1"), QString(200, QLatin1Char('W')), 1.0, QString() });
        const ReportLayout layout(ReportDefinition::builtInListing(), f.table, runStart);
        // 8.5 by 11 inches at 300 dots each. The 11811 dots per metre set below are 300 / 0.0254,
        // so that the painter works at the same scale as px().
        QImage image(2550, 3300, QImage::Format_RGB32); // 300 dpi
        image.setDotsPerMeterX(11811);
        image.setDotsPerMeterY(11811);
        image.fill(Qt::white);
        QPainter painter(&image);
        layout.paintPage(0, painter);
        painter.end();
        auto px = [](int thousandthsMm) { return int(thousandthsMm * 300 / 25400.0); };
        const int rowTop = px(6350 + 23283), rowBottom = px(6350 + 23283 + 3704);
        // Tells whether a pixel darker than mid grey lies in the first row's height between two
        // horizontal positions, the right one excluded.
        auto inkBetween = [&](int fromMm, int toMm) {
            for (int y = rowTop; y < rowBottom; ++y) {
                for (int x = px(fromMm); x < px(toMm); ++x) {
                    if (qGray(image.pixel(x, y)) < 128)
                        return true;
                }
            }
            return false;
        };
        // This check gives the next one its meaning: on a page where nothing was painted, the gap
        // would be empty too.
        QVERIFY(inkBetween(7620 + 48154, 7620 + 48154 + 76729)); // the description itself
        // The gap runs from the box's right edge at 132503 to the balance column at 134620.
        // Leaving out 100 at each end, a little over one pixel, keeps rounded edges out and still
        // tests about 22 pixel columns.
        QVERIFY(!inkBetween(7620 + 48154 + 76729 + 100, 7620 + 127000 - 100));
    }

    void emptyTableGivesOneBlankPage()
    {
        ListingTableFixture f;
        const ReportLayout layout(ReportDefinition::builtInListing(), f.table, runStart);
        QCOMPARE(layout.pageCount(), 1);
        QCOMPARE(layout.rowsOnPage(0), 0);
        // Not even the header is printed when there are no rows, though the page itself is
        // counted.
        QVERIFY(layout.pageTexts(0).empty());
        QImage image(200, 260, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        layout.paintPage(0, painter);
        painter.end();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                QCOMPARE(image.pixel(x, y), qRgb(255, 255, 255));
        }
    }

    // The date's order and separators and the decimal sign follow the locale, while the clock
    // stays at twelve hours with AM or PM in each of them. The times cover the turns of that
    // clock: hour 0 prints as 12 AM, 12 as 12 PM and 13 as 1 PM, with no leading zero on the hour.
    void texts_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<double>("balance");
        QTest::addColumn<QString>("printDate");
        QTest::addColumn<QString>("balanceText");
        const QDate d(2024, 3, 5);
        QTest::newRow("C, midnight") << "C" << QDateTime(d, QTime(0, 7, 9)) << 0.0 << "05/03/2024 12:07:09 AM"
                                     << "0";
        QTest::newRow("C, morning") << "C" << QDateTime(d, QTime(9, 0, 0)) << -3.0 << "05/03/2024 9:00:00 AM"
                                    << "-3";
        QTest::newRow("C, noon") << "C" << QDateTime(d, QTime(12, 0, 1)) << 12.25 << "05/03/2024 12:00:01 PM"
                                 << "12.25";
        // 0.1 + 0.2 is slightly more than 0.3 as a double, so printing all of its digits would
        // fail here.
        QTest::newRow("C, afternoon")
            << "C" << QDateTime(d, QTime(13, 5, 59)) << 0.1 + 0.2 << "05/03/2024 1:05:59 PM"
            << "0.3";
        QTest::newRow("C, evening") << "C" << QDateTime(d, QTime(23, 59, 0)) << 1e20
                                    << "05/03/2024 11:59:00 PM"
                                    << "1E20";
        QTest::newRow("en_GB") << "en_GB" << QDateTime(d, QTime(10, 1, 2)) << -0.5 << "05/03/2024 10:01:02 AM"
                               << "-0.5";
        // The decimal sign changes, but no thousands separator is put in: "-1234,5" and not
        // "-1.234,5".
        QTest::newRow("de_DE") << "de_DE" << QDateTime(d, QTime(10, 1, 2)) << -1234.5
                               << "05.03.2024 10:01:02 AM"
                               << "-1234,5";
        QTest::newRow("nl_NL") << "nl_NL" << QDateTime(d, QTime(18, 30, 0)) << 7.125
                               << "05-03-2024 6:30:00 PM"
                               << "7,125";
        // This locale also separates the time with dots, so the colon cannot be fixed in the code.
        QTest::newRow("da_DK time dot")
            << "da_DK" << QDateTime(d, QTime(18, 30, 0)) << 100.0 << "05.03.2024 6.30.00 PM"
            << "100";
    }

    void texts()
    {
        QFETCH(QString, locale);
        QFETCH(QDateTime, start);
        QFETCH(double, balance);
        QFETCH(QString, printDate);
        QFETCH(QString, balanceText);
        ListingTableFixture f;
        f.add({ QStringLiteral("F"), QStringLiteral("A1"), QStringLiteral("One"), balance,
            QStringLiteral("01-01-2020") });
        const ReportLayout layout(ReportDefinition::builtInListing(), f.table, start, QLocale(locale));
        QCOMPARE(textOf(layout, 0, QStringLiteral("ppSystemVariable1")), printDate);
        QCOMPARE(textOf(layout, 0, QStringLiteral("ppDBText2")), balanceText);
        QCOMPARE(textOf(layout, 0, QStringLiteral("ppDBCalc1")), QStringLiteral("1"));
        // The date column is stored as text and must come out unchanged in each locale, unlike the
        // print date.
        QCOMPARE(textOf(layout, 0, QStringLiteral("ppDBText3")), QStringLiteral("01-01-2020"));
    }

    void pdfPositionsFollowTheDefinition()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        ListingTableFixture f;
        f.fill(60);
        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("listing.pdf"));
        PdfRenderer::render(ReportDefinition::builtInListing(), f.table, pdf);
        const QList<QList<PdfWord>> pages = pdfWords(pdf);
        // Checked first because the code below takes pages 0 and 1 by index.
        QCOMPARE(pages.size(), 2);

        const ReportDefinition d = ReportDefinition::builtInListing();
        // The first word on the page that equals `text`. A missing word comes back with its box at
        // -1, which is farther than the tolerance from the positions expected below, so near()
        // fails on it.
        auto find = [&](int page, const QString &text) -> PdfWord {
            for (const PdfWord &w : pages.at(page)) {
                if (w.text == text)
                    return w;
            }
            return { QString(), -1, -1, -1, -1 };
        };
        // 0.6 / 25.4 * 72 is about 1.7 points, while the next row is 12 points away, so a text
        // that is one band off is still caught.
        const double tolerance = pt(600); // 0.6 mm: glyph side bearings and the font's ascent
        auto near = [&](double actual, int expectedMm) { return qAbs(actual - pt(expectedMm)) < tolerance; };
        const int left = d.printerSetup.mmMarginLeft, top = d.printerSetup.mmMarginTop;
        for (int page = 0; page < 2; ++page) {
            // Left-aligned heading: its left edge; right-aligned heading: its right edge.
            const PdfWord heading = find(page, QStringLiteral("Code"));
            PdfWord code { QString(), -1, -1, -1, -1 };
            // "PLU" stands on the page twice, in the title and in this column heading. The one
            // wanted is on the same line as "Code", within one point.
            for (const PdfWord &w : pages.at(page)) {
                if (w.text == QLatin1String("PLU") && qAbs(w.yMin - heading.yMin) < 1)
                    code = w;
            }
            QVERIFY2(near(code.xMin, left + 13987), qPrintable(QString::number(code.xMin)));
            QVERIFY(near(code.yMin, top + 19403));
            const PdfWord balance = find(page, QStringLiteral("Balance"));
            QVERIFY2(near(balance.xMax, left + 126736 + 24342), qPrintable(QString::number(balance.xMax)));
            const PdfWord title = find(page, QStringLiteral("Listing"));
            QVERIFY(title.xMin > 0);
            // The centred title: its two words sit evenly about the box's centre.
            const PdfWord plu = pages.at(page).at(0);
            QCOMPARE(plu.text, QStringLiteral("PLU"));
            // The centre is 7620 + 1852 + 98557 = 108029, or about 306 points, which is half of
            // the 612 point wide page.
            QVERIFY(qAbs((plu.xMin + title.xMax) / 2 - pt(left + 1852 + 197115 / 2)) < tolerance);
            // "Page N of 2", auto-sized about the centre of its box.
            const QList<PdfWord> &words = pages.at(page);
            const auto at = std::find_if(
                words.begin(), words.end(), [](const PdfWord &w) { return w.text == QLatin1String("Page"); });
            // The three words after "Page" are read by offset, so they must exist before (at + 3)
            // is used.
            QVERIFY(at != words.end() && at + 3 < words.end());
            QCOMPARE((at + 1)->text, QString::number(page + 1));
            QCOMPARE((at + 3)->text, QStringLiteral("2"));
            QVERIFY(qAbs((at->xMin + (at + 3)->xMax) / 2 - pt(left + 165629 + 16140 / 2)) < tolerance);
            QVERIFY(near(at->yMin, top + 11906));
        }
        // Detail rows: code and description at their boxes' left edges, one band apart.
        for (int row : { 0, 56 }) {
            const PdfWord code = find(0, ListingTableFixture::code(row + 1));
            QVERIFY2(near(code.xMin, left + 13758), qPrintable(QString::number(code.xMin)));
            QVERIFY2(near(code.yMin, top + 23283 + row * 4233), qPrintable(QString::number(code.yMin)));
            const PdfWord count = find(0, QString::number(row + 1));
            QVERIFY(near(count.xMin, left + 3969));
        }
        // Row 58 opens the second page right under the header, at the height that row 1 has on the
        // first, while its count goes on at 58.
        const PdfWord firstOnSecond = find(1, ListingTableFixture::code(58));
        QVERIFY(near(firstOnSecond.yMin, top + 23283));
        QVERIFY(near(find(1, QStringLiteral("58")).xMin, left + 3969));
        // The balance values start at their box's left edge, although the heading above them is
        // aligned to the right.
        QVERIFY(near(find(1, QStringLiteral("-58")).xMin, left + 127000));
        QVERIFY(near(find(1, QStringLiteral("-58")).yMin, top + 23283 + 265));
    }
};

// Painting text needs a GUI application object, which this main creates when Qt Gui or Widgets is
// linked. The moc output is included below because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(tst_ReportLayout)
#include "tst_ReportLayout.moc"
