// The dry run of the purge: what it counts is what the purge then removes, on every engine,
// and counting changes nothing.

#include "Abort.h"
#include "Error.h"
#include "MariaDbGeneralLog.h"
#include "Purge.h"
#include "PurgeFixture.h"
#include "PurgePreview.h"
#include "PurgeSeed.h"

#include <QDir>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace brevane;

namespace {

void tickOnly(WorkingTable &table, const QString &code)
{
    table.setEverySelectionFlag(QStringLiteral("F"));
    for (table.first(); !table.eof(); table.next()) {
        if (table.asString(QStringLiteral("M_PLUCODE")) == code) {
            table.edit();
            table.setAsString(QStringLiteral("SEL"), QStringLiteral("T"));
            table.post();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("not a candidate: ") + code));
}

QSqlQuery ran(QSqlDatabase db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw Error(query.lastError().text() + QStringLiteral(" [") + sql + u']');
    return query;
}

// What PostgreSQL's statistics say was written in the test's two databases (rows inserted,
// updated, deleted, catalogues included), once every connection to them has handed over what
// it counted: a backend flushes its counts before it answers again after
// pg_stat_force_next_flush().
QList<qint64> writtenOnPostgres(PurgeFixture &f)
{
    QList<QSqlDatabase> connections { f.dbs.app(), f.dbs.stock() };
    for (const char *database : { Session::appDatabaseName, Session::stockDatabaseName }) {
        if (f.session.isOpen(QString::fromLatin1(database)))
            connections << f.session.database(QString::fromLatin1(database));
    }
    for (const QSqlDatabase &db : connections)
        ran(db, QStringLiteral("SELECT pg_stat_force_next_flush()"));
    for (const QSqlDatabase &db : connections)
        ran(db, QStringLiteral("SELECT 1")); // the flush is done by the time this answers
    QList<qint64> written;
    for (const QSqlDatabase &db : { f.dbs.app(), f.dbs.stock() }) {
        QSqlQuery query = ran(db,
            QStringLiteral("SELECT tup_inserted, tup_updated, tup_deleted FROM pg_stat_database "
                           "WHERE datname = current_database()"));
        if (!query.next())
            throw Error(QStringLiteral("no statistics of the database"));
        written << query.value(0).toLongLong() << query.value(1).toLongLong() << query.value(2).toLongLong();
    }
    return written;
}

} // namespace

class tst_PurgePreview : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { BREVANE_REQUIRE_TEST_ENGINE(); }
    void countsAreWhatThePurgeRemoves();
    void readsOnlyAsTheServerSeesIt();
    void tableAndCsv();
};

void tst_PurgePreview::countsAreWhatThePurgeRemoves()
{
    PurgeFixture f;
    PurgeSeed::seed(f.dbs);
    f.search.run();
    const PurgeTargets targets = Purge::targets();
    PurgePreview preview(f.session);

    for (const QString &code : PurgeSeed::candidates()) {
        tickOnly(f.table, code);
        const auto before = PurgeSeed::snapshot(f.dbs);
        const PurgePreview::Item item = preview.count(code);
        QCOMPARE(PurgeSeed::snapshot(f.dbs), before);
        QVERIFY(item.refusal.isEmpty());
        QCOMPARE(item.rows.size(), targets.size());

        f.purge.run();
        const auto after = PurgeSeed::snapshot(f.dbs);
        for (size_t i = 0; i < targets.size(); ++i) {
            const QString &table = targets[i].table;
            QVERIFY2(item.rows[i] == before[table].size() - after[table].size(),
                qPrintable(QStringLiteral("%1 in %2: counted %3, removed %4")
                               .arg(code, table)
                               .arg(item.rows[i])
                               .arg(before[table].size() - after[table].size())));
        }
        // The kept statements see what the purge did (no read transaction or snapshot held over).
        QCOMPARE(preview.count(code).total(), 0);
        // Two price rows; AB1's three links (AB1-1, AB1-2, AB1-; not the bare AB1), 5%'s two.
        QCOMPARE(item.rows[1], 2);
        QCOMPARE(item.rows[6], code == QLatin1String("AB1") ? 3 : code == QLatin1String("5%") ? 2 : 1);
    }
    // Every decoy is still everywhere.
    const auto last = PurgeSeed::snapshot(f.dbs);
    for (const PurgeTarget &target : targets) {
        const QStringList keys
            = target.byPrefix ? PurgeSeed::links(PurgeSeed::decoys()) : PurgeSeed::decoys();
        for (const QString &key : keys)
            QVERIFY2(last[target.table].contains(key), qPrintable(target.table + QStringLiteral(": ") + key));
    }
    QVERIFY(!QDir(f.dbs.directory()).exists(QStringLiteral("purges"))); // the fixture's purge has no recorder
}

// The server's own account of the dry run's connections: nothing but reads.
void tst_PurgePreview::readsOnlyAsTheServerSeesIt()
{
    PurgeFixture f;
    PurgeSeed::seed(f.dbs);
    const QStringList codes = PurgeSeed::candidates();
    const QString app = QString::fromLatin1(Session::appDatabaseName);
    const QString stock = QString::fromLatin1(Session::stockDatabaseName);
    // Opened before, so that what a connection sends as it opens is not the dry run's.
    f.session.database(app);
    f.session.database(stock);

    if (f.dbs.server() == QLatin1String("mariadb")) {
        BREVANE_REQUIRE_MARIADB_GENERAL_LOG();
        const QList<MariaDbGeneralLog::Entry> received
            = MariaDbGeneralLog::receivedDuring(f.session, [&] { PurgePreview(f.session).count(codes); });
        // Each entry as "<command>\t<statement, values in place>".
        static const QRegularExpression statement(QStringLiteral("^(Query|Prepare|Execute)\t\\s*(\\w+)"));
        static const QRegularExpression countRun(
            QStringLiteral("^(Query|Execute)\t\\s*Select Count\\(\\*\\) From "));
        int counted = 0;
        for (const MariaDbGeneralLog::Entry &r : received) {
            const QString entry = r.command + u'\t' + r.statement;
            const QRegularExpressionMatch match = statement.match(entry);
            if (!match.hasMatch())
                continue; // Close stmt, Reset stmt, ...: no statement of their own
            const QString verb = match.captured(2).toUpper();
            // A transaction holding only these writes nothing.
            QVERIFY2(verb == QLatin1String("SELECT") || verb == QLatin1String("COMMIT")
                    || verb == QLatin1String("ROLLBACK"),
                qPrintable(entry));
            if (countRun.match(entry).hasMatch())
                ++counted;
        }
        // The log holds the dry run itself: its eleven counts per item.
        QCOMPARE(counted, 11 * int(codes.size()));
        return;
    }
    if (f.dbs.server() != QLatin1String("postgres"))
        QSKIP("read in MariaDB's general query log and PostgreSQL's statistics");

    const QList<qint64> before = writtenOnPostgres(f);
    PurgePreview(f.session).count(codes);
    QCOMPARE(writtenOnPostgres(f), before);
    // The same account sees a write on the same connections.
    f.app.exec(QStringLiteral("Delete From Mas_Stock Where M_PluCode = ?"), { codes.front() });
    const QList<qint64> after = writtenOnPostgres(f);
    QCOMPARE(after.at(2), before.at(2) + 1); // the application database's rows deleted
}

void tst_PurgePreview::tableAndCsv()
{
    std::vector<PurgePreview::Item> items;
    items.push_back({ QStringLiteral("A,\"1\""), { 1, 2, 0, 0, 0, 0, 3, 0, 0, 4, 0 }, QString() });
    items.push_back({ QStringLiteral("ÄÖÜ"), std::vector<qint64>(11, 0), QStringLiteral("no place") });

    const QStringList lines = PurgePreview::table(items).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5); // titles, two items, totals, the refusal's note
    QVERIFY(lines[0].startsWith(QStringLiteral("Item")));
    QVERIFY(lines[0].endsWith(QStringLiteral("Total")));
    QVERIFY(lines[1].endsWith(QStringLiteral(" 10")));
    QVERIFY(lines[2].startsWith(QStringLiteral("ÄÖÜ *")));
    QVERIFY(lines[3].startsWith(QStringLiteral("Total")));
    QVERIFY(lines[3].endsWith(QStringLiteral(" 10")));
    QCOMPARE(lines[4], QStringLiteral("* ÄÖÜ would be refused: no place."));
    // Every count ends under its title.
    QCOMPARE(lines[1].size(), lines[0].size());
    QCOMPARE(lines[3].size(), lines[0].size());

    const QByteArray csv = PurgePreview::csv(items);
    const QList<QByteArray> rows = csv.split('\n');
    QCOMPARE(rows.size(), 4); // three lines, each ended by CRLF
    QVERIFY(rows[0].startsWith("Item,Mas_Stock,Mas_Stock_Price,"));
    QVERIFY(rows[0].endsWith(",Stk_Stock_Supp,Total,Refused\r"));
    QCOMPARE(rows[1], QByteArray("\"A,\"\"1\"\"\",1,2,0,0,0,0,3,0,0,4,0,10,\r"));
    QCOMPARE(rows[2], QStringLiteral("ÄÖÜ,0,0,0,0,0,0,0,0,0,0,0,0,no place\r").toUtf8());
    QVERIFY(rows[3].isEmpty());
}

QTEST_GUILESS_MAIN(tst_PurgePreview)
#include "tst_PurgePreview.moc"
