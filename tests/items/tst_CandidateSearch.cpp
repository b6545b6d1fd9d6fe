/*
 * Runs the candidate search on real stock and working tables and checks which items it lists, what
 * the working table's file then holds and what the window is told, in which order. The database
 * tests add sales and movements, set a period and the balance box on a recording window, run the
 * search and compare the table's visible rows, often with the file read over a separate
 * connection. A run ends as "ok", as "abort" when nothing was found, or with an error's message.
 * Callbacks on the window look at the state in the middle of a run.
 */
#include "Abort.h"
#include "CandidateSearch.h"
#include "Error.h"
#include "RecordingWindow.h"
#include "RegionalSettings.h"
#include "Session.h"
#include "StatementQuery.h"
#include "TestDatabases.h"
#include "WorkingTable.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace brevane;

namespace {

const QDate jan1(2017, 1, 1);
const QDate jan5(2017, 1, 5);
const QDate jan31(2017, 1, 31);

// One row as "SEL|M_PLUCODE|M_DESC|M_BALANCE|M_LASTDATE".
QString rowText(
    const QString &sel, const QString &plu, const QString &desc, double balance, const QString &lastDate)
{
    // Balances pass through a double on both sides, so a zero is always written "0" and minus
    // three "-3", whatever number type the engine returned. Expected and actual rows can then be
    // compared as plain text.
    return QStringList { sel, plu, desc, QString::number(balance), lastDate }.join(u'|');
}

// For comparisons where order does not matter: the search's statement has no ORDER BY, so the
// engine may return its groups in any order.
QStringList sorted(QStringList rows)
{
    rows.sort();
    return rows;
}

// What the program would run: the window's period and box, the session on the aliases, the
// working table in the fixture's directory, emptied and opened as at start.
struct Fixture {
    // The order of these members matters. They are built from top to bottom: the session needs the
    // databases' configuration, and the search is given the session, table and window. They are
    // destroyed in reverse, so the search goes first and the databases last.
    TestDatabases dbs;
    Session session { dbs.config() };
    WorkingTable table;
    RecordingWindow window;
    CandidateSearch search { session, table, window };

    Fixture()
    {
        table.bind(dbs.directory());
        table.emptyTable();
        table.open();
    }

    void period(QDate from, QDate to)
    {
        // The times of day are chosen to do harm if they were used: a period of one day would run
        // from 15:43:53 back to 09:00 and find nothing. Only the dates may count.
        window.from = QDateTime(from, QTime(15, 43, 53));
        window.to = QDateTime(to, QTime(9, 0));
    }

    // Runs the search; returns "ok", "abort" or the error's message.
    QString run()
    {
        try {
            search.run();
            return QStringLiteral("ok");
        } catch (const Abort &) {
            return QStringLiteral("abort");
        } catch (const Error &error) {
            return error.message();
        }
    }

    // Goes through the table object, in its own row order, so it shows what the grid would show.
    // Rows saved to disk are checked separately by fileRows.
    QStringList rows() const
    {
        QStringList out;
        for (int row = 0; row < table.visibleRowCount(); ++row) {
            out << rowText(table.visibleValue(row, Field::Sel).toString(),
                table.visibleValue(row, Field::PluCode).toString(),
                table.visibleValue(row, Field::Desc).toString(),
                table.visibleValue(row, Field::Balance).toDouble(),
                table.visibleValue(row, Field::LastDate).toString());
        }
        return out;
    }

    // The rows as the file holds them, read over a connection of its own.
    QStringList fileRows() const
    {
        const QString name = QStringLiteral("tst-file-reader");
        QStringList out;
        {
            // The inner block makes sure that the query and the connection handle are gone before
            // removeDatabase is called, which Qt requires. The fixed name can then be used again
            // by the next call.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(QDir(dbs.directory()).filePath(QLatin1String(WorkingTable::fileName)));
            // Read-only, so looking at the file can neither change it nor create it.
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                // Ordered by rowid, the order in which the rows were inserted, so that the result
                // can be compared with rows() without sorting either.
                QSqlQuery query(
                    QStringLiteral("SELECT SEL, M_PLUCODE, M_DESC, M_BALANCE, M_LASTDATE FROM TMP_TABLE "
                                   "ORDER BY rowid"),
                    db);
                while (query.next()) {
                    out << rowText(query.value(0).toString(), query.value(1).toString(),
                        query.value(2).toString(), query.value(3).toDouble(), query.value(4).toString());
                }
            }
        }
        QSqlDatabase::removeDatabase(name);
        return out;
    }

    // The item codes of the search's result in the order the stock database gives them.
    QStringList databaseOrder(bool negative)
    {
        // Runs the search's own statement with the window's dates over the tests' connection and
        // trims each code as the search does. The dates are always written with slashes here,
        // whatever the regional separator is. A failing query gives a warning and an empty list.
        QSqlQuery query(dbs.stock());
        query.prepare(CandidateSearch::queryText(negative));
        query.bindValue(QStringLiteral(":from"), CandidateSearch::dateText(window.from.date(), u'/'));
        query.bindValue(QStringLiteral(":to"), CandidateSearch::dateText(window.to.date(), u'/'));
        if (!query.exec())
            qWarning("%s", qPrintable(query.lastError().text()));
        QStringList codes;
        while (query.next())
            codes << query.value(0).toString().trimmed();
        return codes;
    }

    // Expected dates are asked for through this helper, so that no test has to spell out how a
    // particular engine writes a close date.
    QString date(const char *closeDate) const { return dbs.lastDateText(QLatin1String(closeDate)); }
};

} // namespace

class tst_CandidateSearch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before the test functions, and a skip or failure here keeps all of them
    // from running.
    void initTestCase() { BREVANE_REQUIRE_TEST_ENGINE(); }

    void queryText_data();
    void queryText();
    void dateText_data();
    void dateText();

    void groupsPerCodeAndDescription();
    void balanceCondition_data();
    void balanceCondition();
    void periodBoundsAndLastDate();
    void textIsTrimmedAndQuotesKept();
    void fromAfterToFindsNothing();
    void twelveRowsInDatabaseOrder();
    void secondSearchReplacesFirst();
    void selectAllTickedBeforeSearch();
    void pendingTickIsSavedThenReplaced();
    void regionalDateSeparator();

    void stockDatabaseWithoutMovements();
    void workingTableMissing();
    void codesThatCannotBeStoredAreLeftOut_data();
    void codesThatCannotBeStoredAreLeftOut();
    void nullsInTheRows();
    void resultReleasedWhenNothingFound();
};

void tst_CandidateSearch::queryText_data()
{
    QTest::addColumn<bool>("negative");
    QTest::addColumn<QString>("condition");
    QTest::newRow("zero only") << false << "SUM(S_BALANCE) = 0";
    QTest::newRow("zero or below") << true << "SUM(S_BALANCE) <= 0";
}

void tst_CandidateSearch::queryText()
{
    QFETCH(bool, negative);
    QFETCH(QString, condition);
    // The statement of the nine pieces, the quoted dates replaced by their parameters.
    const QString expected
        = QStringLiteral("SELECT SDTL_PLUNO,SDTL_SHORTDESC,SUM(S_BALANCE),MAX(SDTL_CLOSEDATE) LASTDATE FROM "
                         "POS_SALESDTL LEFT OUTER JOIN STK_MOVEMENT ON SDTL_PLUNO = S_PLUCODE WHERE "
                         "SDTL_CLOSEDATE >= '2017/01/01' AND SDTL_CLOSEDATE <= '2017/01/31' GROUP BY "
                         "SDTL_PLUNO,SDTL_SHORTDESC HAVING ")
        + condition;
    QString text = CandidateSearch::queryText(negative);
    // The comparison below is exact to the blank, so a statement broken over several lines in the
    // source must still join into one line.
    QVERIFY(!text.contains(u'\n'));
    text.replace(QLatin1String(":from"), QLatin1String("'2017/01/01'"));
    text.replace(QLatin1String(":to"), QLatin1String("'2017/01/31'"));
    QCOMPARE(text, expected);
}

void tst_CandidateSearch::dateText_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("expected");
    QTest::newRow("slash") << jan5 << QChar(u'/') << "2017/01/05";
    QTest::newRow("dash") << jan5 << QChar(u'-') << "2017-01-05";
    QTest::newRow("dot, two-digit parts") << QDate(2016, 12, 31) << QChar(u'.') << "2016.12.31";
    // The year is filled up to four digits because dates held as text compare character by
    // character: "987/03/04" would come after "2017/01/01", since 9 is greater than 2.
    QTest::newRow("early year") << QDate(987, 3, 4) << QChar(u'/') << "0987/03/04";
}

void tst_CandidateSearch::dateText()
{
    QFETCH(QDate, date);
    QFETCH(QChar, separator);
    QFETCH(QString, expected);
    QCOMPARE(CandidateSearch::dateText(date, separator), expected);
}

void tst_CandidateSearch::groupsPerCodeAndDescription()
{
    Fixture f;
    // Two descriptions in the period: two rows, each on its own sum (1 sale x 2 movements).
    f.dbs.addSale(QStringLiteral("100234"), QStringLiteral("COLA 1L"), QStringLiteral("2017/01/05"));
    f.dbs.addSale(QStringLiteral("100234"), QStringLiteral("COLA 1 L"), QStringLiteral("2017/01/05"));
    f.dbs.addMovement(QStringLiteral("100234"), 5);
    f.dbs.addMovement(QStringLiteral("100234"), -5);
    // Sold, but no movement at all: no sum, never a candidate.
    f.dbs.addSale(QStringLiteral("100301"), QStringLiteral("NO MOVES"), QStringLiteral("2017/01/05"));
    // Stock left: not a candidate.
    f.dbs.addSale(QStringLiteral("100302"), QStringLiteral("IN STOCK"), QStringLiteral("2017/01/05"));
    f.dbs.addMovement(QStringLiteral("100302"), 2);
    f.period(jan5, jan5);

    // Both conditions give the same two rows. The item without movements has a NULL sum, and
    // neither NULL = 0 nor NULL <= 0 is true; the sum of 2 fails both as well. The second pass
    // also shows that a search replaces the earlier rows and does not add to them.
    for (bool negative : { false, true }) {
        f.window.negative = negative;
        QCOMPARE(f.run(), QStringLiteral("ok"));
        // New rows arrive unticked, as F. The list is written in sorted order: the blank in "COLA
        // 1 L" comes before the L in "COLA 1L".
        const QStringList expected { rowText("F", "100234", "COLA 1 L", 0, f.date("2017/01/05")),
            rowText("F", "100234", "COLA 1L", 0, f.date("2017/01/05")) };
        QCOMPARE(sorted(f.rows()), expected);
        QCOMPARE(f.fileRows(), f.rows());
        QCOMPARE(f.window.countText, QStringLiteral("Total Record : 2"));
        QVERIFY(f.window.countVisible);
    }
}

void tst_CandidateSearch::balanceCondition_data()
{
    QTest::addColumn<bool>("negative");
    QTest::addColumn<QStringList>("expected"); // codes with their balances, sorted
    QTest::newRow("box cleared") << false << QStringList { "200001|0" };
    // 200002 adds up to -1 + -2 = -3. 200003 has one movement of -3 joined to two sales rows, so
    // it counts as -6. 200004, with 0.5, is in neither list.
    QTest::newRow("box ticked") << true << QStringList { "200001|0", "200002|-3", "200003|-6" };
}

void tst_CandidateSearch::balanceCondition()
{
    QFETCH(bool, negative);
    QFETCH(QStringList, expected);
    Fixture f;
    f.dbs.addSale(QStringLiteral("200001"), QStringLiteral("ZERO"), QStringLiteral("2017/01/05"));
    f.dbs.addMovement(QStringLiteral("200001"), 0);
    f.dbs.addSale(QStringLiteral("200002"), QStringLiteral("MINUS THREE"), QStringLiteral("2017/01/05"));
    f.dbs.addMovement(QStringLiteral("200002"), -1);
    f.dbs.addMovement(QStringLiteral("200002"), -2);
    // Two sales rows: every movement counts twice.
    f.dbs.addSale(QStringLiteral("200003"), QStringLiteral("SOLD TWICE"), QStringLiteral("2017/01/04"));
    f.dbs.addSale(QStringLiteral("200003"), QStringLiteral("SOLD TWICE"), QStringLiteral("2017/01/05"));
    f.dbs.addMovement(QStringLiteral("200003"), -3);
    f.dbs.addSale(QStringLiteral("200004"), QStringLiteral("PLUS"), QStringLiteral("2017/01/05"));
    // A fraction above zero, which would wrongly pass as zero if the sum were cut to a whole
    // number.
    f.dbs.addMovement(QStringLiteral("200004"), 0.5);
    f.period(jan1, jan31);
    f.window.negative = negative;

    QCOMPARE(f.run(), QStringLiteral("ok"));
    QStringList got;
    for (int row = 0; row < f.table.visibleRowCount(); ++row) {
        got << f.table.visibleValue(row, Field::PluCode).toString() + u'|'
                + QString::number(f.table.visibleValue(row, Field::Balance).toDouble());
    }
    QCOMPARE(sorted(got), expected);
    QCOMPARE(f.window.countText, QStringLiteral("Total Record : %1").arg(expected.size()));
}

void tst_CandidateSearch::periodBoundsAndLastDate()
{
    Fixture f;
    // One item sold on the days just outside, on and between the bounds. Three of the five sales
    // fall in January, and the last date must be 2017/01/31: the latest sale within the period,
    // not the February one.
    const char *dates[] = { "2016/12/31", "2017/01/01", "2017/01/17", "2017/01/31", "2017/02/01" };
    for (const char *date : dates)
        f.dbs.addSale(QStringLiteral("300001"), QStringLiteral("RANGE"), QLatin1String(date));
    // With a balance of 0 the sum stays 0 however many sales rows the movement is joined to.
    f.dbs.addMovement(QStringLiteral("300001"), 0);
    f.dbs.addSale(QStringLiteral("300002"), QStringLiteral("LAST DAY ONLY"), QStringLiteral("2017/01/31"));
    f.dbs.addMovement(QStringLiteral("300002"), 0);
    f.dbs.addSale(QStringLiteral("300003"), QStringLiteral("OUTSIDE"), QStringLiteral("2017/02/01"));
    f.dbs.addMovement(QStringLiteral("300003"), 0);
    f.period(jan1, jan31);

    QCOMPARE(f.run(), QStringLiteral("ok"));
    QCOMPARE(sorted(f.rows()),
        (QStringList { rowText("F", "300001", "RANGE", 0, f.date("2017/01/31")),
            rowText("F", "300002", "LAST DAY ONLY", 0, f.date("2017/01/31")) }));

    // From equal to to: one day, both bounds included.
    f.period(QDate(2017, 1, 17), QDate(2017, 1, 17));
    QCOMPARE(f.run(), QStringLiteral("ok"));
    // Only the sale of the 17th is left, so the last date moves back with the period, and the item
    // sold only on the 31st is gone.
    QCOMPARE(f.rows(), QStringList { rowText("F", "300001", "RANGE", 0, f.date("2017/01/17")) });
}

void tst_CandidateSearch::textIsTrimmedAndQuotesKept()
{
    Fixture f;
    // The same padded text goes into the sale and the movement, because the join compares the
    // codes as they are stored. The trimming is done on the way into the working table.
    const QString padded = QStringLiteral("400001    ");
    f.dbs.addSale(padded, QStringLiteral("  DON'T PANIC 'BIG'  "), QStringLiteral("2017/01/05"));
    f.dbs.addMovement(padded, 0);
    // Control characters go too; a blank inside stays.
    f.dbs.addSale(
        QStringLiteral("\t400002\r\n"), QStringLiteral("\x01MILK 2%\x1f"), QStringLiteral("2017/01/05"));
    f.dbs.addMovement(QStringLiteral("\t400002\r\n"), 0);
    // A code of blanks only is stored empty.
    f.dbs.addSale(QStringLiteral("   "), QStringLiteral("NO CODE"), QStringLiteral("2017/01/05"));
    f.dbs.addMovement(QStringLiteral("   "), 0);
    // Rows with other than ASCII among them, in the code or the text.
    f.dbs.addSale(QStringLiteral("400003"), QStringLiteral("  CAF\u00c9 CR\u00c8ME "), QStringLiteral("2017/01/05"));
    f.dbs.addMovement(QStringLiteral("400003"), 0);
    f.dbs.addSale(QStringLiteral("\u00c4400004 "), QStringLiteral("UMLAUT CODE"), QStringLiteral("2017/01/05"));
    f.dbs.addMovement(QStringLiteral("\u00c4400004 "), 0);
    f.period(jan5, jan5);

    QCOMPARE(f.run(), QStringLiteral("ok"));
    const QStringList expected = sorted({ rowText("F", "", "NO CODE", 0, f.date("2017/01/05")),
        rowText("F", "400001", "DON'T PANIC 'BIG'", 0, f.date("2017/01/05")),
        rowText("F", "400002", "MILK 2%", 0, f.date("2017/01/05")),
        rowText("F", "400003", "CAF\u00c9 CR\u00c8ME", 0, f.date("2017/01/05")),
        rowText("F", "\u00c4400004", "UMLAUT CODE", 0, f.date("2017/01/05")) });
    QCOMPARE(sorted(f.rows()), expected);
    // The file is checked as well as the grid, so text that is trimmed only for display would fail
    // here.
    QCOMPARE(sorted(f.fileRows()), expected);
}

void tst_CandidateSearch::fromAfterToFindsNothing()
{
    Fixture f;
    f.dbs.addSale(QStringLiteral("500001"), QStringLiteral("JANUARY"), QStringLiteral("2017/01/05"));
    f.dbs.addMovement(QStringLiteral("500001"), 0);
    // A reversed period is not refused: the statement simply matches nothing, and the run ends
    // like any other search without a result.
    f.period(jan31, jan1);
    bool tableWasOpenAndEmpty = false;
    // Looks at the table at the moment the message appears. The operator must already see an open,
    // empty table behind it, not one that is put in order only after the message is closed.
    f.window.onInformation
        = [&](const QString &) { tableWasOpenAndEmpty = f.table.isActive() && f.table.recordCount() == 0; };

    QCOMPARE(f.run(), QStringLiteral("abort"));
    // The count is hidden at the start and no showCount follows, so no total from an earlier
    // search can remain on the window.
    QCOMPARE(f.window.calls, (QStringList { "clearSelectAll", "hideCount", "information:No data found !" }));
    QVERIFY(tableWasOpenAndEmpty);
    QVERIFY(f.table.isActive());
    QCOMPARE(f.table.recordCount(), 0);
    QVERIFY(!f.window.countVisible);
}

void tst_CandidateSearch::twelveRowsInDatabaseOrder()
{
    Fixture f;
    // Inserted out of order so that any order the program imposed would show.
    const int codes[]
        = { 700512, 700101, 700999, 700250, 700003, 700777, 700640, 700018, 700333, 700901, 700444, 700060 };
    // Each item gets a movement and its opposite, the third one for example 2.5 and -2.5.
    // Multiples of 1.25 are exact in binary, so every sum is exactly 0 even in floating point.
    double balance = 0;
    for (int code : codes) {
        const QString plu = QString::number(code);
        f.dbs.addSale(plu, QStringLiteral("ITEM ") + plu, QStringLiteral("2017/01/05"));
        f.dbs.addMovement(plu, balance);
        f.dbs.addMovement(plu, -balance);
        balance += 1.25;
    }
    f.period(jan1, jan31);

    QCOMPARE(f.run(), QStringLiteral("ok"));
    QCOMPARE(f.window.calls.last(), QStringLiteral("showCount:Total Record : 12"));
    QCOMPARE(f.table.recordCount(), 12);
    QStringList got;
    for (int row = 0; row < f.table.visibleRowCount(); ++row)
        got << f.table.visibleValue(row, Field::PluCode).toString();
    // Compared unsorted with the order in which the same statement returns the codes, so a sort
    // added by the search or the table would fail here.
    QCOMPARE(got, f.databaseOrder(false));
    QCOMPARE(f.fileRows(), f.rows());
}

void tst_CandidateSearch::secondSearchReplacesFirst()
{
    Fixture f;
    // All three items exist from the beginning and only the period changes between the runs, which
    // find two rows, then one, then none.
    f.dbs.addSale(QStringLiteral("800001"), QStringLiteral("FIRST A"), QStringLiteral("2017/01/05"));
    f.dbs.addSale(QStringLiteral("800002"), QStringLiteral("FIRST B"), QStringLiteral("2017/01/05"));
    f.dbs.addSale(QStringLiteral("800003"), QStringLiteral("SECOND"), QStringLiteral("2017/02/10"));
    for (const char *code : { "800001", "800002", "800003" })
        f.dbs.addMovement(QLatin1String(code), 0);

    f.period(jan5, jan5);
    QCOMPARE(f.run(), QStringLiteral("ok"));
    QCOMPARE(f.table.recordCount(), 2);

    f.period(QDate(2017, 2, 1), QDate(2017, 2, 28));
    QCOMPARE(f.run(), QStringLiteral("ok"));
    const QStringList expected { rowText("F", "800003", "SECOND", 0, f.date("2017/02/10")) };
    QCOMPARE(f.rows(), expected);
    QCOMPARE(f.fileRows(), expected);
    QCOMPARE(f.window.countText, QStringLiteral("Total Record : 1"));

    // A third search that finds nothing leaves the table empty, not with the old rows.
    f.period(QDate(2018, 1, 1), QDate(2018, 1, 31));
    QCOMPARE(f.run(), QStringLiteral("abort"));
    QCOMPARE(f.table.recordCount(), 0);
    QVERIFY(f.fileRows().isEmpty());
    QVERIFY(!f.window.countVisible);
}

void tst_CandidateSearch::selectAllTickedBeforeSearch()
{
    Fixture f;
    f.dbs.addSale(QStringLiteral("900001"), QStringLiteral("ONE"), QStringLiteral("2017/01/05"));
    f.dbs.addSale(QStringLiteral("900002"), QStringLiteral("TWO"), QStringLiteral("2017/01/05"));
    f.dbs.addMovement(QStringLiteral("900001"), 0);
    f.dbs.addMovement(QStringLiteral("900002"), 0);
    f.period(jan5, jan5);
    QCOMPARE(f.run(), QStringLiteral("ok"));
    // Ticks the rows of the first result, so that an F found after the second search cannot simply
    // be left over from it.
    f.table.setEverySelectionFlag(QStringLiteral("T"));

    f.window.selectAll = true;
    f.window.calls.clear();
    // No table can have -1 rows, so this value would show that the callback never ran.
    int rowsSeenByClick = -1;
    // Does what clearing the box does to the rows, setting every flag back to F. It needs the
    // table open with its rows still there, so the search has to clear the box before it resets
    // the table.
    f.window.onSelectAllCleared = [&] {
        rowsSeenByClick = f.table.recordCount();
        f.table.setEverySelectionFlag(QStringLiteral("F"));
    };
    QCOMPARE(f.run(), QStringLiteral("ok"));
    QVERIFY(!f.window.selectAll);
    QCOMPARE(rowsSeenByClick, 2); // the click handling ran on the old rows, before the reset
    QCOMPARE(f.window.calls, (QStringList { "clearSelectAll", "hideCount", "showCount:Total Record : 2" }));
    for (const QString &row : f.fileRows())
        QVERIFY2(row.startsWith(QLatin1String("F|")), qPrintable(row));
}

void tst_CandidateSearch::pendingTickIsSavedThenReplaced()
{
    Fixture f;
    f.dbs.addSale(QStringLiteral("910001"), QStringLiteral("ONE"), QStringLiteral("2017/01/05"));
    f.dbs.addMovement(QStringLiteral("910001"), 0);
    f.period(jan5, jan5);
    QCOMPARE(f.run(), QStringLiteral("ok"));

    // A tick in the grid, not yet saved.
    f.table.first();
    f.table.edit();
    // The value is set but not posted, which leaves the row in the Edit state. The check below
    // makes sure the search really starts with a pending change.
    f.table.setValue(Field::Sel, QStringLiteral("T"));
    QCOMPARE(f.table.state(), DatasetState::Edit);

    QStringList storedWhenSelectAllCleared;
    f.window.selectAll = true;
    f.window.onSelectAllCleared = [&] {
        // Reads the file in the middle of the run. A T found there proves that the pending tick
        // was written to disk before the box was cleared, since the next statement sets it to F.
        storedWhenSelectAllCleared = f.fileRows();
        f.table.setEverySelectionFlag(QStringLiteral("F"));
    };
    QCOMPARE(f.run(), QStringLiteral("ok"));
    // Settled first (saved), then Select All, then the reset.
    QCOMPARE(
        storedWhenSelectAllCleared, QStringList { rowText("T", "910001", "ONE", 0, f.date("2017/01/05")) });
    // The edit must not outlive the search. The row listed now is the newly found one, unticked
    // although the tick had been saved.
    QCOMPARE(f.table.state(), DatasetState::Browse);
    QCOMPARE(f.rows(), QStringList { rowText("F", "910001", "ONE", 0, f.date("2017/01/05")) });
    QCOMPARE(f.fileRows(), f.rows());
}

void tst_CandidateSearch::regionalDateSeparator()
{
    // Registered a second time under a locale whose short date reads yyyy-MM-dd.
    const QString wanted = qEnvironmentVariable("BREVANE_TEST_DATE_SEPARATOR", QStringLiteral("/"));
    // Makes sure that the locale meant for this run is really in force; otherwise the rest would
    // only repeat the slash case.
    QCOMPARE(QString(RegionalSettings::dateSeparator()), wanted);

    Fixture f;
    f.dbs.addSale(QStringLiteral("920001"), QStringLiteral("SLASHED"), QStringLiteral("2017/01/05"));
    f.dbs.addMovement(QStringLiteral("920001"), 0);
    // Under slashes "2017-01-05" lies below "2017/01/01", because "-" comes before "/" in ASCII.
    // Under dashes "2017/01/05" lies above "2017-01-31". So each separator finds exactly one of
    // the two items.
    if (f.dbs.server() == QLatin1String("sqlite")) {
        // Text dates: only the row written with the same separator compares inside the period.
        f.dbs.exec(f.dbs.stock(),
            QStringLiteral("INSERT INTO POS_SALESDTL (SDTL_PLUNO, SDTL_SHORTDESC, SDTL_CLOSEDATE) VALUES "
                           "('920002', 'DASHED', '2017-01-05')"));
        f.dbs.addMovement(QStringLiteral("920002"), 0);
    }
    f.period(jan1, jan31);

    QCOMPARE(f.run(), QStringLiteral("ok"));
    QStringList codes;
    for (int row = 0; row < f.table.visibleRowCount(); ++row)
        codes << f.table.visibleValue(row, Field::PluCode).toString();
    // A date column compares either text as a date.
    const QString expected = f.dbs.server() != QLatin1String("sqlite") ? QStringLiteral("920001")
        : wanted == QLatin1String("-")                                   ? QStringLiteral("920002")
                                                                         : QStringLiteral("920001");
    QCOMPARE(codes, QStringList { expected });
}

void tst_CandidateSearch::stockDatabaseWithoutMovements()
{
    Fixture f;
    f.dbs.addSale(QStringLiteral("600001"), QStringLiteral("ANY"), QStringLiteral("2017/01/05"));
    // Without this table the search's statement fails, but only after the working table has been
    // reset, and that is the state checked below.
    f.dbs.exec(f.dbs.stock(), QStringLiteral("DROP TABLE STK_MOVEMENT"));
    f.period(jan5, jan5);

    // The second attempt shows that a failed search can be repeated: it gives the same kind of
    // error, and the table is open and empty again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QString message = f.run();
        // The error must name the missing table. Engines differ in how they write the case of
        // names, so case is ignored.
        QVERIFY2(message.contains(QLatin1String("stk_movement"), Qt::CaseInsensitive), qPrintable(message));
        QCOMPARE(f.window.calls, (QStringList { "clearSelectAll", "hideCount" }));
        QVERIFY(f.table.isActive());
        QCOMPARE(f.table.recordCount(), 0);
        f.window.calls.clear();
    }
    // The sale is still there, so the empty working table is not due to lost stock data.
    QCOMPARE(
        TestDatabases::scalar(f.dbs.stock(), QStringLiteral("SELECT COUNT(*) FROM POS_SALESDTL")).toInt(), 1);
}

void tst_CandidateSearch::workingTableMissing()
{
    TestDatabases dbs;
    dbs.addSale(QStringLiteral("610001"), QStringLiteral("ANY"), QStringLiteral("2017/01/05"));
    dbs.addMovement(QStringLiteral("610001"), 0);
    const QString file = QDir(dbs.directory()).filePath(QLatin1String(WorkingTable::fileName));
    // The removal has to succeed, which also proves that the file was there. Fixture is not used
    // in this test because its constructor empties and opens the very table that must be missing.
    QVERIFY(QFile::remove(file));

    Session session(dbs.config());
    WorkingTable table;
    RecordingWindow window;
    table.bind(dbs.directory());
    CandidateSearch search(session, table, window);

    QString first;
    for (int attempt = 0; attempt < 2; ++attempt) {
        window.calls.clear();
        try {
            search.run();
            QFAIL("the search ran without its table");
        } catch (const Error &error) {
            // The first message is kept, and the second attempt must give exactly the same one, so
            // the failed run leaves nothing behind that changes the next.
            if (attempt == 0)
                first = error.message();
            QCOMPARE(error.message(), first);
        }
        QVERIFY2(first.contains(QLatin1String(WorkingTable::fileName)), qPrintable(first));
        QCOMPARE(window.calls, (QStringList { "clearSelectAll", "hideCount" }));
        // The working table is reset before the stock database is asked, so when the reset fails,
        // the stock connection must not even have been opened.
        QVERIFY2(
            !session.isOpen(QStringLiteral("VkStk")), "the query ran although the table could not be reset");
        // SQLite normally creates a missing file when it is opened for writing. The search must
        // not leave behind an empty file that would hide the real problem next time.
        QVERIFY(!QFileInfo::exists(file));
    }
}

namespace {

// Makes room for item codes longer than the working table holds, as a stock database with
// wider columns would have. False where the engine's statement for it is not known.
bool widenItemCodes(TestDatabases &dbs)
{
    const QString server = dbs.server();
    QString form;
    if (server == QLatin1String("sqlite"))
        return true; // no length is enforced
    if (server == QLatin1String("postgres") || server == QLatin1String("firebird"))
        form = QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE varchar(250)");
    else if (server == QLatin1String("mariadb"))
        form = QStringLiteral("ALTER TABLE %1 MODIFY %2 varchar(250)");
    else
        return false;
    // Both columns are widened, because every test code is stored in a sale and in a movement, and
    // the join needs the two to be equal.
    TestDatabases::exec(dbs.stock(), form.arg(QStringLiteral("POS_SALESDTL"), QStringLiteral("SDTL_PLUNO")));
    TestDatabases::exec(dbs.stock(), form.arg(QStringLiteral("STK_MOVEMENT"), QStringLiteral("S_PLUCODE")));
    return true;
}

} // namespace

void tst_CandidateSearch::codesThatCannotBeStoredAreLeftOut_data()
{
    QTest::addColumn<QStringList>("refused"); // as the stock database holds them
    QTest::addColumn<QStringList>("shown");   // as the message quotes each, same order
    const QString nines = QString(40, u'9');
    // One character over the limit of 50. The message quotes the first 40 characters and then
    // gives the full length.
    QTest::newRow("51 characters") << QStringList { QString(51, u'9') }
                                   << QStringList { nines + QStringLiteral("… (51 characters)") };
    QTest::newRow("200 characters") << QStringList { QString(200, u'9') }
                                    << QStringList { nines + QStringLiteral("… (200 characters)") };
    QTest::newRow("tab inside") << QStringList { QStringLiteral("12\t34") }
                                << QStringList { QStringLiteral("12<U+0009>34") };
    // The length is passed because the text would otherwise end at the NUL; the five characters
    // are 1, 2, NUL, 3 and 4.
    QTest::newRow("NUL inside") << QStringList { QString::fromUtf16(u"12\u000034", 5) }
                                << QStringList { QStringLiteral("12<U+0000>34") };
    // The literal is split because \x would otherwise take the digits 78 into the escape. The
    // outer blanks and line end are trimmed before quoting, so only the DEL inside is the reason
    // for refusal.
    QTest::newRow("DEL inside, padded") << QStringList { QStringLiteral("  56\x7f"
                                                                        "78\r\n") }
                                        << QStringList { QStringLiteral("56<U+007F>78") };
    QStringList many, manyShown;
    // Seven codes of sixty equal digits, each with a digit of its own, so that the quoted
    // beginnings can be told apart. The message names five of them and ends with "and 2 more".
    for (int i = 1; i <= 7; ++i) {
        many << QString(60, QChar(u'0' + i));
        manyShown << QString(40, QChar(u'0' + i)) + QStringLiteral("… (60 characters)");
    }
    QTest::newRow("seven, five quoted") << many << manyShown;
}

// One code the working table cannot hold must not cost the rows after it, nor leave a row
// pending that blocks every later action: the rest is listed and the operator told once.
void tst_CandidateSearch::codesThatCannotBeStoredAreLeftOut()
{
    QFETCH(QStringList, refused);
    QFETCH(QStringList, shown);
    Fixture f;
    if (!widenItemCodes(f.dbs))
        QSKIP("no statement known to widen the item code columns on this engine");
    // A 50-character code is the longest the table holds, and is kept.
    const QStringList kept { QStringLiteral("620001"), QStringLiteral("620002"), QString(50, u'8'),
        QStringLiteral("620003") };
    for (int i = 0; i < kept.size(); ++i) {
        // The refused codes are inserted right after the second kept one, so there are good items
        // on both sides of them. On the other turns the list holds just one kept code.
        for (const QString &code : i == 1 ? kept.mid(i, 1) + refused : kept.mid(i, 1)) {
            // An engine may refuse the code itself; PostgreSQL, for instance, stores no NUL in
            // text. That case cannot arise there, so the row is skipped and not failed.
            try {
                f.dbs.addSale(code, QStringLiteral("ITEM"), QStringLiteral("2017/01/05"));
            } catch (const Error &error) {
                QSKIP(qPrintable(QStringLiteral("the engine cannot hold the code: ") + error.message()));
            }
            f.dbs.addMovement(code, 0);
        }
    }
    f.period(jan5, jan5);
    QStringList quotedInOrder;
    // The message quotes the codes in the order the database returns them, which need not be the
    // order of insertion, so the expected quotes are put in that order first. The codes come back
    // trimmed, hence the trimming on the other side.
    for (const QString &code : f.databaseOrder(false)) {
        for (qsizetype at = 0; at < refused.size(); ++at)
            if (refused.at(at).trimmed() == code)
                quotedInOrder << shown.at(at);
    }
    // Every refused code must come back from the stock database unchanged. If one were altered on
    // the way, the checks below would no longer test what the row describes.
    QCOMPARE(quotedInOrder.size(), refused.size());

    QCOMPARE(f.run(), QStringLiteral("ok"));
    QStringList listed;
    for (int row = 0; row < f.table.visibleRowCount(); ++row)
        listed << f.table.visibleValue(row, Field::PluCode).toString();
    QCOMPARE(sorted(listed), sorted(kept));
    // A refused row must not leave an insert open, and the next check shows that it is not counted
    // either.
    QCOMPARE(f.table.state(), DatasetState::Browse);
    QCOMPARE(f.table.recordCount(), kept.size());
    QCOMPARE(f.fileRows(), f.rows());

    QString message = refused.size() == 1
        ? QStringLiteral("1 row was left out: its item code")
        : QStringLiteral("%1 rows were left out: their item codes").arg(refused.size());
    message += QStringLiteral(" cannot be stored (longer than 50 characters, or a control character inside):\n")
        + quotedInOrder.mid(0, 5).join(u'\n');
    if (refused.size() > 5)
        message += QStringLiteral("\nand %1 more").arg(refused.size() - 5);
    // The total is shown before the message and counts only the four rows kept. The run still ends
    // as "ok", since leaving rows out is no reason to abort.
    QCOMPARE(f.window.calls,
        (QStringList { "clearSelectAll", "hideCount", "showCount:Total Record : 4", "information:" + message }));

    // Nothing is left pending: the actions that follow a search work at once.
    f.table.setEverySelectionFlag(QStringLiteral("T"));
    for (const QString &row : f.fileRows())
        QVERIFY2(row.startsWith(QLatin1String("T|")), qPrintable(row));
}

// NULL where the search reads a value: a NULL description lists as empty, a NULL balance
// beside a zero counts as nothing in the sum, and an item whose balances are all NULL (or that
// has no movement) or whose close date is NULL is not listed, in either balance condition.
void tst_CandidateSearch::nullsInTheRows()
{
    Fixture f;
    const QString date = QStringLiteral("2017/01/05");
    // Takes the description and date as QVariant so that a real NULL can be bound; an empty string
    // would be a different value on most engines.
    const auto sale = [&](const QString &code, const QVariant &desc, const QVariant &closeDate) {
        TestDatabases::exec(f.dbs.stock(),
            QStringLiteral("INSERT INTO POS_SALESDTL (SDTL_PLUNO, SDTL_SHORTDESC, SDTL_CLOSEDATE, SDTL_QTY, "
                           "SDTL_AMOUNT) VALUES (?, ?, ?, 1, 1)"),
            { code, desc, closeDate });
    };
    const auto movement = [&](const QString &code, const QVariant &balance) {
        TestDatabases::exec(f.dbs.stock(),
            QStringLiteral("INSERT INTO STK_MOVEMENT (S_PLUCODE, S_BALANCE) VALUES (?, ?)"),
            { code, balance });
    };
    const QVariant null = QVariant(QMetaType::fromType<QString>());
    sale(QStringLiteral("NODESC"), null, date);
    movement(QStringLiteral("NODESC"), 0);
    sale(QStringLiteral("HALFNULL"), QStringLiteral("half"), date);
    movement(QStringLiteral("HALFNULL"), 0);
    // SUM passes over NULL, so 0 and NULL add up to 0 and the item is listed. With nothing but
    // NULL, as for ALLNULL below, the sum itself is NULL and meets neither condition.
    movement(QStringLiteral("HALFNULL"), QVariant(QMetaType::fromType<double>()));
    sale(QStringLiteral("ALLNULL"), QStringLiteral("all"), date);
    movement(QStringLiteral("ALLNULL"), QVariant(QMetaType::fromType<double>()));
    sale(QStringLiteral("NOMOVE"), QStringLiteral("none"), date);
    sale(QStringLiteral("NODATE"), QStringLiteral("undated"), null);
    movement(QStringLiteral("NODATE"), 0);
    // The period is so wide that NODATE cannot be left out for lying outside it: a comparison with
    // a NULL date is simply never true.
    f.period(QDate(1752, 9, 14), QDate(9999, 12, 31));
    const QString lastDate = f.dbs.lastDateText(date);
    for (const bool negative : { false, true }) {
        f.window.negative = negative;
        QCOMPARE(f.run(), QStringLiteral("ok"));
        QCOMPARE(sorted(f.rows()),
            (QStringList {
                rowText("F", "HALFNULL", "half", 0, lastDate), rowText("F", "NODESC", "", 0, lastDate) }));
    }
}

// The search lets go of its result before it says that nothing was found, so that the dialog
// holds nothing open: the session's own connection takes the next statement (MariaDB refuses
// one while a result is unread) and another connection writes (SQLite's reader would hold a
// read lock on the file).
void tst_CandidateSearch::resultReleasedWhenNothingFound()
{
    Fixture f;
    // Sold in March, outside the period searched, so the search finds nothing while the tables
    // still hold a row to write to.
    f.dbs.addSale(QStringLiteral("OTHER"), QStringLiteral("elsewhere"), QStringLiteral("2017/03/01"));
    f.dbs.addMovement(QStringLiteral("OTHER"), 0);
    f.period(jan5, jan5);
    QStringList during;
    // Runs while the search is still inside its call to the window, which is the moment when a
    // result left open would get in the way.
    f.window.onInformation = [&](const QString &text) {
        during << text;
        try {
            StatementQuery stock(f.session, QString::fromLatin1(Session::stockDatabaseName));
            // No movement has this code, so nothing is deleted. What counts is that the session's
            // connection accepts another statement.
            stock.exec(
                QStringLiteral("DELETE FROM STK_MOVEMENT WHERE S_PLUCODE = ?"), { QStringLiteral("NONE") });
            // This row exists, so the second connection really writes and needs the lock that an
            // open reader would withhold.
            TestDatabases::exec(f.dbs.stock(),
                QStringLiteral("UPDATE STK_MOVEMENT SET S_BALANCE = 0 WHERE S_PLUCODE = ?"),
                { QStringLiteral("OTHER") });
        } catch (const Error &error) {
            during << error.message();
        }
    };
    QCOMPARE(f.run(), QStringLiteral("abort"));
    // Any error from the two statements would have been added to the list, so a single entry means
    // that the message came once and both statements went through.
    QCOMPARE(during, QStringList { QStringLiteral("No data found !") });
}

// The tests need no window system: the guiless main creates only a core application, and the
// window is a recording object.
QTEST_GUILESS_MAIN(tst_CandidateSearch)
#include "tst_CandidateSearch.moc"
