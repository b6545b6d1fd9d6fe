// brevane-purge run as the operator's scripts run it: a child process over the test's own
// databases, its output to a pipe.

#include "Abort.h"
#include "PurgeArchive.h"
#include "PurgeFixture.h"
#include "PurgeSeed.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>
#include <csignal>

using namespace brevane;

namespace {

// A status of -1 stands for a run that did not finish in time or did not exit normally, so it can
// never match one of the exit statuses the tests expect.
struct Run
{
    int status = -1;
    QString out;
    QString err;
};

// The tool with the fixture's alias file (its credentials beside it) and the period of January
// 2017, before the arguments given.
class Tool
{
public:
    explicit Tool(TestDatabases &dbs)
        : m_dbs(dbs)
    { }

    QStringList arguments(const QStringList &more) const
    {
        return QStringList { QStringLiteral("--aliases"), m_dbs.aliasFile(), QStringLiteral("--from"),
            QStringLiteral("2017-01-01"), QStringLiteral("--to"), QStringLiteral("2017-01-31") }
        + more;
    }

    // A failed QVERIFY returns from this function only, not from the caller. In run() the wait on
    // a process that never started then fails at once and the status stays -1.
    void start(QProcess &process, const QStringList &args) const
    {
        // The child would inherit these two variables from the shell that runs the tests. Without
        // them, the alias file named in the arguments is the only one it is told of.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("BREVANE_ALIASES"));
        env.remove(QStringLiteral("BREVANE_CREDENTIALS"));
        process.setProcessEnvironment(env);
        // Tool and fixture share this directory, which is why the dry run test can look there for
        // a touched TMP_TABLE.DB and for archives.
        process.setWorkingDirectory(m_dbs.directory());
        // No terminal on any side: stdin is closed at once.
        process.start(QStringLiteral(BREVANE_PURGE_TOOL), args);
        QVERIFY(process.waitForStarted());
        // With its input at end of file, a tool that asked a question would get no answer instead
        // of hanging the test.
        process.closeWriteChannel();
    }

    Run run(const QStringList &args) const
    {
        QProcess process;
        start(process, args);
        Run result;
        // After two minutes the result goes back with status -1 and no output, and QProcess's
        // destructor kills the child. While waiting, QProcess keeps draining both pipes, so long
        // output cannot block the tool.
        if (!process.waitForFinished(120000))
            return result;
        // The exit code means something only after a normal exit, so a crash or a fatal signal
        // becomes -1.
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

private:
    TestDatabases &m_dbs;
};

// A pipe gets plain lines: no escape sequence, no carriage return.
bool plain(const Run &run)
{
    // A carriage return that ends no line redraws one (Windows ends its lines with "\r\n").
    QString out = run.out;
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Standard error is searched for escape characters only; a carriage return there does not
    // count against the run.
    return !out.contains(QChar(0x1b)) && !out.contains(u'\r') && !run.err.contains(QChar(0x1b));
}

// The CSV's count per table summed over its items, by column title.
QMap<QString, qint64> csvTotals(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty map, which the caller notices by checking for
    // eleven tables.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines
        = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const QStringList titles = lines.value(0).split(u',');
    QMap<QString, qint64> totals;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // The counts are the fields after the code; none of these codes holds a comma.
        const QStringList fields = lines.at(i).split(u',');
        // The last two titles, Total and Refused, are left out. With the code, eleven tables and
        // those two there are 14 titles, so c runs from 1 to 11. A comma in the refusal text does
        // no harm, as it comes after the counts.
        for (qsizetype c = 1; c + 2 < titles.size() && c < fields.size(); ++c)
            totals[titles.at(c)] += fields.at(c).toLongLong();
    }
    return totals;
}

QStringList archiveFiles(TestDatabases &dbs)
{
    return PurgeArchive::filesIn(QDir(dbs.directory()).filePath(QStringLiteral("purges")));
}

} // namespace

// Each test seeds a fixture of its own, runs the tool as a child process and judges it by its exit
// status, its output, the rows left behind and the archive, so no test relies on what another one
// deleted.
class tst_PurgeTool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this first, and a failure or skip here keeps the other tests from running.
    void initTestCase() { BREVANE_REQUIRE_TEST_ENGINE(); }
    void dryRunThenRealRunAsTheWindow();
    void itemsFileWithUnknownAndDuplicateCodes();
    void exitStatuses_data();
    void exitStatuses();
    void stopInTheMiddleOfAnItem();
};

// The dry run's counts serve as the expected values for the real run on the same databases. A
// second fixture with the same seed then goes through the window's own objects, and both must end
// with the same rows.
void tst_PurgeTool::dryRunThenRealRunAsTheWindow()
{
    PurgeFixture tool;
    PurgeSeed::seed(tool.dbs);
    const QString tableFile = QDir(tool.dbs.directory()).filePath(QStringLiteral("TMP_TABLE.DB"));
    // Taken before the first child starts, so the comparison further down covers the dry run and
    // the real run together.
    const QDateTime tableTime = QFileInfo(tableFile).lastModified();
    const auto before = PurgeSeed::snapshot(tool.dbs);
    const QString csv = QDir(tool.dbs.directory()).filePath(QStringLiteral("dry.csv"));

    const Run dry = Tool(tool.dbs).run(Tool(tool.dbs).arguments(
        { QStringLiteral("--all"), QStringLiteral("--dry-run"), QStringLiteral("--csv"), csv }));
    QCOMPARE(dry.status, 0);
    QVERIFY(plain(dry));
    QVERIFY2(dry.out.contains(QStringLiteral("Nothing was deleted, and nothing written but")),
        qPrintable(dry.out));
    QCOMPARE(PurgeSeed::snapshot(tool.dbs), before);
    QVERIFY(archiveFiles(tool.dbs).isEmpty());
    const QMap<QString, qint64> counted = csvTotals(csv);
    // This has to hold before the counts are used: value() gives 0 for a missing title, which
    // would pass for a table that lost no rows.
    QCOMPARE(counted.size(), 11);

    const Run real
        = Tool(tool.dbs).run(Tool(tool.dbs).arguments({ QStringLiteral("--all"), QStringLiteral("--yes") }));
    QVERIFY2(real.status == 0, qPrintable(real.out + real.err));
    QVERIFY(plain(real));
    // --all takes every item the search finds, KEEP included: seven seeded candidates and KEEP
    // make the 8 that exitStatuses also expects.
    const int items = int(PurgeSeed::candidates().size()) + 1; // and the fixture's KEEP
    QVERIFY2(real.out.contains(QStringLiteral("Purged %1 items, failed 0, not reached 0.").arg(items)),
        qPrintable(real.out));
    const auto after = PurgeSeed::snapshot(tool.dbs);
    // For each table, the rows gone between the two snapshots must equal the dry run's column
    // total over all items.
    for (const PurgeTarget &target : Purge::targets())
        QCOMPARE(before[target.table].size() - after[target.table].size(), counted.value(target.table));
    // The working table file of the directory it ran in was not touched.
    QCOMPARE(QFileInfo(tableFile).lastModified(), tableTime);
    // One archive, every item purged.
    const QStringList archives = archiveFiles(tool.dbs);
    // The dry run left no archive, so this one can only come from the real run.
    QCOMPARE(archives.size(), 1);
    QVERIFY(real.out.contains(QDir::toNativeSeparators(archives.first())));
    for (const PurgeArchive::Item &item : PurgeArchive::open(archives.first())->items())
        QCOMPARE(item.outcome, QStringLiteral("purged"));

    // The window's search, Select All and Delete over the same rows leave the same rows.
    PurgeFixture window;
    PurgeSeed::seed(window.dbs);
    window.search.run();
    // Flags KEEP as well, to match what --all selected in the tool.
    window.table.setEverySelectionFlag(QStringLiteral("T"));
    // An Abort raised before the deletes would not slip through: the rows it left would make the
    // snapshots differ.
    try {
        window.purge.run();
    } catch (const Abort &) {
        // The search after the purge finds nothing left.
    }
    QCOMPARE(PurgeSeed::snapshot(window.dbs), after);
}

// Of the six codes in the list, AB1 counts once and NOPE and 5X are skipped, which leaves AB1, 5%
// and ÄÖÜ: three items purged. Skipped codes are reported on standard error but do not spoil the
// exit status.
void tst_PurgeTool::itemsFileWithUnknownAndDuplicateCodes()
{
    PurgeFixture f;
    PurgeSeed::seed(f.dbs);
    const QString list = QDir(f.dbs.directory()).filePath(QStringLiteral("items.txt"));
    {
        // The inner block closes the file, and so flushes it, before the tool reads it.
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A decoy that is no candidate, a code nowhere, a duplicate, blanks and CRLF.
        file.write(QStringLiteral("AB1\r\n5%\n\n  AB1  \nNOPE\n5X\nÄÖÜ\n").toUtf8());
    }
    const Run run = Tool(f.dbs).run(
        Tool(f.dbs).arguments({ QStringLiteral("--items"), list, QStringLiteral("--yes") }));
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    QVERIFY(plain(run));
    QVERIFY2(run.err.contains(QStringLiteral("Listed more than once, taken once: AB1")), qPrintable(run.err));
    QVERIFY(run.err.contains(QStringLiteral("Not among the candidates, skipped: NOPE")));
    QVERIFY(run.err.contains(QStringLiteral("Not among the candidates, skipped: 5X")));
    QVERIFY(run.out.contains(QStringLiteral("Purged 3 items, failed 0, not reached 0.")));

    const auto after = PurgeSeed::snapshot(f.dbs);
    const QStringList gone { QStringLiteral("AB1"), QStringLiteral("5%"), QStringLiteral("ÄÖÜ") };
    for (const QString &code :
        PurgeSeed::candidates() + PurgeSeed::decoys() + QStringList { QStringLiteral("KEEP") }) {
        if (code == QLatin1String("KEEP"))
            continue;
        // Read as "present exactly when not listed": AB1 must be gone, while 5X, listed but no
        // candidate, must still be there.
        QCOMPARE(after[QStringLiteral("Mas_Stock")].contains(code), !gone.contains(code));
        QCOMPARE(after[QStringLiteral("Mas_Stock_Barcode")].contains(code + QStringLiteral("-1")),
            !gone.contains(code));
        QCOMPARE(after[QStringLiteral("Stk_Stock_Supp")].contains(code), !gone.contains(code));
    }
    // The purge of AB1 takes links that begin with "AB1-", so the barcode row keyed by the bare
    // code stays.
    QCOMPARE(after[QStringLiteral("Mas_Stock_Barcode")].contains(QStringLiteral("AB1")), true);
}

// The rows fix the meaning of the statuses: 0 for a completed run, 1 when a delete fails, 2 when
// the tool declines to start on its arguments, 3 when there is nothing to purge. The setup text
// must match a string that exitStatuses() compares with; any other text changes nothing.
void tst_PurgeTool::exitStatuses_data()
{
    QTest::addColumn<QStringList>("args"); // after the alias file; "@" leaves out the standard start
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    const QStringList all { QStringLiteral("--all") };
    // No --csv is given, so the sentence ends at "written"; with a CSV, as in the first test, it
    // goes on with "but".
    QTest::newRow("dry run") << (all + QStringList { QStringLiteral("--dry-run") }) << QString() << 0
                             << QStringLiteral("Nothing was deleted, and nothing written.");
    QTest::newRow("real run") << (all + QStringList { QStringLiteral("--yes") }) << QString() << 0
                              << QStringLiteral("Purged 8 items");
    QTest::newRow("a delete fails") << (all + QStringList { QStringLiteral("--yes") })
                                    << QStringLiteral("drop Stk_Stock_Supp") << 1
                                    << QStringLiteral("could not be counted: VeskStk");
    // The child has pipes instead of a terminal, so it cannot ask for consent and must refuse.
    QTest::newRow("no --yes without a terminal")
        << all << QString() << 2 << QStringLiteral("give --yes to delete");
    // Well formed, but February has no 30th day. The end date is valid, so only --from can cause
    // the message.
    QTest::newRow("bad date") << QStringList { QStringLiteral("@"), QStringLiteral("--from"),
        QStringLiteral("2017-02-30"), QStringLiteral("--to"), QStringLiteral("2017-03-01"),
        QStringLiteral("--all") }
                              << QString() << 2 << QStringLiteral("Not a date: --from 2017-02-30");
    // Both dates exist, so only their order is wrong.
    QTest::newRow("to before from") << QStringList { QStringLiteral("@"), QStringLiteral("--from"),
        QStringLiteral("2017-03-01"), QStringLiteral("--to"), QStringLiteral("2017-02-01"),
        QStringLiteral("--all") } << QString()
                                    << 2 << QStringLiteral("--to 2017-02-01 is before --from 2017-03-01");
    QTest::newRow("missing alias file") << QStringList { QStringLiteral("@missing"), QStringLiteral("--all") }
                                        << QString() << 2 << QStringLiteral("Alias file not found: ");
    QTest::newRow("neither --all nor --items")
        << QStringList {} << QString() << 2 << QStringLiteral("Give either --all or --items FILE");
    // The setup empties POS_SALESDTL after seeding, and without sales rows the search has no
    // candidates.
    QTest::newRow("no candidates") << (all + QStringList { QStringLiteral("--yes") })
                                   << QStringLiteral("no sales") << 3 << QStringLiteral("No data found !");
}

void tst_PurgeTool::exitStatuses()
{
    QFETCH(QStringList, args);
    QFETCH(QString, setup);
    QFETCH(int, status);
    QFETCH(QString, message);

    PurgeFixture f;
    PurgeSeed::seed(f.dbs);
    if (setup == QLatin1String("drop Stk_Stock_Supp"))
        TestDatabases::exec(f.dbs.stock(), QStringLiteral("DROP TABLE Stk_Stock_Supp"));
    else if (setup == QLatin1String("no sales"))
        TestDatabases::exec(f.dbs.stock(), QStringLiteral("DELETE FROM POS_SALESDTL"));

    // value(0) yields an empty string for an empty list, so the row without arguments falls
    // through to the standard start. "@" keeps the fixture's alias file but lets the row give its
    // own dates; "@missing" keeps the January dates but names a file this test never creates.
    QStringList full;
    if (args.value(0) == QLatin1String("@"))
        full = QStringList { QStringLiteral("--aliases"), f.dbs.aliasFile() } + args.mid(1);
    else if (args.value(0) == QLatin1String("@missing"))
        full = QStringList { QStringLiteral("--aliases"),
            QDir(f.dbs.directory()).filePath(QStringLiteral("none.ini")), QStringLiteral("--from"),
            QStringLiteral("2017-01-01"), QStringLiteral("--to"), QStringLiteral("2017-01-31") }
            + args.mid(1);
    else
        full = Tool(f.dbs).arguments(args);
    const Run run = Tool(f.dbs).run(full);
    // Not a QCOMPARE, so that a failure prints the tool's whole output beside the status.
    QVERIFY2(run.status == status,
        qPrintable(QStringLiteral("exit %1\n%2\n%3").arg(run.status).arg(run.out, run.err)));
    // The engines name a table in their own letter case.
    QVERIFY2((run.out + run.err).contains(message, Qt::CaseInsensitive), qPrintable(run.out + run.err));
    QVERIFY(plain(run));
    // Status 2 means the tool gave up before a purge began, so not even an empty archive may
    // exist.
    if (status == 2)
        QVERIFY(archiveFiles(f.dbs).isEmpty());
}

// A row lock held by the test makes the moment of the signal predictable: SIGINT arrives while the
// tool waits in the middle of an item. Once the lock is released the tool must finish that item,
// start no other, and still close its archive.
void tst_PurgeTool::stopInTheMiddleOfAnItem()
{
#ifdef Q_OS_WIN
    QSKIP("a signal to a child process is a Unix matter");
#else
    PurgeFixture f;
    PurgeSeed::seed(f.dbs);
    // The test holds a row of the first item's last table, so the tool's last delete of that
    // item waits for the lock; its other ten statements have run by then.
    // The items in the order the purge walks them: the search's.
    f.search.run();
    const QString first = f.table.visibleValue(0, Field::PluCode).toString();
    const QString next = f.table.visibleValue(1, Field::PluCode).toString();
    // These 8 are the 1 purged and 7 not reached expected below.
    QCOMPARE(f.table.visibleRowCount(), 8);
    // A connection of its own, so that the open transaction does not involve the fixture's stock
    // connection.
    QSqlDatabase locker = f.dbs.openStock(QStringLiteral("locker"));
    {
        // The uncommitted update keeps the row locked until the rollback, which also discards the
        // changed supplier code.
        QVERIFY(locker.transaction());
        TestDatabases::exec(locker,
            QStringLiteral("UPDATE Stk_Stock_Supp SET S_SuppCode = 'x' WHERE S_PluCode = ?"), { first });

        // Started directly, because run() would block until the tool ends, and it cannot end while
        // the lock is held.
        QProcess process;
        Tool(f.dbs).start(
            process, Tool(f.dbs).arguments({ QStringLiteral("--all"), QStringLiteral("--yes") }));
        // Its item's rows of the application database go first, then it waits on the stock.
        QElapsedTimer clock;
        clock.start();
        // Counted over the test's own connection, so it drops to 0 only once the tool's delete is
        // visible to others.
        const auto appRowsLeft = [&] {
            return TestDatabases::scalar(f.dbs.app(),
                QStringLiteral("SELECT COUNT(*) FROM Mas_Stock_Reord WHERE M_PluLinkId = ?"),
                { first + QStringLiteral("-1") })
                .toInt();
        };
        // The wait ends when the rows are gone, after a minute, or when the tool exits early; the
        // check after it accepts only the first.
        while (appRowsLeft() > 0 && clock.elapsed() < 60000 && process.state() == QProcess::Running)
            QTest::qWait(20);
        QCOMPARE(appRowsLeft(), 0);
        // Gives the tool time to move on from the application database to the locked row. That it
        // still runs afterwards shows it is waiting there.
        QTest::qWait(200);
        QCOMPARE(process.state(), QProcess::Running);
        ::kill(pid_t(process.processId()), SIGINT);
        // The signal must be taken in before the lock goes; with the rollback first, the tool
        // could already be deleting the next item.
        QTest::qWait(200);
        QVERIFY(locker.rollback());

        QVERIFY(process.waitForFinished(60000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // A process killed by the signal would report a crash exit, so this shows the tool handled
        // SIGINT and left by itself. Its status 130 is the shell convention, 128 plus signal
        // number 2.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 130, qPrintable(out + err));
        QVERIFY(out.contains(QStringLiteral("Stopped on request")));
        QVERIFY2(out.contains(QStringLiteral("Purged 1 items, failed 0, not reached 7.")), qPrintable(out));
        QVERIFY(!out.contains(QChar(0x1b)));
    }
    // Qt wants a connection closed and every handle to it dropped before removeDatabase(),
    // otherwise it warns that the connection is still in use.
    locker.close();
    locker = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));

    // The item's eleven statements all ran; the next item is untouched.
    const auto after = PurgeSeed::snapshot(f.dbs);
    for (const PurgeTarget &target : Purge::targets()) {
        // Tables matched by prefix hold link codes, the others the item's code: for AB1 the key is
        // "AB1-1" or "AB1".
        const QString key = target.byPrefix ? first + QStringLiteral("-1") : first;
        QVERIFY2(!after[target.table].contains(key), qPrintable(target.table));
        QVERIFY(after[target.table].contains(target.byPrefix ? next + QStringLiteral("-1") : next));
    }
    // And recorded as such: the item purged, the rest not reached.
    const QStringList archives = archiveFiles(f.dbs);
    QCOMPARE(archives.size(), 1);
    const std::unique_ptr<PurgeArchive> archive = PurgeArchive::open(archives.first());
    QStringList outcomes;
    for (const PurgeArchive::Item &item : archive->items())
        outcomes << item.code + u'=' + item.outcome;
    QVERIFY2(outcomes.contains(first + QStringLiteral("=purged")), qPrintable(outcomes.join(u' ')));
    // filter() keeps the entries that contain the text, so this counts the items left over: 8 less
    // the purged one.
    QCOMPARE(outcomes.filter(QStringLiteral("=not reached")).size(), 7);
    // An end time in the header shows that the archive was completed although the run was stopped.
    QVERIFY(archive->header().ended.isValid());
#endif
}

QTEST_GUILESS_MAIN(tst_PurgeTool)
#include "tst_PurgeTool.moc"
