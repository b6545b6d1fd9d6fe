// The purge against real databases (SQLite or the throwaway PostgreSQL): which rows of the
// eleven tables go, what a failure leaves behind, and what the window sees.

#include "Abort.h"
#include "AliasConfig.h"
#include "CandidateSearch.h"
#include "DatabaseSchema.h"
#include "Error.h"
#include "MariaDbGeneralLog.h"
#include "Purge.h"
#include "PurgeArchiver.h"
#include "PurgeFixture.h"
#include "RecordingWindow.h"
#include "Session.h"
#include "StatementQuery.h"
#include "TestDatabases.h"
#include "WorkingTable.h"

#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <memory>
#include <optional>

using namespace brevane;

// Lets DialogAnswer travel inside a QVariant, which the addColumn and QFETCH calls of declined()
// need. The macro belongs at global scope, hence the fully qualified name before the unnamed
// namespace opens.
Q_DECLARE_METATYPE(brevane::DialogAnswer)

namespace {

// Compared as a whole against what the window recorded, so the blank before the exclamation mark
// and the \r\n count: a change of a single character in the question fails the tests that check
// it.
const QString confirmText = QStringLiteral(
    "You will lose all the selected items in master table !\r\nAre you sure you want to delete ?");

// Exactly 50 characters, the longest item code that can be stored. The distinct last character
// sets it apart from its 49-character twin in universeCodes(), so a match that drops the end of
// the code would show.
const QString longCode = QStringLiteral("L234567890123456789012345678901234567890123456789Z");

// Every item seeded into every table, and the link ids of the three prefix tables. The decoys
// are what a wildcard, a case-insensitive or an unanchored match would also take.
QStringList universeCodes()
{
    // Each special code has neighbours that betray a loose match. "5%" or "5*" read as a pattern
    // would take "5X" and "5ZZ", "5_" or "5?" would take "5Y", and "[5]" read as a character class
    // would take plain "5". "ab1" and "äöü" catch a match that ignores case, "AOU" one that
    // ignores accents. The empty code is an item like the others.
    return { QStringLiteral("O'BRIEN"), QStringLiteral("5%"), QStringLiteral("5X"), QStringLiteral("5"),
        QStringLiteral("5_"), QStringLiteral("5Y"), QStringLiteral("5\\"), QStringLiteral("5*"),
        QStringLiteral("5ZZ"), QStringLiteral("5?"), QStringLiteral("5Q"), QStringLiteral("5["),
        QStringLiteral("[5]"), QStringLiteral("AB1"), QStringLiteral("AB12"), QStringLiteral("ab1"),
        QStringLiteral("AB1x"), QStringLiteral(""), QStringLiteral("ÄÖÜ"), QStringLiteral("äöü"),
        QStringLiteral("AOU"), longCode, longCode.left(49) };
}

QStringList universeLinks()
{
    QStringList links;
    for (const QString &code : universeCodes())
        links << code + QStringLiteral("-1");
    // Links at the edge of the rule that a link belongs to a code when it starts with the code and
    // a hyphen. "AB1-2" and "AB1-" belong to AB1, while "AB1" alone lacks the hyphen. "--1" starts
    // with a hyphen and so belongs to the empty code. The last one shares all 50 characters of
    // longCode but goes on with X, so it must survive that purge.
    links << QStringLiteral("AB1-2") << QStringLiteral("AB1") << QStringLiteral("--1")
          << QStringLiteral("AB1-") << longCode + QStringLiteral("X-1");
    return links;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// The result is sorted because it is compared directly with lists from column(), which come back
// sorted too. A code named in gone is dropped wherever it occurs; one that is not in all changes
// nothing.
QStringList without(const QStringList &all, const QStringList &gone)
{
    QStringList rest;
    for (const QString &value : all) {
        if (!gone.contains(value))
            rest << value;
    }
    return sorted(rest);
}

QStringList column(QSqlDatabase db, const QString &table, const QString &key)
{
    QSqlQuery query(db);
    // Table and column names cannot be bound as parameters, so they are put into the text; the
    // names come from the tests and from Purge's own lists. A failing query throws instead of
    // giving an empty list, which would otherwise pass for a table that was purged empty.
    if (!query.exec(QStringLiteral("SELECT %1 FROM %2").arg(key, table)))
        throw Error(query.lastError().text());
    QStringList values;
    while (query.next())
        values << query.value(0).toString();
    // Sorted here and not with ORDER BY: the servers' collations place case, accents and
    // punctuation differently, while the expected lists are sorted by the same QString comparison.
    // Duplicates stay in the list, so a row too many fails a comparison as well.
    return sorted(values);
}

// Prepares the text once and runs it for each row with positional values. Binding is what lets
// codes with quotes, percent signs or backslashes arrive in the table unchanged. The values of a
// row must stand in the order of the question marks.
void insertAll(QSqlDatabase db, const QString &sql, const QList<QVariantList> &rows)
{
    QSqlQuery query(db);
    if (!query.prepare(sql))
        throw Error(query.lastError().text());
    for (const QVariantList &row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i)
            query.bindValue(int(i), row.at(i));
        if (!query.exec())
            throw Error(query.lastError().text());
    }
}

// Seeds items into all eleven tables, each in one transaction.
void seed(TestDatabases &dbs, const QStringList &codes, const QStringList &links, double balance = 0)
{
    QSqlDatabase app = dbs.app();
    app.transaction();
    for (const QString &table : Purge::appCodeTables()) {
        QList<QVariantList> rows;
        for (const QString &code : codes)
            rows << QVariantList { code };
        insertAll(app, QStringLiteral("INSERT INTO %1 (M_PluCode) VALUES (?)").arg(table), rows);
    }
    for (const QString &table : Purge::appLinkTables()) {
        QList<QVariantList> rows;
        for (const QString &link : links)
            rows << QVariantList { link };
        insertAll(app, QStringLiteral("INSERT INTO %1 (M_PluLinkId) VALUES (?)").arg(table), rows);
    }
    app.commit();

    // The stock tables live in another database with its own connection, so they need a
    // transaction of their own; the application rows are already committed by then.
    QSqlDatabase stock = dbs.stock();
    stock.transaction();
    QList<QVariantList> movements, supps;
    // The balance counts for the candidate search, not for the deletes. Zero makes an item
    // eligible for the search; codeReadCutAtNulIsNeverPurged() passes 5 to keep its item out of
    // the candidates.
    for (const QString &code : codes) {
        movements << QVariantList { code, balance };
        supps << QVariantList { code };
    }
    insertAll(
        stock, QStringLiteral("INSERT INTO STK_MOVEMENT (S_PLUCODE, S_BALANCE) VALUES (?, ?)"), movements);
    insertAll(stock, QStringLiteral("INSERT INTO Stk_Stock_Supp (S_PluCode) VALUES (?)"), supps);
    stock.commit();
}

// Gives each code one link in the shape the link deletes match, for instance "GOOD1-1" for GOOD1.
QStringList linksOf(const QStringList &codes)
{
    QStringList links;
    for (const QString &code : codes)
        links << code + QStringLiteral("-1");
    return links;
}

// The program's objects wired as the window wires them, with what the tests here ask of them.
struct Fixture : PurgeFixture
{
    using PurgeFixture::PurgeFixture;

    // Chooses the database by the table, but not the key: the default fits the application's code
    // tables only. A link table needs M_PluLinkId and a stock table S_PluCode, which
    // remainingCodes() passes for the latter.
    QStringList codes(const QString &table, const QString &key = QStringLiteral("M_PluCode"))
    {
        const bool inStock = Purge::stockCodeTables().contains(table);
        return column(inStock ? dbs.stock() : dbs.app(), table, key);
    }

    // The item codes per table: six code tables of the application database, two of the stock.
    // Without the fixture's own KEEP movement.
    QStringList remainingCodes(const QString &table)
    {
        QStringList values = codes(table,
            Purge::stockCodeTables().contains(table) ? QStringLiteral("S_PluCode")
                                                     : QStringLiteral("M_PluCode"));
        values.removeAll(QStringLiteral("KEEP"));
        return values;
    }

    // The codes in the order the grid shows them, unsorted. Tests that care only about the
    // contents sort the result themselves.
    QStringList tableCodes()
    {
        QStringList values;
        for (int row = 0; row < table.visibleRowCount(); ++row)
            values << table.visibleValue(row, Field::PluCode).toString();
        return values;
    }

    // Position of the first recorded call with exactly this text, or -1 if there was none. Tests
    // use it both to prove that a call is absent and to compare the order of two calls, so they
    // clear the record first when an earlier run could have left the same text.
    int callIndex(const QString &call) const { return int(window.calls.indexOf(call)); }
};

// Handed to the Fixture constructor to redirect the application alias of the session. A host name
// with a leading slash is a socket directory to libpq, so opening fails on the local machine
// without any network. The fixture's own connections in dbs do not go through this alias, so
// seeding still works.
void unreachableApplicationDatabase(AliasConfig &config)
{
    config.addAlias({ QString::fromLatin1(Session::appAlias), QStringLiteral("QPSQL"),
        { { QStringLiteral("DatabaseName"), QStringLiteral("nowhere") },
            { QStringLiteral("HostName"), QStringLiteral("/nonexistent/brevane-socket") } } });
}

// The eight tables keyed by the plain item code, six of the application and two of the stock
// database. The three link tables are left out because they are read by another key.
QStringList codeTables()
{
    return Purge::appCodeTables() + Purge::stockCodeTables();
}

} // namespace

// Except for initTestCase(), each test builds a Fixture of its own and reads the tables back
// through it after the run. A slot with a _data twin runs once per row of that twin.
class tst_Purge : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { BREVANE_REQUIRE_TEST_ENGINE(); }

    void hostileCodes_data();
    void hostileCodes();
    void fault_data();
    void fault();
    void flagsAndWalk();
    void nothingSelectedNeverOpensApplicationDatabase();
    void unreachableApplicationDatabaseStopsAtFirstSelectedRow();
    void declined_data();
    void declined();
    void emptyTable();
    void closedTable();
    void sameCodeTwiceAndRowsFromTheGrid();
    void repeatedSearchUsesCurrentSettings_data();
    void repeatedSearchUsesCurrentSettings();
    void repeatedSearchFindingNothingAborts();
    void repeatedSearchFailing();
    void statementsPreparedOncePerText();
    void statementOrderAsTheServerReceivesIt_data();
    void statementOrderAsTheServerReceivesIt();
    void codeReadCutAtNulIsNeverPurged_data();
    void codeReadCutAtNulIsNeverPurged();
};

void tst_Purge::hostileCodes_data()
{
    QTest::addColumn<QString>("cell"); // M_PLUCODE as the working table holds it
    // Only the links differ from row to row. The code tables are expected to lose just the trimmed
    // cell, which hostileCodes() works out itself.
    QTest::addColumn<QStringList>("goneLinks");

    const auto one = [](const QString &code) { return QStringList { code + QStringLiteral("-1") }; };
    QTest::newRow("quote") << QStringLiteral("O'BRIEN") << one(QStringLiteral("O'BRIEN"));
    QTest::newRow("percent") << QStringLiteral("5%") << one(QStringLiteral("5%"));
    QTest::newRow("underscore") << QStringLiteral("5_") << one(QStringLiteral("5_"));
    QTest::newRow("backslash") << QStringLiteral("5\\") << one(QStringLiteral("5\\"));
    QTest::newRow("star") << QStringLiteral("5*") << one(QStringLiteral("5*"));
    QTest::newRow("question mark") << QStringLiteral("5?") << one(QStringLiteral("5?"));
    QTest::newRow("open bracket") << QStringLiteral("5[") << one(QStringLiteral("5["));
    QTest::newRow("bracket class") << QStringLiteral("[5]") << one(QStringLiteral("[5]"));
    // AB1 takes its three hyphenated links and nothing else: "AB12-1" and "AB1x-1" go on with
    // another character where the hyphen should be, "ab1-1" differs in case, and the bare "AB1"
    // has no hyphen at all.
    QTest::newRow("prefix of another") << QStringLiteral(
        "AB1") << QStringList { QStringLiteral("AB1-1"), QStringLiteral("AB1-2"), QStringLiteral("AB1-") };
    QTest::newRow("longer twin") << QStringLiteral("AB12") << one(QStringLiteral("AB12"));
    QTest::newRow("lower-case twin") << QStringLiteral("ab1") << one(QStringLiteral("ab1"));
    // Blanks, a tab and a carriage return around the code must be stripped before the deletes, so
    // the expected links are those of plain AB1.
    QTest::newRow("blanks around") << QStringLiteral(" \tAB1 \r")
                                   << QStringList { QStringLiteral("AB1-1"), QStringLiteral("AB1-2"),
                                          QStringLiteral("AB1-") };
    // An empty code leaves just the hyphen as the prefix to match. That takes the two links
    // starting with one, "-1" and "--1". It must not turn into a match on everything, which is why
    // the whole universe is seeded beside it.
    QTest::newRow("empty") << QString() << QStringList { QStringLiteral("-1"), QStringLiteral("--1") };
    QTest::newRow("blanks only") << QStringLiteral("   ")
                                 << QStringList { QStringLiteral("-1"), QStringLiteral("--1") };
    QTest::newRow("non-ASCII") << QStringLiteral("ÄÖÜ") << one(QStringLiteral("ÄÖÜ"));
    QTest::newRow("50 characters") << longCode << one(longCode);
    QTest::newRow("plain decoy") << QStringLiteral("5") << one(QStringLiteral("5"));
}

void tst_Purge::hostileCodes()
{
    QFETCH(QString, cell);
    QFETCH(QStringList, goneLinks);
    Fixture f;
    seed(f.dbs, universeCodes(), universeLinks());
    f.addRow(QStringLiteral("T"), cell);
    // The rows in the tables were seeded without blanks, so the expected loss is the trimmed cell.
    // For the row of blanks only this gives the empty code.
    const QString code = cell.trimmed();

    f.purge.run();

    for (const QString &table : codeTables())
        QCOMPARE(f.remainingCodes(table), without(universeCodes(), { code }));
    for (const QString &table : Purge::appLinkTables())
        QCOMPARE(f.codes(table, QStringLiteral("M_PluLinkId")), without(universeLinks(), goneLinks));
    // The purge ends by repeating the search, which fills the table afresh. None of the seeded
    // items has a sale, so only the fixture's KEEP can come back.
    QCOMPARE(f.tableCodes(), QStringList { QStringLiteral("KEEP") });
}

void tst_Purge::fault_data()
{
    QTest::addColumn<QString>("failingTable");
    QTest::addColumn<QString>("failingItem");
    QTest::addColumn<QStringList>("stillHolding"); // the tables that keep the failing item
    QTest::addColumn<QString>("message"); // raised by a trigger; empty: the table is gone

    // The deletes of an item run in a fixed order with Weight and Reord last among the application
    // tables and the two stock tables after them. A refusal at Weight therefore leaves BAD in
    // these four, and it is already gone from the seven before.
    QTest::newRow("trigger on a prefix table")
        << QStringLiteral("Mas_Stock_Weight") << QStringLiteral("BAD")
        << QStringList { QStringLiteral("Mas_Stock_Weight"), QStringLiteral("Mas_Stock_Reord"),
               QStringLiteral("Stk_Movement"), QStringLiteral("Stk_Stock_Supp") }
        << QStringLiteral("item row locked");
    // A failure early in the order: only Mas_Stock, Mas_Stock_Price and Mas_Stock_Supp have lost
    // BAD by then, so the other eight still hold it.
    QTest::newRow("trigger on a code table")
        << QStringLiteral("Mas_Stock_HM") << QStringLiteral("BAD")
        << QStringList { QStringLiteral("Mas_Stock_HM"), QStringLiteral("Mas_Stock_CS"),
               QStringLiteral("Mas_Stock_Purc_Amt"), QStringLiteral("Mas_Stock_Barcode"),
               QStringLiteral("Mas_Stock_Weight"), QStringLiteral("Mas_Stock_Reord"),
               QStringLiteral("Stk_Movement"), QStringLiteral("Stk_Stock_Supp") }
        << QStringLiteral("item row locked");
    // Here the last statement of the very first item fails, since the table itself is gone. GOOD1
    // has left the ten other tables, and BAD and GOOD2 are untouched.
    QTest::newRow("missing stock table") << QStringLiteral("Stk_Stock_Supp") << QStringLiteral("GOOD1")
                                         << QStringList { QStringLiteral("Stk_Stock_Supp") } << QString();
}

void tst_Purge::fault()
{
    QFETCH(QString, failingTable);
    QFETCH(QString, failingItem);
    QFETCH(QStringList, stillHolding);
    QFETCH(QString, message);

    Fixture f;
    const QStringList items { QStringLiteral("GOOD1"), QStringLiteral("SKIP"), QStringLiteral("BAD"),
        QStringLiteral("GOOD2") };
    const QStringList selected { QStringLiteral("GOOD1"), QStringLiteral("BAD"), QStringLiteral("GOOD2") };
    seed(f.dbs, items, linksOf(items));
    // The rows follow the order of items, so BAD is row 2 with the unselected SKIP before it. That
    // makes the index in the grid differ from the index in selected, and both are used below.
    for (const QString &item : items)
        f.addRow(selected.contains(item) ? QStringLiteral("T") : QStringLiteral("F"), item);

    const QString server = f.dbs.server();
    QSqlDatabase db = Purge::stockCodeTables().contains(failingTable) ? f.dbs.stock() : f.dbs.app();
    const bool byLink = Purge::appLinkTables().contains(failingTable);
    const QString key = byLink ? QStringLiteral("M_PluLinkId") : QStringLiteral("M_PluCode");
    // The trigger compares the stored key. For a link table this is "BAD-1" and not "BAD"; with
    // the plain code the trigger would not fire there and the purge would go through.
    const QString badKey = byLink ? failingItem + QStringLiteral("-1") : failingItem;
    QString restore;
    if (message.isEmpty()) {
        // Dropping the table makes the delete itself fail on any engine. The statement kept in
        // restore creates it again, but empty, which is why the checks after the second run leave
        // it out.
        TestDatabases::exec(db, QStringLiteral("DROP TABLE %1").arg(failingTable));
        restore = QStringLiteral("CREATE TABLE %1 (S_PluCode varchar(50), S_SuppCode varchar(20))")
                      .arg(failingTable);
    } else if (server == QLatin1String("postgres")) {
        // PostgreSQL wants the trigger body as a function that exists beforehand. The function has
        // to return OLD: a BEFORE DELETE trigger that returns null silently skips the row, and the
        // items meant to be deleted would stay.
        TestDatabases::exec(db,
            QStringLiteral("CREATE FUNCTION refuse_bad() RETURNS trigger LANGUAGE plpgsql AS $$ "
                           "BEGIN IF OLD.%1 = '%2' THEN RAISE EXCEPTION '%3'; END IF; "
                           "RETURN OLD; END $$")
                .arg(key, badKey, message));
        TestDatabases::exec(db,
            QStringLiteral("CREATE TRIGGER refuse_bad BEFORE DELETE ON %1 FOR EACH ROW "
                           "EXECUTE FUNCTION refuse_bad()")
                .arg(failingTable));
        restore = QStringLiteral("DROP TRIGGER refuse_bad ON %1").arg(failingTable);
    } else if (server == QLatin1String("mariadb")) {
        // SQLSTATE 45000 is the class for errors raised by the user, and MESSAGE_TEXT carries the
        // words the test looks for in the Error.
        TestDatabases::exec(db,
            QStringLiteral("CREATE TRIGGER refuse_bad BEFORE DELETE ON %1 FOR EACH ROW BEGIN "
                           "IF OLD.%2 = '%3' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '%4'; END IF; END")
                .arg(failingTable, key, badKey, message));
        restore = QStringLiteral("DROP TRIGGER refuse_bad");
    } else if (server == QLatin1String("firebird")) {
        // Firebird can only raise an exception that exists as a named object in the database, so
        // it is created before the trigger that refers to it.
        TestDatabases::exec(db, QStringLiteral("CREATE EXCEPTION refuse_bad '%1'").arg(message));
        TestDatabases::exec(db,
            QStringLiteral("CREATE TRIGGER refuse_bad FOR %1 BEFORE DELETE AS BEGIN "
                           "IF (OLD.%2 = '%3') THEN EXCEPTION refuse_bad; END")
                .arg(failingTable, key, badKey));
        restore = QStringLiteral("DROP TRIGGER refuse_bad");
    } else {
        // In SQLite, RAISE(ABORT) undoes the current statement but not the work done before it, so
        // the earlier deletes stay as they are. The WHEN clause limits the trigger to the one bad
        // row.
        TestDatabases::exec(db,
            QStringLiteral("CREATE TRIGGER refuse_bad BEFORE DELETE ON %1 "
                           "WHEN OLD.%2 = '%3' BEGIN SELECT RAISE(ABORT, '%4'); END")
                .arg(failingTable, key, badKey, message));
        restore = QStringLiteral("DROP TRIGGER refuse_bad");
    }

    try {
        f.purge.run();
        QFAIL("the purge went through");
    } catch (const Error &error) {
        // A trigger's own words must come through. With a missing table the text is the driver's
        // and only the table name can be expected in it; case is ignored because servers may fold
        // identifiers.
        const QString expected = message.isEmpty() ? failingTable : message;
        QVERIFY2(error.message().contains(expected, Qt::CaseInsensitive), qPrintable(error.message()));
    }

    // The items before the failing one went everywhere, the failing one up to the failing
    // statement, those after it (and the unselected one) nowhere.
    const qsizetype failingIndex = selected.indexOf(failingItem);
    for (const QString &table : codeTables() + Purge::appLinkTables()) {
        if (table == failingTable && message.isEmpty())
            continue;
        // What a table should still hold: SKIP, the selected items after the failing one, and the
        // failing one itself where its delete had not succeeded. With BAD failing at Mas_Stock_HM,
        // Mas_Stock holds SKIP and GOOD2, and Mas_Stock_CS holds SKIP, GOOD2 and BAD.
        QStringList expected { QStringLiteral("SKIP") };
        expected << selected.mid(failingIndex + 1);
        if (stillHolding.contains(table))
            expected << failingItem;
        if (Purge::appLinkTables().contains(table))
            QCOMPARE(f.codes(table, QStringLiteral("M_PluLinkId")), sorted(linksOf(expected)));
        else
            QCOMPARE(f.remainingCodes(table), sorted(expected));
    }
    const int failingRow = int(items.indexOf(failingItem));
    QVERIFY(f.window.progressVisible);
    // The progress counts from 1 and moves before the row is handled, while the rows count from 0.
    // For BAD at row 2 the bar stands at 3 and the cursor is still on row 2.
    QCOMPARE(f.window.progressPosition, failingRow + 1);
    QCOMPARE(f.table.currentRow(), failingRow);
    QCOMPARE(f.tableCodes(), items);
    // The flag of the failing row is still set and the grid has not been refilled. The second run
    // depends on this: it finds the same rows selected.
    QCOMPARE(f.table.asString(QStringLiteral("SEL")), QStringLiteral("T"));
    QCOMPARE(f.callIndex(QStringLiteral("information:Operation Done")), -1);
    QCOMPARE(f.callIndex(QStringLiteral("clearSelectAll")), -1);

    // A second run completes the failing item and goes on.
    TestDatabases::exec(db, restore);
    f.window.calls.clear();
    // The run starts again at the first row. Items already deleted match no rows, which is no
    // error, so the walk gets through to the one that failed.
    f.purge.run();
    for (const QString &table : codeTables()) {
        // A table that was dropped and created again holds no rows, not even SKIP, so it is not
        // compared.
        if (table != failingTable || !message.isEmpty())
            QCOMPARE(f.remainingCodes(table), QStringList { QStringLiteral("SKIP") });
    }
    for (const QString &table : Purge::appLinkTables())
        QCOMPARE(f.codes(table, QStringLiteral("M_PluLinkId")), QStringList { QStringLiteral("SKIP-1") });
    QVERIFY(f.callIndex(QStringLiteral("information:Operation Done")) >= 0);
    QVERIFY(!f.window.progressVisible);
}

void tst_Purge::flagsAndWalk()
{
    Fixture f;
    const QStringList items { QStringLiteral("F1"), QStringLiteral("T1"), QStringLiteral("LOW"),
        QStringLiteral("EMPTY"), QStringLiteral("BLANK"), QStringLiteral("T2"), QStringLiteral("F2") };
    seed(f.dbs, items, linksOf(items));
    f.addRow(QStringLiteral("F"), QStringLiteral("F1"));
    f.addRow(QStringLiteral("T"), QStringLiteral("T1"));
    f.addRow(QStringLiteral("t"), QStringLiteral("LOW"));
    // Only a capital T selects a row. A lower-case t, an empty flag and a blank leave the item
    // alone just as F does. The two selected rows stand between others, so a walk that stopped at
    // the first unselected row would be noticed.
    f.addRow(QString(), QStringLiteral("EMPTY"));
    f.addRow(QStringLiteral(" "), QStringLiteral("BLANK"));
    f.addRow(QStringLiteral("T"), QStringLiteral("T2"));
    f.addRow(QStringLiteral("F"), QStringLiteral("F2"));

    f.purge.run();

    // Written in sorted order because remainingCodes() returns it so.
    const QStringList kept { QStringLiteral("BLANK"), QStringLiteral("EMPTY"), QStringLiteral("F1"),
        QStringLiteral("F2"), QStringLiteral("LOW") };
    for (const QString &table : codeTables())
        QCOMPARE(f.remainingCodes(table), kept);
    for (const QString &table : Purge::appLinkTables())
        QCOMPARE(f.codes(table, QStringLiteral("M_PluLinkId")), sorted(linksOf(kept)));

    // The bar counts every row before it is examined; then the notice, the search, the end.
    QStringList expected { QStringLiteral("confirm:") + confirmText, QStringLiteral("startProgress:7") };
    for (int i = 1; i <= 7; ++i)
        expected << QStringLiteral("progress:%1").arg(i);
    expected << QStringLiteral("information:Operation Done");
    // Only the first ten entries are compared exactly: the question, the start, seven steps and
    // the notice. The calls of the repeated search follow them and are checked one by one below.
    QCOMPARE(f.window.calls.mid(0, expected.size()), expected);
    QCOMPARE(f.window.calls.last(), QStringLiteral("endProgress"));
    QVERIFY(f.window.calls.contains(QStringLiteral("showCount:Total Record : 1")));
    QVERIFY(!f.window.progressVisible);
    QCOMPARE(f.tableCodes(), QStringList { QStringLiteral("KEEP") });
}

void tst_Purge::nothingSelectedNeverOpensApplicationDatabase()
{
    // The application alias points at a server that is not there: only opening it would fail.
    Fixture f(unreachableApplicationDatabase);
    f.addRow(QStringLiteral("F"), QStringLiteral("A"));
    f.addRow(QStringLiteral("t"), QStringLiteral("B"));
    f.addRow(QString(), QStringLiteral("C"));

    f.purge.run();

    QVERIFY(!f.session.isOpen(QString::fromLatin1(Session::appDatabaseName)));
    // Neither query has ever been given a statement, so no delete was prepared, not even for the
    // stock database, which can be reached.
    QCOMPARE(f.app.sql(), QString());
    QCOMPARE(f.stock.sql(), QString());
    // All three rows were walked although none was selected.
    QVERIFY(f.window.calls.contains(QStringLiteral("progress:3")));
    QVERIFY(f.callIndex(QStringLiteral("information:Operation Done")) >= 0);
    QCOMPARE(f.tableCodes(), QStringList { QStringLiteral("KEEP") });
}

void tst_Purge::unreachableApplicationDatabaseStopsAtFirstSelectedRow()
{
    Fixture f(unreachableApplicationDatabase);
    seed(f.dbs, { QStringLiteral("B") }, { QStringLiteral("B-1") });
    f.addRow(QStringLiteral("F"), QStringLiteral("A"));
    f.addRow(QStringLiteral("T"), QStringLiteral("B"));
    f.addRow(QStringLiteral("T"), QStringLiteral("C"));

    QVERIFY_THROWS_EXCEPTION(Error, f.purge.run());

    QVERIFY(!f.session.isOpen(QString::fromLatin1(Session::appDatabaseName)));
    // Row 0 is not selected and needs no database, so it passes. Opening is first tried for B in
    // row 1, which gives position 2, counted from 1.
    QCOMPARE(f.window.progressPosition, 2);
    QVERIFY(f.window.progressVisible);
    QCOMPARE(f.table.currentRow(), 1);
    // The application tables come first for each item, so when they cannot be reached the stock
    // rows of B are never touched.
    QCOMPARE(f.remainingCodes(QStringLiteral("Stk_Movement")), QStringList { QStringLiteral("B") });
    QCOMPARE(f.stock.sql(), QString());
}

void tst_Purge::declined_data()
{
    QTest::addColumn<DialogAnswer>("answer");
    QTest::newRow("No") << DialogAnswer::No;
    QTest::newRow("Cancel") << DialogAnswer::Cancel;
}

void tst_Purge::declined()
{
    QFETCH(DialogAnswer, answer);
    Fixture f;
    seed(f.dbs, { QStringLiteral("A"), QStringLiteral("B") },
        linksOf({ QStringLiteral("A"), QStringLiteral("B") }));
    f.addRow(QStringLiteral("T"), QStringLiteral("A"));
    f.addRow(QStringLiteral("F"), QStringLiteral("B"));
    f.table.moveTo(1);
    // A pending tick stays pending: nothing is settled when the operator declines.
    f.table.edit();
    f.table.setAsString(QStringLiteral("SEL"), QStringLiteral("T"));
    // The answer the window will give to the question. The other tests queue none, and their purge
    // goes ahead.
    f.window.answers.push_back(answer);

    QVERIFY_THROWS_EXCEPTION(Abort, f.purge.run());

    // The question is the only call: no progress bar was started, so there is none to end either.
    QCOMPARE(f.window.calls, QStringList { QStringLiteral("confirm:") + confirmText });
    QCOMPARE(f.window.progressPosition, 0);
    QVERIFY(!f.window.progressVisible);
    QCOMPARE(f.table.currentRow(), 1);
    // The table is still being edited on row 1. Moving the cursor or posting the row before the
    // answer would have ended this state.
    QCOMPARE(f.table.state(), DatasetState::Edit);
    QVERIFY(!f.session.isOpen(QString::fromLatin1(Session::appDatabaseName)));
    QCOMPARE(f.remainingCodes(QStringLiteral("Mas_Stock")),
        (QStringList { QStringLiteral("A"), QStringLiteral("B") }));
}

void tst_Purge::emptyTable()
{
    Fixture f;
    f.purge.run();
    // With no rows the purge asks and then ends the progress straight away. There is no start, no
    // notice and no repeated search, which is also why the stock database stays closed.
    QCOMPARE(f.window.calls,
        (QStringList { QStringLiteral("confirm:") + confirmText, QStringLiteral("endProgress") }));
    QVERIFY(!f.session.isOpen(QString::fromLatin1(Session::appDatabaseName)));
    QVERIFY(!f.session.isOpen(QString::fromLatin1(Session::stockDatabaseName)));
}

void tst_Purge::closedTable()
{
    Fixture f;
    f.table.close();
    QVERIFY_THROWS_EXCEPTION(Error, f.purge.run());
    // The question comes before the table is looked at, so even a closed table is confirmed first
    // and only then raises the error.
    QCOMPARE(f.window.calls, QStringList{QStringLiteral("confirm:") + confirmText});
    QVERIFY(!f.window.progressVisible);
}

void tst_Purge::sameCodeTwiceAndRowsFromTheGrid()
{
    Fixture f;
    const QStringList items { QStringLiteral("DUP"), QStringLiteral("TYPED"), QStringLiteral("TICKED"),
        QStringLiteral("OTHER") };
    seed(f.dbs, items, linksOf(items));
    f.addRow(QStringLiteral("T"), QStringLiteral("DUP"));
    f.addRow(QStringLiteral("F"), QStringLiteral("TICKED"));
    // The second DUP finds nothing left to delete, and this must not count as a failure.
    f.addRow(QStringLiteral("T"), QStringLiteral("DUP"));
    f.addRow(QStringLiteral("F"), QStringLiteral("OTHER"));
    // A row typed in and ticked, and a tick still pending on its row when Delete is pressed.
    f.addRow(QStringLiteral("T"), QStringLiteral("TYPED"));
    // Row 1 is TICKED, stored with F. The new flag exists only in the pending edit, so the purge
    // has to settle that edit before it reads the rows, or TICKED would survive.
    f.table.moveTo(1);
    f.table.edit();
    f.table.setAsString(QStringLiteral("SEL"), QStringLiteral("T"));

    f.purge.run();

    for (const QString &table : codeTables())
        QCOMPARE(f.remainingCodes(table), QStringList { QStringLiteral("OTHER") });
    for (const QString &table : Purge::appLinkTables())
        QCOMPARE(f.codes(table, QStringLiteral("M_PluLinkId")), QStringList { QStringLiteral("OTHER-1") });
}

void tst_Purge::repeatedSearchUsesCurrentSettings_data()
{
    QTest::addColumn<bool>("negative");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QStringList>("listed");

    QTest::newRow("unchanged") << false << QDate(2017, 1, 1) << QDate(2017, 1, 31)
                               << QStringList { QStringLiteral("KEEP"), QStringLiteral("ZERO") };
    // NEG has a balance of -3 and is listed only while negative balances are asked for. The lists
    // are in sorted order, as the test sorts the grid before comparing.
    QTest::newRow("negative box ticked")
        << true << QDate(2017, 1, 1) << QDate(2017, 1, 31)
        << QStringList { QStringLiteral("KEEP"), QStringLiteral("NEG"), QStringLiteral("ZERO") };
    QTest::newRow("other period") << false << QDate(2017, 2, 1) << QDate(2017, 2, 28)
                                  << QStringList { QStringLiteral("FEB") };
}

void tst_Purge::repeatedSearchUsesCurrentSettings()
{
    QFETCH(bool, negative);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QStringList, listed);

    Fixture f;
    f.dbs.addSale(QStringLiteral("ZERO"), QStringLiteral("zero"), QStringLiteral("2017/01/12"));
    f.dbs.addMovement(QStringLiteral("ZERO"), 0);
    f.dbs.addSale(QStringLiteral("NEG"), QStringLiteral("negative"), QStringLiteral("2017/01/13"));
    f.dbs.addMovement(QStringLiteral("NEG"), -3);
    f.dbs.addSale(QStringLiteral("FEB"), QStringLiteral("february"), QStringLiteral("2017/02/02"));
    f.dbs.addMovement(QStringLiteral("FEB"), 0);
    f.dbs.addSale(QStringLiteral("GONE"), QStringLiteral("gone"), QStringLiteral("2017/01/14"));
    f.dbs.addMovement(QStringLiteral("GONE"), 0);
    // GONE is sold in both periods and would be listed in each of them. Its sales are not among
    // the tables the purge deletes from, so its absence afterwards comes from the deleted stock
    // movement.
    f.dbs.addSale(QStringLiteral("GONE"), QStringLiteral("gone"), QStringLiteral("2017/02/14"));
    f.search.run();
    // The starting point under the January settings: NEG is held back by its balance and FEB by
    // its date.
    QCOMPARE(sorted(f.tableCodes()),
        (QStringList { QStringLiteral("GONE"), QStringLiteral("KEEP"), QStringLiteral("ZERO") }));

    // Tick GONE, then change the settings as the operator would before pressing Delete.
    f.table.moveTo(int(f.tableCodes().indexOf(QStringLiteral("GONE"))));
    f.table.edit();
    f.table.setAsString(QStringLiteral("SEL"), QStringLiteral("T"));
    // Changed after the first search but before the purge. The repeated search must read the
    // window again and not reuse the values of the search that filled the grid.
    f.window.negative = negative;
    f.window.from = QDateTime(from, QTime(8, 0));
    f.window.to = QDateTime(to, QTime(8, 0));
    // The first search has left calls of its own, which would disturb the order checked below.
    f.window.calls.clear();

    f.purge.run();

    QCOMPARE(sorted(f.tableCodes()), listed);
    QCOMPARE(f.window.countText, QStringLiteral("Total Record : %1").arg(listed.size()));
    // If clearSelectAll were missing, its index would be -1 and the comparison would fail too, so
    // this checks both its presence and its place after the notice.
    QVERIFY(f.callIndex(QStringLiteral("information:Operation Done"))
        < f.callIndex(QStringLiteral("clearSelectAll")));
    QCOMPARE(f.window.calls.last(), QStringLiteral("endProgress"));
}

void tst_Purge::repeatedSearchFindingNothingAborts()
{
    Fixture f;
    seed(f.dbs, { QStringLiteral("A") }, { QStringLiteral("A-1") });
    f.addRow(QStringLiteral("T"), QStringLiteral("A"));
    f.addRow(QStringLiteral("F"), QStringLiteral("B"));
    // A period without any sale, so that not even the fixture's KEEP is found.
    f.window.from = QDateTime(QDate(2030, 1, 1), QTime(8, 0));
    f.window.to = QDateTime(QDate(2030, 1, 31), QTime(8, 0));

    QVERIFY_THROWS_EXCEPTION(Abort, f.purge.run());

    // The Abort comes from the search after the deletes, and they are not taken back: A is gone.
    QCOMPARE(f.remainingCodes(QStringLiteral("Mas_Stock")), QStringList());
    QVERIFY(f.callIndex(QStringLiteral("information:Operation Done")) >= 0);
    QVERIFY(f.callIndex(QStringLiteral("information:No data found !"))
        > f.callIndex(QStringLiteral("information:Operation Done")));
    // The Abort leaves before the progress is ended. The bar stays visible and full, since the
    // walk over the rows had finished.
    QCOMPARE(f.callIndex(QStringLiteral("endProgress")), -1);
    QVERIFY(f.window.progressVisible);
    QCOMPARE(f.window.progressPosition, f.window.progressMax);
    QCOMPARE(f.table.recordCount(), 0);
}

// The repeated search after "Operation Done" fails (here its table is gone): its message
// reaches the handler, the deletes stay done, and the progress bar stays as the walk left it.
void tst_Purge::repeatedSearchFailing()
{
    Fixture f;
    seed(f.dbs, { QStringLiteral("A") }, { QStringLiteral("A-1") });
    f.addRow(QStringLiteral("T"), QStringLiteral("A"));
    // The hook runs while the notice is shown, after the last delete and before the repeated
    // search. Dropping the table at any earlier point would not isolate the failure of that
    // search.
    f.window.onInformation = [&f](const QString &text) {
        if (text == QLatin1String(Purge::doneText))
            TestDatabases::exec(f.dbs.stock(), QStringLiteral("DROP TABLE POS_SALESDTL"));
    };
    QString message;
    try {
        f.purge.run();
        QFAIL("the purge ended normally without its search");
    } catch (const Error &error) {
        message = error.message();
    }
    QVERIFY2(message.startsWith(QLatin1String("VeskStk"))
            && message.contains(QLatin1String("POS_SALESDTL"), Qt::CaseInsensitive),
        qPrintable(message));
    for (const QString &table : codeTables())
        QCOMPARE(f.remainingCodes(table), QStringList());
    QVERIFY(f.callIndex(QStringLiteral("information:Operation Done")) >= 0);
    // A failed search must not pass for one that found nothing, so the "No data found" notice has
    // to be absent.
    QCOMPARE(f.callIndex(QStringLiteral("information:No data found !")), -1);
    QCOMPARE(f.callIndex(QStringLiteral("endProgress")), -1);
    QVERIFY(f.window.progressVisible);
    QCOMPARE(f.table.recordCount(), 0);
}

// Skips where the server keeps no general log to read: the log is the single MariaDB's (the
// Galera nodes keep none), and in CI it must be there.
#define SKIP_WITHOUT_GENERAL_LOG(f)                                                                     \
    do {                                                                                                \
        if ((f).dbs.server() != QLatin1String("mariadb") || (f).dbs.engine() == QLatin1String("galera")) \
            QSKIP("read from the general query log of the throwaway MariaDB");                          \
        BREVANE_REQUIRE_MARIADB_GENERAL_LOG();                                                          \
    } while (false)

void tst_Purge::statementsPreparedOncePerText()
{
    Fixture f;
    const QStringList items { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") };
    seed(f.dbs, items, linksOf(items));
    for (const QString &item : items)
        f.addRow(QStringLiteral("T"), item);

    if (f.dbs.engine() == QLatin1String("mariadb")) {
        // Each of the eleven texts prepared once on its connection and executed once per item,
        // with no reset of a statement on the server in between (a round trip each).
        SKIP_WITHOUT_GENERAL_LOG(f);
        // Two runs in a row, so that a text prepared again by either of them would raise its count
        // to 2. The first run ends with a search that leaves only the unticked KEEP in the grid,
        // so the second deletes nothing and the executions stay at one per item.
        const QList<MariaDbGeneralLog::Entry> received
            = MariaDbGeneralLog::receivedDuring(f.session, [&f] { f.purge.run(); f.purge.run(); });
        QMap<QString, int> prepared, executed;
        QStringList between;
        for (const MariaDbGeneralLog::Entry &r : received) {
            // The third word of the statement, counted from 0: "Delete From Mas_Stock ..." gives
            // Mas_Stock. Together with the database name it is the key of the two maps.
            const QString table = r.statement.section(u' ', 2, 2);
            if (r.command == QLatin1String("Prepare") && r.statement.startsWith(QLatin1String("Delete From ")))
                ++prepared[r.database + u' ' + table];
            else if (r.command == QLatin1String("Execute") && r.statement.startsWith(QLatin1String("Delete From ")))
                ++executed[r.database + u' ' + table];
            else if (r.command == QLatin1String("Reset stmt"))
                between << r.command;
        }
        // Comparing whole maps also catches a delete on a table that is not in the lists, and one
        // sent to the wrong database.
        QMap<QString, int> once, perItem;
        for (const QString &table : Purge::appCodeTables() + Purge::appLinkTables()) {
            once[QStringLiteral("app ") + table] = 1;
            perItem[QStringLiteral("app ") + table] = 3;
        }
        for (const QString &table : Purge::stockCodeTables()) {
            once[QStringLiteral("stock ") + table] = 1;
            perItem[QStringLiteral("stock ") + table] = 3;
        }
        QCOMPARE(prepared, once);
        QCOMPARE(executed, perItem);
        QCOMPARE(between, QStringList());
        return;
    }
    if (f.dbs.engine() != QLatin1String("postgres"))
        QSKIP("the server's list of prepared statements is a PostgreSQL view; MariaDB's general log");

    f.purge.run();
    f.purge.run();

    // pg_prepared_statements shows only the statements of the connection that asks. The query must
    // therefore run on the session's own connections, the ones the purge used, and not on those of
    // dbs.
    const auto prepared = [&f](const char *database) {
        QSqlQuery query(f.session.database(QString::fromLatin1(database)));
        if (!query.exec(QStringLiteral("SELECT count(*) FROM pg_prepared_statements")) || !query.next())
            throw Error(query.lastError().text());
        return query.value(0).toInt();
    };
    // Nine texts on the application side, for six code tables and three link tables, and two for
    // the stock. Twice that number would mean that the second run had prepared them again.
    QCOMPARE(prepared(Session::appDatabaseName), 9);
    QCOMPARE(prepared(Session::stockDatabaseName), 2);
}

void tst_Purge::statementOrderAsTheServerReceivesIt_data()
{
    QTest::addColumn<bool>("archived");
    QTest::newRow("no archive") << false;
    // The archive's deletes are the same statements with a RETURNING clause, in the same order.
    QTest::newRow("archived") << true;
}

void tst_Purge::statementOrderAsTheServerReceivesIt()
{
    QFETCH(bool, archived);
    Fixture f;
    const QStringList items { QStringLiteral("ORD1"), QStringLiteral("ORD2") };
    seed(f.dbs, items, linksOf(items));
    for (const QString &item : items)
        f.addRow(QStringLiteral("T"), item);
    // Declared before the purge that receives its address, so that it outlives it. It is built in
    // both cases but handed over only for the archived row.
    PurgeArchiver archiver(f.session, Purge::targets(),
        PurgeArchiver::Period { QDate(2017, 1, 1), QDate(2017, 1, 31) },
        f.dbs.config().purgeArchiveDirectory());
    // A purge of its own in place of the fixture's, because the archiver is given to the
    // constructor. The other objects are the fixture's.
    Purge purge(
        f.app, f.stock, f.table, f.window, [&f] { f.search.run(); }, archived ? &archiver : nullptr);
    SKIP_WITHOUT_GENERAL_LOG(f);
    const QList<MariaDbGeneralLog::Entry> log
        = MariaDbGeneralLog::receivedDuring(f.session, [&purge] { purge.run(); });

    QStringList received;
    for (const MariaDbGeneralLog::Entry &r : log) {
        if (r.command != QLatin1String("Execute") || !r.statement.startsWith(QLatin1String("Delete From ")))
            continue;
        // The clause has to be there exactly when archiving is on, so a delete that bypasses the
        // archive fails here, and so does a needless clause without one.
        QVERIFY2(r.statement.endsWith(QLatin1String(" Returning *")) == archived, qPrintable(r.statement));
        const QString table = r.statement.section(u' ', 2, 2);
        // The text is searched with the opening quote but no closing one, so it is found both in a
        // plain code and in a link pattern that goes on after it. A question mark in the received
        // list shows a statement that names neither item.
        const QString item = r.statement.contains(QLatin1String("'ORD1")) ? QStringLiteral("ORD1")
            : r.statement.contains(QLatin1String("'ORD2"))               ? QStringLiteral("ORD2")
                                                                         : QStringLiteral("?");
        received << r.database + u' ' + table + u' ' + item;
    }
    // Written out here, not taken from the program: the order is what is tested.
    QStringList expected;
    // All eleven deletes of ORD1 come before the first of ORD2, 22 entries in all, and within an
    // item the application's nine precede the stock's two.
    for (const QString &item : items) {
        for (const char *table : { "Mas_Stock", "Mas_Stock_Price", "Mas_Stock_Supp", "Mas_Stock_HM", "Mas_Stock_CS",
                 "Mas_Stock_Purc_Amt", "Mas_Stock_Barcode", "Mas_Stock_Weight", "Mas_Stock_Reord" })
            expected << QStringLiteral("app %1 %2").arg(QLatin1String(table), item);
        for (const char *table : { "Stk_Movement", "Stk_Stock_Supp" })
            expected << QStringLiteral("stock %1 %2").arg(QLatin1String(table), item);
    }
    QCOMPARE(received, expected);
}

void tst_Purge::codeReadCutAtNulIsNeverPurged_data()
{
    QTest::addColumn<bool>("soldToo"); // the other item "12" is a candidate of the period itself
    QTest::newRow("only in the item master") << false;
    QTest::newRow("sold too, balance zero") << true;
}

// A driver that reads "12<NUL>34" as "12" must not turn the sale of the one into the purge of
// the other: every row that may be such a cut code is left out, the real "12" with it.
void tst_Purge::codeReadCutAtNulIsNeverPurged()
{
    QFETCH(bool, soldToo);
    Fixture f;
    const QString twelve = QStringLiteral("12");
    // Five characters: 1, 2, NUL, 3, 4. The escape takes exactly four hex digits, so the 34 after
    // it is plain text. The length must be given, since fromUtf16 would otherwise stop at the NUL
    // and yield "12".
    const QString withNul = QString::fromUtf16(u"12\u000034", 5);
    // With a balance of 5 the real "12" is no candidate, so the only way it could land in the grid
    // is through the other item's code being cut. With 0 and the sale added below it is a
    // candidate in its own right.
    seed(f.dbs, { twelve }, linksOf({ twelve }), soldToo ? 0 : 5);
    try {
        // Some engines refuse a NUL in a text, PostgreSQL among them. The mix-up cannot arise
        // there, so the test is skipped.
        f.dbs.addSale(withNul, QStringLiteral("NUL"), QStringLiteral("2017/01/10"));
    } catch (const Error &error) {
        QSKIP(qPrintable(QStringLiteral("the engine cannot hold the code: ") + error.message()));
    }
    f.dbs.addMovement(withNul, 0);
    if (soldToo)
        f.dbs.addSale(twelve, QStringLiteral("TWELVE"), QStringLiteral("2017/01/10"));

    // Where the driver reads every text whole, the real "12" is an ordinary candidate.
    const bool cutAtNul = f.dbs.engine() == QLatin1String("odbc_mariadb");
    // The real "12" may be offered only if it was sold and the driver tells the two codes apart.
    // On a driver that cuts, it is left out as well, since the two rows look the same.
    const bool listed = soldToo && !cutAtNul;
    f.search.run();
    const QStringList candidates = listed ? QStringList { twelve, QStringLiteral("KEEP") } : QStringList { QStringLiteral("KEEP") };
    QCOMPARE(sorted(f.tableCodes()), candidates);
    // The first row read as "12" is quoted as the code with the NUL, a further one as it is.
    QString message = QStringLiteral("information:1 row was left out: its item code cannot be stored (longer "
                                     "than 50 characters, or a control character inside):\n12<U+0000>34");
    // On the cutting driver both sales read as "12", so two rows are left out and the message
    // explains why a code that looks ordinary is among them.
    if (soldToo && cutAtNul) {
        message = QStringLiteral("information:2 rows were left out: their item codes cannot be stored (longer "
                                 "than 50 characters, or a control character inside):\n12<U+0000>34\n12\n"
                                 "This database driver reads an item code only up to a NUL inside it, so a code "
                                 "equal to the part before the NUL is left out too.");
    }
    QCOMPARE(f.window.calls.last(), message);

    // Select All and Delete, as the window does them.
    f.table.setEverySelectionFlag(QStringLiteral("T"));
    f.window.calls.clear();
    f.purge.run();
    QVERIFY(f.callIndex(QStringLiteral("information:Operation Done")) >= 0);
    // Where "12" was rightly listed it is purged with the rest. In the other cases it must still
    // be in each table, although all rows of the grid were selected.
    const QStringList remaining = listed ? QStringList {} : QStringList { twelve };
    for (const QString &table : codeTables()) {
        QStringList codes = f.remainingCodes(table);
        // The item with the NUL has a stock movement of its own, added above. It is taken out so
        // that the comparison speaks of "12" alone.
        codes.removeAll(withNul);
        QCOMPARE(codes, remaining);
    }
    for (const QString &table : Purge::appLinkTables())
        QCOMPARE(f.codes(table, QStringLiteral("M_PluLinkId")), listed ? QStringList {} : linksOf({ twelve }));
}

// Runs with a QCoreApplication and thus without a display; the window of the tests is one that
// records calls. The moc file is included after it because the class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(tst_Purge)
#include "tst_Purge.moc"
