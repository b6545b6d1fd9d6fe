/*
 * Runs a Qt Test suite against WorkingTable, a dataset kept in one SQLite file, and compares what
 * the table object shows with what a separate plain connection reads from that file. Test slots
 * start from a new temporary directory with a freshly created, emptied and open table. The same
 * binary is also its own helper program: main() looks for a mode argument and then holds, locks,
 * fills or edits the table as another process instead of testing. Parent and child keep in step
 * through pipes: the child prints a word once it is ready, and the parent closes the child's input
 * or kills it to end the wait.
 */
#include "DiskBudget.h"
#include "ErrorOf.h"
#include "Error.h"
#include "WorkingTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>
#endif

using brevane::DatasetState;
using brevane::Error;
using brevane::Field;
using brevane::WorkingTable;

namespace {


// A plain connection of the test's own to look at the file.
class FileView
{
public:
    // The counter gives each view a connection name of its own ("view1", "view2"), because
    // addDatabase() with a name already in use replaces the older connection. A file that cannot
    // be opened shows up later: exec() throws and count() gives -1.
    explicit FileView(const QString &path)
        : m_name(QStringLiteral("view%1").arg(++counter))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.open();
    }
    // Only the name is kept as a member, not a QSqlDatabase: removeDatabase() needs every handle
    // to the connection gone, and the temporary used for close() dies at the end of its statement.
    ~FileView()
    {
        QSqlDatabase::database(m_name).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    // The handle is for short use. A query built on it must be destroyed before the view, or the
    // connection is removed under it.
    QSqlDatabase db() const { return QSqlDatabase::database(m_name); }

    // Throws instead of using QVERIFY, which in a helper would return from the helper alone and
    // let the test run on with its setup undone.
    void exec(const QString &sql) const
    {
        QSqlQuery q(db());
        if (!q.exec(sql))
            throw std::runtime_error((sql + QLatin1String(": ") + q.lastError().text()).toStdString());
    }
    // "SEL|PLU|DESC|BALANCE|LASTDATE" per row in rowid order; a null shows as "~".
    QStringList rows() const
    {
        // Row "A" from addRow() reads "F|A|Item A|0|2017/01/05". The cells are not escaped, so
        // picking one out with section() relies on texts that hold no '|'. If the query fails the
        // list is simply empty.
        QStringList out;
        QSqlQuery q(db());
        q.exec(QStringLiteral("SELECT SEL, M_PLUCODE, M_DESC, M_BALANCE, M_LASTDATE FROM TMP_TABLE ORDER BY rowid"));
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < 5; ++i)
                cells << (q.value(i).isNull() ? QStringLiteral("~") : q.value(i).toString());
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
    // Section 1 of each row is the code, so "F|A|Item A|0|2017/01/05" gives "A"; a null code comes
    // out as "~", as in rows().
    QStringList plus() const
    {
        QStringList out;
        for (const QString &r : rows())
            out << r.section(QLatin1Char('|'), 1, 1);
        return out;
    }
    QStringList flags() const
    {
        QStringList out;
        for (const QString &r : rows())
            out << r.section(QLatin1Char('|'), 0, 0);
        return out;
    }
    // Gives -1 when the query cannot run, for instance without the table, so that a failure cannot
    // pass for an empty table.
    int count() const
    {
        QSqlQuery q(db());
        q.exec(QStringLiteral("SELECT COUNT(*) FROM TMP_TABLE"));
        return q.next() ? q.value(0).toInt() : -1;
    }

private:
    // Shared by all views and never lowered, so a name does not come back within one run even
    // after its view is gone.
    static inline int counter = 0;
    QString m_name;
};

// Reads the rows as a grid would, a pending new row included, for comparison with
// FileView::flags(). A null becomes an empty text here but "~" there, so the two lists can agree
// only where the flags have values.
QStringList cachedFlags(const WorkingTable &t)
{
    QStringList out;
    for (int i = 0; i < t.visibleRowCount(); ++i)
        out << t.visibleValue(i, Field::Sel).toString();
    return out;
}

QStringList cachedPlus(const WorkingTable &t)
{
    QStringList out;
    for (int i = 0; i < t.visibleRowCount(); ++i)
        out << t.visibleValue(i, Field::PluCode).toString();
    return out;
}

// Takes the long way, field by field, so a row passes the same checks as a typed one. If post()
// refuses the row it throws and leaves the row pending; a caller that goes on with the table must
// cancel() first.
void addRow(WorkingTable &t, const QString &plu, const QString &sel = QStringLiteral("F"))
{
    t.append();
    t.setAsString(QStringLiteral("SEL"), sel);
    t.setAsString(QStringLiteral("M_PLUCODE"), plu);
    t.setAsString(QStringLiteral("M_DESC"), QStringLiteral("Item ") + plu);
    t.setAsFloat(QStringLiteral("M_BALANCE"), 0);
    t.setAsString(QStringLiteral("M_LASTDATE"), QStringLiteral("2017/01/05"));
    t.post();
}

// Kept in one place because several tests compare the whole text, not a part of it.
QString closedError() { return QStringLiteral("tblTmpTable: Cannot perform this operation on a closed dataset"); }

// Error texts show the path in the platform's own form, with backslashes on Windows; elsewhere the
// path comes back unchanged.
QString native(const QString &path) { return QDir::toNativeSeparators(path); }

// Everything in a directory, hidden files included.
QStringList entries(const QString &directory)
{
    // Sorted by name so that the result can be compared with a fixed list. Hidden files count
    // because the tests use this to prove that no lock or journal file was left behind.
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                     QDir::Name);
}

#ifndef Q_OS_WIN
// Only the read-only cases look for them: Windows has no such case.
QStringList sideFiles(const QString &directory)
{
    // These are the endings SQLite adds to the database's name for its rollback journal, its
    // write-ahead log and that log's shared memory.
    QStringList out;
    for (const QString &name : entries(directory))
        if (name.endsWith(QLatin1String("-journal")) || name.endsWith(QLatin1String("-wal"))
            || name.endsWith(QLatin1String("-shm")))
            out << name;
    return out;
}

// Permissions bind root in nothing, and CI may run as root: there the case runs as "nobody"
// (real and effective ids, as access() checks the real one), the directory handed over to it,
// and root again afterwards (kept as the saved id).
class Unprivileged
{
public:
    // Must be built after the files the case needs exist, since only those already in the
    // directory are handed over. When the tests do not run as root it changes nothing.
    explicit Unprivileged(const QString &directory)
    {
        if (::geteuid() != 0)
            return;
        const passwd *pw = ::getpwnam("nobody");
        // The number 65534 is used for user and group when the system has no account named
        // "nobody".
        const uid_t uid = pw ? pw->pw_uid : 65534;
        const gid_t gid = pw ? pw->pw_gid : 65534;
        if (::chown(QFile::encodeName(directory).constData(), uid, gid) != 0)
            qFatal("chown failed");
        // The files must change hands while the process is still root; afterwards it may no longer
        // give files away.
        for (const QString &name : entries(directory))
            if (::chown(QFile::encodeName(QDir(directory).filePath(name)).constData(), uid, gid) != 0)
                qFatal("chown failed");
        // The group goes first: once the user id is dropped the process lacks the right to change
        // its group. The third argument keeps 0 as the saved id, which is what lets the destructor
        // return to root.
        if (::setresgid(gid, gid, 0) != 0 || ::setresuid(uid, uid, 0) != 0)
            qFatal("cannot become nobody");
        m_active = true;
    }
    ~Unprivileged()
    {
        // Going on as the wrong user would spoil the later tests, so a failure ends the run. The
        // user comes back first, and with it root's rights for the group.
        if (m_active && (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0))
            qFatal("cannot become root again");
    }

private:
    // Stays false when the process was not root to begin with, so the destructor then leaves the
    // ids alone.
    bool m_active = false;
};

// Ends the run on failure, because a read-only case with the mode unchanged would test nothing.
void setMode(const QString &path, mode_t mode)
{
    if (::chmod(QFile::encodeName(path).constData(), mode) != 0)
        qFatal("chmod failed");
}
#endif

} // namespace

// Qt Test runs the private slots as tests. A slot named like a test with "_data" added supplies
// its rows, and init() and cleanup() run around every row, so rows of one test share no file.
class TestWorkingTable : public QObject
{
    Q_OBJECT

private:
    // Declared before the table so that it outlives it: members are destroyed in reverse order,
    // and the table may still have its file open in this directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<WorkingTable> m_table;

    QString path() const { return m_dir->filePath(QLatin1String(WorkingTable::fileName)); }
    // Must not be called once a test has destroyed the table with m_table.reset(); such tests go
    // on with an object from boundTable().
    WorkingTable &table() { return *m_table; }
    // A fresh table with rows A, B, C (in that order), browsing, row 0 current.
    void fillAbc()
    {
        for (const char *p : {"A", "B", "C"})
            addRow(table(), QLatin1String(p));
        table().first();
    }
    // A table object bound to the test's directory, not opened.
    std::unique_ptr<WorkingTable> boundTable()
    {
        // Leaves reset() or open() to the caller, so that a test can catch the error that comes
        // from them.
        auto t = std::make_unique<WorkingTable>();
        t->bind(m_dir->path());
        return t;
    }
    // Runs this same binary with a mode argument that main() recognizes. The child's errors go
    // straight to the test log, while its standard output stays a pipe on which the parent waits
    // for the ready word.
    QProcess *startChild(const QStringList &args)
    {
        auto *p = new QProcess(this);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(), args);
        return p;
    }

private Q_SLOTS:
    // createFile() has to come before reset(), which reports a missing file as an error and does
    // not make one (see badFiles).
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        WorkingTable::createFile(m_dir->path());
        m_table = boundTable();
        m_table->reset();
    }
    // The table goes first so that its file is closed before the directory is deleted; Windows
    // does not delete a file that is open. A test may have destroyed the table already, which does
    // no harm here.
    void cleanup()
    {
        m_table.reset();
        m_dir.reset();
    }

    void createFileRefusesToOverwrite()
    {
        // errorOf() hands back the message of the error thrown, or "<no error>" when the call
        // succeeds, so a silent overwrite would fail the next check.
        const QString message = errorOf([&] { WorkingTable::createFile(m_dir->path()); });
        QVERIFY2(message.contains(QLatin1String("already exists")), qPrintable(message));
        QVERIFY(QFile::exists(path()));
    }

    // The file name goes to the engine as a URI: characters that mean something there must
    // still name the file itself; so must letters beyond ASCII, and on Windows a directory
    // written with backslashes or reached through a UNC path (\\server\share\...).
    void directoryNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("form"); // how the directory is handed to bind()
#ifdef Q_OS_WIN
        QTest::newRow("URI characters") << "a b#c%20e&f;g" << "plain"; // no '?' in Windows names
        QTest::newRow("backslashes") << "office 1" << "native";
        QTest::newRow("UNC path") << "office 2" << "unc";
#else
        // Put into a URI unescaped, '#' would start the fragment and the path would end at "a b";
        // '?' would start the query, and "%20" would turn into a blank.
        QTest::newRow("URI characters") << "a b#c?d%20e" << "plain";
#endif
        QTest::newRow("non-ASCII letters") << QStringLiteral("Kassa \u00c5s\u00e4 \u00dcn\u00efc\u00f6de \u6771\u4eac")
                                           << "plain";
    }
    void directoryNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, form);
        const QString dir = m_dir->filePath(name);
        QVERIFY(QDir().mkpath(dir));
        QString bound = dir;
        if (form == QLatin1String("native")) {
            bound = QDir::toNativeSeparators(dir);
        } else if (form == QLatin1String("unc")) {
            // A share the test runner provides for the temporary directory (wine-run.sh).
            const QString share = qEnvironmentVariable("BREVANE_TEST_UNC_TEMP");
            // The part of the path below the temporary directory: with /tmp as that directory,
            // /tmp/t1/office 2 gives "t1/office 2", which is then appended to the share. A result
            // starting with ".." lies outside, where the share does not reach.
            const QString inTemp = QDir(QDir::tempPath()).relativeFilePath(dir);
            if (share.isEmpty() || inTemp.startsWith(QLatin1String("..")))
                QSKIP("no UNC share of the temporary directory (BREVANE_TEST_UNC_TEMP)");
            bound = QDir::toNativeSeparators(share + u'/' + inTemp);
        }
        WorkingTable::createFile(bound);
        {
            // The block ends the table before the directory is listed, so files it keeps only
            // while open are gone by then.
            WorkingTable t;
            t.bind(bound);
            t.reset();
            addRow(t, QStringLiteral("A"));
        }
        // Lists the directory through Qt, by its plain name. A path misread by the engine would
        // have put the table somewhere else or under another name.
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList({QStringLiteral("TMP_TABLE.DB")}));
        QCOMPARE(FileView(QDir(dir).filePath(QStringLiteral("TMP_TABLE.DB"))).plus(), QStringList({"A"}));
    }

    void resetEmptiesRowsOfAnEarlierRun()
    {
        // Two different resets follow: m_table.reset() is the smart pointer's and destroys the
        // object, leaving the rows in the file, while next->reset() is the table's own and empties
        // the file.
        fillAbc();
        m_table.reset(); // the program ends; the file keeps its rows
        QCOMPARE(FileView(path()).count(), 3);
        auto next = boundTable();
        next->reset();
        QCOMPARE(next->recordCount(), 0);
        QCOMPARE(next->state(), DatasetState::Browse);
        QCOMPARE(FileView(path()).count(), 0);
    }

    void rowsKeepTheOrderAddedAndInserted()
    {
        WorkingTable &t = table();
        fillAbc();
        // Row 1 is B, so X takes index 1 and B moves to 2.
        t.moveTo(1);
        t.insert(); // before B
        t.setAsString(QStringLiteral("M_PLUCODE"), QStringLiteral("X"));
        QCOMPARE(cachedPlus(t), QStringList({"A", "X", "B", "C"})); // pending row at its place
        // The pending row shows in the grid but does not count as a record until it is posted:
        // four rows visible, three recorded.
        QCOMPARE(t.recordCount(), 3);
        t.post();
        QCOMPARE(t.currentRow(), 1);
        t.first();
        t.insert(); // before everything
        t.setAsString(QStringLiteral("M_PLUCODE"), QStringLiteral("Y"));
        t.last(); // settles: posts Y
        addRow(t, QStringLiteral("Z"));
        const QStringList expected{"Y", "A", "X", "B", "C", "Z"};
        QCOMPARE(cachedPlus(t), expected);
        QCOMPARE(FileView(path()).plus(), expected);
        // Closing and opening again makes the table read its rows back, so the order has to be in
        // the file itself and not just in memory.
        t.close();
        t.open();
        QCOMPARE(cachedPlus(t), expected);
    }

    // Enough inserts at one place to use up the gap between two rows several times over.
    void manyInsertsAtOnePlaceKeepOrder()
    {
        WorkingTable &t = table();
        fillAbc();
        QStringList expected{"A", "B", "C"};
        // After round 0 the rows are f0, A, 0, B, C, and round 1 puts "1" before A. Front rows
        // come at i = 0, 7, ... 98, 15 in all, so the end is 3 + 100 + 15 = 118 rows.
        for (int i = 0; i < 100; ++i) {
            t.moveTo(1);
            t.insert();
            t.setAsString(QStringLiteral("M_PLUCODE"), QString::number(i));
            t.post();
            expected.insert(1, QString::number(i));
            if (i % 7 == 0) { // and at the front
                t.first();
                t.insert();
                t.setAsString(QStringLiteral("M_PLUCODE"), QStringLiteral("f%1").arg(i));
                t.post();
                expected.prepend(QStringLiteral("f%1").arg(i));
            }
        }
        QCOMPARE(cachedPlus(t), expected);
        QCOMPARE(FileView(path()).plus(), expected);
        t.refresh();
        QCOMPARE(cachedPlus(t), expected);
    }

    // Rows written by another tool carry rowids without gaps, or at the ends of the range:
    // inserts and appends still keep the order.
    void insertsAmongRowsWrittenElsewhere_data()
    {
        QTest::addColumn<QList<qint64>>("rowids");
        QTest::newRow("consecutive") << QList<qint64>{1, 2, 3};
        QTest::newRow("negative and zero") << QList<qint64>{-5, 0, 7};
        // The largest rowid SQLite can hold is 9223372036854775807, so nothing is left above r2
        // for "end", and between consecutive ids there is no room for "mid". The order can be kept
        // only by giving some rows other rowids.
        QTest::newRow("at the top of the range") << QList<qint64>{9223372036854775805LL, 9223372036854775806LL,
                                                                  9223372036854775807LL};
    }
    void insertsAmongRowsWrittenElsewhere()
    {
        QFETCH(QList<qint64>, rowids);
        WorkingTable &t = table();
        // The table is closed while the other connection writes, and the view is closed before
        // open(), so the table meets these rows as if found at a start.
        t.close();
        {
            FileView view(path());
            for (int i = 0; i < rowids.size(); ++i)
                view.exec(QStringLiteral("INSERT INTO TMP_TABLE (rowid, M_PLUCODE) VALUES (%1, 'r%2')").arg(rowids[i]).arg(i));
        }
        t.open();
        QCOMPARE(cachedPlus(t), QStringList({"r0", "r1", "r2"}));
        // Row 1 is r1, so "mid" lands between r0 and r1. first() saves it and moves to r0, where
        // the next insert puts "front" before everything.
        t.moveTo(1);
        t.insert();
        t.setAsString(QStringLiteral("M_PLUCODE"), QStringLiteral("mid"));
        t.first(); // posts
        t.insert();
        t.setAsString(QStringLiteral("M_PLUCODE"), QStringLiteral("front"));
        t.post();
        addRow(t, QStringLiteral("end"));
        const QStringList expected{"front", "r0", "mid", "r1", "r2", "end"};
        QCOMPARE(cachedPlus(t), expected);
        QCOMPARE(FileView(path()).plus(), expected);
    }

    // The regional decimal separator counts when a balance is typed; the system locale comes
    // from the environment at start, so another process shows it.
    void regionalDecimalSeparator()
    {
#ifdef Q_OS_WIN
        QSKIP("Under Wine a child keeps its parent's regional settings; the Windows regional "
              "decimal separator is checked by tst_RegionalSettings_de_DE.UTF-8");
#endif
        m_table.reset(); // the child is another program on the same table
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // LC_ALL overrides the other locale variables, whatever the test machine has set.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--balance"), m_dir->path()});
        QVERIFY(child.waitForFinished(20000));
        // Three words: the number stored for a typed "-1,25", its text as read back with the
        // regional comma, and the number for "2.5", which shows that a dot still counts where the
        // comma is the separator.
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), QStringLiteral("-1.25 -1,25 2.5"));
    }

    void statesAndCursor()
    {
        WorkingTable &t = table();
        QSignalSpy states(&t, &WorkingTable::stateChanged);
        QCOMPARE(t.currentRow(), -1);
        // An empty table is at both ends at once, so a loop that runs until eof() does not start.
        QVERIFY(t.eof() && t.bof());
        fillAbc();
        QCOMPARE(t.state(), DatasetState::Browse);
        QCOMPARE(t.currentRow(), 0);
        QVERIFY(t.bof() && !t.eof());
        // Two moves go from row 0 to row 2, the last, and eof() is still false there. It turns
        // true only when a third next() finds no row, and the cursor then stays on 2.
        t.next();
        t.next();
        QCOMPARE(t.currentRow(), 2);
        QVERIFY(!t.eof());
        t.next();
        QVERIFY(t.eof());
        QCOMPARE(t.currentRow(), 2);
        t.prior();
        QCOMPARE(t.currentRow(), 1);
        t.edit();
        QCOMPARE(t.state(), DatasetState::Edit);
        // Entering edit mode alone is no change; a field has to be written first. The settle rules
        // tested below depend on this difference.
        QVERIFY(!t.isModified());
        t.setAsString(QStringLiteral("M_DESC"), QStringLiteral("changed"));
        QVERIFY(t.isModified());
        QCOMPARE(t.value(Field::Desc).toString(), QStringLiteral("changed"));
        // The pending text shows both through the current record and in the grid row, and cancel()
        // must take it back from both.
        QCOMPARE(t.visibleValue(1, Field::Desc).toString(), QStringLiteral("changed"));
        t.cancel();
        QCOMPARE(t.state(), DatasetState::Browse);
        // Field names are matched without regard to case.
        QCOMPARE(t.asString(QStringLiteral("m_desc")), QStringLiteral("Item B"));
        t.deleteRecord();
        QCOMPARE(cachedPlus(t), QStringList({"A", "C"}));
        QCOMPARE(FileView(path()).plus(), QStringList({"A", "C"}));
        // The index stays 1 after B is deleted, and C now stands there.
        QCOMPARE(t.currentRow(), 1);
        t.close();
        QCOMPARE(t.state(), DatasetState::Inactive);
        QVERIFY(!states.isEmpty());
        // The new state is the signal's first argument; the last signal of the test must come from
        // close().
        QCOMPARE(states.last().at(0).value<DatasetState>(), DatasetState::Inactive);
    }

    void editOnEmptyTableStartsANewRow()
    {
        // With no row to edit, edit() starts a new one, which is visible but not yet recorded.
        table().edit();
        QCOMPARE(table().state(), DatasetState::Insert);
        QCOMPARE(table().visibleRowCount(), 1);
        QCOMPARE(table().recordCount(), 0);
    }

    void deleteCases()
    {
        WorkingTable &t = table();
        QCOMPARE(errorOf([&] { t.deleteRecord(); }),
                 QStringLiteral("tblTmpTable: Cannot perform this operation on an empty dataset"));
        fillAbc();
        t.insert();
        t.deleteRecord(); // an insert is cancelled, nothing stored is deleted
        QCOMPARE(t.recordCount(), 3);
        QCOMPARE(t.state(), DatasetState::Browse);
        // The cursor is on C, index 2. Once C is deleted that index no longer exists, so the
        // cursor must fall back to 1.
        t.last();
        t.edit();
        t.setAsString(QStringLiteral("SEL"), QStringLiteral("T"));
        t.deleteRecord(); // the row goes, its edit with it
        QCOMPARE(FileView(path()).plus(), QStringList({"A", "B"}));
        QCOMPARE(t.currentRow(), 1);
    }

    // What a move does to a pending change: saved when a field was written, dropped if not.
    void settleRules_data()
    {
        QTest::addColumn<bool>("inserting");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("rows");
        // The expected cursor row after the operation, or -1 where the case does not check it.
        QTest::addColumn<int>("current");

        const QStringList ops{"first", "next", "prior", "last", "moveTo0", "append", "insert", "refresh", "post"};
        for (const QString &op : ops) {
            // Editing B: a written value is saved (B -> E), an unwritten edit dropped.
            QTest::addRow("edit written %s", qPrintable(op)) << false << true << op << QStringList{"A", "E", "C"} << -1;
            QTest::addRow("edit untouched %s", qPrintable(op)) << false << false << op << QStringList{"A", "B", "C"} << -1;
            // A new row before B: saved with its value or dropped.
            QTest::addRow("insert written %s", qPrintable(op)) << true << true << op << QStringList{"A", "E", "B", "C"} << -1;
            if (op != QLatin1String("post"))
                QTest::addRow("insert untouched %s", qPrintable(op)) << true << false << op << QStringList{"A", "B", "C"} << -1;
        }
        QTest::addRow("cancel drops a written edit") << false << true << "cancel" << QStringList{"A", "B", "C"} << 1;
        QTest::addRow("cancel drops a written new row") << true << true << "cancel" << QStringList{"A", "B", "C"} << 1;
        // The new row stood at index 1. Dropping it leaves B at 1 and next() goes on to C at 2; in
        // the case below it is saved as E, and next() reaches B at 2.
        QTest::addRow("next after a dropped insert") << true << false << "next" << QStringList{"A", "B", "C"} << 2;
        QTest::addRow("next after a saved insert") << true << true << "next" << QStringList{"A", "E", "B", "C"} << 2;
        // A caller names the row it saw: with the new row showing, index 3 was C. Once the new row
        // is dropped C is at 2, and the cursor must follow the row and not the number.
        QTest::addRow("moveTo3 past a dropped insert") << true << false << "moveTo3" << QStringList{"A", "B", "C"} << 2;
    }
    void settleRules()
    {
        QFETCH(bool, inserting);
        QFETCH(bool, written);
        QFETCH(QString, operation);
        QFETCH(QStringList, rows);
        QFETCH(int, current);
        WorkingTable &t = table();
        fillAbc();
        t.moveTo(1);
        // The cursor is on B, so an insert opens index 1 and pushes B to 2, while an edit changes
        // B itself.
        inserting ? t.insert() : t.edit();
        if (written)
            t.setAsString(QStringLiteral("M_PLUCODE"), QStringLiteral("E"));
        // Names from the data rows mapped to calls. at() throws for a name that is not listed, so
        // a mistyped operation cannot pass as one that does nothing.
        const std::map<QString, std::function<void()>> run{
            {"first", [&] { t.first(); }},       {"next", [&] { t.next(); }},
            {"prior", [&] { t.prior(); }},       {"last", [&] { t.last(); }},
            {"moveTo0", [&] { t.moveTo(0); }},   {"moveTo3", [&] { t.moveTo(3); }},
            {"append", [&] { t.append(); }},     {"insert", [&] { t.insert(); }},
            {"refresh", [&] { t.refresh(); }},   {"post", [&] { t.post(); }},
            {"cancel", [&] { t.cancel(); }},
        };
        run.at(operation)();
        // These two first settle the old change and then begin a row of their own, which must be
        // cancelled or it would show up in cachedPlus() below.
        if (operation == QLatin1String("append") || operation == QLatin1String("insert")) {
            QCOMPARE(t.state(), DatasetState::Insert);
            t.cancel();
        }
        QCOMPARE(t.state(), DatasetState::Browse);
        QCOMPARE(cachedPlus(t), rows);
        QCOMPARE(FileView(path()).plus(), rows);
        if (current >= 0)
            QCOMPARE(t.currentRow(), current);
    }

    // updateRecord comes before the buffer is read, so that an open editor's text counts.
    void updateRecordFlushesBeforeSettle()
    {
        WorkingTable &t = table();
        fillAbc();
        t.edit();
        // Stands in for an editor that hands over its text at the last moment. No field was
        // written before next(), so without the signal the edit would count as untouched and be
        // dropped.
        QObject::connect(&t, &WorkingTable::updateRecord, &t, [&] {
            if (t.state() == DatasetState::Edit)
                t.setAsString(QStringLiteral("M_DESC"), QStringLiteral("typed"));
        });
        t.next();
        QCOMPARE(FileView(path()).rows().at(0).section(QLatin1Char('|'), 2, 2), QStringLiteral("typed"));

        // A new row that only the flushed editor fills is saved, and a click on a row below
        // it still lands on that row.
        QObject::connect(&t, &WorkingTable::updateRecord, &t, [&] {
            if (t.state() == DatasetState::Insert)
                t.setAsString(QStringLiteral("M_PLUCODE"), QStringLiteral("N"));
        });
        // The visible rows are A, new, B, C, so 3 means C. The handler fills the new row, it is
        // saved and stays at 1, and the target keeps its index.
        t.insert(); // before B
        t.moveTo(3);
        QCOMPARE(cachedPlus(t), QStringList({"A", "N", "B", "C"}));
        QCOMPARE(t.asString(QStringLiteral("M_PLUCODE")), QStringLiteral("C"));
    }

    // A model must see the old row count in the "about to" signals and the new one after.
    void signalsBracketTheChange()
    {
        WorkingTable &t = table();
        fillAbc();
        QStringList log;
        // Builds one handler per signal. The name is captured by value because it is a parameter
        // of this outer call, which has ended long before a signal arrives; the log and the table
        // are locals of the test and may be captured by reference.
        auto note = [&](const char *what) {
            return [&, what](int row) { log << QStringLiteral("%1 %2 %3").arg(QLatin1String(what)).arg(row).arg(t.visibleRowCount()); };
        };
        QObject::connect(&t, &WorkingTable::rowAboutToBeInserted, &t, note("aboutToInsert"));
        QObject::connect(&t, &WorkingTable::rowInserted, &t, note("inserted"));
        QObject::connect(&t, &WorkingTable::rowAboutToBeRemoved, &t, note("aboutToRemove"));
        QObject::connect(&t, &WorkingTable::rowRemoved, &t, note("removed"));
        t.moveTo(1);
        t.insert();
        t.cancel();
        t.deleteRecord();
        // Three steps of two signals each: the insert grows the grid from 3 to 4 rows, cancel()
        // takes the pending row out again, and the delete removes B, leaving 2.
        QCOMPARE(log, QStringList({"aboutToInsert 1 3", "inserted 1 4", "aboutToRemove 1 4", "removed 1 3",
                                   "aboutToRemove 1 3", "removed 1 2"}));
    }

    void widths_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("stored");
        // The first 100 characters differ from the last 20, so a cut in the wrong place would
        // leave an 'x' in the stored text.
        const QString d120 = QString(100, QLatin1Char('d')) + QString(20, QLatin1Char('x'));
        QTest::newRow("SEL cut to 1") << "SEL" << "TF" << "T";
        QTest::newRow("DESC of 120 cut to 100") << "M_DESC" << d120 << QString(100, QLatin1Char('d'));
        QTest::newRow("DESC of 100 kept") << "M_DESC" << QString(100, QLatin1Char('e')) << QString(100, QLatin1Char('e'));
        QTest::newRow("LASTDATE of 19 cut to 10") << "M_LASTDATE" << "2017/01/05 15:43:53" << "2017/01/05";
        QTest::newRow("PLU of 50 kept") << "M_PLUCODE" << QString(50, QLatin1Char('9')) << QString(50, QLatin1Char('9'));
        QTest::newRow("PLU with leading zeros kept as text") << "M_PLUCODE" << "00123" << "00123";
        QTest::newRow("empty SEL") << "SEL" << "" << "";
    }
    void widths()
    {
        QFETCH(QString, column);
        QFETCH(QString, written);
        QFETCH(QString, stored);
        WorkingTable &t = table();
        t.append();
        t.setAsString(column, written);
        // The cut must show as soon as the field is written, and still be the same after the post
        // and after the file is read again. With a single row, open() finds the right one without
        // a move.
        QCOMPARE(t.asString(column), stored);
        t.post();
        QCOMPARE(t.asString(column), stored);
        t.close();
        t.open();
        QCOMPARE(t.asString(column), stored);
    }

    // A cut code would make the purge delete another item, and a control character inside one
    // makes the engines' text functions see a shorter code: such a code is refused and the row
    // stays unsaved for the operator to correct.
    void pluCodesThatCannotBeStoredAreRefused_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message"); // after "tblTmpTable: Field 'PLU' "
        const QString tooLong = QStringLiteral("holds %1 characters; an item code may have at most 50");
        QTest::newRow("51") << QString(51, QLatin1Char('7')) << tooLong.arg(51);
        QTest::newRow("150") << QString(150, QLatin1Char('7')) << tooLong.arg(150);
        // The field itself takes 150 characters, so 200 are first cut to 150 on writing, and the
        // post then counts those 150 in its message.
        QTest::newRow("200, cut to the field's 150") << QString(200, QLatin1Char('7')) << tooLong.arg(150);
        const QString control = QStringLiteral("holds the control character <U+%1>; an item code may hold none");
        // The length 5 is given because the text holds a NUL ("12", NUL, "34"), at which a search
        // for the end would stop.
        QTest::newRow("NUL inside") << QString::fromUtf16(u"12\u000034", 5) << control.arg(QLatin1String("0000"));
        QTest::newRow("tab inside") << QStringLiteral("12\t34") << control.arg(QLatin1String("0009"));
        QTest::newRow("newline inside, blanks around") << QStringLiteral(" 12\n34 ") << control.arg(QLatin1String("000A"));
        // The literal is split because \x takes all the hex digits that follow it; "\x7f34" in one
        // piece would be read as a single number.
        QTest::newRow("DEL inside") << QStringLiteral("12\x7f" "34") << control.arg(QLatin1String("007F"));
    }
    void pluCodesThatCannotBeStoredAreRefused()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        WorkingTable &t = table();
        fillAbc();
        t.append();
        t.setAsString(QStringLiteral("M_PLUCODE"), code);
        const QString error = errorOf([&] { t.post(); });
        QCOMPARE(error, QStringLiteral("tblTmpTable: Field 'PLU' ") + message);
        // The refused row stays pending with its text, so it can be corrected and posted again, as
        // is done at the end of this test.
        QCOMPARE(t.state(), DatasetState::Insert);
        QCOMPARE(errorOf([&] { t.first(); }), error); // a move cannot drop it silently
        QCOMPARE(FileView(path()).count(), 3);
        t.setAsString(QStringLiteral("M_PLUCODE"), QStringLiteral("D"));
        t.post();
        QCOMPARE(FileView(path()).plus(), QStringList({"A", "B", "C", "D"}));
    }

    void balanceValues_data()
    {
        QTest::addColumn<QVariant>("written");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("text number") << QVariant(QStringLiteral(" -3.5 ")) << "" << QVariant(-3.5);
        QTest::newRow("exponent") << QVariant(QStringLiteral("1E3")) << "" << QVariant(1000.0);
        QTest::newRow("double") << QVariant(0.25) << "" << QVariant(0.25);
        QTest::newRow("empty text is no value") << QVariant(QStringLiteral("")) << "" << QVariant();
        QTest::newRow("null") << QVariant() << "" << QVariant();
        // The expected 7 is what the test writes before the value under test: a refused text must
        // leave the earlier balance as it was.
        QTest::newRow("not a number") << QVariant(QStringLiteral("abc")) << "'abc' is not a valid floating point value"
                                      << QVariant(7.0);
        QTest::newRow("grouped") << QVariant(QStringLiteral("1,000")) << "'1,000' is not a valid floating point value"
                                 << QVariant(7.0);
        QTest::newRow("infinite") << QVariant(QStringLiteral("inf")) << "'inf' is not a valid floating point value"
                                  << QVariant(7.0);
    }
    void balanceValues()
    {
        QFETCH(QVariant, written);
        QFETCH(QString, error);
        QFETCH(QVariant, stored);
        WorkingTable &t = table();
        addRow(t, QStringLiteral("A"));
        t.edit();
        t.setAsFloat(QStringLiteral("M_BALANCE"), 7);
        // A value is refused at the moment it is written, not at the post, and the row stays in
        // edit mode.
        QCOMPARE(errorOf([&] { t.setValue(Field::Balance, written); }), error.isEmpty() ? QStringLiteral("<no error>") : error);
        QCOMPARE(t.state(), DatasetState::Edit);
        t.post();
        QCOMPARE(t.value(Field::Balance), stored);
        QCOMPARE(FileView(path()).rows().at(0).section(QLatin1Char('|'), 3, 3),
                 stored.isNull() ? QStringLiteral("~") : stored.toString());
        // Read as a number, a missing balance gives 0; the two checks before this one tell it
        // apart from a stored 0.
        QCOMPARE(t.asFloat(QStringLiteral("M_BALANCE")), stored.isNull() ? 0.0 : stored.toDouble());
    }

    void appendRowAsEditAndPost_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("desc");
        QTest::addColumn<double>("balance");
        QTest::addColumn<bool>("asciiTakes"); // whether appendAsciiRow takes the row
        QTest::newRow("plain") << "A1" << "Item A1" << -2.5 << true;
        // A text that is too long is cut and accepted, while a code that is too long is refused,
        // as in the "code too long" row below.
        QTest::newRow("long text cut to its width") << "A1" << QString(120, u'd') << 0.0 << true;
        QTest::newRow("cut before a split surrogate pair")
            << "A1" << QString(99, u'd') + QString::fromUtf8("\xF0\x9F\x98\x80") << 0.0 << false;
        // Empty texts are accepted, for the code as well.
        QTest::newRow("empty texts") << "" << "" << 0.0 << true;
        QTest::newRow("code of 50") << QString(50, u'c') << "" << 0.0 << true;
        QTest::newRow("code too long") << QString(51, u'c') << "" << 0.0 << false;
        QTest::newRow("control character in the code") << "A\tB" << "" << 0.0 << false;
        QTest::newRow("control character leading the code") << "\tAB" << "" << 0.0 << false;
        QTest::newRow("control characters in the text") << "A1" << "\x01X\x7f" << 0.0 << true;
        QTest::newRow("infinite balance") << "A1" << "" << std::numeric_limits<double>::infinity() << false;
        QTest::newRow("not a number") << "A1" << "" << std::numeric_limits<double>::quiet_NaN() << false;
    }
    void appendRowAsEditAndPost()
    {
        // appendRow is the fill's one step for append, setValue of each field and post: the
        // same row, the same error, and no row left behind when either refuses.
        QFETCH(QString, code);
        QFETCH(QString, desc);
        QFETCH(double, balance);
        const QString date = QStringLiteral("2017/01/05");
        // The file's rows, the table's own and its state.
        const auto rowsAndState = [&](WorkingTable &t) {
            QStringList held;
            for (int row = 0; row < t.visibleRowCount(); ++row)
                for (const brevane::FieldInfo &f : WorkingTable::fields())
                    held << t.visibleValue(row, f.field).toString();
            return FileView(path()).rows().join(u'\n') + u'#' + held.join(u'|') + u'#'
                + QString::number(t.recordCount()) + u'#' + QString::number(int(t.state())) + u'#'
                + QString::number(t.currentRow());
        };
        WorkingTable &t = table();
        addRow(t, QStringLiteral("FIRST"));
        // The long way supplies the expected error and the expected state. On a refusal the
        // pending row is cancelled before the error goes on, because appendRow() must leave none
        // behind either.
        const QString byFields = errorOf([&] {
            t.append();
            try {
                t.setValue(Field::Sel, QStringLiteral("F"));
                t.setValue(Field::PluCode, code);
                t.setValue(Field::Desc, desc);
                t.setValue(Field::Balance, balance);
                t.setValue(Field::LastDate, date);
                t.post();
            } catch (...) {
                t.cancel();
                throw;
            }
        });
        const QString expected = rowsAndState(t);
        // Here reset() empties the table, and the same first row is added again, so that both ways
        // start from equal contents.
        t.reset();
        addRow(t, QStringLiteral("FIRST"));
        QCOMPARE(errorOf([&] { t.appendRow(QStringLiteral("F"), code, desc, balance, date); }), byFields);
        QCOMPARE(rowsAndState(t), expected);

        // appendAsciiRow, for ASCII texts: the same row, or nothing done and the row left to
        // appendRow, never a row appendRow would refuse.
        QFETCH(bool, asciiTakes);
        // The two encodings give the same bytes only for pure ASCII. The row with the surrogate
        // pair therefore ends here, and its asciiTakes value is not used.
        if (code.toLatin1() != code.toUtf8() || desc.toLatin1() != desc.toUtf8())
            return;
        t.reset();
        addRow(t, QStringLiteral("FIRST"));
        const QString before = rowsAndState(t);
        // The views passed below only point at the bytes, so the arrays need names that live
        // through the call.
        const QByteArray asciiCode = code.toLatin1();
        const QByteArray asciiDesc = desc.toLatin1();
        const QByteArray asciiDate = date.toLatin1();
        QCOMPARE(t.appendAsciiRow(QLatin1StringView("F"), QLatin1StringView(asciiCode), QLatin1StringView(asciiDesc),
                     balance, QLatin1StringView(asciiDate)),
            asciiTakes);
        // A row that is turned down must leave no trace at all, so the state is compared with the
        // one from before the call.
        QCOMPARE(rowsAndState(t), asciiTakes ? expected : before);
        // A row taken the short way must be one that the long way accepted without an error.
        if (asciiTakes)
            QCOMPARE(byFields, QStringLiteral("<no error>"));
    }

    void errorTexts()
    {
        QCOMPARE(errorOf([] { WorkingTable::fieldByName(QStringLiteral("M_BARCODE")); }),
                 QStringLiteral("tblTmpTable: Field 'M_BARCODE' not found"));
        // Looked up by the column's name in any case; the class answers without an open table.
        QCOMPARE(WorkingTable::fieldByName(QStringLiteral("m_plucode")), Field::PluCode);
        QCOMPARE(errorOf([&] { table().setValue(Field::Sel, QStringLiteral("T")); }),
                 QStringLiteral("tblTmpTable: Dataset not in edit or insert mode"));
    }

    void closedTable_data()
    {
        QTest::addColumn<std::function<void(WorkingTable &)>>("operation");
        using Op = std::function<void(WorkingTable &)>;
        // Wrapped in Op because Qt Test checks each value against the column's declared type, and
        // a bare lambda has a type of its own.
        QTest::newRow("recordCount") << Op([](WorkingTable &t) { t.recordCount(); });
        QTest::newRow("setEverySelectionFlag") << Op([](WorkingTable &t) { t.setEverySelectionFlag(QStringLiteral("T")); });
        QTest::newRow("first") << Op([](WorkingTable &t) { t.first(); });
        QTest::newRow("next") << Op([](WorkingTable &t) { t.next(); });
        QTest::newRow("append") << Op([](WorkingTable &t) { t.append(); });
        QTest::newRow("edit") << Op([](WorkingTable &t) { t.edit(); });
        QTest::newRow("refresh") << Op([](WorkingTable &t) { t.refresh(); });
        QTest::newRow("asString") << Op([](WorkingTable &t) { t.asString(QStringLiteral("SEL")); });
    }
    void closedTable()
    {
        QFETCH(std::function<void(WorkingTable &)>, operation);
        fillAbc();
        table().close();
        QCOMPARE(errorOf([&] { operation(table()); }), closedError());
        QCOMPARE(table().visibleRowCount(), 0);
        // A closed table reports eof(), so a loop over its rows ends at once and does not reach an
        // operation that throws.
        QVERIFY(table().eof());
        QCOMPARE(FileView(path()).count(), 3); // closing keeps the rows
    }

    // Each bad file: an error naming the problem, and the table stays closed; a good file
    // put in its place is picked up by the next reset.
    void badFiles_data()
    {
        QTest::addColumn<QString>("setup"); // SQL run on a fresh file, or a keyword
        QTest::addColumn<QString>("message");
        QTest::newRow("missing file") << "<remove>" << "does not exist";
        QTest::newRow("not a database") << "<garbage>" << "file is not a database";
        QTest::newRow("no table") << "DROP TABLE TMP_TABLE" << "Table 'TMP_TABLE' not found";
        // The file and the messages use different names: dropping column M_PLUCODE must be
        // reported as a missing field 'PLU'. The two arrays have to stay in the same order.
        const char *columns[] = {"SEL", "M_PLUCODE", "M_DESC", "M_BALANCE", "M_LASTDATE"};
        const char *labels[] = {"SEL", "PLU", "DESC", "BALANCE", "LASTDATE"};
        for (int i = 0; i < 5; ++i)
            QTest::addRow("missing %s", columns[i])
                << QStringLiteral("ALTER TABLE TMP_TABLE DROP COLUMN %1").arg(QLatin1String(columns[i]))
                << QStringLiteral("tblTmpTable: Field '%1' not found").arg(QLatin1String(labels[i]));
        QTest::newRow("text balance") << "DROP TABLE TMP_TABLE;CREATE TABLE TMP_TABLE (SEL VARCHAR(1), M_PLUCODE VARCHAR(50), "
                                         "M_DESC VARCHAR(100), M_BALANCE VARCHAR(20), M_LASTDATE VARCHAR(10), M_BARCODE VARCHAR(20))"
                                      << "tblTmpTable: Type mismatch for field 'BALANCE', expecting: Float actual: VARCHAR(20)";
        QTest::newRow("integer code") << "DROP TABLE TMP_TABLE;CREATE TABLE TMP_TABLE (SEL VARCHAR(1), M_PLUCODE INTEGER, "
                                         "M_DESC VARCHAR(100), M_BALANCE REAL, M_LASTDATE VARCHAR(10), M_BARCODE VARCHAR(20))"
                                      << "tblTmpTable: Type mismatch for field 'PLU', expecting: String actual: INTEGER";
    }
    void badFiles()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        // The open table must let go of the file before it is removed, overwritten or altered.
        m_table.reset();
        if (setup == QLatin1String("<remove>")) {
            QVERIFY(QFile::remove(path()));
        } else if (setup == QLatin1String("<garbage>")) {
            QVERIFY(QFile::remove(path()));
            QFile f(path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            // A whole block of 'x' has no SQLite header at its start, so the engine rejects it as
            // not being a database.
            f.write(QByteArray(4096, 'x'));
        } else {
            FileView view(path());
            for (const QString &sql : setup.split(QLatin1Char(';')))
                view.exec(sql);
        }
        auto t = boundTable();
        // Measures reset() and open() together: a damaged file must be reported promptly, not
        // after long retries.
        QElapsedTimer clock;
        clock.start();
        const QString error = errorOf([&] { t->reset(); });
        QVERIFY2(error.contains(message), qPrintable(error));
        QVERIFY2(error.startsWith(QLatin1String("tblTmpTable: ")), qPrintable(error));
        QVERIFY(!t->isActive());
        QCOMPARE(errorOf([&] { t->recordCount(); }), closedError());
        QVERIFY(errorOf([&] { t->open(); }).contains(message)); // open alone says so too
        QVERIFY(clock.elapsed() < 5000);
        // Only the two cases that replaced the whole file go on. The same table object must
        // recover, with no leftover from its failed attempts.
        if (setup == QLatin1String("<remove>") || setup == QLatin1String("<garbage>")) {
            // createFile() refuses an existing file, so the garbage has to go first; when the file
            // is already missing, this call simply fails.
            QFile::remove(path());
            WorkingTable::createFile(m_dir->path());
            t->reset();
            QVERIFY(t->isActive());
        }
    }

    // A second program in the same directory is refused the table and leaves the first one's
    // rows alone; once the first ends, normally or killed, the table is free again.
    void heldByAnotherProgram_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("holder ends normally") << false;
        QTest::newRow("holder killed") << true;
    }
    void heldByAnotherProgram()
    {
        QFETCH(bool, killed);
        // Otherwise this process would itself be the holder and the child would be refused.
        m_table.reset();
        QProcess *holder = startChild({QStringLiteral("--hold"), m_dir->path()});
        // The word "held" comes after the child has opened the table and stored its row, so from
        // here on the table is surely taken.
        QVERIFY(holder->waitForReadyRead(20000));
        QCOMPARE(holder->readLine().trimmed(), QByteArray("held"));

        auto t = boundTable();
        // The child is this same binary, so the application name here is also the one it recorded
        // in its lock.
        const QString expected = QStringLiteral("tblTmpTable: %1 is in use by another program (%2, process %3)")
                                     .arg(native(path()), QCoreApplication::applicationName()) // what the lock records
                                     .arg(holder->processId());
        // The second attempt must give the same answer, so the first may leave nothing behind and
        // may not take the holder's lock away.
        for (int attempt = 0; attempt < 2; ++attempt) { // the start, then a search
            QCOMPARE(errorOf([&] { t->reset(); }), expected);
            QVERIFY(!t->isActive());
            QCOMPARE(errorOf([&] { t->recordCount(); }), closedError());
        }
        // reset() empties the table when it succeeds, so a refused one must stop before it touches
        // the rows.
        QCOMPARE(FileView(path()).plus(), QStringList({"HELD"}));

        if (killed) {
            holder->kill(); // SIGKILL: its lock file stays behind
            QVERIFY(holder->waitForFinished(10000));
        } else {
            // Closing the pipe ends the child's wait. It then writes one more row, checks both
            // rows and reports the result on its output and by its exit code.
            holder->closeWriteChannel();
            QVERIFY(holder->waitForFinished(10000));
            QCOMPARE(holder->readAll().trimmed(), QByteArray("undisturbed"));
            QCOMPARE(holder->exitCode(), 0);
        }
        t->reset();
        // The holder's rows are gone: this reset() got past whatever the holder had left and
        // emptied the file as at any start.
        QCOMPARE(t->recordCount(), 0);
        addRow(*t, QStringLiteral("NEXT"));
        QCOMPARE(FileView(path()).plus(), QStringList({"NEXT"}));
        // The smart pointer's reset, which ends the table. Afterwards the lock must be gone too,
        // leaving the table's file alone in the directory.
        t.reset();
        QCOMPARE(entries(m_dir->path()), QStringList({QStringLiteral("TMP_TABLE.DB")}));
    }

    // A read-only table or directory: a clear error naming it, nothing left behind, and the
    // table works at the next start once the mode is mended. Side files an earlier version
    // left read-only are mended by the start itself.
    void readOnlyTable_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("message"); // %1 the table, %2 its directory; empty for none
        QTest::newRow("file") << "file" << "tblTmpTable: Cannot use %1: the file is read-only";
        QTest::newRow("directory") << "directory" << "tblTmpTable: Cannot use %1: its directory %2 is read-only";
        QTest::newRow("side files left read-only") << "side files" << "";
    }
    void readOnlyTable()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows keeps who may write in access lists, not in mode bits, and Wine runs as the "
              "host's root here, whom neither stops");
#else
        QFETCH(QString, damage);
        QFETCH(QString, message);
        addRow(table(), QStringLiteral("A"));
        m_table.reset();
        const QString dir = m_dir->path();
        // Built after the table is closed, so that its file is there to be handed over. It lives
        // to the end of the slot, also when a check returns early, and cleanup() then runs as the
        // original user.
        Unprivileged unprivileged(dir);
        if (damage == QLatin1String("side files")) {
            // What a WAL-mode table opened while read-only leaves: -wal and -shm at mode 444.
            FileView(path()).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            setMode(path(), 0444);
            {
                FileView view(path());
                // Any read will do: a WAL database needs its side files even for that, and a
                // connection that may not write cannot tidy them away when it closes.
                view.exec(QStringLiteral("SELECT COUNT(*) FROM TMP_TABLE"));
            }
            // Without this state the case would prove nothing, so it is skipped instead of passing
            // for the wrong reason.
            if (!QFileInfo::exists(path() + QLatin1String("-shm")) || QFileInfo(path() + QLatin1String("-shm")).isWritable())
                QSKIP("SQLite left no read-only side files here");
            setMode(path(), 0644); // the operator mends the table's own mode
        } else if (damage == QLatin1String("file")) {
            setMode(path(), 0444);
        } else {
            // The file itself stays writable, but nothing can be created beside it, neither a lock
            // nor a journal.
            setMode(dir, 0555);
        }

        auto t = boundTable();
        // An empty message marks the damage that the table has to mend by itself; that case goes
        // straight to the reset() that must succeed.
        if (!message.isEmpty()) {
            for (int attempt = 0; attempt < 2; ++attempt) {
                // replace() changes the text it is called on, so it works on a copy and the
                // pattern stays whole for the second attempt.
                QCOMPARE(errorOf([&] { t->reset(); }),
                         QString(message).replace(QLatin1String("%1"), native(path())).replace(QLatin1String("%2"), native(dir)));
                QVERIFY(!t->isActive());
                QCOMPARE(sideFiles(dir), QStringList());
            }
            // The refused table is ended while the mode is still wrong, so even its closing must
            // leave nothing in the directory.
            t.reset();
            QCOMPARE(entries(dir), QStringList({QStringLiteral("TMP_TABLE.DB")}));
            setMode(damage == QLatin1String("file") ? path() : dir, damage == QLatin1String("file") ? 0644 : 0755);
            t = boundTable();
        }
        t->reset();
        QCOMPARE(t->recordCount(), 0);
        addRow(*t, QStringLiteral("B"));
        t.reset();
        // For the side file case this also shows that the old -wal and -shm files are gone.
        QCOMPARE(entries(dir), QStringList({QStringLiteral("TMP_TABLE.DB")}));
        QCOMPARE(FileView(path()).plus(), QStringList({"B"}));
#endif
    }

    // Every error that comes from the file names it.
    void errorsNameTheFile_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("message"); // %1 the table
        QTest::newRow("not a database, at the start") << "garbage" << "tblTmpTable: Cannot open %1: file is not a database";
        QTest::newRow("malformed, at open") << "corrupt" << "tblTmpTable: Cannot read %1: database disk image is malformed";
        QTest::newRow("locked, at a post") << "locked post"
                                           << "tblTmpTable: Cannot write to %1: database is locked; the table holds 2000 rows";
        QTest::newRow("locked, at Select All")
            << "locked select" << "tblTmpTable: Cannot write to %1: database is locked; the table holds 2000 rows";
    }
    void errorsNameTheFile()
    {
        QFETCH(QString, damage);
        QFETCH(QString, message);
        WorkingTable &t = table();
        {
            // One transaction for 2000 rows instead of a commit for each. The rows spread over
            // many pages, which the corrupt case needs.
            WorkingTable::Batch batch(t);
            for (int i = 0; i < 2000; ++i)
                addRow(t, QString::number(i));
        }
        QString error;
        if (damage == QLatin1String("garbage") || damage == QLatin1String("corrupt")) {
            t.close();
            QFile f(path());
            QVERIFY(f.open(QIODevice::ReadWrite));
            // garbage: the header; corrupt: the first page after the schema's, where rows live.
            f.seek(damage == QLatin1String("garbage") ? 0 : 2 * 4096);
            // With pages of 4096 bytes the offset 8192 is the start of the third page. Its first
            // bytes say what kind of page it is, and 0xff names none, while the file's own header
            // stays valid, so the engine opens it and fails on the rows.
            f.write(QByteArray(64, '\xff'));
            f.close();
            error = damage == QLatin1String("garbage") ? errorOf([&] { t.reset(); }) : errorOf([&] { t.open(); });
            QVERIFY(!t.isActive());
        } else {
            FileView locker(path());
            // SQLite's locks work between connections, also within one process, so no child is
            // needed here.
            locker.exec(QStringLiteral("BEGIN EXCLUSIVE"));
            if (damage == QLatin1String("locked post")) {
                t.moveTo(7);
                t.edit();
                t.setValue(Field::Sel, QStringLiteral("T"));
                error = errorOf([&] { t.post(); });
                // A failed post keeps the edit pending, and its "T" would show in the grid and
                // differ from the file below. Select All, in the other branch, has to clear up
                // after itself.
                t.cancel();
            } else {
                error = errorOf([&] { t.setEverySelectionFlag(QStringLiteral("T")); });
                QCOMPARE(t.state(), DatasetState::Browse); // nothing left pending
            }
            // Must come before the comparison: the exclusive lock would keep the reading
            // connection out as well.
            locker.exec(QStringLiteral("ROLLBACK"));
            QCOMPARE(cachedFlags(t), FileView(path()).flags());
        }
        QCOMPARE(error, message.arg(native(path())));
    }

    // A full disk (SQLite may roll back the whole open transaction): the grid and the file
    // agree afterwards, no more than the last chunk of posts is lost, and the error says so.
    void fullDisk_data()
    {
        QTest::addColumn<bool>("selectAll");
        QTest::newRow("fill of 100,000 rows on 2 MB") << false;
        QTest::newRow("Select All as the disk fills up") << true;
    }
    void fullDisk()
    {
        QFETCH(bool, selectAll);
        if (!DiskBudget::available()) {
#ifdef Q_OS_WIN
            QSKIP("the Windows build has no SQLite headers of its own: its SQLite is the one built "
                  "into Qt's driver");
#endif
            // On the build server a missing header is a failure, so that the case cannot drop out
            // unnoticed; elsewhere it is skipped.
            if (qEnvironmentVariable("CI") == QLatin1String("true"))
                QFAIL("built without SQLite's headers (libsqlite3-dev)");
            QSKIP("built without SQLite's headers (libsqlite3-dev)");
        }
        // The open chunk, all an error may lose, is never larger than what its batch had
        // committed before it, nor than these.
        const int firstChunk = 20000;
        const int largestChunk = 80000;
        WorkingTable &t = table();
        int posted = 0; // posts that returned normally before the error
        int kept = 0;   // of them, what the file holds
        QString error;
        {
            // The fill starts with 2 MiB, 2,097,152 bytes. Select All first gets 1 << 40 bytes, in
            // practice no limit, because its rows must all be stored before space runs out.
            DiskBudget disk(m_dir->path(), selectAll ? qint64(1) << 40 : 2 * 1024 * 1024);
            t.reset(); // the start: its connection is on the disk with the limit
            if (!selectAll) {
                error = errorOf([&] {
                    WorkingTable::Batch batch(t);
                    // The count goes up only after addRow() has returned, so the post that fails
                    // is not in it.
                    for (; posted < 100000; ++posted)
                        addRow(t, QString::number(1000000 + posted));
                });
                // The row whose post failed is still pending and has to go before the grid is
                // compared with the file. In a failed Select All the table does this itself.
                t.cancel();
                kept = t.recordCount();
            } else {
                {
                    WorkingTable::Batch batch(t);
                    for (int i = 0; i < 40000; ++i)
                        addRow(t, QString::number(1000000 + i));
                }
                // Another program takes the last free space after 32,345 flags. Inside the
                // batch no row signals come; updateRecord comes before every flag's write.
                const QMetaObject::Connection fill = connect(&t, &WorkingTable::updateRecord, this, [&] {
                    // Setting the limit to what is in use now means that no file can grow by a
                    // byte from here on.
                    if (++posted == 32345)
                        disk.setBytes(disk.used());
                });
                error = errorOf([&] { t.setEverySelectionFlag(QStringLiteral("T")); });
                // The handler refers to the disk object, which ends with this block, while Select
                // All runs again after it and would call the handler.
                disconnect(fill);
                // addRow() stored "F" throughout, so each "T" in the file is a flag that was
                // really kept.
                kept = int(FileView(path()).flags().count(QStringLiteral("T")));
            }
            QCOMPARE(t.state(), DatasetState::Browse);
            QCOMPARE(cachedFlags(t), FileView(path()).flags());
            QCOMPARE(cachedPlus(t), FileView(path()).plus());
            // With 40,000 kept up to 40,001 may be missing, with 5,000 up to 20,001, and with
            // 100,000 up to 80,001. The extra one is for Select All, where the count goes up
            // before the write, so the flag that fails is included.
            QVERIFY2(kept > 0 && posted - kept <= std::clamp(kept, firstChunk, largestChunk) + 1,
                qPrintable(QStringLiteral("%1 posted, %2 kept").arg(posted).arg(kept)));
            QCOMPARE(error, QStringLiteral("tblTmpTable: Cannot write to %1: database or disk is full; the table holds %2 rows")
                                .arg(native(path()))
                                .arg(t.recordCount()));
        }
        // Room again: the table goes on.
        t.setEverySelectionFlag(QStringLiteral("F"));
        t.reset();
        QCOMPARE(FileView(path()).count(), 0);
    }

    // Another process holding the file: a prompt error, never a hang.
    void lockedByAnotherProcess()
    {
        addRow(table(), QStringLiteral("A"));
        // Closed first, since the child needs the file to itself for its exclusive transaction.
        table().close();
        QProcess *locker = startChild({QStringLiteral("--lock"), path()});
        QVERIFY(locker->waitForReadyRead(10000));
        QCOMPARE(locker->readLine().trimmed(), QByteArray("locked"));
        QElapsedTimer clock;
        clock.start();
        const QString error = errorOf([&] { table().reset(); });
        QVERIFY2(error.contains(QLatin1String("locked")), qPrintable(error));
        // The child keeps its lock until it is told to stop, so waiting would not help; the table
        // must give up within the time allowed here.
        QVERIFY(clock.elapsed() < 3000);
        QVERIFY(!table().isActive());
        QVERIFY(errorOf([&] { table().open(); }).contains(QLatin1String("locked")));
        QVERIFY(!table().isActive());
        // The child had deleted the rows inside its transaction, and the rollback brings row A
        // back. The count of 0 below is therefore the work of reset().
        locker->closeWriteChannel(); // the locker rolls back and ends
        QVERIFY(locker->waitForFinished(10000));
        table().reset();
        QCOMPARE(table().recordCount(), 0);
    }

    void selectAll_data()
    {
        QTest::addColumn<QString>("pending"); // what is left unsaved in the grid before
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QStringList>("plus");
        QTest::newRow("nothing pending, T") << "" << "T" << QStringList{"A", "B", "C"};
        QTest::newRow("unsaved tick, F") << "tick" << "F" << QStringList{"A", "B", "C"};
        QTest::newRow("unsaved clear, T") << "untick" << "T" << QStringList{"A", "B", "C"};
        QTest::newRow("new row with a code") << "insert" << "T" << QStringList{"A", "N", "B", "C"};
        QTest::newRow("untouched new row") << "emptyinsert" << "F" << QStringList{"A", "B", "C"};
    }
    void selectAll()
    {
        QFETCH(QString, pending);
        QFETCH(QString, flag);
        QFETCH(QStringList, plus);
        WorkingTable &t = table();
        fillAbc();
        // Ticks C first, so the flags start as F, F, T and either value of the flag has something
        // to change.
        t.moveTo(2);
        t.edit();
        t.setValue(Field::Sel, QStringLiteral("T"));
        t.post();
        t.moveTo(1);
        if (pending == QLatin1String("tick") || pending == QLatin1String("untick")) {
            t.edit();
            t.setValue(Field::Sel, pending == QLatin1String("tick") ? QStringLiteral("T") : QStringLiteral("F"));
        } else if (pending.endsWith(QLatin1String("insert"))) {
            t.insert();
            if (pending == QLatin1String("insert"))
                t.setAsString(QStringLiteral("M_PLUCODE"), QStringLiteral("N"));
        }
        t.setEverySelectionFlag(flag);
        QCOMPARE(t.state(), DatasetState::Browse);
        // Select All leaves the cursor on the last row: 2 with three rows, 3 when the new row was
        // saved.
        QCOMPARE(t.currentRow(), plus.size() - 1);
        QCOMPARE(cachedPlus(t), plus);
        const QStringList expected(plus.size(), flag);
        QStringList sels;
        for (const QString &r : FileView(path()).rows())
            sels << r.section(QLatin1Char('|'), 0, 0);
        QCOMPARE(sels, expected);
    }

    void selectAllOnAnEmptyTable()
    {
        QSignalSpy changes(&table(), &WorkingTable::rowChanged);
        table().setEverySelectionFlag(QStringLiteral("T"));
        QCOMPARE(table().recordCount(), 0);
        QCOMPARE(table().state(), DatasetState::Browse);
        // With no rows to flag there must be no change signal either, and the pending row that
        // edit() would start on an empty table must not appear.
        QCOMPARE(changes.count(), 0);
    }

    // A batch is one transaction: nothing is seen outside before its end, everything after,
    // also when it ends by an error; only the outermost batch commits. A post outside a
    // batch is in the file at once.
    void batches()
    {
        WorkingTable &t = table();
        // A connection of its own sees committed rows only, which is what makes it a witness for
        // when the batch ends.
        FileView view(path());
        addRow(t, QStringLiteral("grid"));
        QCOMPARE(view.count(), 1);
        try {
            WorkingTable::Batch outer(t);
            {
                WorkingTable::Batch inner(t);
                addRow(t, QStringLiteral("A"));
                addRow(t, QStringLiteral("B"));
            }
            // The inner batch has ended, and still only "grid" is visible: its end must not commit
            // for the outer one.
            QCOMPARE(view.count(), 1);
            addRow(t, QStringLiteral("C"));
            t.append();
            // Sixty characters are over the limit of 50, so post() throws. Unwinding destroys the
            // outer batch, which commits A, B and C; the refused row was never written.
            t.setAsString(QStringLiteral("M_PLUCODE"), QString(60, QLatin1Char('x')));
            t.post(); // refused: ends the fill
            QFAIL("the post should have failed");
        } catch (const Error &) {
        }
        QCOMPARE(view.plus(), QStringList({"grid", "A", "B", "C"}));
        // The refused row is still pending and would be refused again as soon as first() tried to
        // save it.
        t.cancel();
        t.first();
        t.edit();
        t.setValue(Field::Sel, QStringLiteral("T"));
        t.post();
        QVERIFY(view.rows().at(0).startsWith(QLatin1String("T|grid")));
    }

    // kill -9 while filling, selecting and editing: the file stays sound and the next start
    // opens and empties it.
    void killedWriterLeavesASoundFile()
    {
        m_table.reset();
        for (int round = 0; round < 6; ++round) {
            QProcess *writer = startChild({QStringLiteral("--write"), m_dir->path()});
            // Waits for the child's first word, so that the kill hits its work on the table and
            // not the start of the program.
            QVERIFY(writer->waitForReadyRead(20000));
            // A random pause of 5 to 399 ms, so that the rounds stop the writer at different
            // points.
            QThread::msleep(QRandomGenerator::global()->bounded(5, 400));
            writer->kill(); // SIGKILL
            QVERIFY(writer->waitForFinished(10000));
            // Confirms that the child was still working when it was killed and had not ended by an
            // error of its own.
            QCOMPARE(writer->exitStatus(), QProcess::CrashExit);
            {
                // Opening the file by plain SQLite rolls back what the killed writer left half
                // done, and the check then reads the result. The view closes before the table is
                // opened.
                FileView view(path());
                QSqlQuery q(view.db());
                QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")));
                QVERIFY(q.next());
                QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
            }
            auto t = boundTable();
            t->reset();
            QCOMPARE(t->recordCount(), 0);
            // The table must also take new rows. The object ends with the round, freeing the file
            // for the next child, whose first reset() removes this row.
            addRow(*t, QStringLiteral("after"));
        }
    }
};

// Child modes of the test binary, started by the tests above as other processes.
static int lockFile(const QString &path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
    db.setDatabaseName(path);
    // If the file cannot be opened the query gets an invalid connection, its first exec() fails
    // and the child ends with 1. The parent then misses the word "locked".
    QSqlQuery q(db.open() ? db : QSqlDatabase());
    if (!q.exec(QStringLiteral("BEGIN EXCLUSIVE")) || !q.exec(QStringLiteral("DELETE FROM TMP_TABLE")))
        return 1;
    // Qt::endl also flushes; without that the word could stay in the buffer while the parent waits
    // for it.
    QTextStream(stdout) << "locked" << Qt::endl;
    QTextStream in(stdin);
    in.readAll(); // until the parent closes the channel
    q.exec(QStringLiteral("ROLLBACK"));
    return 0;
}

// Holds the table as a running program does until the parent closes the channel, then checks
// that nobody disturbed it and writes once more.
static int holdTable(const QString &directory)
{
    WorkingTable t;
    t.bind(directory);
    t.reset();
    addRow(t, QStringLiteral("HELD"));
    QTextStream(stdout) << "held" << Qt::endl;
    // Blocks until the end of input, so the table stays held for as long as the parent keeps the
    // pipe open.
    QTextStream(stdin).readAll();
    // Writing again after the wait shows that the refused attempts of the other program cost this
    // one neither its lock nor its connection.
    addRow(t, QStringLiteral("AFTER"));
    // Both the rows in memory and those in the file are compared. Had the other program emptied
    // the file, HELD would be missing from the second list alone.
    const bool undisturbed = cachedPlus(t) == QStringList({"HELD", "AFTER"})
        && FileView(t.filePath()).plus() == QStringList({"HELD", "AFTER"});
    QTextStream(stdout) << (undisturbed ? "undisturbed" : "disturbed") << Qt::endl;
    return undisturbed ? 0 : 1;
}

// Prints what "-1,25" and "2.5" typed into BALANCE store, and how the first reads back.
static int typeBalances(const QString &directory)
{
    WorkingTable t;
    t.bind(directory);
    t.reset();
    t.append();
    t.setAsString(QStringLiteral("M_BALANCE"), QStringLiteral("-1,25"));
    QTextStream out(stdout);
    // QString::number() writes a dot in any locale, while asString() gives the text in the
    // regional form, so the output shows the value and its display apart.
    out << QString::number(t.asFloat(QStringLiteral("M_BALANCE"))) << ' ' << t.asString(QStringLiteral("M_BALANCE"));
    t.setAsString(QStringLiteral("M_BALANCE"), QStringLiteral("2.5"));
    out << ' ' << QString::number(t.asFloat(QStringLiteral("M_BALANCE"))) << Qt::endl;
    // The row served only to try the field, so it is dropped without a post.
    t.cancel();
    return 0;
}

// Has no normal end: the parent kills it, or an Error leaves the loop and is reported by main().
static int writeForever(const QString &directory)
{
    WorkingTable t;
    t.bind(directory);
    // Printed before the first reset(), so a kill may also strike while the table is being opened
    // and emptied.
    QTextStream(stdout) << "started" << Qt::endl;
    for (int round = 0;; ++round) {
        t.reset();
        {
            WorkingTable::Batch batch(t);
            for (int i = 0; i < 3000; ++i)
                addRow(t, QString::number(i));
        }
        // Alternates F and T between rounds; since new rows carry "F", the odd rounds change the
        // flags.
        t.setEverySelectionFlag(round % 2 ? QStringLiteral("T") : QStringLiteral("F"));
        for (int k = 0; k < 50; ++k) { // grid posts, one transaction each
            // Rows 0, 7, ... 343, well within the 3000. After the post the cursor is on the new
            // row, so deleteRecord() removes that one and the count is 3000 again.
            t.moveTo(k * 7);
            t.insert();
            t.setAsString(QStringLiteral("M_PLUCODE"), QStringLiteral("g%1").arg(k));
            t.post();
            t.deleteRecord();
        }
    }
}

// Acts as one of the child programs when given a known mode and a path, and runs the tests
// otherwise. An Error in a child goes to standard error, which the parent passes on to its log,
// and gives exit code 1.
int main(int argc, char **argv)
{
    // Comes before everything else, because the arguments, the program's own path for startChild()
    // and the loading of the SQL driver depend on it.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() == 3 && args.at(1) == QLatin1String("--lock"))
            return lockFile(args.at(2));
        if (args.size() == 3 && args.at(1) == QLatin1String("--hold"))
            return holdTable(args.at(2));
        if (args.size() == 3 && args.at(1) == QLatin1String("--balance"))
            return typeBalances(args.at(2));
        if (args.size() == 3 && args.at(1) == QLatin1String("--write"))
            return writeForever(args.at(2));
    } catch (const Error &e) {
        QTextStream(stderr) << e.message() << Qt::endl;
        return 1;
    }
    TestWorkingTable test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_WorkingTable.moc"
