// Templates that hold more than the built-in listing - groups, display formats, stretching
// memos, sub-reports, regions, page style, variables - written here in the text form and put
// through both readers, laid out over a working table and checked by what lands where.
#include "ErrorOf.h"
#include "ListingTableFixture.h"
#include "NumberFormat.h"
#include "PdfRenderer.h"
#include "PdfWords.h"
#include "PeakMemory.h"
#include "ReportLayout.h"
#include "TemplateTestBuilder.h"
#include "TextMeasure.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace brevane;
using namespace brevane::test;

namespace {

// Builds small templates as text, turns them into definitions through the text or the binary form,
// and lays them out over a table filled for the test. Most checks read the placed texts of a page,
// with name, position and wording; others paint the page into an image and look for dark pixels,
// or find the words again in a PDF. Lengths are thousandths of a millimetre, so a 5000 band is 5
// mm tall and the expected positions can be added up by hand. This fixed moment is passed to the
// layouts as the time of the run, so a printed date does not depend on the clock.
const QDateTime runStart(QDate(2024, 3, 5), QTime(14, 7, 9));

// Adds the column only; the rows are the caller's. It goes before the other columns because a
// row's values are matched to the columns by order, and the form is streamed first.
void addForms()
{
    QTest::addColumn<QString>("form");
}

// Rows whose last-update texts are `dates`, codes P00001..., balance -1, -2, ...
void fillDates(ListingTableFixture &f, const QStringList &dates, const QStringList &descriptions = {})
{
    // The balance falls by one a row, which makes sums easy to foresee: the first three rows give
    // -6. A row beyond the end of `descriptions` is named "Item n".
    for (int i = 0; i < dates.size(); ++i)
        f.add({ QStringLiteral("F"), ListingTableFixture::code(i + 1),
            i < descriptions.size() ? descriptions[i] : QStringLiteral("Item %1").arg(i + 1),
            double(-(i + 1)), dates[i] });
}

// One "name=text" entry for each placed text, in the order of pageTexts, so an index into one list
// is good for the other.
QStringList namesAndTexts(const ReportLayout &layout, int page)
{
    QStringList out;
    for (const PlacedText &t : layout.pageTexts(page))
        out << t.object->name + QLatin1Char('=') + t.text;
    return out;
}

// Finds the nth text of that name, counting from 0. `nth--` runs only where the name matches, so
// other objects do not use up the count. The result points into `texts` and is good only while
// that vector lives; it is null when there are too few matches, which callers use to end a loop.
const PlacedText *find(const std::vector<PlacedText> &texts, const QString &name, int nth = 0)
{
    for (const PlacedText &t : texts) {
        if (t.object->name == name && nth-- == 0)
            return &t;
    }
    return nullptr;
}

// A field's text at the top of its band, 20 mm wide and 4 mm high, so its mmTop on the page is
// also the top of the band it printed in. `more` adds further property lines.
QString dbText(const QString &name, const QString &field, int left = 0, const QStringList &more = {})
{
    return text(QStringLiteral("TppDBText"), name, left, 0, 20000, 4000,
        QStringList { QStringLiteral("DataField = '%1'").arg(field) } + more);
}

// Paints one page at `dpi`: at 100 dots an inch, 25.4 mm become 100 pixels. The dots per metre are
// set before the painter is opened, since it takes the device's resolution from the image, and the
// white fill is needed because a new QImage holds arbitrary pixels.
QImage paint(const ReportLayout &layout, int page, int dpi = 100)
{
    const QSizeF mm = layout.paperSizeMm();
    QImage image(int(mm.width() / 25.4 * dpi), int(mm.height() / 25.4 * dpi), QImage::Format_RGB32);
    image.setDotsPerMeterX(int(dpi / 0.0254 + 0.5));
    image.setDotsPerMeterY(int(dpi / 0.0254 + 0.5));
    image.fill(Qt::white);
    QPainter painter(&image);
    layout.paintPage(page, painter);
    return image;
}

// Looks for one pixel darker than mid-grey. Pure yellow has a grey value of 215 and so does not
// count, which lets a label be found on a yellow fill. The rectangle is cut to the image, so one
// lying wholly outside finds nothing.
bool inkIn(const QImage &image, const QRect &r)
{
    for (int y = std::max(0, r.top()); y <= std::min(image.height() - 1, r.bottom()); ++y) {
        for (int x = std::max(0, r.left()); x <= std::min(image.width() - 1, r.right()); ++x) {
            if (qGray(image.pixel(x, y)) < 128)
                return true;
        }
    }
    return false;
}

} // namespace

// The class has no data members: each test makes its own template and table, so the tests can run
// singly and in any order. Qt Test pairs a slot with the one of the same name ending in _data and
// runs it once for each row given there.
class tst_ReportTemplates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void groups_data();
    void groups();
    void calculationsPerGroup_data();
    void calculationsPerGroup();
    void pageNumbersRestartPerGroup_data() { addFormRows(); }
    void pageNumbersRestartPerGroup();
    void numberFormats_data();
    void numberFormats();
    void formatsInTemplates_data() { addFormRows(); }
    void formatsInTemplates();
    void stretchingMemoGrowsItsBand_data() { addFormRows(); }
    void stretchingMemoGrowsItsBand();
    void subReports_data();
    void subReports();
    void subReportRunsOverPages_data() { addFormRows(); }
    void subReportRunsOverPages();
    void regionsAndPageStyle_data() { addFormRows(); }
    void regionsAndPageStyle();
    void regionCarriesItsObjects_data();
    void regionCarriesItsObjects();
    void painterDrawsWhatTheLayoutPlaced();
    void fanOutStopsAtTheLimit();
    void noDataPages_data();
    void noDataPages();
    void samplesLayOut_data();
    void samplesLayOut();

private:
    // For the tests whose one parameter is the form: the same expectations must hold whichever
    // reader the template went through.
    static void addFormRows()
    {
        addForms();
        QTest::newRow("text") << "text";
        QTest::newRow("binary") << "binary";
    }
};

void tst_ReportTemplates::groups_data()
{
    addForms();
    QTest::addColumn<QStringList>("dates");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<int>("pageHeight");
    QTest::addColumn<QList<int>>("rowsPerPage");
    QTest::addColumn<QStringList>("footers"); // count:sum of each group footer, in order
    QTest::addColumn<QString>("firstOnSecondPage");
    // Rows 1 to 3 are group A, 4 and 5 are B, 6 and 7 are C. With balances -1 to -7 the footers
    // come to 3 rows and -6, 2 rows and -9, 2 rows and -13.
    const QStringList abc = { "A", "A", "A", "B", "B", "C", "C" };
    const QStringList footers = { "3:-6", "2:-9", "2:-13" };
    for (const QString form : { "text", "binary" }) {
        // Starts a row with its form already streamed and hands it back, so that each use below
        // goes on with `dates`, the second column.
        auto row = [&](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(name, form))) << form;
        };
        row("on one page") << abc << QString() << 100000 << QList<int> { 7 } << footers << QString();
        row("each on a new page") << abc << "NewPage = True" << 100000 << QList<int> { 3, 2, 2 } << footers
                                  << "Date=B";
        // Eight bands a page: the second group (four bands) does not fit under the first (five).
        row("kept together") << abc << "KeepTogether = True" << 40000 << QList<int> { 3, 4 } << footers
                             << "Date=B";
        // Group A takes five of the eight bands; B's header and two rows fill the page, and its
        // footer moves over. The second page therefore opens with B's header again, or, in the
        // next row, straight with the footer's count of 2.
        row("runs over, header again")
            << abc << QString() << 40000 << QList<int> { 5, 2 } << footers << "Date=B";
        row("runs over, no header again") << abc << "ReprintOnSubsequentPage = False" << 40000
                                          << QList<int> { 5, 2 } << footers << "Count=2";
        // A header and seven rows fill the first page, the repeated header, five rows and the
        // footer go on the second. The count must run on over the break: 12 rows, and 1 + 2 + ...
        // + 12 = 78.
        row("count across pages") << QStringList(12, "A") << QString() << 40000 << QList<int> { 7, 5 }
                                  << QStringList { "12:-78" } << "Date=A";
    }
}

void tst_ReportTemplates::groups()
{
    QFETCH(QString, form);
    QFETCH(QStringList, dates);
    QFETCH(QString, settings);
    QFETCH(int, pageHeight);
    QFETCH(QList<int>, rowsPerPage);
    QFETCH(QStringList, footers);
    QFETCH(QString, firstOnSecondPage);

    QStringList groupLines = { "BreakName = 'M_LASTDATE'", "DataPipeline = ppDBListing" };
    if (!settings.isEmpty())
        groupLines << settings;
    // The group has a header with the break value and a footer with two calculations that start
    // afresh with each group. Sum names no DBCalcType, so it also checks that summing is what a
    // calculation does by default.
    groupLines << band("TppGroupHeaderBand", "GH", 5000, { dbText("Date", "M_LASTDATE") })
               << band("TppGroupFooterBand", "GF", 5000,
                      { text("TppDBCalc", "Count", 0, 0, 20000, 4000,
                            { "DBCalcType = dcCount", "ResetGroup = ppGroup1" }),
                          text("TppDBCalc", "Sum", 30000, 0, 20000, 4000,
                              { "DataField = 'M_BALANCE'", "ResetGroup = ppGroup1" }) });
    QStringList asked;
    const ReportDefinition d
        = mapTemplate(report({ band("TppDetailBand", "D", 5000, { dbText("Code", "M_PLUCODE") }),
                                 object("TppGroup", "ppGroup1", groupLines) },
                          pageHeight),
            form, &asked);
    // mapTemplate writes to `asked` what came up while reading; it has to stay empty, and its
    // entries serve as the failure text.
    QVERIFY2(asked.isEmpty(), qPrintable(asked.join('\n')));
    ListingTableFixture f;
    fillDates(f, dates);
    const ReportLayout layout(d, f.table, runStart, QLocale::c());

    QCOMPARE(layout.pageCount(), rowsPerPage.size());
    // Number of rows printed on the pages before this one, so it must equal the first row of each
    // page in turn.
    int row = 0;
    for (int page = 0; page < layout.pageCount(); ++page) {
        QCOMPARE(layout.rowsOnPage(page), rowsPerPage[page]);
        QCOMPARE(layout.firstRowOfPage(page), row);
        const std::vector<PlacedText> texts = layout.pageTexts(page);
        int codes = 0, previousTop = -1;
        for (const PlacedText &t : texts) {
            QVERIFY(t.mmTop >= previousTop); // down the page in print order
            // The texts stand at the top of 5 mm bands, so this demands that the whole band fits
            // and not just its top: on a 40 mm page the last band may start at 35000.
            QVERIFY(t.mmTop + 5000 <= pageHeight);
            previousTop = t.mmTop;
            // Codes count from 1 and rows from 0. The codes go on where the previous page stopped,
            // so a row lost or printed twice at a page break shows here.
            if (t.object->name == QLatin1String("Code"))
                QCOMPARE(t.text, ListingTableFixture::code(row + codes++ + 1));
        }
        row += codes;
        // value(0) gives an empty string for a page without texts instead of failing on the index.
        if (page == 1)
            QCOMPARE(namesAndTexts(layout, 1).value(0), firstOnSecondPage);
    }
    // Each group footer's count and sum, in print order.
    QStringList pairs;
    for (int page = 0; page < layout.pageCount(); ++page) {
        const std::vector<PlacedText> texts = layout.pageTexts(page);
        // The nth count and the nth sum of a page belong together because both stand in the same
        // footer band. The loop ends when `find` has no further count to return.
        for (int i = 0; const PlacedText *c = find(texts, "Count", i); ++i)
            pairs << c->text + QLatin1Char(':') + find(texts, "Sum", i)->text;
    }
    QCOMPARE(pairs, footers);
    QCOMPARE(row, dates.size());
}

// The expected values can be worked out by hand: group B has balances -4 and -5, so its average is
// -4.5, its minimum -5 and its maximum -4.
void tst_ReportTemplates::calculationsPerGroup_data()
{
    QTest::addColumn<QString>("where"); // the band the calculation is in
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QStringList>("values"); // one a group
    // Groups of 3, 2 and 2 rows, balances -1 to -7.
    const QString reset = QStringLiteral("ResetGroup = ppGroup1");
    const QString balance = QStringLiteral("DataField = 'M_BALANCE'");
    QTest::newRow("count") << "GF" << QStringList { "DBCalcType = dcCount", reset }
                           << QStringList { "3", "2", "2" };
    QTest::newRow("sum") << "GF" << QStringList { balance, reset } << QStringList { "-6", "-9", "-13" };
    QTest::newRow("average") << "GF" << QStringList { balance, "DBCalcType = dcAverage", reset }
                             << QStringList { "-2", "-4.5", "-6.5" };
    QTest::newRow("minimum") << "GF" << QStringList { balance, "DBCalcType = dcMinimum", reset }
                             << QStringList { "-3", "-5", "-7" };
    QTest::newRow("maximum") << "GF" << QStringList { balance, "DBCalcType = dcMaximum", reset }
                             << QStringList { "-1", "-4", "-6" };
    // Without ResetGroup the sum is carried from group to group: -6, then -6 - 9 = -15, then -15 -
    // 13 = -28.
    QTest::newRow("running sum, no reset")
        << "GF" << QStringList { balance } << QStringList { "-6", "-15", "-28" };
    // A header prints before the rows of its group, so its value has to be worked out ahead of
    // them; the same numbers as in the footer are expected.
    QTest::newRow("look-ahead count in the header")
        << "GH" << QStringList { "DBCalcType = dcCount", reset, "LookAhead = True" }
        << QStringList { "3", "2", "2" };
    QTest::newRow("look-ahead sum in the header")
        << "GH" << QStringList { balance, reset, "LookAhead = True" } << QStringList { "-6", "-9", "-13" };
}

void tst_ReportTemplates::calculationsPerGroup()
{
    QFETCH(QString, where);
    QFETCH(QStringList, settings);
    QFETCH(QStringList, values);
    // One calculation, placed in the header or the footer as `where` says. The other band stays in
    // the template but empty, so the group has the same shape in every row of data.
    const QString calc = text("TppDBCalc", "Calc", 0, 0, 20000, 4000, settings);
    const ReportDefinition d
        = mapTemplate(report({ band("TppDetailBand", "D", 5000, { dbText("Code", "M_PLUCODE") }),
                          object("TppGroup", "ppGroup1",
                              { "BreakName = 'M_LASTDATE'",
                                  band("TppGroupHeaderBand", "GH", 5000,
                                      where == "GH" ? QStringList { calc } : QStringList {}),
                                  band("TppGroupFooterBand", "GF", 5000,
                                      where == "GF" ? QStringList { calc } : QStringList {}) }) }),
            "text");
    ListingTableFixture f;
    fillDates(f, { "A", "A", "A", "B", "B", "C", "C" });
    const ReportLayout layout(d, f.table, runStart, QLocale::c());
    QStringList got;
    // The seven rows and their group bands are expected on the first page; a value printed on a
    // later one would be missing from `got`.
    for (const PlacedText &t : layout.pageTexts(0)) {
        if (t.object->name == QLatin1String("Calc"))
            got << t.text;
    }
    QCOMPARE(got, values);
}

// On 40 mm the page header and the group header leave room for six rows of 5 mm, so the nine rows
// of group A need a second page.
void tst_ReportTemplates::pageNumbersRestartPerGroup()
{
    QFETCH(QString, form);
    // Group A takes two pages, B one: page numbers count within each group.
    const ReportDefinition d = mapTemplate(
        report(
            { band("TppHeaderBand", "H", 5000,
                  { text("TppSystemVariable", "PageSet", 0, 0, 30000, 4000, { "VarType = vtPageSetDesc" }) }),
                band("TppDetailBand", "D", 5000, { dbText("Code", "M_PLUCODE") }),
                object("TppGroup", "ppGroup1",
                    { "BreakName = 'M_LASTDATE'", "NewPage = True", "ResetPageNo = True",
                        band("TppGroupHeaderBand", "GH", 5000, { dbText("Date", "M_LASTDATE") }) }) },
            40000),
        form);
    ListingTableFixture f;
    fillDates(f, QStringList(9, "A") + QStringList { "B" });
    const ReportLayout layout(d, f.table, runStart, QLocale::c());
    // The header is the first band on a page, so its text comes first in the list. "Page 1 of 2"
    // also needs the group's page count, which is not known until the group has been laid out to
    // its end.
    QCOMPARE(layout.pageCount(), 3);
    QStringList sets;
    for (int page = 0; page < 3; ++page)
        sets << namesAndTexts(layout, page).value(0);
    QCOMPARE(sets, QStringList({ "PageSet=Page 1 of 2", "PageSet=Page 2 of 2", "PageSet=Page 1 of 1" }));
}

// A pattern has up to three sections split by semicolons, for positive, negative and zero values.
// Its comma and point mark positions only; the characters printed are those of the locale.
void tst_ReportTemplates::numberFormats_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");
    QTest::newRow("grouped, two decimals") << "#,##0.00" << 1234.5 << "C"
                                           << "1,234.50";
    // The point of the pattern comes out as a comma and the grouping comma as a point, and .891 is
    // rounded to two places.
    QTest::newRow("regional separators") << "#,##0.00" << -1234567.891 << "de_DE"
                                         << "-1.234.567,89";
    // A negative section brings its own sign, here the parentheses, so no minus is added to it.
    QTest::newRow("negative section") << "$#,0.00;($#,0.00)" << -1234.5 << "C"
                                      << "($1,234.50)";
    QTest::newRow("positive with negative section") << "$#,0.00;($#,0.00)" << 0.5 << "C"
                                                    << "$0.50";
    QTest::newRow("zero section") << "#,##0;-#,##0;'nothing'" << 0.0 << "C"
                                  << "nothing";
    // The sign goes by the rounded value, not the given one: -0.004 is 0.00 to two places and must
    // not print as -0.00.
    QTest::newRow("rounds to zero: no sign") << "0.00" << -0.004 << "C"
                                             << "0.00";
    // 2.5 is exact in binary, so this tells the rule from rounding to even, which would give 2.
    QTest::newRow("half rounds away from zero") << "0" << 2.5 << "C"
                                                << "3";
    // A # prints a digit only where there is one to show, so 0.5 has nothing before the point; the
    // next pattern likewise drops both decimals and the point from 3.
    QTest::newRow("optional digits only") << "#.##" << 0.5 << "C"
                                          << ".5";
    QTest::newRow("optional decimals dropped") << "0.##" << 3.0 << "C"
                                               << "3";
    QTest::newRow("leading zeros") << "000" << 7.0 << "C"
                                   << "007";
    QTest::newRow("quoted text") << "'Total: '#,##0" << 1000.0 << "C"
                                 << "Total: 1,000";
    // 12345 is 1.2345 times ten to the 4th: one decimal stays, and E+ calls for the sign and 00
    // for two exponent digits. With E- in the next row a sign prints only because the exponent is
    // negative.
    QTest::newRow("scientific") << "0.0E+00" << 12345.0 << "C"
                                << "1.2E+04";
    QTest::newRow("scientific, small") << "0.00E-0" << 0.000123 << "nl_NL"
                                       << "1,23E-4";
    // Two semicolons in a row leave the negative section empty, so the first one is used and a
    // minus added. -2.25 lies exactly between two tenths and goes away from zero to -2.3.
    QTest::newRow("empty negative section uses the first") << "0.0;;'z'" << -2.25 << "C"
                                                           << "-2.3";
}

void tst_ReportTemplates::numberFormats()
{
    QFETCH(QString, pattern);
    QFETCH(double, value);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    const QLocale l(locale);
    // The formatter takes single characters while the locale gives strings, so the first character
    // of each is passed.
    QCOMPARE(
        NumberFormat::format(pattern, value, l.decimalPoint().at(0), l.groupSeparator().at(0)), expected);
}

void tst_ReportTemplates::formatsInTemplates()
{
    QFETCH(QString, form);
    // Two lines of objects in a 9 mm band. The three variables are given no value, so what prints
    // is the empty value of each type: 0,00 for a number, nothing for a text and False for a
    // boolean.
    const QStringList detail = {
        dbText("Balance", "M_BALANCE", 0, { "DisplayFormat = '#,##0.00'" }),
        text("TppDBCalc", "Total", 20000, 0, 20000, 4000,
            { "DataField = 'M_BALANCE'", "DisplayFormat = '$#,0.00;($#,0.00)'" }),
        text("TppVariable", "Amount", 40000, 0, 20000, 4000,
            { "DataType = dtDouble", "DisplayFormat = '0.00'" }),
        text("TppVariable", "Note", 60000, 0, 20000, 4000, {}),
        text("TppVariable", "Flag", 80000, 0, 10000, 4000, { "DataType = dtBoolean" }),
        text("TppSystemVariable", "PageNo", 0, 4500, 20000, 4000,
            { "VarType = vtPageNo", "DisplayFormat = '000'" }),
        text("TppSystemVariable", "Today", 20000, 4500, 30000, 4000,
            { "VarType = vtDate", "DisplayFormat = 'yyyy/mm/dd'" }),
    };
    const ReportDefinition d = mapTemplate(report({ band("TppDetailBand", "D", 9000, detail) }), form);
    ListingTableFixture f;
    f.add({ "F", "A1", "One", 1234.5, "x" });
    f.add({ "F", "A2", "Two", -2000.0, "y" });
    const ReportLayout layout(d, f.table, runStart, QLocale(QStringLiteral("de_DE")));
    // Total has no group to reset it and runs on: 1234.50 - 2000.00 = -765.50, which takes the
    // section in parentheses. The slash in the date pattern stands for the locale's date
    // separator, a point in German, and the date itself is that of runStart.
    QCOMPARE(namesAndTexts(layout, 0),
        QStringList({ "Balance=1.234,50", "Total=$1.234,50", "Amount=0,00", "Note=", "Flag=False",
            "PageNo=001", "Today=2024.03.05", "Balance=-2.000,00", "Total=($765,50)", "Amount=0,00",
            "Note=", "Flag=False", "PageNo=001", "Today=2024.03.05" }));
}

void tst_ReportTemplates::stretchingMemoGrowsItsBand()
{
    QFETCH(QString, form);
    // A memo 30 mm wide that stretches; a label under it shifts with it; a line keeps to the
    // band's bottom; a plain text beside it stays where it is.
    const QStringList objects = {
        text("TppDBMemo", "Memo", 0, 500, 30000, 4500, { "DataField = 'M_DESC'", "Stretch = True" }),
        text("TppLabel", "Under", 0, 5500, 30000, 4000, { "Caption = 'under'", "ShiftRelativeTo = Memo" }),
        dbText("Code", "M_PLUCODE", 40000),
        text("TppLine", "Rule", 0, 9800, 90000, 200, { "ShiftWithParent = True" }),
        text("TppLabel", "Bottom", 40000, 9800, 30000, 0, { "Caption = 'b'", "ShiftWithParent = True" }),
    };
    // PrintHeight = phDynamic is what allows the band to become taller than its 10 mm.
    const ReportDefinition d = mapTemplate(
        report({ band("TppDetailBand", "D", 10000, QStringList { "PrintHeight = phDynamic" } + objects) },
            60000),
        form);
    const QString longText
        = QStringLiteral("many words that cannot fit on one line of a memo this narrow at all");
    ListingTableFixture f;
    // Long texts fall on rows 2, 4 and 6, so every stretched band has one of design height before
    // it to compare with.
    fillDates(f, QStringList(6, "d"), { "short", longText, "short", longText, "short", longText });
    const ReportLayout layout(d, f.table, runStart, QLocale::c());

    // The expected height is measured here with the memo's own object and width instead of being
    // written down, so the test holds whatever fonts the machine has.
    TextMeasure measure;
    const ReportObject &memo = d.band(BandKind::Detail)->objects.at(0);
    const TextMeasure::Lines lines = measure.wrap(memo, longText, memo.mmWidth);
    // With fewer lines the memo might hardly grow and the checks below would prove little. Joining
    // the lines must give the text back, so wrapping loses no word.
    QVERIFY(lines.lines.size() >= 3);
    QCOMPARE(lines.lines.join(' '), longText);
    // The height beyond the 4.5 mm design box. The label under the memo has to move down by
    // exactly this much.
    const int growth = lines.mmHeight() - 4500;
    // The band reaches down to its lowest moved object: the label under the memo.
    const int tall = std::max(10000, 5500 + growth + 4000);

    // Row 1 short, row 2 long: the second band starts one design height down, the third one
    // stretched band further.
    std::vector<PlacedText> texts = layout.pageTexts(0);
    // Code stands at the top of the band and does not move, so its position gives the start of
    // each band.
    QCOMPARE(find(texts, "Code", 0)->mmTop, 0);
    QCOMPARE(find(texts, "Code", 1)->mmTop, 10000);
    QCOMPARE(find(texts, "Code", 2)->mmTop, 10000 + tall);
    QCOMPARE(find(texts, "Memo", 1)->mmHeight, lines.mmHeight());
    QCOMPARE(find(texts, "Under", 0)->mmTop, 5500);
    QCOMPARE(find(texts, "Under", 1)->mmTop, 10000 + 5500 + growth);
    // A line is not among the placed texts, so this label at the same height, with the same
    // setting, shows where the band's bottom objects go. They move by the growth of the band,
    // which may differ from that of the memo.
    QCOMPARE(find(texts, "Bottom", 1)->mmTop, 10000 + 9800 + tall - 10000);
    // Pagination follows: 60 mm take 10 + tall + 10 mm and then no more than what fits.
    int rows = 0;
    for (int page = 0; page < layout.pageCount(); ++page) {
        for (const PlacedText &t : layout.pageTexts(page)) {
            if (t.object->name == QLatin1String("Bottom"))
                QVERIFY(t.mmTop <= 60000);
        }
        rows += layout.rowsOnPage(page);
    }
    QCOMPARE(rows, 6);
    // Two short and two stretched bands make a page of four rows: at a stretched height of 18 mm
    // they take 56 of the 60 mm, at 21 mm they would need 62 and the fourth row moves on.
    QCOMPARE(layout.rowsOnPage(0), 10000 + tall + 10000 + tall <= 60000 ? 4 : 3);

    // The memo's last line is printed below its design box, and the rule under all of it.
    const QImage image = paint(layout, 0);
    auto px = [](int mm) { return int(mm * 100 / 25400.0); };
    // A strip one line high at the end of the second row's memo. Ink there shows that the painter
    // does not cut the text off at the design box.
    QVERIFY(inkIn(image,
        QRect(px(0), px(10000 + 500 + lines.mmHeight() - lines.mmLineHeight), px(30000),
            px(lines.mmLineHeight))));
    // Keeps the rule's designed place and its new one more than 1 mm apart, about 4 pixels, so the
    // two strips of 3 pixels checked next cannot overlap.
    QVERIFY(tall > 10000 + 1000);
    // The strip runs from 31 to 39 mm, between the memo's right edge at 30 and the code at 40, so
    // the ink found in it is the rule's.
    QVERIFY(inkIn(image, QRect(px(31000), px(10000 + 9800 + tall - 10000) - 1, px(8000), 3)));
    QVERIFY(!inkIn(image, QRect(px(31000), px(10000 + 9800) - 1, px(8000), 3)));
}

// The child's pipeline name decides how often its detail band prints: once for every row of the
// report's own data, once in all when no name is given, and not at all for data the report does
// not have.
void tst_ReportTemplates::subReports_data()
{
    addForms();
    QTest::addColumn<QString>("childPipeline");
    QTest::addColumn<QStringList>("childTexts");
    for (const QString form : { "text", "binary" }) {
        QTest::newRow(qPrintable("the report's own data, " + form))
            << form << "DataPipelineName = 'ppDBListing'"
            << QStringList { "ChildCode=P00001", "ChildCode=P00002", "ChildCode=P00003" };
        // Printed once, with the row at hand (the summary's: the last one).
        QTest::newRow(qPrintable("no data, " + form))
            << form << QString() << QStringList { "ChildCode=P00003" };
        QTest::newRow(qPrintable("data of another pipeline, " + form))
            << form << "DataPipelineName = 'Elsewhere'" << QStringList {};
    }
}

void tst_ReportTemplates::subReports()
{
    QFETCH(QString, form);
    QFETCH(QString, childPipeline);
    QFETCH(QStringList, childTexts);
    QStringList childLines;
    // The line is left out altogether when no pipeline is named; this is the case of a child
    // without data.
    if (!childPipeline.isEmpty())
        childLines << childPipeline;
    // The child has a title band besides its detail, so something of it prints even when its data
    // gives no rows.
    childLines << band("TppTitleBand", "CT", 4000,
        { text("TppLabel", "ChildTitle", 0, 0, 20000, 4000, { "Caption = 'child'" }) })
               << band("TppDetailBand", "CD", 4000, { dbText("ChildCode", "M_PLUCODE") });
    const QString sub = text("TppSubReport", "Sub", 10000, 5000, 50000, 4000,
        { object("TppChildReport", "ppChildReport1", childLines) });
    const ReportDefinition d = mapTemplate(
        report({ band("TppDetailBand", "D", 5000, { dbText("Code", "M_PLUCODE") }),
            band("TppSummaryBand", "S", 15000,
                { text("TppLabel", "Before", 0, 0, 20000, 4000, { "Caption = 'before'" }), sub,
                    text("TppLabel", "After", 0, 10000, 20000, 4000, { "Caption = 'after'" }) }) }),
        form);
    ListingTableFixture f;
    fillDates(f, { "a", "b", "c" });
    const ReportLayout layout(d, f.table, runStart, QLocale::c());
    QCOMPARE(layout.pageCount(), 1);
    const std::vector<PlacedText> texts = layout.pageTexts(0);
    QStringList got;
    for (const PlacedText &t : texts) {
        // The distance from the start of the vector is the text's index, which fits namesAndTexts
        // because both keep the same order.
        if (t.object->name == QLatin1String("ChildCode"))
            got << namesAndTexts(layout, 0).at(int(&t - texts.data()));
    }
    QCOMPARE(got, childTexts);
    // In place: the summary at 15 mm, the child from the sub-report's top, moved to its left.
    const int summaryTop = 3 * 5000;
    QCOMPARE(find(texts, "Before")->mmTop, summaryTop);
    QCOMPARE(find(texts, "ChildTitle")->mmTop, summaryTop + 5000);
    QCOMPARE(find(texts, "ChildTitle")->mmLeft, 10000);
    // The child's rows follow its 4 mm title, one every 4 mm.
    for (int i = 0; i < childTexts.size(); ++i)
        QCOMPARE(find(texts, "ChildCode", i)->mmTop, summaryTop + 5000 + 4000 + i * 4000);
    // What was under the sub-report stays under what it printed.
    const int childBottom = summaryTop + 5000 + 4000 * (1 + int(childTexts.size()));
    QCOMPARE(find(texts, "After")->mmTop,
        summaryTop + 10000 + std::max(0, childBottom - (summaryTop + 5000 + 4000)));
}

void tst_ReportTemplates::subReportRunsOverPages()
{
    QFETCH(QString, form);
    // A title with a sub-report over the report's rows: the child goes on over the next page,
    // what the title holds under the sub-report follows where the child ends, then the column
    // header of the page and the report's own rows.
    const QString sub = text("TppSubReport", "Sub", 0, 4000, 50000, 4000,
        { object("TppChildReport", "ppChildReport1",
            { "DataPipelineName = 'ppDBListing'",
                band("TppDetailBand", "CD", 5000, { dbText("ChildCode", "M_PLUCODE") }) }) });
    const ReportDefinition d = mapTemplate(
        report({ band("TppTitleBand", "T", 10000,
                     { text("TppLabel", "Top", 0, 0, 20000, 4000, { "Caption = 'top'" }), sub,
                         text("TppLabel", "Under", 0, 8500, 20000, 1000, { "Caption = 'under'" }) }),
                   band("TppColumnHeaderBand", "C", 4000,
                       { text("TppLabel", "Cols", 0, 0, 20000, 4000, { "Caption = 'cols'" }) }),
                   band("TppDetailBand", "D", 5000, { dbText("Code", "M_PLUCODE") }) },
            50000),
        form);
    ListingTableFixture f;
    fillDates(f, QStringList(12, "d"));
    const ReportLayout layout(d, f.table, runStart, QLocale::c());
    // The tops of one object's texts on a page, in print order; an empty list shows that it did
    // not print there.
    auto tops = [&](int page, const QString &name) {
        QList<int> out;
        for (const PlacedText &t : layout.pageTexts(page)) {
            if (t.object->name == name)
                out << t.mmTop;
        }
        return out;
    };
    QCOMPARE(layout.pageCount(), 3);
    QCOMPARE(tops(0, "Top"), QList<int> { 0 });
    // The child starts at 4 mm and nine rows of 5 mm end at 49; a tenth would end at 54, past the
    // 50 mm page. The three left over start on the next page below its 4 mm column header.
    QCOMPARE(
        tops(0, "ChildCode"), (QList<int> { 4000, 9000, 14000, 19000, 24000, 29000, 34000, 39000, 44000 }));
    QCOMPARE(tops(0, "Under"), QList<int> {});
    QCOMPARE(tops(0, "Cols"), QList<int> {});
    QCOMPARE(tops(1, "ChildCode"), (QList<int> { 4000, 9000, 14000 }));
    // The sub-report was drawn to end at 8000 with the label at 8500. The child ends at 19000, so
    // the label keeps its distance of 500 and comes at 19500.
    QCOMPARE(tops(1, "Under"), QList<int> { 19000 - 8000 + 8500 });
    QCOMPARE(tops(1, "Cols"), QList<int> { 0 }); // once: the page's own
    // The title holds 2 mm below the sub-report's box, so it ends at 19000 + 2000 = 21000 and the
    // report's rows begin there. Five fit; a sixth would end at 51000.
    QCOMPARE(tops(1, "Code"), (QList<int> { 21000, 26000, 31000, 36000, 41000 }));
    QCOMPARE(tops(2, "Code").size(), 7);
    // Rows of the child do not count as rows of the page: the first page shows nine of them and
    // still has none of the report's own.
    QCOMPARE(QList<int>({ layout.rowsOnPage(0), layout.rowsOnPage(1), layout.rowsOnPage(2) }),
        QList<int>({ 0, 5, 7 }));
    QCOMPARE(layout.pageOfRow(0), 1);
    QCOMPARE(layout.pageOfRow(11), 2);
}

// The page style is as tall as the page and takes no room from the bands: four details of 25 mm
// fit on the first page and the other two go on the second.
void tst_ReportTemplates::regionsAndPageStyle()
{
    QFETCH(QString, form);
    // A yellow region with a black frame around a label; a page style that prints on every page.
    const ReportDefinition d = mapTemplate(
        report({ band("TppPageStyle", "PS", 100000,
                     { text("TppLabel", "Draft", 60000, 90000, 30000, 5000, { "Caption = 'DRAFT'" }) }),
                   band("TppDetailBand", "D", 25000,
                       { text("TppRegion", "Rg", 10000, 2000, 60000, 20000,
                           { "Brush.Color = clYellow", "Pen.Color = clBlack",
                               text("TppLabel", "Inside", 15000, 5000, 30000, 5000,
                                   { "Caption = 'inside'" }) }) }) },
            100000),
        form);
    // The label written inside the region becomes an object of the band in its own right, next to
    // the region.
    QCOMPARE(d.band(BandKind::Detail)->objects.size(), size_t(2));
    ListingTableFixture f;
    fillDates(f, QStringList(6, "d"));
    const ReportLayout layout(d, f.table, runStart, QLocale::c());
    QCOMPARE(layout.pageCount(), 2);
    for (int page = 0; page < 2; ++page) {
        const std::vector<PlacedText> texts = layout.pageTexts(page);
        QVERIFY(find(texts, "Draft"));
        QCOMPARE(find(texts, "Draft")->mmTop, 90000);
    }
    // The second page is painted, where the fifth row starts at the top, so the band's measures
    // can be used as page positions.
    const QImage image = paint(layout, 1);
    auto px = [](int mm) { return int(mm * 100 / 25400.0 + 0.5); };
    // The fill inside, the frame at the region's left edge, nothing outside it.
    QCOMPARE(QColor(image.pixel(px(12000), px(20000))), QColor(Qt::yellow));
    // The outline may fall a pixel to either side of the edge, so three columns are searched.
    QVERIFY(inkIn(image, QRect(px(10000) - 1, px(10000), 3, 5)));
    QCOMPARE(QColor(image.pixel(px(5000), px(10000))), QColor(Qt::white));
    // The label inside prints over the fill.
    QVERIFY(find(layout.pageTexts(1), "Inside"));
    // The label's position is measured from the band, not from the region it is written in. Ink
    // here also shows that the fill was painted first.
    QVERIFY(inkIn(image, QRect(px(15000), px(5000), px(20000), px(4000))));
}

// The region reaches its new place in two ways, by following the memo above it or by keeping to
// the bottom of the growing band; its contents must move along in both.
void tst_ReportTemplates::regionCarriesItsObjects_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("regionShift");
    for (const char *form : { "text", "binary" }) {
        QTest::addRow("%s, shifted by the memo", form) << form << "ShiftRelativeTo = Memo";
        QTest::addRow("%s, keeping to the band's bottom", form) << form << "ShiftWithParent = True";
    }
}

// The memo is just 6 mm wide, so its ten short words take many lines and the band grows well
// beyond its 20 mm. The clear brush keeps the region from painting anything but its frame.
void tst_ReportTemplates::regionCarriesItsObjects()
{
    QFETCH(QString, form);
    QFETCH(QString, regionShift);
    // A memo that stretches far down pushes the region under it: the region's labels go with
    // it, the plain one and the one that keeps to its parent's bottom alike, by the same amount.
    const QString inside = text("TppLabel", "Inside", 45000, 8000, 30000, 4000, { "Caption = 'Inside'" });
    const QString bold = text(
        "TppLabel", "Bold", 45000, 13000, 30000, 4000, { "Caption = 'Bold'", "ShiftWithParent = True" });
    const ReportDefinition d = mapTemplate(
        report(
            { band("TppDetailBand", "D", 20000,
                { "PrintHeight = phDynamic",
                    text("TppDBMemo", "Memo", 0, 0, 6000, 4000, { "DataField = 'M_DESC'", "Stretch = True" }),
                    text("TppRegion", "Rg", 40000, 6000, 50000, 12000,
                        { "Pen.Color = clBlack", "Brush.Style = bsClear", regionShift, inside, bold }) }) },
            200000),
        form);
    ListingTableFixture f;
    fillDates(f, { "d" }, { "aa bb cc dd ee ff gg hh ii jj" });
    const ReportLayout layout(d, f.table, runStart, QLocale::c());
    std::vector<ReportLayout::Box> boxes;
    // Asks for the boxes of the detail band at row 0. They come in the order of the band's
    // objects, so the memo is 0 and the region 1.
    layout.bandBoxes(*layout.definition().band(BandKind::Detail), 0, boxes);
    const ReportLayout::Box &region = boxes[1];
    const int moved = region.mmTop - 6000;
    // The region is 12 mm tall and was drawn at 6. A shift of more than its own height takes it
    // clear of its old place, so ink found there could not be the moved frame.
    QVERIFY2(moved > 12000, qPrintable(QString::number(moved))); // clear of where it was drawn
    const std::vector<PlacedText> texts = layout.pageTexts(0);
    QCOMPARE(find(texts, "Inside")->mmTop, 8000 + moved);
    QCOMPARE(find(texts, "Bold")->mmTop, 13000 + moved);

    // The ink is where the layout put it, none where the labels were designed.
    const QImage image = paint(layout, 0);
    auto px = [](int mm) { return int(mm * 100 / 25400.0 + 0.5); };
    // Each label is sought where it should be and then where it was drawn. The second strip is a
    // little smaller at top and bottom, so that a rounded edge is not taken for ink.
    for (const auto &[name, top] : { std::pair { "Inside", 8000 }, std::pair { "Bold", 13000 } }) {
        QVERIFY2(inkIn(image, QRect(px(45000), px(top + moved), px(20000), px(4000))), name);
        QVERIFY2(!inkIn(image, QRect(px(45000), px(top) + 1, px(20000), px(4000) - 2)), name);
    }
    // The frame moved along: its top edge is under the old labels, not over them.
    QVERIFY(inkIn(image, QRect(px(50000), px(6000 + moved) - 1, px(10000), 3)));
}

void tst_ReportTemplates::painterDrawsWhatTheLayoutPlaced()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    // Groups running over pages, stretching memos, a page style and a sub-report: every word the
    // layout places is in the PDF, on its page, where the layout put it.
    const QString child = text("TppSubReport", "Sub", 50000, 2000, 40000, 4000,
        { object("TppChildReport", "ppChildReport1",
            { "DataPipelineName = 'ppDBListing'",
                band("TppDetailBand", "CD", 4500, { dbText("ChildCode", "M_PLUCODE") }) }) });
    // The layouts of the other tests are checked against numbers; here the PDF is checked against
    // the layout, so the template mixes many features and needs no positions of its own.
    const ReportDefinition d = mapTemplate(
        report({ band("TppPageStyle", "PS", 5000,
                     { text("TppLabel", "Mark", 80000, 0, 15000, 4000, { "Caption = 'MARK'" }) }),
                   band("TppHeaderBand", "H", 6000,
                       { text("TppSystemVariable", "PageSet", 0, 1000, 30000, 4000,
                           { "VarType = vtPageSetDesc" }) }),
                   band("TppDetailBand", "D", 5000,
                       { "PrintHeight = phDynamic", dbText("Code", "M_PLUCODE"),
                           text("TppDBMemo", "Memo", 25000, 0, 30000, 4500,
                               { "DataField = 'M_DESC'", "Stretch = True" }),
                           dbText("Balance", "M_BALANCE", 60000, { "DisplayFormat = '0.00'" }) }),
                   band("TppSummaryBand", "S", 8000, { child }),
                   object("TppGroup", "ppGroup1",
                       { "BreakName = 'M_LASTDATE'",
                           band("TppGroupHeaderBand", "GH", 5000, { dbText("Date", "M_LASTDATE") }),
                           band("TppGroupFooterBand", "GF", 5000,
                               { text("TppDBCalc", "Count", 0, 0, 20000, 4000,
                                   { "DBCalcType = dcCount", "ResetGroup = ppGroup1" }) }) }) },
            80000),
        "binary");
    ListingTableFixture f;
    QStringList dates, descriptions;
    // Seven rows to a group make five groups, the last with two rows. Every third memo wraps, so
    // tall and plain bands are mixed where pages break.
    for (int i = 0; i < 30; ++i) {
        dates << QStringLiteral("D%1").arg(i / 7);
        descriptions << (i % 3 ? QStringLiteral("short")
                               : QStringLiteral("several words that wrap in the memo box"));
    }
    fillDates(f, dates, descriptions);
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("t.pdf"));
    // The renderer makes a layout of its own, without runStart. That does no harm to the
    // comparison, because this template prints no date or time of the run.
    PdfRenderer::render(d, f.table, pdf);
    const ReportLayout layout(d, f.table, runStart, QLocale::c());
    const QList<QList<PdfWord>> pages = pdfWords(pdf);
    QCOMPARE(pages.size(), layout.pageCount());
    QVERIFY(layout.pageCount() >= 3);
    // 0.8 mm either way, for the distance between an object's box and the word as the PDF reports
    // it.
    const double tolerance = pt(800);
    int checked = 0;
    for (int page = 0; page < layout.pageCount(); ++page) {
        for (const PlacedText &t : layout.pageTexts(page)) {
            // Only the first word is looked up, since its position is that of the object; the
            // words after it depend on the font. Objects with an empty text have nothing to find.
            const QString first = t.text.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
            if (first.isEmpty())
                continue;
            // The same word occurs in several places, a code in the report and in the child for
            // instance, so both the word and its position have to match, and on the same page.
            const bool found = std::any_of(pages[page].begin(), pages[page].end(), [&](const PdfWord &w) {
                return w.text == first && qAbs(w.xMin - pt(t.mmLeft)) < tolerance
                    && qAbs(w.yMin - pt(t.mmTop)) < tolerance;
            });
            QVERIFY2(found,
                qPrintable(QStringLiteral("page %1: %2 '%3' at %4, %5")
                               .arg(page + 1)
                               .arg(t.object->name, first)
                               .arg(t.mmLeft)
                               .arg(t.mmTop)));
            ++checked;
        }
    }
    // Guards against passing on next to nothing: the rows alone give 30 * 3 texts and the child 30
    // more, 120 in all.
    QVERIFY(checked > 100);
}

// Each level of sub-report prints all rows of the table for every row of the level above it, so
// the number of bands is a power of the row count and a small template can ask for a huge report.
void tst_ReportTemplates::fanOutStopsAtTheLimit()
{
    // Over 3 rows the nested sub-reports print all their rows: 3 to the 5th leaves.
    const QByteArray fanOut = fanOutTemplate();
    QVERIFY(fanOut.size() < 20000);
    const ReportDefinition d = mapTemplate(fanOut, QStringLiteral("text"));
    {
        // This table and its layout live in a block of their own and are gone before memory is
        // measured further down.
        ListingTableFixture f;
        f.fill(3);
        const ReportLayout layout(d, f.table, runStart, QLocale::c(), QStringLiteral("FanOut.rtm"));
        int leaves = 0;
        for (int page = 0; page < layout.pageCount(); ++page) {
            for (const PlacedText &t : layout.pageTexts(page))
                leaves += t.object->name == QLatin1String("LeafCode");
        }
        QCOMPARE(leaves, 243);
    }
    // Over 100 rows it would print 10^10 bands: the first pass refuses before it holds them.
    ListingTableFixture f;
    f.fill(100);
    // Taken before the attempt, so that `growth` gives what the refused layout added to the peak.
    const PeakMemory memory;
    QElapsedTimer clock;
    clock.start();
    // The layout is expected to throw from its constructor, so the object itself is never used.
    const QString error = errorOf(
        [&] { const ReportLayout layout(d, f.table, runStart, QLocale::c(), QStringLiteral("FanOut.rtm")); });
    const qint64 elapsed = clock.elapsed();
    const qint64 grown = memory.growth();
    qInfo("fan-out over 100 rows: %lld ms, %lld MB more at the peak", elapsed, grown >> 20);
    QCOMPARE(error,
        QStringLiteral("FanOut.rtm: the report would print more than 10,000,000 bands, the most one "
                       "report may print; it was stopped before printing. Sub-reports over the "
                       "report's own rows inside one another multiply what prints."));
    QVERIFY2(elapsed < 5000, qPrintable(QString::number(elapsed)));
    // 64 MB spread over the 10,000,000 bands of the limit is less than 7 bytes each, so bands
    // stored one by one on the way to the refusal would break this bound.
    QVERIFY2(grown < 64LL * 1024 * 1024, qPrintable(QString::number(grown >> 20)));

    // The PDF of the same refuses with the same words, naming the template.
    QTemporaryDir out;
    // The same table and definition go through the renderer, so the limit must hold on that path
    // too, and the file name handed in has to reach the message.
    QCOMPARE(errorOf([&] {
        PdfRenderer::render(d, f.table, out.filePath(QStringLiteral("f.pdf")), QStringLiteral("FanOut.rtm"));
    }),
        error);

    // Four deep over 101 rows: a million bands, each a page tall, stop at the page limit.
    f.fill(1);
    // With each band filling a page, the pages come to their limit of 1,000,000 while the bands
    // are still below theirs of 10,000,000, so it is the page message that is expected.
    const QString pages = errorOf([&] {
        const ReportLayout layout(mapTemplate(fanOutTemplate(4, 100000), QStringLiteral("text")), f.table,
            runStart, QLocale::c(), QStringLiteral("FanOut.rtm"));
    });
    QVERIFY2(
        pages.startsWith(QLatin1String("FanOut.rtm: the report would print more than 1,000,000 pages, ")),
        qPrintable(pages));
}

// `texts` lists what the layout places and `messageInk` whether the message is painted. The two
// are separate because the message is not one of the placed texts: with ndMessageOnPage alone the
// list is empty and yet there is ink.
void tst_ReportTemplates::noDataPages_data()
{
    QTest::addColumn<QString>("behaviors");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("messageInk");
    QTest::newRow("blank page") << "[ndBlankPage]" << QStringList {} << false;
    QTest::newRow("message on the page") << "[ndMessageOnPage]" << QStringList {} << true;
    QTest::newRow("dialog only") << "[ndMessageDialog]" << QStringList {} << false;
    // The report's own bands, with no detail row: its count is nought.
    const QStringList bands { "Head=head", "Title=title", "Count=0", "Foot=foot" };
    QTest::newRow("blank report") << "[ndBlankReport]" << bands << false;
    QTest::newRow("blank report and message") << "[ndBlankReport, ndMessageOnPage]" << bands << true;
}

void tst_ReportTemplates::noDataPages()
{
    QFETCH(QString, behaviors);
    QFETCH(QStringList, texts);
    QFETCH(bool, messageInk);
    // Captions stand at the left edge and are at most 20 mm wide, which keeps them out of the
    // middle of the page where the message is looked for.
    auto label = [](const char *name, const char *caption, int left) {
        return text(
            "TppLabel", name, left, 0, 20000, 4000, { QStringLiteral("Caption = '%1'").arg(caption) });
    };
    QByteArray source = report({ band("TppHeaderBand", "H", 5000, { label("Head", "head", 0) }),
        band("TppTitleBand", "T", 5000, { label("Title", "title", 0) }),
        band("TppDetailBand", "D", 5000, { dbText("Code", "M_PLUCODE") }),
        band("TppSummaryBand", "S", 5000,
            { text("TppDBCalc", "Count", 0, 0, 20000, 4000, { "DBCalcType = dcCount" }) }),
        band("TppFooterBand", "F", 5000, { label("Foot", "foot", 0) }) });
    // The property is put into the finished source as text, ahead of the DataPipelineName line.
    // Were that word not there, nothing would be replaced and every row would run with the default
    // behavior.
    source.replace("DataPipelineName", "NoDataBehaviors = " + behaviors.toUtf8() + "\n  DataPipelineName");
    const ReportDefinition d = mapTemplate(source, QStringLiteral("text"));
    ListingTableFixture f;
    const ReportLayout layout(d, f.table, runStart, QLocale::c());
    QVERIFY(layout.hasNoData());
    // One page is counted in every case, the one with just a dialog included; there the page is
    // empty.
    QCOMPARE(layout.pageCount(), 1);
    QCOMPARE(namesAndTexts(layout, 0), texts);
    // The message prints centred at the top margin (0 here), across the page's middle.
    const QImage image = paint(layout, 0);
    // The middle third of the width and the top 15 pixels, nearly 4 mm at 100 dots an inch.
    QCOMPARE(inkIn(image, QRect(image.width() / 3, 0, image.width() / 3, 15)), messageInk);
    if (!texts.isEmpty())
        QVERIFY(inkIn(image, QRect(0, 0, image.width() / 4, image.height())));
}

// The folder can be named in the environment; otherwise it is sought beside the source tree.
// Sorting by name keeps the rows in the same order on every machine, and without any file the
// whole test is skipped.
void tst_ReportTemplates::samplesLayOut_data()
{
    QTest::addColumn<QString>("path");
    const QByteArray fromEnv = qgetenv("BREVANE_RTM_SAMPLES");
    const QDir dir(fromEnv.isEmpty()
            ? QDir::cleanPath(QStringLiteral(BREVANE_SOURCE_DIR "/../shared/rtm-samples"))
            : QString::fromLocal8Bit(fromEnv));
    const QStringList files = dir.entryList({ QStringLiteral("*.rtm") }, QDir::Files, QDir::Name);
    if (files.isEmpty())
        QSKIP("the folder of sample templates is not there");
    for (const QString &file : files)
        QTest::newRow(qPrintable(file)) << dir.filePath(file);
}

void tst_ReportTemplates::samplesLayOut()
{
    // Real templates from elsewhere, over rows of this table (their own fields mostly missing):
    // every row is listed once, and the first and last pages paint.
    QFETCH(QString, path);
    // Declared before the load because the loader is given it to use while reading.
    StrictHandler handler;
    const ReportDefinition d = TemplateLoader::load(path, handler);
    ListingTableFixture f;
    f.fill(120);
    const ReportLayout layout(d, f.table, runStart, QLocale::c());
    QVERIFY(layout.pageCount() >= 1);
    int rows = 0;
    for (int page = 0; page < layout.pageCount(); ++page)
        rows += layout.rowsOnPage(page);
    // A template may have no detail band or a hidden one, and then no row is listed. The band is
    // tested for null before its visibility is read.
    QCOMPARE(rows, d.band(BandKind::Detail) && d.band(BandKind::Detail)->visible ? 120 : 0);
    // Nothing is compared here: painting has only to finish without an error. At 50 dots an inch
    // the image has a quarter of the pixels it has at 100, and with a single page both entries
    // name the same one.
    for (int page : { 0, layout.pageCount() - 1 })
        paint(layout, page, 50);
}

// The application object that QTEST_MAIN creates is needed before any font is measured or text
// painted.
QTEST_MAIN(tst_ReportTemplates)
#include "tst_ReportTemplates.moc"
