// The purge's archive against real databases: what it holds, what stops the purge, and the
// restore that puts it back.

#include "Abort.h"
#include "ArchiveRestore.h"
#include "DatabaseSchema.h"
#include "Error.h"
#include "Purge.h"
#include "PurgeArchive.h"
#include "PurgeArchiver.h"
#include "PurgeFixture.h"
#include "TestDatabases.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <sys/mount.h>
#endif

using namespace brevane;

namespace {

// Chooses the key column by list membership: Mas_Stock_Weight, a link table, gives M_PluLinkId,
// Stk_Stock_Supp gives S_PluCode, and Mas_Stock gives M_PluCode. The last return is also where a
// name in neither list ends up, and the lists are searched with case counting, so table names must
// be spelled as Purge spells them.
QString keyOf(const QString &table)
{
    if (Purge::appLinkTables().contains(table))
        return QStringLiteral("M_PluLinkId");
    if (Purge::stockCodeTables().contains(table))
        return QStringLiteral("S_PluCode");
    return QStringLiteral("M_PluCode");
}

// Joins the three lists into one, so that a single loop covers both databases. Because the result
// mixes tables of the two, each name has to go through dbOf() before it is queried.
QStringList allTables()
{
    return Purge::appCodeTables() + Purge::appLinkTables() + Purge::stockCodeTables();
}

// A name that is not among the stock tables is taken for an application table. The QSqlDatabase
// comes back by value, but it is a handle: the copy talks over the same connection as the
// original.
QSqlDatabase dbOf(TestDatabases &dbs, const QString &table)
{
    return Purge::stockCodeTables().contains(table) ? dbs.stock() : dbs.app();
}

// Every row of a table, each value as the driver reads it at high precision, sorted.
QList<QVariantList> rowsOf(QSqlDatabase db, const QString &table)
{
    QSqlQuery query(db);
    // The policy has to be set before exec(), since it does not touch a result that is already
    // active. It keeps the driver from handing a wide decimal back as a rounded double where it
    // can do otherwise.
    query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!query.exec(QStringLiteral("SELECT * FROM %1").arg(table)))
        throw Error(query.lastError().text());
    QList<QVariantList> rows;
    while (query.next()) {
        QVariantList row;
        // The columns are counted from the result itself, so the same code reads the plain tables
        // and the wider one that typedTable() describes, its identity column included.
        for (int i = 0; i < query.record().count(); ++i)
            row << query.value(i);
        rows << row;
    }
    // The SELECT has no ORDER BY, so two reads of the same rows may come in different orders.
    // Sorting by the joined text gives both reads one order and lets roundTrip() compare row by
    // row; a row of "A-1" and NULL sorts as "A-1|". The order need not be numeric ("10|" comes
    // before "9|"), just the same on both sides.
    std::sort(rows.begin(), rows.end(), [](const QVariantList &a, const QVariantList &b) {
        return QVariant(a).toStringList().join(u'|') < QVariant(b).toStringList().join(u'|');
    });
    return rows;
}

// Returns one entry per row, so a key held by two rows appears twice, and callers can compare the
// lists as counted sets. The keys are sorted here because the server promises no order; an
// expected list must be sorted too before it is compared.
QStringList keysOf(QSqlDatabase db, const QString &table)
{
    QStringList keys;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT %1 FROM %2").arg(keyOf(table), table)))
        throw Error(query.lastError().text());
    while (query.next()) {
        // The fixture's item that the repeated search finds is no part of these tests.
        if (query.value(0).toString() != QLatin1String("KEEP"))
            keys << query.value(0).toString();
    }
    keys.sort();
    return keys;
}

// The items' rows in all eleven tables: the key alone, the other columns NULL.
void seed(TestDatabases &dbs, const QStringList &codes, const QStringList &links)
{
    // Link tables get the links and the others the codes, and the two lists may differ in length:
    // with codes T1 and T2 and links T1-1, T2-1 and T1-2, a code table gets two rows and a link
    // table three. The keys are bound as values, so a code such as O'BRIEN needs no quoting; just
    // the table and column names are put into the statement's text.
    for (const QString &table : allTables()) {
        QSqlDatabase db = dbOf(dbs, table);
        const QStringList &keys = Purge::appLinkTables().contains(table) ? links : codes;
        for (const QString &key : keys)
            TestDatabases::exec(db, QStringLiteral("INSERT INTO %1 (%2) VALUES (?)").arg(table, keyOf(table)), { key });
    }
}

// Gives one link per code, in the order of the codes: "5%" becomes "5%-1", and the empty code
// becomes "-1". Tests that need a second link for an item append it to this list themselves.
QStringList linksOf(const QStringList &codes)
{
    QStringList links;
    for (const QString &code : codes)
        links << code + QStringLiteral("-1");
    return links;
}

// The archive's recorder with a hook between an item's read and its first delete, where
// another program may write.
struct HookedArchiver : PurgeArchiver
{
    using PurgeArchiver::PurgeArchiver;
    // The base class runs first, so the item's rows have been read by the time the hook writes to
    // the database. Called the other way round, the hook's change would be part of the read and
    // the tests of late changes would prove nothing. An empty std::function throws when called,
    // hence the check.
    void beforeItem(const QString &code, const QStringList &ahead) override
    {
        PurgeArchiver::beforeItem(code, ahead);
        if (afterRead)
            afterRead(code);
    }
    // Stays empty unless a test sets it after construction. What roundTrip() stores here captures
    // its locals by reference, so the hook must not run after that function has returned.
    std::function<void(const QString &)> afterRead;
};

// The purge of the window with its archive, over the fixture's objects.
struct ArchivedPurge
{
    // An empty directory stands for the one in the fixture's configuration; the test of unwritable
    // places passes its own. The period's dates and its final true are what
    // recordOfAPurgeThatFailed() expects to find in the archive's header. The fixture must outlive
    // this object, which works on its queries, table and window and runs its search through a
    // captured reference.
    explicit ArchivedPurge(PurgeFixture &f, const QString &directory = {})
        : archiver(f.session, Purge::targets(),
              PurgeArchiver::Period { QDate(2017, 1, 1), QDate(2017, 1, 31), true },
              directory.isEmpty() ? f.dbs.config().purgeArchiveDirectory() : directory)
        , purge(f.app, f.stock, f.table, f.window, [&f] { f.search.run(); }, &archiver)
    {
    }
    // Declared before purge because purge is given its address: members are built in this order
    // and destroyed in reverse, so the archiver is there for as long as the purge is.
    HookedArchiver archiver;
    Purge purge;
};

// Runs a purge whose repeated search finds nothing more to show (it aborts quietly then).
void runPurge(Purge &purge)
{
    // An Abort counts as the normal end here. An Error is left to reach the caller, so that a
    // purge that really failed fails the test; tests that expect the Error call run() themselves.
    try {
        purge.run();
    } catch (const Abort &) {
    }
}

// The items seeded with one row in each table, all ticked and purged through the window's
// path with its archive: the archive they left.
std::unique_ptr<PurgeArchive> purgedArchive(PurgeFixture &f, const QStringList &items)
{
    // The rows must exist before the purge starts, and each item leaves one row in each of the
    // eleven tables, so two items make an archive of 22 rows.
    seed(f.dbs, items, linksOf(items));
    for (const QString &code : items)
        f.addRow(QStringLiteral("T"), code);
    // A local, so the purge and its archiver are destroyed when this function returns, while the
    // opened archive goes on to the caller. restoreLinkLostInTheTransaction() relies on the purge
    // being gone by then.
    ArchivedPurge purge(f);
    runPurge(purge.purge);
    return PurgeArchive::open(purge.archiver.archivePath());
}

// A trigger that makes the statement of event (DELETE or INSERT) on table fail with message
// for the row whose key is bad; more: the statements that follow it.
QString triggerSql(const QString &server, const QString &event, const QString &table, const QString &key,
    const QString &bad, const QString &message, QStringList *more)
{
    // An INSERT trigger has just the new row to look at and a DELETE trigger just the old one, so
    // the row's name follows from the event. The statement returned must be run before those added
    // to more: on PostgreSQL and Firebird the trigger refers to what the first statement creates.
    // The key value and the message are set between single quotes as they are, so they must
    // contain none.
    const QString row = event == QLatin1String("INSERT") ? QStringLiteral("NEW") : QStringLiteral("OLD");
    if (server == QLatin1String("postgres")) {
        *more << QStringLiteral("CREATE TRIGGER refuse_bad BEFORE %1 ON %2 FOR EACH ROW "
                                "EXECUTE FUNCTION refuse_bad()")
                     .arg(event, table);
        // The function ends by returning the row, because a PostgreSQL BEFORE trigger that returns
        // NULL makes the server skip that row without an error. With RETURN OLD or RETURN NEW,
        // every row but the bad one goes through as usual.
        return QStringLiteral("CREATE FUNCTION refuse_bad() RETURNS trigger LANGUAGE plpgsql AS $$ "
                              "BEGIN IF %4.%1 = '%2' THEN RAISE EXCEPTION '%3'; END IF; RETURN %4; END $$")
            .arg(key, bad, message, row);
    }
    // MariaDB takes the condition and the error in one statement, so nothing is added to more.
    // SQLSTATE 45000 is the state meant for errors raised by a program's own SQL, and it makes the
    // triggering statement fail with the given text.
    if (server == QLatin1String("mariadb"))
        return QStringLiteral("CREATE TRIGGER refuse_bad BEFORE %5 ON %1 FOR EACH ROW BEGIN "
                              "IF %6.%2 = '%3' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '%4'; END IF; END")
            .arg(table, key, bad, message, event, row);
    if (server == QLatin1String("firebird")) {
        *more << QStringLiteral("CREATE TRIGGER refuse_bad FOR %1 BEFORE %4 AS BEGIN "
                                "IF (%5.%2 = '%3') THEN EXCEPTION refuse_bad; END")
                     .arg(table, key, bad, event, row);
        // Firebird raises a named exception object that must exist before a trigger can mention
        // it, so this statement is returned to run first and the trigger waits in more.
        return QStringLiteral("CREATE EXCEPTION refuse_bad '%1'").arg(message);
    }
    // What remains is SQLite. RAISE(ABORT) undoes the failing statement but leaves an open
    // transaction and its earlier changes in place, so rolling those back is up to the code under
    // test.
    return QStringLiteral("CREATE TRIGGER refuse_bad BEFORE %5 ON %1 WHEN %6.%2 = '%3' "
                          "BEGIN SELECT RAISE(ABORT, '%4'); END")
        .arg(table, key, bad, message, event, row);
}

// The keys of the items' rows in table: each item's code, or its one link id "<code>-1".
QStringList itemKeys(const QString &table, const QStringList &codes)
{
    // Builds what keysOf() should return for these items: A and C give "A-1" and "C-1" in a link
    // table and "A" and "C" elsewhere. The sort comes after the suffix is added, since the suffix
    // can change how two codes compare.
    QStringList keys;
    for (const QString &code : codes)
        keys << (Purge::appLinkTables().contains(table) ? code + QStringLiteral("-1") : code);
    keys.sort();
    return keys;
}

// A table of the engine's column types in place of Mas_Stock_Reord, and the values seeded
// into it: text with blanks and beyond ASCII, the widest integers and decimals, floating
// point, a date, a timestamp, binary, NULL and an identity column.
struct TypedTable
{
    // The whole CREATE TABLE statement, identity column rid included. That column is left out of
    // columns because the server numbers it on insert.
    QString create;
    QStringList columns; // seeded, after M_PluLinkId
    // Parallel to columns: values.at(i) belongs to columns.at(i). roundTrip() also relies on the
    // decimal being at index 3.
    QVariantList values;
};

// Picks column types and a decimal to suit each engine, with SQLite as the case left over. The
// values are chosen so that a detour through a double, trimmed text or a dropped fraction of a
// second would show as a difference after the restore.
TypedTable typedTable(const QString &server)
{
    const QString text = QStringLiteral("  blanks, ünïcödé and 'quotes'   ");
    // The length is passed because the data begins with a zero byte: taken as a C string it would
    // be empty. The zero at the end likewise shows whether a later step cuts binary data short.
    const QByteArray binary("\x00\xff\x80\x01zz\x00", 7);
    const QDate date(2017, 1, 31);
    const QDateTime timestamp(QDate(2016, 12, 31), QTime(23, 59, 58, 123));
    // This is 9007199254740993, the first whole number above zero that a double cannot hold;
    // passed through one, it would come back as 9007199254740992.
    const qlonglong big = (qlonglong(1) << 53) + 1;
    const QStringList columns { QStringLiteral("t_text"), QStringLiteral("t_big"), QStringLiteral("t_min"),
        QStringLiteral("t_dec"), QStringLiteral("t_real"), QStringLiteral("t_date"), QStringLiteral("t_ts"),
        QStringLiteral("t_bin"), QStringLiteral("t_null") };
    // Holds three gaps for the parts whose types differ: %1 the decimal, %2 the timestamp, %3 the
    // binary column. They are filled before the result goes into the CREATE statement, whose own
    // %1 takes the finished list.
    const QString common = QStringLiteral("M_PluLinkId varchar(60), t_text varchar(60), t_big bigint, "
                                          "t_min bigint, %1, t_real double precision, t_date date, %2, %3, "
                                          "t_null varchar(10)");
    TypedTable t;
    t.columns = columns;
    // Has 26 digits before the point and 12 after, which fills numeric(38,12) exactly. It is kept
    // as text because a double carries about 17 significant digits.
    QString decimal = QStringLiteral("12345678901234567890123456.123456789012");
    if (server == QLatin1String("postgres")) {
        // GENERATED ALWAYS makes PostgreSQL refuse a value given for rid in an ordinary INSERT.
        // The restore has to override that, since the rows are compared with their old numbers
        // afterwards.
        t.create = QStringLiteral("CREATE TABLE Mas_Stock_Reord (rid bigint GENERATED ALWAYS AS IDENTITY, %1)")
                       .arg(common.arg(QStringLiteral("t_dec numeric(38,12)"), QStringLiteral("t_ts timestamp(3)"),
                           QStringLiteral("t_bin bytea")));
    } else if (server == QLatin1String("mariadb")) {
        // The (3) matters: a plain datetime in MariaDB keeps whole seconds and would lose the 123
        // milliseconds of the seeded timestamp before the archive ever saw them.
        t.create = QStringLiteral("CREATE TABLE Mas_Stock_Reord (rid bigint AUTO_INCREMENT PRIMARY KEY, %1)")
                       .arg(common.arg(QStringLiteral("t_dec decimal(38,12)"), QStringLiteral("t_ts datetime(3)"),
                           QStringLiteral("t_bin varbinary(64)")));
    } else if (server == QLatin1String("firebird")) {
        // Replaces the 38-digit decimal, which numeric(18,4) cannot hold. With its four decimals
        // this one uses all 18 digits, still more than a double can carry exactly.
        decimal = QStringLiteral("-92233720368547.7580");
        t.create = QStringLiteral("CREATE TABLE Mas_Stock_Reord (rid bigint GENERATED BY DEFAULT AS IDENTITY, %1)")
                       .arg(common.arg(QStringLiteral("t_dec numeric(18,4)"), QStringLiteral("t_ts timestamp"),
                           QStringLiteral("t_bin blob sub_type binary")));
    } else {
        // SQLite has no exact decimal type and would turn a numeric column's value into a double,
        // so the digits are kept as text. The spelling INTEGER PRIMARY KEY is what makes rid
        // number itself; with bigint it would not.
        t.create = QStringLiteral("CREATE TABLE Mas_Stock_Reord (rid INTEGER PRIMARY KEY, %1)")
                       .arg(common.arg(QStringLiteral("t_dec text"), QStringLiteral("t_ts timestamp"),
                           QStringLiteral("t_bin blob")));
    }
    // 0.30000000000000004 is the double next to 0.3 and needs all 17 digits to be told from it, so
    // writing it with 15 would change the value. The invalid QVariant at the end is the NULL for
    // t_null.
    t.values = { text, big, std::numeric_limits<qlonglong>::min(), decimal, 0.30000000000000004, date, timestamp,
        binary, QVariant() };
    return t;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

// There are no data members: each test builds its fixture or databases as locals, so nothing
// passes from one test to the next through this object.
class tst_PurgeArchive : public QObject
{
    Q_OBJECT

    // What another program does to T1's rows between their read and T1's deletes.
    enum class Meanwhile { Nothing, Writes, Changes };
    // Kept out of the private slots, since Qt Test would take a slot for a test of its own. It
    // throws Error when a database helper fails, and the slot that calls it turns that into a test
    // failure.
    void roundTrip(Meanwhile meanwhile, bool readAhead);

private slots:
    void initTestCase();
    void roundTripKeepsEveryValueAndType_data();
    void roundTripKeepsEveryValueAndType();
    void archiveHoldsExactlyTheRowsThatWent();
    void unwritableArchiveStopsBeforeDeleting_data();
    void unwritableArchiveStopsBeforeDeleting();
    void recordOfAPurgeThatFailed();
    void killedMidPurgeKeepsEveryItemBegun();
    void restoreRefusals();
    void restoreFindsEveryRowThereAgain();
    void restoreRunsEachItemOnce();
    void restoreFailureRollsBackTheDatabasesPart_data();
    void restoreFailureRollsBackTheDatabasesPart();
    void restoreLinkLostInTheTransaction();
    void restoreTool();
};

// Qt Test calls this before the first test, and a failure or a skip here keeps the tests after it
// from running.
void tst_PurgeArchive::initTestCase()
{
    BREVANE_REQUIRE_TEST_ENGINE();
}

void tst_PurgeArchive::roundTripKeepsEveryValueAndType_data()
{
    // The enum travels as an int, a type Qt Test can store without registration, and is cast back
    // after QFETCH. The type named here must match the one fetched.
    QTest::addColumn<int>("meanwhile");
    QTest::addColumn<bool>("readAhead");
    QTest::newRow("rows there before the purge") << int(Meanwhile::Nothing) << false;
    // Another program writes the row of every type between the item's read and its deletes:
    // it comes back with the delete's RETURNING clause.
    QTest::newRow("a row written between the read and the delete") << int(Meanwhile::Writes) << false;
    // The same while the item before it is purged, T1's rows read ahead with T2's.
    QTest::newRow("a row written after the item was read ahead") << int(Meanwhile::Writes) << true;
    // A row read is changed before the delete: the archive keeps it as it went, not as read.
    QTest::newRow("a row changed between the read and the delete") << int(Meanwhile::Changes) << false;
    QTest::newRow("a row changed after the item was read ahead") << int(Meanwhile::Changes) << true;
}

void tst_PurgeArchive::roundTripKeepsEveryValueAndType()
{
    QFETCH(int, meanwhile);
    QFETCH(bool, readAhead);
    // Turns an Error from a helper into a failure that shows the database's text, after which the
    // next data row still runs.
    try {
        roundTrip(Meanwhile(meanwhile), readAhead);
    } catch (const Error &error) {
        QFAIL(qPrintable(error.message()));
    }
}

// Seeds a table of typed values, purges T1 and T2, restores them and compares each table with its
// state just before the deletes. In the cases with a late change, the archiver's hook alters T1's
// full row after the read, and the expected state is taken again right after that.
void tst_PurgeArchive::roundTrip(Meanwhile meanwhile, bool readAhead)
{
    const bool writtenAfterRead = meanwhile != Meanwhile::Nothing;
    PurgeFixture f;
    const TypedTable typed = typedTable(f.dbs.server());
    // The table is replaced before seed() runs, because seed() puts its key-only rows into this
    // table too, and before the purge is built, so that its queries meet the new columns.
    TestDatabases::exec(f.dbs.app(), QStringLiteral("DROP TABLE Mas_Stock_Reord"));
    TestDatabases::exec(f.dbs.app(), typed.create);
    const QStringList items { QStringLiteral("T1"), QStringLiteral("T2") };
    // The extra link gives T1 two plain rows in each link table. With the full row T1-9 added
    // below, T1 owns three rows in Mas_Stock_Reord, the number expected of the archive further
    // down.
    seed(f.dbs, items, linksOf(items) << QStringLiteral("T1-2"));
    QStringList placeholders;
    // Runs one past the nine typed columns, to ten placeholders, because M_PluLinkId comes first
    // in the statement.
    for (int i = 0; i <= typed.columns.size(); ++i)
        placeholders << QStringLiteral("?");
    const QString insert = QStringLiteral("INSERT INTO Mas_Stock_Reord (M_PluLinkId, %1) VALUES (%2)")
                               .arg(typed.columns.join(u','), placeholders.join(u','));
    const auto insertFull = [&] {
        QVariantList full { QStringLiteral("T1-9") };
        full << typed.values;
        if (f.dbs.server() == QLatin1String("firebird")) {
            // The seed's own driver would take the decimal through a double: written as a literal.
            full[4] = QVariant();
            // The key takes index 0 in full, so the decimal that is values.at(3) sits at full[4].
            // The row goes in with that column NULL, and the UPDATE after it writes the digits as
            // part of the SQL text.
            TestDatabases::exec(f.dbs.app(), insert, full);
            TestDatabases::exec(f.dbs.app(),
                QStringLiteral("UPDATE Mas_Stock_Reord SET t_dec = %1 WHERE M_PluLinkId = 'T1-9'")
                    .arg(typed.values.at(3).toString()));
        } else {
            TestDatabases::exec(f.dbs.app(), insert, full);
        }
    };
    insertFull();
    // The counterpart of the full row: T2-9 has NULL in each typed column. Each NULL is bound with
    // the type of the value in the full row, so the driver knows what kind of parameter it gets.
    QVariantList empty { QStringLiteral("T2-9") };
    for (qsizetype i = 0; i < typed.values.size(); ++i)
        empty << QVariant(typed.values.at(i).metaType());
    TestDatabases::exec(f.dbs.app(), insert, empty);

    std::map<QString, QList<QVariantList>> before;
    // Overwrites the earlier snapshot. It is called again from the hook, because a row written
    // late has a new rid and a changed one new text, and the restore must bring back those.
    const auto takeBefore = [&] {
        for (const QString &table : allTables())
            before[table] = rowsOf(dbOf(f.dbs, table), table);
    };
    takeBefore();
    // The seeded values read back as seeded, so that a loss below is the archive's.
    bool found = false;
    for (const QVariantList &row : before[QStringLiteral("Mas_Stock_Reord")]) {
        // rowsOf() returns values without column names, so the full row is recognised by its key
        // appearing anywhere among its values.
        if (!row.contains(QVariant(QStringLiteral("T1-9"))))
            continue;
        found = true;
        QVERIFY2(row.contains(typed.values.at(0)), qPrintable(QVariant(row).toStringList().join(u'|')));
    }
    // Without this, the loop above would also pass if the row were missing altogether.
    QVERIFY(found);
    // The decimal as the server writes it: Qt's Firebird driver reads it through a double.
    const QString decimalSql = QStringLiteral("SELECT CAST(t_dec AS %1) FROM Mas_Stock_Reord WHERE M_PluLinkId = ?")
                                   .arg(f.dbs.server() == QLatin1String("mariadb") ? QStringLiteral("CHAR")
                                                                                   : QStringLiteral("VARCHAR(60)"));
    // Compares the digits as text, before the purge and once more after the restore, so that a
    // rounded decimal cannot hide behind a driver that rounds both reads alike. MariaDB's CAST
    // wants CHAR where the others take VARCHAR.
    QCOMPARE(TestDatabases::scalar(f.dbs.app(), decimalSql, { QStringLiteral("T1-9") }).toString(),
        typed.values.at(3).toString());

    // Ticked T2 first where T1 is to be read ahead, while T2's deletes run.
    for (const QString &code : readAhead ? QStringList { items.at(1), items.at(0) } : items)
        f.addRow(QStringLiteral("T"), code);
    ArchivedPurge purge(f);
    // For a late write, T1-9 is first taken out so that the purge's read cannot see it, and the
    // hook puts it back. For a late change it stays, is read as it is, and is then altered.
    if (writtenAfterRead) {
        if (meanwhile == Meanwhile::Writes) {
            TestDatabases::exec(
                f.dbs.app(), QStringLiteral("DELETE FROM Mas_Stock_Reord WHERE M_PluLinkId = 'T1-9'"));
        }
        purge.archiver.afterRead = [&](const QString &code) {
            // The hook must act while T1 has been read but not deleted. In the usual order that is
            // T1's own turn; with T2 ticked first, T1 has been read ahead by T2's turn, so the
            // hook waits for T2.
            if (code != (readAhead ? QLatin1String("T2") : QLatin1String("T1")))
                return;
            if (meanwhile == Meanwhile::Writes) {
                insertFull();
            } else {
                TestDatabases::exec(f.dbs.app(),
                    QStringLiteral("UPDATE Mas_Stock_Reord SET t_null = 'changed' WHERE M_PluLinkId = 'T1-9'"));
            }
            // Taken after the change and before T1's deletes, this is the state the restore is
            // measured against.
            takeBefore();
        };
    }
    runPurge(purge.purge);
    // The purge must have emptied each table, the late row included, or the comparison after the
    // restore would be looking at rows that never left.
    for (const QString &table : allTables())
        QVERIFY2(keysOf(dbOf(f.dbs, table), table).isEmpty(), qPrintable(table));

    const std::unique_ptr<PurgeArchive> archive = PurgeArchive::open(purge.archiver.archivePath());
    if (writtenAfterRead) {
        qint64 t1 = 0;
        for (const PurgeArchive::Item &item : archive->items()) {
            if (item.code == QLatin1String("T1"))
                t1 = item.id;
        }
        // Opens the archive as a plain SQLite file to read the row count stored beside the rows,
        // which must agree with the rows themselves once a late one was added.
        QSqlDatabase file = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("late-rows"));
        file.setDatabaseName(purge.archiver.archivePath());
        QVERIFY(file.open());
        const int counted = TestDatabases::scalar(file,
            QStringLiteral("SELECT rows FROM item_rows WHERE item = ? AND table_name = 'Mas_Stock_Reord'"),
            { t1 })
                                .toInt();
        file.close();
        // Letting go of the last handle comes before removeDatabase(), which otherwise warns that
        // the connection is still in use.
        file = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("late-rows"));
        const int archived = int(archive->rows(t1, QStringLiteral("Mas_Stock_Reord")).rows.size());
        // Read ahead but through ODBC, whose short reads are counted: there T1 is read at its
        // turn, after the write. Read ahead on Firebird, T1 is found changed before its deletes
        // and read again.
        const bool readsAhead = f.dbs.driver() != QLatin1String("QODBC");
        // Holds for either ticking order, since whichever of the two items is ticked second can be
        // read ahead during the first one's turn.
        QCOMPARE(purge.archiver.itemsAhead() > 0, readsAhead);
        // Here the archive has what the read found: T1-1 and T1-2 when T1-9 was written later,
        // that is 2, or all three when T1-9 was there and changed later. The count is checked
        // before the skip, so this known limit is itself under test.
        if (f.dbs.server() == QLatin1String("firebird") && !readAhead) {
            // Firebird 3 returns from a delete of one row only: the window docs/purge-archive.md names.
            QCOMPARE(archived, meanwhile == Meanwhile::Writes ? 2 : 3);
            QSKIP("Firebird 3 has no DELETE ... RETURNING of many rows: a row written or changed after the read "
                  "is not archived as it went");
        }
        // The two link rows read, and the one that came with the delete, counted in the record.
        QCOMPARE(archived, 3);
        QCOMPARE(counted, 3);
    }
    // Sets the numbering back so that it would hand out numbers the restored rows already have.
    // Firebird 3 continues after the number given and PostgreSQL with it, so 0 and 1 both lead to
    // 1 as the next. MariaDB and SQLite number onward from the highest value present and need no
    // such step.
    if (f.dbs.server() == QLatin1String("postgres") || f.dbs.server() == QLatin1String("firebird")) {
        // The identity's sequence behind the values to put back, as after a reload of the table.
        TestDatabases::exec(f.dbs.app(),
            QStringLiteral("ALTER TABLE Mas_Stock_Reord ALTER COLUMN rid RESTART WITH %1")
                .arg(f.dbs.server() == QLatin1String("firebird") ? 0 : 1));
    }
    ArchiveRestore restore(f.session, *archive, Purge::targets());
    // An empty list of codes asks for every item of the archive, and false makes it a real run
    // rather than a dry one.
    const std::vector<ArchiveRestore::Result> results = restore.run({}, false);
    QCOMPARE(int(results.size()), 2);
    for (const ArchiveRestore::Result &result : results)
        QVERIFY2(result.outcome == QLatin1String("restored"), qPrintable(result.message));

    QCOMPARE(TestDatabases::scalar(f.dbs.app(), decimalSql, { QStringLiteral("T1-9") }).toString(),
        typed.values.at(3).toString());
    for (const QString &table : allTables()) {
        const QList<QVariantList> after = rowsOf(dbOf(f.dbs, table), table);
        const auto dump = [](const QList<QVariantList> &rows) {
            QStringList lines;
            for (const QVariantList &row : rows)
                lines << QVariant(row).toStringList().join(u'|');
            return lines.join(QStringLiteral("; "));
        };
        // Checked before the loops, which index both lists by the same position, and it prints
        // both sets of rows, since a bare count would not say which row is missing.
        QVERIFY2(after.size() == before[table].size(),
            qPrintable(QStringLiteral("%1: %2 became %3").arg(table, dump(before[table]), dump(after))));
        for (qsizetype r = 0; r < after.size(); ++r) {
            for (qsizetype c = 0; c < after.at(r).size(); ++c) {
                const QVariant was = before[table].at(r).at(c);
                const QVariant is = after.at(r).at(c);
                const QString where = QStringLiteral("%1 row %2 column %3: %4 (%5) became %6 (%7)")
                                          .arg(table)
                                          .arg(r)
                                          .arg(c)
                                          .arg(was.toString(), QString::fromLatin1(was.typeName()),
                                              is.toString(), QString::fromLatin1(is.typeName()));
                // All three comparisons are needed: a NULL number can hold 0 and equal a real 0,
                // and a value that comes back as text can still look the same.
                QVERIFY2(was.typeId() == is.typeId() && was.isNull() == is.isNull() && was == is, qPrintable(where));
            }
        }
    }
    // A row numbered by the identity after the restore meets none put back.
    {
        // The numbers are compared instead of waiting for an error: in the PostgreSQL and Firebird
        // tables rid has no unique constraint, so a repeated number would be accepted silently.
        const qlonglong top
            = TestDatabases::scalar(f.dbs.app(), QStringLiteral("SELECT MAX(rid) FROM Mas_Stock_Reord"))
                  .toLongLong();
        TestDatabases::exec(
            f.dbs.app(), QStringLiteral("INSERT INTO Mas_Stock_Reord (M_PluLinkId) VALUES ('NEW-1')"));
        QVERIFY(TestDatabases::scalar(f.dbs.app(),
                    QStringLiteral("SELECT rid FROM Mas_Stock_Reord WHERE M_PluLinkId = 'NEW-1'"))
                    .toLongLong()
            > top);
    }
}

// For each table, what the purge removed is worked out as the keys before minus the keys after,
// and this must equal the keys archived over all the items. A row deleted without being archived,
// or archived without being deleted, makes the two lists differ.
void tst_PurgeArchive::archiveHoldsExactlyTheRowsThatWent()
{
    PurgeFixture f;
    // Exactly 50 characters, the width of the working table's code column. Its first 49 characters
    // form another code in the list, so a code cut by one character would take the neighbour's
    // rows.
    const QString longCode = QStringLiteral("L234567890123456789012345678901234567890123456789Z");
    // Each ticked code has neighbours that a careless match would take along. As a LIKE pattern
    // "5_" also fits 5X and 5Y, and "5%" fits everything beginning with 5; ab1 and AOU are near
    // misses for a comparison that ignores case or accents, and AB12 for one by prefix.
    const QStringList universe { QStringLiteral("O'BRIEN"), QStringLiteral("5%"), QStringLiteral("5X"),
        QStringLiteral("5"), QStringLiteral("5_"), QStringLiteral("5Y"), QStringLiteral("5\\"),
        QStringLiteral("5["), QStringLiteral("[5]"), QStringLiteral("AB1"), QStringLiteral("AB12"),
        QStringLiteral("ab1"), QStringLiteral("AB1x"), QString(), QStringLiteral("ÄÖÜ"), QStringLiteral("äöü"),
        QStringLiteral("AOU"), longCode, longCode.left(49) };
    QStringList links = linksOf(universe);
    // AB1-2 is a second link of AB1, and AB1- is the bare prefix, which also counts as its own.
    // AB1 without a dash belongs to no item here, and --1 begins with the dash that is the whole
    // prefix of the empty code.
    links << QStringLiteral("AB1-2") << QStringLiteral("AB1") << QStringLiteral("--1") << QStringLiteral("AB1-");
    seed(f.dbs, universe, links);
    // A code ticked twice is read once before its deletes: its second row finds nothing left.
    const QStringList ticked { QStringLiteral("5%"), QStringLiteral("5_"), QStringLiteral("5_"),
        QStringLiteral("AB1"), QStringLiteral("ÄÖÜ"), QStringLiteral("[5]"), QString(), longCode,
        QStringLiteral("AB1") };
    for (const QString &code : ticked)
        f.addRow(QStringLiteral("T"), code);

    std::map<QString, QStringList> before;
    for (const QString &table : allTables())
        before[table] = keysOf(dbOf(f.dbs, table), table);
    ArchivedPurge purge(f);
    runPurge(purge.purge);

    const std::unique_ptr<PurgeArchive> archive = PurgeArchive::open(purge.archiver.archivePath());
    const std::vector<PurgeArchive::Item> items = archive->items();
    // One entry per ticked row, nine in all, although 5_ and AB1 are each ticked twice; the
    // repeated entries are recorded as purged too, with no rows of their own.
    QCOMPARE(int(items.size()), int(ticked.size()));
    for (const QString &table : allTables()) {
        QStringList gone = before[table];
        // removeOne() takes away a single entry for each key that remains, so keys that occur more
        // than once are counted correctly. What is left in gone keeps the sorted order of
        // keysOf().
        for (const QString &key : keysOf(dbOf(f.dbs, table), table))
            gone.removeOne(key);
        QStringList archived;
        for (const PurgeArchive::Item &item : items) {
            QCOMPARE(item.outcome, QStringLiteral("purged"));
            const PurgeArchive::TableRows rows = archive->rows(item.id, table);
            int key = -1;
            for (int i = 0; i < int(rows.columns.size()); ++i) {
                // Case is ignored because engines report unquoted column names differently:
                // PostgreSQL in lower case, Firebird in upper case.
                if (rows.columns.at(i).name.compare(keyOf(table), Qt::CaseInsensitive) == 0)
                    key = i;
            }
            QVERIFY2(key >= 0, qPrintable(table));
            for (const QVariantList &row : rows.rows) {
                const QString value = row.at(key).toString();
                // Each row is the item's own, not a neighbour's taken along.
                const bool own = Purge::appLinkTables().contains(table) ? value.startsWith(item.code + u'-')
                                                                        : value == item.code;
                QVERIFY2(own, qPrintable(QStringLiteral("%1: %2 archived for %3").arg(table, value, item.code)));
                archived << value;
            }
        }
        archived.sort();
        QCOMPARE(archived, gone);
    }
}

void tst_PurgeArchive::unwritableArchiveStopsBeforeDeleting_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("a file where the directory goes") << QStringLiteral("file");
    QTest::newRow("read-only directory") << QStringLiteral("read-only");
    QTest::newRow("full disk") << QStringLiteral("full");
}

// Makes a place where the archive cannot be written in one of three ways, runs the purge there and
// checks that it stopped with a message and deleted nothing. Since root ignores permission bits,
// the read-only and full cases need a mount when the test runs as root.
void tst_PurgeArchive::unwritableArchiveStopsBeforeDeleting()
{
    QFETCH(QString, how);
    PurgeFixture f;
    const QStringList items { QStringLiteral("A"), QStringLiteral("B") };
    seed(f.dbs, items, linksOf(items));
    for (const QString &code : items)
        f.addRow(QStringLiteral("T"), code);
    const QString place = QDir(f.dbs.directory()).filePath(QStringLiteral("place"));
    QString directory = place;
    [[maybe_unused]] bool mounted = false;
#ifdef Q_OS_WIN
    if (how != QLatin1String("file"))
        QSKIP("Windows keeps no read-only mark on a directory and Wine runs as the host's root "
              "here; a full disk is made with a mount");
#endif
    // A plain file stands where a parent directory is needed, so the archive's directory cannot be
    // created below it. This works for root as well.
    if (how == QLatin1String("file")) {
        QFile file(place);
        QVERIFY(file.open(QIODevice::WriteOnly));
        directory = QDir(place).filePath(QStringLiteral("purges"));
    }
#ifndef Q_OS_WIN
    else if (geteuid() != 0) {
        if (how == QLatin1String("full"))
            QSKIP("a full file system is made with a tmpfs mount, which needs root");
        QVERIFY(QDir().mkpath(place));
        // Read and execute without write: the directory can be entered and listed, but no file can
        // be created in it.
        QFile::setPermissions(place, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    } else {
#ifdef Q_OS_LINUX
        // root writes through permissions: a small file system of its own, read-only or full.
        QVERIFY(QDir().mkpath(place));
        const QByteArray options = how == QLatin1String("full") ? "size=64k" : "size=64k,ro";
        if (mount("tmpfs", place.toLocal8Bit().constData(), "tmpfs", how == QLatin1String("full") ? 0 : MS_RDONLY,
                options.constData())
            != 0)
            QSKIP("cannot mount a tmpfs here");
        mounted = true;
        if (how == QLatin1String("full")) {
            QFile filler(QDir(place).filePath(QStringLiteral("filler")));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            // flush() is part of the condition because QFile buffers: write() alone would report
            // success for data the full disk has not taken. The loop ends at the first block that
            // does not fit.
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
#else
        QSKIP("needs Linux");
#endif
    }
#endif
    QString message;
    {
        // The block ends the purge and its archiver before the unmount below, which would fail if
        // a file on that file system were still open.
        ArchivedPurge purge(f, directory);
        try {
            purge.purge.run();
        } catch (const Error &error) {
            message = error.message();
        }
    }
#ifdef Q_OS_LINUX
    // Unmounting comes before the checks on the message, since a failed check returns at once and
    // would leave the mount behind.
    if (mounted)
        QVERIFY2(umount(place.toLocal8Bit().constData()) == 0, strerror(errno));
#endif
    // Gives the directory its write permission back before the checks, so that it can be removed
    // afterwards even if one of them fails.
    if (how == QLatin1String("read-only"))
        QFile::setPermissions(place, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY2(message.contains(QLatin1String("Cannot write the purge archive ")), qPrintable(message));
    QVERIFY2(message.contains(QDir::toNativeSeparators(directory) + QDir::separator() + QStringLiteral("purge-")),
        qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("Item A was not deleted")), qPrintable(message));
    // Two keys in each table means that both items still have all their rows, A as well as B,
    // which came after it.
    for (const QString &table : allTables())
        QCOMPARE(keysOf(dbOf(f.dbs, table), table).size(), 2);
}

// Three items show three outcomes in one run: GOOD is purged, BAD fails at Mas_Stock_Weight
// through a trigger, and LATER is recorded although its turn never came.
void tst_PurgeArchive::recordOfAPurgeThatFailed()
{
    PurgeFixture f;
    const QStringList items { QStringLiteral("GOOD"), QStringLiteral("BAD"), QStringLiteral("LATER") };
    seed(f.dbs, items, linksOf(items));
    for (const QString &code : items)
        f.addRow(QStringLiteral("T"), code);
    QStringList more;
    TestDatabases::exec(f.dbs.app(),
        triggerSql(f.dbs.server(), QStringLiteral("DELETE"), QStringLiteral("Mas_Stock_Weight"), QStringLiteral("M_PluLinkId"),
            QStringLiteral("BAD-1"), QStringLiteral("refused by the test"), &more));
    for (const QString &sql : more)
        TestDatabases::exec(f.dbs.app(), sql);

    // Set one second early, so that a start time kept in whole seconds would not seem to lie
    // before it.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-1);
    ArchivedPurge purge(f);
    // Called directly instead of through runPurge(), because here the Error itself is the expected
    // result.
    QVERIFY_THROWS_EXCEPTION(Error, purge.purge.run());
    const std::unique_ptr<PurgeArchive> archive = PurgeArchive::open(purge.archiver.archivePath());
    const PurgeArchive::Header header = archive->header();
    QVERIFY(header.started >= start && header.started <= QDateTime::currentDateTime());
    QVERIFY(header.ended >= header.started);
    QCOMPARE(header.osUser, PurgeArchiver::osUser());
    QCOMPARE(header.host, QSysInfo::machineHostName());
    QCOMPARE(header.dbUser, f.dbs.config().userName());
    QCOMPARE(header.from, QDate(2017, 1, 1));
    QCOMPARE(header.to, QDate(2017, 1, 31));
    QVERIFY(header.negativeBalance);
    QCOMPARE(int(header.aliases.size()), 2);
    QCOMPARE(header.aliases.at(0).alias, QStringLiteral("VeskApp"));
    QCOMPARE(header.aliases.at(0).driver, f.dbs.driver());
    QCOMPARE(header.aliases.at(1).alias, QStringLiteral("VeskStk"));

    const std::vector<PurgeArchive::Item> recorded = archive->items();
    QCOMPARE(int(recorded.size()), 3);
    QCOMPARE(recorded.at(0).code, QStringLiteral("GOOD"));
    QCOMPARE(recorded.at(0).outcome, QStringLiteral("purged"));
    // One row in each of the eleven tables.
    QCOMPARE(archive->rowCount(recorded.at(0).id), 11);
    QCOMPARE(recorded.at(1).code, QStringLiteral("BAD"));
    QCOMPARE(recorded.at(1).outcome, QStringLiteral("failed"));
    QCOMPARE(recorded.at(1).failedTable, QStringLiteral("Mas_Stock_Weight"));
    QVERIFY2(recorded.at(1).message.contains(QLatin1String("refused by the test")), qPrintable(recorded.at(1).message));
    QCOMPARE(recorded.at(2).code, QStringLiteral("LATER"));
    QCOMPARE(recorded.at(2).outcome, QStringLiteral("not reached"));

    // The password is nowhere in the file.
    const QString password = f.dbs.config().password();
    // An empty password is left out because every byte sequence contains the empty one, so the
    // check would fail without meaning anything.
    if (!password.isEmpty())
        QVERIFY(!fileBytes(archive->path()).contains(password.toUtf8()));

    // The failed item comes back in the tables its deletes emptied, and only there.
    TestDatabases::exec(f.dbs.app(), QStringLiteral("DROP TRIGGER refuse_bad%1")
                                         .arg(f.dbs.server() == QLatin1String("postgres")
                                                 ? QStringLiteral(" ON Mas_Stock_Weight")
                                                 : QString()));
    ArchiveRestore restore(f.session, *archive, Purge::targets());
    const std::vector<ArchiveRestore::Result> results = restore.run({ QStringLiteral("BAD") }, false);
    QCOMPARE(int(results.size()), 1);
    QVERIFY2(results.at(0).outcome == QLatin1String("restored"), qPrintable(results.at(0).message));
    // BAD's deletes had emptied seven tables before the trigger stopped them, and its rows in the
    // other four never left. Those four must not make the restore refuse the item as existing
    // again. Afterwards each table holds BAD and LATER, hence two keys, while GOOD stays gone.
    QCOMPARE(results.at(0).rows, 7);
    for (const QString &table : allTables())
        QVERIFY2(keysOf(dbOf(f.dbs, table), table).size() == 2, qPrintable(table));
}

// Lets a child process purge 120 items, kills it on the way and then looks for items that lost a
// row in the databases. The child reports an item before its first delete, so those reports tell
// the test when to strike.
void tst_PurgeArchive::killedMidPurgeKeepsEveryItemBegun()
{
    TestDatabases dbs;
    QStringList codes;
    // Padded to three digits, K000 to K119, so no code is the beginning of another.
    for (int i = 0; i < 120; ++i)
        codes << QStringLiteral("K%1").arg(i, 3, 10, QLatin1Char('0'));
    seed(dbs, codes, linksOf(codes));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BREVANE_ALIASES"), dbs.aliasFile());
    env.insert(QStringLiteral("BREVANE_CREDENTIALS"), dbs.credentialsFile());
    child.setProcessEnvironment(env);
    child.start(
        QDir(QStringLiteral(BREVANE_BUILD_DIR)).filePath(QStringLiteral("tests/archive/purge_archive_child")),
        QStringList { dbs.directory() } + codes);
    QVERIFY(child.waitForStarted());
    // Killed as soon as a few items are archived: it is then among the deletes of the last.
    QString path;
    QStringList archived;
    while (archived.size() < 5) {
        // canReadLine() is asked first because a line may already be buffered, and
        // waitForReadyRead() waits for new data. It returns false when a minute passes or the
        // child ends, and the child's error text is then shown.
        if (!child.canReadLine() && !child.waitForReadyRead(60000))
            QFAIL(qPrintable(
                QStringLiteral("the child ended: ") + QString::fromUtf8(child.readAllStandardError())));
        while (child.canReadLine()) {
            const QString line = QString::fromUtf8(child.readLine()).trimmed();
            if (line.startsWith(QLatin1String("path ")))
                path = line.mid(5);
            else if (line.startsWith(QLatin1String("archived ")))
                archived << line.mid(9);
        }
    }
    child.kill(); // SIGKILL on Unix, TerminateProcess on Windows: no handler of its own runs
    QVERIFY(child.waitForFinished(30000));
    // Shows that the kill ended the child; a purge that had finished by itself would leave nothing
    // to test.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // The file opens (its write-ahead log folded back), and it was left mid-purge.
    const std::unique_ptr<PurgeArchive> archive = PurgeArchive::open(path);
    // A purge that reaches its end records a time for it, so an invalid one marks an archive cut
    // off midway.
    QVERIFY(!archive->header().ended.isValid());
    std::map<QString, qint64> items;
    for (const PurgeArchive::Item &item : archive->items())
        items[item.code] = item.id;
    std::map<QString, QStringList> left;
    for (const QString &table : allTables())
        left[table] = keysOf(dbOf(dbs, table), table);
    int begun = 0;
    for (const QString &code : codes) {
        bool gone = false;
        for (const QString &table : allTables()) {
            const QString key = Purge::appLinkTables().contains(table) ? code + QStringLiteral("-1") : code;
            // One missing row is enough to count the item as begun, which also catches the item
            // whose deletes were interrupted halfway.
            gone = gone || !left[table].contains(key);
        }
        if (!gone)
            continue;
        // Every item of which some row went has all its rows in the archive.
        ++begun;
        // Comes before items[code] is used below, since operator[] would add an unknown code with
        // id 0.
        QVERIFY2(items.count(code), qPrintable(code + QStringLiteral(" lost rows that are not archived")));
        for (const QString &table : allTables()) {
            const PurgeArchive::TableRows rows = archive->rows(items[code], table);
            QVERIFY2(rows.rows.size() == 1, qPrintable(QStringLiteral("%1 %2").arg(code, table)));
        }
    }
    // The fifth report comes before the fifth item's deletes, so just the first four are sure to
    // have lost rows. Fewer than 120 shows that the kill came before the purge was through.
    QVERIFY2(begun >= 4 && begun < codes.size(), qPrintable(QString::number(begun)));
}

void tst_PurgeArchive::restoreRefusals()
{
    PurgeFixture f;
    const QStringList items { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") };
    const std::unique_ptr<PurgeArchive> archive = purgedArchive(f, items);

    // A exists again (one barcode row), C's table has changed.
    TestDatabases::exec(f.dbs.app(), QStringLiteral("INSERT INTO Mas_Stock_Barcode (M_PluLinkId) VALUES (?)"),
        { QStringLiteral("A-1") });
    // An additional column is enough to stop the restore: it affects every item with a row in this
    // table, so B is refused although none of its own rows exists again.
    TestDatabases::exec(f.dbs.stock(), QStringLiteral("ALTER TABLE Stk_Stock_Supp ADD S_Extra varchar(5)"));

    ArchiveRestore restore(f.session, *archive, Purge::targets());
    // A dry run says what would happen and changes nothing.
    std::vector<ArchiveRestore::Result> dry = restore.run({}, true);
    QCOMPARE(int(dry.size()), 3);
    QCOMPARE(dry.at(1).outcome, QStringLiteral("refused"));
    // No key is back in Mas_Stock, and the next check finds no entry for the dry run in the
    // archive either.
    QCOMPARE(keysOf(f.dbs.app(), QStringLiteral("Mas_Stock")), QStringList());
    QCOMPARE(int(archive->restores().size()), 0);

    TestDatabases::exec(f.dbs.stock(), QStringLiteral("ALTER TABLE Stk_Stock_Supp DROP %1S_Extra")
                                           .arg(f.dbs.server() == QLatin1String("firebird") ? QString()
                                                                                             : QStringLiteral("COLUMN ")));
    // A different column is added this time, and the refusal must name S_Other. An ArchiveRestore
    // that remembered the table's columns from the dry run would name S_Extra or miss the change.
    TestDatabases::exec(f.dbs.stock(), QStringLiteral("ALTER TABLE Stk_Stock_Supp ADD S_Other varchar(5)"));
    const std::vector<ArchiveRestore::Result> first
        = restore.run({ QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("Z") }, false);
    QCOMPARE(int(first.size()), 4);
    // Z is not in the archive and is reported first, although it was asked for last; the archive's
    // own items follow in their order.
    QCOMPARE(first.at(0).code, QStringLiteral("Z"));
    QCOMPARE(first.at(0).outcome, QStringLiteral("refused"));
    QCOMPARE(first.at(1).code, QStringLiteral("A"));
    QCOMPARE(first.at(1).outcome, QStringLiteral("refused"));
    QVERIFY2(first.at(1).message.contains(QLatin1String("Mas_Stock_Barcode"))
            && first.at(1).message.contains(QLatin1String("'A-1'")),
        qPrintable(first.at(1).message));
    QCOMPARE(first.at(2).outcome, QStringLiteral("refused"));
    QVERIFY2(first.at(2).message.contains(QLatin1String("Stk_Stock_Supp"))
            && first.at(2).message.contains(QLatin1String("S_Other"), Qt::CaseInsensitive),
        qPrintable(first.at(2).message));
    QCOMPARE(first.at(2).code, QStringLiteral("B"));
    QCOMPARE(first.at(3).outcome, QStringLiteral("refused"));
    // Nothing of a refused item was put back, in neither database.
    QCOMPARE(keysOf(f.dbs.app(), QStringLiteral("Mas_Stock")), QStringList());

    TestDatabases::exec(f.dbs.stock(), QStringLiteral("ALTER TABLE Stk_Stock_Supp DROP %1S_Other")
                                           .arg(f.dbs.server() == QLatin1String("firebird") ? QString()
                                                                                             : QStringLiteral("COLUMN ")));
    const std::vector<ArchiveRestore::Result> second = restore.run({ QStringLiteral("B") }, false);
    QVERIFY2(second.at(0).outcome == QLatin1String("restored"), qPrintable(second.at(0).message));
    QCOMPARE(keysOf(f.dbs.app(), QStringLiteral("Mas_Stock")), QStringList { QStringLiteral("B") });
    QCOMPARE(keysOf(f.dbs.stock(), QStringLiteral("Stk_Stock_Supp")), QStringList { QStringLiteral("B") });

    // Once back, never twice, even after the rows went again by other hands.
    TestDatabases::exec(f.dbs.app(), QStringLiteral("DELETE FROM Mas_Stock WHERE M_PluCode = ?"), { QStringLiteral("B") });
    const std::vector<ArchiveRestore::Result> again = restore.run({ QStringLiteral("B") }, false);
    QCOMPARE(again.at(0).outcome, QStringLiteral("refused"));
    QVERIFY2(again.at(0).message.contains(QLatin1String("restored from this archive before")),
        qPrintable(again.at(0).message));
    // The three runs with dry run off: the one that refused everything, the one that restored B
    // and the one that refused it again. A run is recorded even when it puts nothing back.
    QCOMPARE(int(archive->restores().size()), 3);
}

// A row of the item in any of its tables refuses it, named by the first table in the purge's
// order that holds one (the rows are counted per database in one query, and only then is each
// table asked); a neighbour's row does not, nor does a table's change after the first refusal.
void tst_PurgeArchive::restoreFindsEveryRowThereAgain()
{
    PurgeFixture f;
    const QStringList items { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") };
    const std::unique_ptr<PurgeArchive> archive = purgedArchive(f, items);
    const bool firebird = f.dbs.server() == QLatin1String("firebird");

    // One situation to set up, check and undo. When named is set but key is empty, the refusal is
    // expected to be about the table's columns and not about a row.
    struct Case
    {
        QString name;
        QList<QPair<QString, QString>> rows; // table, key
        QString altered; // a table given a column more meanwhile
        QString named; // the table the refusal names; empty: A would be restored
        QString key;
    };
    std::vector<Case> cases;
    for (const QString &table : allTables()) {
        // The archive holds A-1, so a row A-7 shows that the restore looks for anything belonging
        // to the item and not just for the keys it is about to insert.
        const QString key = Purge::appLinkTables().contains(table) ? QStringLiteral("A-7") : QStringLiteral("A");
        cases.push_back({ table, { { table, key } }, {}, table, key });
    }
    // None of these belongs to A: they differ in case, have a longer code, or, as a link of plain
    // A, lack the dash that ends the item's prefix.
    cases.push_back({ QStringLiteral("neighbours"),
        { { QStringLiteral("Mas_Stock"), QStringLiteral("a") }, { QStringLiteral("Mas_Stock_Price"), QStringLiteral("AB") },
            { QStringLiteral("Mas_Stock_Barcode"), QStringLiteral("AB-1") },
            { QStringLiteral("Mas_Stock_Weight"), QStringLiteral("A") },
            { QStringLiteral("Stk_Stock_Supp"), QStringLiteral("a") } },
        {}, {}, {} });
    // The stock row is listed first, yet the application's table must be named, so the answer
    // follows the purge's order of tables and not the order in which the rows appeared. The next
    // case does the same within the stock database.
    cases.push_back({ QStringLiteral("two databases"),
        { { QStringLiteral("Stk_Stock_Supp"), QStringLiteral("A") }, { QStringLiteral("Mas_Stock_Reord"), QStringLiteral("A-1") } },
        {}, QStringLiteral("Mas_Stock_Reord"), QStringLiteral("A-1") });
    cases.push_back({ QStringLiteral("two stock tables"),
        { { QStringLiteral("Stk_Stock_Supp"), QStringLiteral("A") }, { QStringLiteral("Stk_Movement"), QStringLiteral("A") } },
        {}, QStringLiteral("Stk_Movement"), QStringLiteral("A") });
    cases.push_back({ QStringLiteral("a row before a changed table"),
        { { QStringLiteral("Mas_Stock_Price"), QStringLiteral("A") } }, QStringLiteral("Stk_Stock_Supp"),
        QStringLiteral("Mas_Stock_Price"), QStringLiteral("A") });
    // The mirror image of the case before: the changed table comes first in the order, so its
    // column is reported and the row in Stk_Movement is not.
    cases.push_back({ QStringLiteral("a changed table before a row"),
        { { QStringLiteral("Stk_Movement"), QStringLiteral("A") } }, QStringLiteral("Mas_Stock_Supp"),
        QStringLiteral("Mas_Stock_Supp"), {} });

    for (const Case &c : cases) {
        for (const auto &[table, key] : c.rows)
            TestDatabases::exec(dbOf(f.dbs, table), QStringLiteral("INSERT INTO %1 (%2) VALUES (?)").arg(table, keyOf(table)),
                { key });
        if (!c.altered.isEmpty())
            TestDatabases::exec(dbOf(f.dbs, c.altered), QStringLiteral("ALTER TABLE %1 ADD X_Extra varchar(5)").arg(c.altered));

        // Built anew for each case, so that no result rests on something an earlier case made it
        // read.
        ArchiveRestore restore(f.session, *archive, Purge::targets());
        // A dry run, which keeps the items out of the tables and unrestored in the record, so that
        // the next case starts from the same point.
        const std::vector<ArchiveRestore::Result> results
            = restore.run({ QStringLiteral("A"), QStringLiteral("B") }, true);
        const QString what = c.name + QStringLiteral(": ") + results.at(0).outcome + u' ' + results.at(0).message;
        QVERIFY2(results.size() == 2, qPrintable(c.name));
        if (c.named.isEmpty()) {
            QVERIFY2(results.at(0).outcome == QLatin1String("would restore"), qPrintable(what));
        } else if (c.key.isEmpty()) {
            QVERIFY2(results.at(0).outcome == QLatin1String("refused")
                    && results.at(0).message.startsWith(QStringLiteral("table %1 has a column").arg(c.named)),
                qPrintable(what));
        } else {
            QVERIFY2(results.at(0).outcome == QLatin1String("refused")
                    && results.at(0).message
                        == QStringLiteral("item A exists again: table %1 holds the row %2 = '%3'")
                               .arg(c.named, keyOf(c.named), c.key),
                qPrintable(what));
        }
        // None of those rows is B's: the counts are each item's own; a changed table refuses
        // B too.
        QVERIFY2(results.at(1).outcome == QLatin1String(c.altered.isEmpty() ? "would restore" : "refused"),
            qPrintable(c.name + QStringLiteral(", B: ") + results.at(1).message));

        for (const auto &[table, key] : c.rows)
            TestDatabases::exec(dbOf(f.dbs, table), QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(table, keyOf(table)),
                { key });
        if (!c.altered.isEmpty())
            TestDatabases::exec(dbOf(f.dbs, c.altered), QStringLiteral("ALTER TABLE %1 DROP %2X_Extra")
                                                            .arg(c.altered, firebird ? QString() : QStringLiteral("COLUMN ")));
    }
    // Each case must have undone its own rows; a leftover would make the real restore below refuse
    // an item for the wrong reason.
    for (const QString &table : allTables())
        QVERIFY2(keysOf(dbOf(f.dbs, table), table).isEmpty(), qPrintable(table));

    // Put back in earnest, each item's questions asked while the one before is written: B
    // is refused by its row in each database, A before it and C after it come back whole.
    TestDatabases::exec(f.dbs.app(), QStringLiteral("INSERT INTO Mas_Stock_Weight (M_PluLinkId) VALUES ('B-7')"));
    TestDatabases::exec(f.dbs.stock(), QStringLiteral("INSERT INTO Stk_Stock_Supp (S_PluCode) VALUES ('B')"));
    ArchiveRestore restore(f.session, *archive, Purge::targets());
    const std::vector<ArchiveRestore::Result> results = restore.run({}, false);
    QCOMPARE(int(results.size()), 3);
    QVERIFY2(results.at(0).outcome == QLatin1String("restored"), qPrintable(results.at(0).message));
    QCOMPARE(results.at(1).outcome, QStringLiteral("refused"));
    QCOMPARE(results.at(1).message, QStringLiteral("item B exists again: table Mas_Stock_Weight holds the row M_PluLinkId = 'B-7'"));
    QVERIFY2(results.at(2).outcome == QLatin1String("restored"), qPrintable(results.at(2).message));
    for (const QString &table : allTables()) {
        // A and C are back with their archived keys. B keeps the two rows that caused its refusal,
        // and nothing of its archived rows was added beside them.
        QStringList expected = itemKeys(table, { QStringLiteral("A"), QStringLiteral("C") });
        if (table == QLatin1String("Mas_Stock_Weight"))
            expected << QStringLiteral("B-7");
        if (table == QLatin1String("Stk_Stock_Supp"))
            expected << QStringLiteral("B");
        expected.sort();
        QCOMPARE(keysOf(dbOf(f.dbs, table), table), expected);
    }
}

// An item named twice in one run is put back once and told once (the record holds it once);
// a run after refuses it as restored before, as the record read anew says.
void tst_PurgeArchive::restoreRunsEachItemOnce()
{
    PurgeFixture f;
    const QStringList items { QStringLiteral("A"), QStringLiteral("B") };
    const std::unique_ptr<PurgeArchive> archive = purgedArchive(f, items);

    ArchiveRestore restore(f.session, *archive, Purge::targets());
    // The dry run also reports A once, and it must not mark A as restored, or the real run that
    // follows would refuse it.
    QCOMPARE(int(restore.run({ QStringLiteral("A"), QStringLiteral("A") }, true).size()), 1);
    const std::vector<ArchiveRestore::Result> results
        = restore.run({ QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A") }, false);
    QCOMPARE(int(results.size()), 2);
    for (const ArchiveRestore::Result &result : results)
        QVERIFY2(result.outcome == QLatin1String("restored"), qPrintable(result.code + u' ' + result.message));
    for (const QString &table : allTables())
        QCOMPARE(keysOf(dbOf(f.dbs, table), table), itemKeys(table, items));

    // Opened a second time so that the counts come from the file. One restore is listed, the dry
    // run having left no entry.
    const std::unique_ptr<PurgeArchive> reread = PurgeArchive::open(archive->path());
    const std::vector<PurgeArchive::Restore> restores = reread->restores();
    QCOMPARE(int(restores.size()), 1);
    QCOMPARE(restores.at(0).restored, 2);
    QCOMPARE(restores.at(0).refused, 0);
    // Rows gone again by other hands change nothing: never twice.
    for (const QString &table : allTables())
        TestDatabases::exec(dbOf(f.dbs, table), QStringLiteral("DELETE FROM %1").arg(table));
    // The tables are empty now, so no existing row can be the reason: both items are refused on
    // the strength of the archive's record alone.
    const std::vector<ArchiveRestore::Result> after = restore.run({}, false);
    QCOMPARE(int(after.size()), 2);
    for (const ArchiveRestore::Result &result : after)
        QVERIFY2(result.outcome == QLatin1String("refused")
                && result.message.contains(QLatin1String("restored from this archive before")),
            qPrintable(result.message));
}

void tst_PurgeArchive::restoreFailureRollsBackTheDatabasesPart_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("key");
    QTest::newRow("an application table after others") << QStringLiteral("Mas_Stock_Weight") << QStringLiteral("A-1");
    // The application's part is committed then: the stock database's goes back whole.
    QTest::newRow("the second stock table") << QStringLiteral("Stk_Stock_Supp") << QStringLiteral("A");
}

// A database refuses a row of the item half-way through its part: the item fails with the
// database's message and the table, none of that part's rows stays, and the next item is put
// back by the same statements.
void tst_PurgeArchive::restoreFailureRollsBackTheDatabasesPart()
{
    QFETCH(QString, table);
    QFETCH(QString, key);
    PurgeFixture f;
    const QStringList items { QStringLiteral("A"), QStringLiteral("B") };
    const std::unique_ptr<PurgeArchive> archive = purgedArchive(f, items);

    // The trigger is installed after the purge because seeding inserts the very key it refuses.
    // B's rows have other keys and pass it.
    QStringList more;
    TestDatabases::exec(dbOf(f.dbs, table), triggerSql(f.dbs.server(), QStringLiteral("INSERT"), table, keyOf(table), key,
                                                QStringLiteral("refused by the test"), &more));
    for (const QString &sql : more)
        TestDatabases::exec(dbOf(f.dbs, table), sql);

    ArchiveRestore restore(f.session, *archive, Purge::targets());
    const std::vector<ArchiveRestore::Result> results = restore.run({}, false);
    QCOMPARE(int(results.size()), 2);
    QCOMPARE(results.at(0).code, QStringLiteral("A"));
    QCOMPARE(results.at(0).outcome, QStringLiteral("failed"));
    QVERIFY2(results.at(0).message.contains(QLatin1String("refused by the test"))
            && results.at(0).message.contains(QStringLiteral("table %1:").arg(table)),
        qPrintable(results.at(0).message));
    QVERIFY2(results.at(1).outcome == QLatin1String("restored"), qPrintable(results.at(1).message));

    const bool stockFailed = Purge::stockCodeTables().contains(table);
    for (const QString &each : allTables()) {
        // If Stk_Stock_Supp refuses the row, A is back in the application's tables but in no stock
        // table; if Mas_Stock_Weight does, A is back nowhere. B is expected everywhere in both
        // cases.
        const bool aBack = stockFailed && !Purge::stockCodeTables().contains(each);
        QCOMPARE(keysOf(dbOf(f.dbs, each), each),
            itemKeys(each, aBack ? items : QStringList { QStringLiteral("B") }));
    }
    const std::vector<PurgeArchive::Restore> restores = archive->restores();
    QCOMPARE(int(restores.size()), 1);
    QCOMPARE(restores.at(0).restored, 1);
    // The record has no separate number for failures here: the failed item is counted with the
    // refused ones.
    QCOMPARE(restores.at(0).refused, 1);
}

// The link is lost half-way through an item's part (the server ends the session inside an
// insert): the item fails whole, nothing of it runs again on the new connection outside its
// transaction, and the next item is put back on that connection.
void tst_PurgeArchive::restoreLinkLostInTheTransaction()
{
    PurgeFixture f;
    if (f.dbs.server() != QLatin1String("postgres"))
        QSKIP("needs a server whose trigger can end its own session (PostgreSQL)");
    const QStringList items { QStringLiteral("A"), QStringLiteral("B") };
    // The purge is gone before the link is lost: its reads stay prepared on the connection it had.
    const std::unique_ptr<PurgeArchive> archive = purgedArchive(f, items);

    // Once only (a sequence is not rolled back): run again, the insert would go through.
    TestDatabases::exec(f.dbs.app(), QStringLiteral("CREATE SEQUENCE end_once"));
    // The first insert of A-1 draws 1 from the sequence and ends its own server session. A second
    // attempt would draw 2 and succeed, which would reveal a retry.
    TestDatabases::exec(f.dbs.app(),
        QStringLiteral("CREATE FUNCTION end_session() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                       "IF NEW.M_PluLinkId = 'A-1' AND nextval('end_once') = 1 THEN "
                       "PERFORM pg_terminate_backend(pg_backend_pid()); END IF; RETURN NEW; END $$"));
    TestDatabases::exec(f.dbs.app(), QStringLiteral("CREATE TRIGGER end_session BEFORE INSERT ON Mas_Stock_Weight "
                                                    "FOR EACH ROW EXECUTE FUNCTION end_session()"));

    ArchiveRestore restore(f.session, *archive, Purge::targets());
    const std::vector<ArchiveRestore::Result> results = restore.run({}, false);
    QCOMPARE(int(results.size()), 2);
    QCOMPARE(results.at(0).outcome, QStringLiteral("failed"));
    QVERIFY2(results.at(1).outcome == QLatin1String("restored"), qPrintable(results.at(1).message));
    // Still 1, so the insert of A-1 was not tried again on the new connection.
    QCOMPARE(TestDatabases::scalar(f.dbs.app(), QStringLiteral("SELECT last_value FROM end_once")).toInt(), 1);
    for (const QString &table : allTables())
        QCOMPARE(keysOf(dbOf(f.dbs, table), table), itemKeys(table, { QStringLiteral("B") }));
}

void tst_PurgeArchive::restoreTool()
{
    PurgeFixture f;
    const QStringList items { QStringLiteral("A"), QStringLiteral("B") };
    // The archive object is gone at the end of this statement and only its path is kept, so this
    // process no longer has the file open when the tool works on it.
    const QString path = purgedArchive(f, items)->path();
    TestDatabases::exec(f.dbs.app(), QStringLiteral("INSERT INTO Mas_Stock (M_PluCode) VALUES (?)"), { QStringLiteral("A") });
    const QString tool = QDir(QStringLiteral(BREVANE_BUILD_DIR)).filePath(QStringLiteral("tools/brevane-restore"));
    // Runs the tool with the fixture's aliases and credentials and returns its exit code. Standard
    // output and standard error are joined in that order, so the text does not show how their
    // lines were interleaved.
    const auto run = [&](const QStringList &args, QString *output) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BREVANE_ALIASES"), f.dbs.aliasFile());
        env.insert(QStringLiteral("BREVANE_CREDENTIALS"), f.dbs.credentialsFile());
        process.setProcessEnvironment(env);
        process.start(tool, args);
        process.waitForFinished(60000);
        *output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        return process.exitCode();
    };
    QString output;
    QCOMPARE(run({ QStringLiteral("--list") }, &output), 0);
    QVERIFY2(output.contains(QDir::toNativeSeparators(path)) && output.contains(QLatin1String("2 items, 22 rows: 2 purged")),
        qPrintable(output));
    // A exists again through its row in Mas_Stock, so one item would be refused, and the exit code
    // is 1 even for a dry run that could restore the other.
    QCOMPARE(run({ path, QStringLiteral("--dry-run") }, &output), 1);
    QVERIFY2(output.contains(QLatin1String("would restore B (11 rows)")) && output.contains(QLatin1String("nothing was changed")),
        qPrintable(output));
    QCOMPARE(run({ path }, &output), 1);
    QVERIFY2(output.contains(QLatin1String("refused A")) && output.contains(QLatin1String("restored B"))
            && output.contains(QLatin1String("Restored 1 items (11 rows), refused 1, failed 0.")),
        qPrintable(output));
    // The output goes to a pipe here and not to a terminal, so it must hold no escape sequences
    // for colours.
    QVERIFY2(!output.contains(QLatin1Char('\033')), qPrintable(output));
    TestDatabases::exec(f.dbs.app(), QStringLiteral("DELETE FROM Mas_Stock WHERE M_PluCode = ?"), { QStringLiteral("A") });
    // With its row gone A can be put back, and a run in which nothing is refused exits with 0.
    // Being refused earlier does not count as having been restored.
    QCOMPARE(run({ path, QStringLiteral("--item"), QStringLiteral("A") }, &output), 0);
    // The list now includes the restores made since, among them the run that put B back and
    // refused A. The directory is named here, where the first listing found it from the
    // configuration.
    QCOMPARE(run({ QStringLiteral("--list"), f.dbs.directory() + QStringLiteral("/purges") }, &output), 0);
    QVERIFY2(output.contains(QLatin1String("restored since: ")) && output.contains(QLatin1String("1 restored, 1 refused")),
        qPrintable(output));
    // A mistake on the command line has an exit code of its own, apart from the 1 of a refusal.
    QCOMPARE(run({ path, QStringLiteral("--bogus") }, &output), 2);
}

// Gives the program a QCoreApplication without a GUI, which QProcess and the SQL drivers can work
// with on a machine that has no display. The include after it is needed because the Q_OBJECT class
// is defined in this source file.
QTEST_GUILESS_MAIN(tst_PurgeArchive)
#include "tst_PurgeArchive.moc"
