// SQLite's own interface under the search and the purge reads, binds and fails exactly as
// Qt's driver does on the same connection: each case runs both ways and compares.

#include "SqliteNativeStatement.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <limits>
#include <memory>

using brevane::SqliteNativeStatement;

Q_DECLARE_METATYPE(QSqlError::ErrorType)

namespace {

// Goes up by one for each Connection and is not set back between tests, so names run "native1",
// "native2" and so on. With a name used twice, addDatabase() would replace the connection that
// already bears it, while its Connection may still be in use.
int connectionCounter = 0;

// A connection of its own to a file in the test's directory.
class Connection
{
public:
    // Opens the file, creating it when it is not there yet. A failure ends the whole run, as a
    // constructor has no result to return and no case could go on without its connection.
    Connection(const QString &path, const QString &options = {})
        : m_name(QStringLiteral("native%1").arg(++connectionCounter))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        // Qt reads the options, such as the busy timeout, when it opens the connection, so they
        // must be set before open().
        db.setConnectOptions(options);
        if (!db.open())
            qFatal("cannot open %s", qPrintable(path));
    }
    // Queries and native statements on this connection must be gone by now, which is why the tests
    // declare them after the Connection they use.
    ~Connection()
    {
        // The handle is a temporary that ends with this statement, so it is not in the way of
        // removeDatabase() below. The false keeps database() from opening a closed connection
        // again.
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    // Binds the values by position and tells only whether it worked; the error text is lost with
    // the query. The query ends on return, so it holds no read lock afterwards, but a transaction
    // begun here belongs to the connection and stays open.
    bool exec(const QString &sql, const QVariantList &values = {}) const
    {
        QSqlQuery q(db());
        if (!q.prepare(sql))
            return false;
        for (qsizetype i = 0; i < values.size(); ++i)
            q.bindValue(int(i), values.at(i));
        return q.exec();
    }

private:
    // Only the name is kept: a QSqlDatabase member would still be alive while the destructor calls
    // removeDatabase().
    QString m_name;
};

// Puts all that is compared of an error into one string, so that a mismatch shows every part at
// once. The three texts go in through a single arg() call, so a "%1" inside a server message is
// not taken for a placeholder.
QString described(const QSqlError &e)
{
    return QStringLiteral("type %1, code '%2', database '%3', driver '%4'")
        .arg(int(e.type()))
        .arg(e.nativeErrorCode(), e.databaseText(), e.driverText());
}

} // namespace

// Qt's driver and the native statement share m_connection in most cases; a second Connection to
// the same file comes in where commits or locks must be seen from outside. Qt's result is the
// measure nearly everywhere, so the rows state inputs rather than expected outputs.
class tst_SqliteNativeStatement : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after m_dir so that it is destroyed first, the order cleanup() keeps too.
    std::unique_ptr<Connection> m_connection;

    QString path() const { return m_dir->filePath(QStringLiteral("native.db")); }
    QSqlDatabase db() const { return m_connection->db(); }

    // Gives null where create() does, and each caller then skips its test. Under CI that would
    // hide the loss of all coverage, so there it ends the run instead.
    std::unique_ptr<SqliteNativeStatement> statement()
    {
        auto s = SqliteNativeStatement::create(db());
        // A Linux build in CI must have the headers; the Windows build has none of its own and
        // keeps Qt's path.
#ifndef Q_OS_WIN
        if (!s && qEnvironmentVariable("CI") == QLatin1String("true"))
            qFatal("built without SQLite's headers (libsqlite3-dev)");
#endif
        return s;
    }

private slots:
    // Runs before each data row as well, so every row starts with an empty table:
    // readsAsQtsDriver() selects without a WHERE and counts on a single row. The constraints on w
    // serve the failure cases, and its default lets a row be inserted with v alone.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_connection = std::make_unique<Connection>(path());
        // No declared type: every value keeps the storage class it was given.
        QVERIFY(m_connection->exec(QStringLiteral("CREATE TABLE t (v, w TEXT UNIQUE NOT NULL DEFAULT '')")));
    }
    void cleanup()
    {
        // The connection closes before the directory goes, as Windows does not delete a file that
        // is still open.
        m_connection.reset();
        m_dir.reset();
    }

    // Each stored value read back both ways: NULL or not, its text (what QVariant::toString
    // gives of the value Qt's driver reads) and its number (QVariant::toDouble).
    void readsAsQtsDriver_data()
    {
        QTest::addColumn<QString>("expression"); // what the bound value is stored as
        QTest::addColumn<QVariant>("value");
        const QString as = QStringLiteral("?");
        // A cast from blob to text keeps the bytes and changes only the storage class, which
        // brings invalid UTF-8 into a text value; a QString could not carry it there.
        const QString asText = QStringLiteral("CAST(? AS TEXT)");
        const QString asReal = QStringLiteral("CAST(? AS REAL)");
        QTest::newRow("integer 0") << as << QVariant(qlonglong(0));
        QTest::newRow("integer -42") << as << QVariant(qlonglong(-42));
        QTest::newRow("integer max") << as << QVariant(std::numeric_limits<qlonglong>::max());
        QTest::newRow("integer min") << as << QVariant(std::numeric_limits<qlonglong>::min());
        QTest::newRow("real 1e20") << as << QVariant(1e20);
        QTest::newRow("real 0.1") << as << QVariant(0.1);
        // Equal to 0.0 under ==, so only the sign comparison at the end of the test can tell the
        // two apart.
        QTest::newRow("real -0.0") << as << QVariant(-0.0);
        QTest::newRow("real 1.5") << as << QVariant(1.5);
        QTest::newRow("real 123456789.125") << as << QVariant(123456789.125);
        QTest::newRow("real 1e-7") << as << QVariant(1e-7);
        // A double has 53 bits of precision, so this number has no exact form and the cast gives
        // 9007199254740992.
        QTest::newRow("real 2^53 + 1 as text cast") << asReal << QVariant(QStringLiteral("9007199254740993"));
        // 1e10 times 1e300 is 1e310, beyond the largest double of about 1.8e308, so infinity is
        // stored.
        QTest::newRow("real 1e300 * 10") << QStringLiteral("? * 1e300") << QVariant(1e10);
        QTest::newRow("text ASCII") << as << QVariant(QStringLiteral("PLU-0001"));
        QTest::newRow("text with blanks") << as << QVariant(QStringLiteral("  padded\t "));
        QTest::newRow("text non-ASCII") << as << QVariant(QStringLiteral("Ünïcødé € ÿ"));
        QTest::newRow("text outside the BMP") << as << QVariant(QStringLiteral("code \U0001F600 end"));
        QTest::newRow("text empty") << as << QVariant(QStringLiteral(""));
        QTest::newRow("text that is a number") << as << QVariant(QStringLiteral("12.5"));
        QTest::newRow("text that begins a number") << as << QVariant(QStringLiteral("12abc"));
        QTest::newRow("text with a NUL") << as << QVariant(QStringLiteral("12") + QChar(0) + QStringLiteral("34"));
        // 0xC3 opens a two-byte sequence that 0xFF cannot continue, and 0x80 continues nothing.
        // The literal is split because "\xFFB" would be read as one longer hex escape.
        QTest::newRow("text of invalid UTF-8") << asText << QVariant(QByteArray("A\xC3\xFF" "B\x80", 5));
        // 0xE2 announces three bytes and the text ends after two.
        QTest::newRow("text of a cut sequence") << asText << QVariant(QByteArray("ab\xE2\x82", 4));
        QTest::newRow("blob") << as << QVariant(QByteArray("ABC"));
        QTest::newRow("blob empty") << as << QVariant(QByteArray(""));
        QTest::newRow("blob of a number") << as << QVariant(QByteArray("7.25"));
        QTest::newRow("blob of invalid UTF-8") << as << QVariant(QByteArray("\xFF" "A", 2));
        QTest::newRow("NULL") << as << QVariant();
        QTest::newRow("NULL text") << as << QVariant(QMetaType(QMetaType::QString));
    }
    void readsAsQtsDriver()
    {
        QFETCH(QString, expression);
        QFETCH(QVariant, value);
        // Stored once through Qt's driver, so both readings start from the same value in the file.
        QVERIFY(m_connection->exec(QStringLiteral("INSERT INTO t (v) VALUES (%1)").arg(expression), { value }));
        auto native = statement();
        if (!native)
            QSKIP("built without SQLite's headers (libsqlite3-dev)");

        QSqlQuery qt(db());
        qt.setForwardOnly(true);
        // typeof() tells the storage class, which decides below whether asciiText() has to
        // succeed.
        QVERIFY(qt.exec(QStringLiteral("SELECT v, typeof(v) FROM t")));
        QVERIFY(qt.next());
        const QVariant read = qt.value(0);
        const QString storage = qt.value(1).toString();

        QVERIFY(native->readsRows());
        QVERIFY2(native->prepare(QStringLiteral("SELECT v FROM t")), qPrintable(described(native->lastError())));
        QVERIFY2(native->exec({}), qPrintable(described(native->lastError())));
        QVERIFY(native->next());
        QCOMPARE(native->isNull(0), read.isNull());
        const QString text = native->text(0);
        QCOMPARE(text, read.toString());
        // QString compares a null and an empty string as equal, so a NULL read as "" would pass
        // the comparison above.
        QCOMPARE(text.isNull(), read.toString().isNull());
        QCOMPARE(text.size(), read.toString().size());
        // The bytes read straight are text()'s very characters, and an ASCII text is read so.
        QLatin1StringView ascii;
        const bool straight = native->asciiText(0, &ascii);
        if (straight)
            QCOMPARE(QString(ascii), text);
        // The two encodings agree only when every character is ASCII: "ÿ" is one byte in Latin-1
        // and two in UTF-8. For other storage classes asciiText() may decline, but what it does
        // give must still match.
        if (storage == QLatin1String("text"))
            QCOMPARE(straight, text.toLatin1() == text.toUtf8());
        const double number = native->number(0);
        const double expected = read.toDouble();
        // NaN is not equal to itself, so two NaNs are accepted apart. Seventeen digits in the
        // message are enough to tell any two doubles apart.
        QVERIFY2(number == expected || (std::isnan(number) && std::isnan(expected)),
            qPrintable(QStringLiteral("%1 (%2) read as %3, Qt's driver %4")
                           .arg(storage, text)
                           .arg(number, 0, 'g', 17)
                           .arg(expected, 0, 'g', 17)));
        QCOMPARE(std::signbit(number), std::signbit(expected));
        QVERIFY(!native->next());
        QVERIFY(!native->lastError().isValid());
        // A further next() after the end stays there: it does not run the query again.
        QVERIFY(!native->next());
    }

    // Each value bound both ways lands as the same storage class and bytes, committed at once.
    void bindsAsQtsDriver_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("text") << QVariant(QStringLiteral("PLU-1"));
        QTest::newRow("text non-ASCII") << QVariant(QStringLiteral("Grüße € \U0001F600"));
        QTest::newRow("text empty") << QVariant(QStringLiteral(""));
        QTest::newRow("text with a NUL") << QVariant(QStringLiteral("12") + QChar(0) + QStringLiteral("34"));
        QTest::newRow("null text") << QVariant(QMetaType(QMetaType::QString));
        QTest::newRow("bytes") << QVariant(QByteArray("AB\0C", 4));
        QTest::newRow("bytes empty") << QVariant(QByteArray(""));
        QTest::newRow("null bytes") << QVariant(QByteArray());
        QTest::newRow("invalid") << QVariant();
        QTest::newRow("int") << QVariant(-7);
        QTest::newRow("bool") << QVariant(true);
        QTest::newRow("long long") << QVariant(qlonglong(1) << 40);
        // This is 2^64 - 1, above the largest integer SQLite stores, 9223372036854775807; the
        // native way must land where Qt's driver does.
        QTest::newRow("unsigned long long") << QVariant(qulonglong(18446744073709551615ull));
        QTest::newRow("double") << QVariant(0.1);
        QTest::newRow("date") << QVariant(QDate(2017, 1, 5));
        QTest::newRow("date and time") << QVariant(QDateTime(QDate(2017, 1, 5), QTime(13, 4, 5, 6)));
        QTest::newRow("time") << QVariant(QTime(13, 4, 5, 6));
    }
    // Column w labels which way wrote the row, and v holds the value under test.
    void bindsAsQtsDriver()
    {
        QFETCH(QVariant, value);
        auto native = statement();
        if (!native)
            QSKIP("built without SQLite's headers (libsqlite3-dev)");
        const QString insert = QStringLiteral("INSERT INTO t (v, w) VALUES (?, ?)");
        QVERIFY(m_connection->exec(insert, { value, QStringLiteral("qt") }));
        QVERIFY(native->prepare(insert));
        QVERIFY2(native->exec({ value, QStringLiteral("native") }), qPrintable(described(native->lastError())));

        // Read by another connection: the write is committed on its own.
        Connection other(path());
        QSqlQuery q(other.db());
        // Descending order puts "qt" before "native". typeof() is needed beside hex(), since the
        // integer 1 and the text '1' both give 31.
        QVERIFY(q.exec(QStringLiteral("SELECT w, typeof(v), hex(v) FROM t ORDER BY w DESC")));
        QStringList rows;
        while (q.next())
            rows << q.value(0).toString() + u' ' + q.value(1).toString() + u' ' + q.value(2).toString();
        QCOMPARE(rows.size(), 2);
        // Drops the label and compares the rest: "qt text 504C552D31" becomes "text 504C552D31"
        // for PLU-1.
        QCOMPARE(rows.at(1).section(u' ', 1), rows.at(0).section(u' ', 1));
    }

    // Failures carry what Qt's driver reports for them: type, the SQLite result code, both texts.
    void failsAsQtsDriver_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<bool>("atPrepare");
        QTest::newRow("syntax") << "SELEC v FROM t" << QVariantList() << true;
        QTest::newRow("no such table") << "DELETE FROM missing WHERE v = ?" << QVariantList { 1 } << true;
        QTest::newRow("two statements") << "DELETE FROM t; DELETE FROM t" << QVariantList() << true;
        QTest::newRow("unique") << "INSERT INTO t (v, w) VALUES (1, ?)" << QVariantList { QStringLiteral("taken") }
                                << false;
        // The invalid QVariant is bound as NULL, which w refuses; its default applies only when
        // the column is left out.
        QTest::newRow("not null") << "INSERT INTO t (v, w) VALUES (1, ?)" << QVariantList { QVariant() } << false;
        QTest::newRow("too few values") << "DELETE FROM t WHERE v = ? AND w = ?" << QVariantList { 1 } << false;
        QTest::newRow("too many values") << "DELETE FROM t WHERE v = ?" << QVariantList { 1, 2 } << false;
        // The smallest integer, -9223372036854775808, has no positive counterpart in 64 bits, so
        // abs() fails on the only row.
        QTest::newRow("fails while reading") << "SELECT abs(v) FROM t" << QVariantList() << false;
    }
    void failsAsQtsDriver()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantList, values);
        QFETCH(bool, atPrepare);
        // abs() of the smallest integer overflows when the query reaches that row.
        QVERIFY(m_connection->exec(QStringLiteral("INSERT INTO t (v, w) VALUES (?, 'taken')"),
            { std::numeric_limits<qlonglong>::min() }));
        auto native = statement();
        if (!native)
            QSKIP("built without SQLite's headers (libsqlite3-dev)");

        QSqlQuery qt(db());
        qt.setForwardOnly(true);
        QCOMPARE(qt.prepare(sql), !atPrepare);
        QCOMPARE(native->prepare(sql), !atPrepare);
        if (!atPrepare) {
            for (qsizetype i = 0; i < values.size(); ++i)
                qt.addBindValue(values.at(i));
            QVERIFY(!qt.exec());
            // The failure must come from exec() even for the query that fails on its first row; it
            // may not wait for next().
            QVERIFY(!native->exec(values));
        }
        const QSqlError expected = qt.lastError();
        const QSqlError error = native->lastError();
        QVERIFY(error.isValid());
        QCOMPARE(described(error), described(expected));
    }

    // A file locked by another connection: the wait is the connection's busy timeout, and
    // the failure SQLite's busy code as Qt's driver gives it.
    void waitsForTheBusyTimeout()
    {
        Connection waiting(path(), QStringLiteral("QSQLITE_BUSY_TIMEOUT=300"));
        auto native = SqliteNativeStatement::create(waiting.db());
        if (!native)
            QSKIP("built without SQLite's headers (libsqlite3-dev)");
        const QString sql = QStringLiteral("DELETE FROM t WHERE v = ?");
        // Both ways are prepared before the file is locked, because preparing may have to read the
        // schema from it. The failure then comes from the execution.
        QVERIFY(native->prepare(sql));
        QSqlQuery qt(waiting.db());
        QVERIFY(qt.prepare(sql));
        Connection holder(path());
        // The transaction outlives the query that began it and keeps the lock until the ROLLBACK
        // below.
        QVERIFY(holder.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!native->exec({ 1 }));
        const qint64 waited = clock.elapsed();
        // The lower bound leaves some slack under the 300 ms asked for; the upper one fails a wait
        // of 5000 ms, Qt's default when the option is not given.
        QVERIFY2(waited >= 250 && waited < 5000, qPrintable(QString::number(waited)));
        qt.addBindValue(1);
        QVERIFY(!qt.exec());
        QCOMPARE(described(native->lastError()), described(qt.lastError()));
        // Code 5 is SQLITE_BUSY. It is stated outright, as the comparison above would also pass if
        // both ways failed alike for another reason.
        QCOMPARE(native->lastError().nativeErrorCode(), QStringLiteral("5"));
        QVERIFY(holder.exec(QStringLiteral("ROLLBACK")));
        // Free again: the same statement goes through.
        QVERIFY2(native->exec({ 1 }), qPrintable(described(native->lastError())));
    }

    // A query part read holds the file's read lock until finish(), or until its last row.
    void finishLetsGoOfTheReadLock()
    {
        // Three rows, so that the query still has some left after the first next(); w differs in
        // each, as it must be unique.
        for (int i = 0; i < 3; ++i)
            QVERIFY(m_connection->exec(QStringLiteral("INSERT INTO t (v, w) VALUES (?, ?)"), { i, QString::number(i) }));
        auto native = statement();
        if (!native)
            QSKIP("built without SQLite's headers (libsqlite3-dev)");
        // With no timeout a blocked write fails at once instead of waiting for a lock this same
        // thread holds.
        Connection writer(path(), QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        const auto write = [&] { return writer.exec(QStringLiteral("UPDATE t SET v = v + 1")); };

        // Rows come in rowid order straight from the table, without a sort that would read them
        // all beforehand, so the statement is still in the middle of the file after one next().
        QVERIFY(native->prepare(QStringLiteral("SELECT v FROM t ORDER BY rowid")));
        QVERIFY(native->exec({}));
        QVERIFY(native->next());
        QCOMPARE(native->text(0), QStringLiteral("0"));
        QVERIFY(!write());
        native->finish();
        QVERIFY(write());

        // Run again without a new prepare(): finish() ends the reading, not the statement. This
        // time the lock must go when next() reports the end, with no finish() called.
        QVERIFY(native->exec({}));
        int rows = 0;
        while (native->next())
            ++rows;
        QCOMPARE(rows, 3);
        QVERIFY(write());
    }
};

// The tests need an application object for Qt to load its SQL driver plugin, but no window system.
QTEST_GUILESS_MAIN(tst_SqliteNativeStatement)
#include "tst_SqliteNativeStatement.moc"
