// The PostgreSQL statement through libpq on Qt's connection: it reads each column type as
// Qt's driver does, fails as Qt's driver fails (so a lost link is still told), commits each
// statement on its own and leaves the connection as it found it.

#include "EngineSession.h"
#include "NativeStatement.h"
#include "PgStatement.h"
#include "Session.h"
#include "StatementQuery.h"
#include "TestDatabases.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

using namespace brevane;

namespace {

// The server's own lines of a message: where it quotes the statement ("LINE 1: ..." and its
// caret), Qt's driver's text is its EXECUTE, not the statement.
QString serverLines(const QString &text)
{
    QStringList kept;
    for (const QString &line : text.split(u'\n')) {
        if (!line.startsWith(QLatin1String("LINE ")) && !line.trimmed().startsWith(u'^'))
            kept << line;
    }
    return kept.join(u'\n');
}

} // namespace

class tst_PgStatement : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void numberedPlaceholders_data();
    void numberedPlaceholders();
    void readsAsQtDriver_data();
    void readsAsQtDriver();
    void valuesBound();
    void bytesAndTimesBound();
    void countSentAhead();
    void rowsInOrder();
    void failsAsQtDriver_data();
    void failsAsQtDriver();
    void commitsOnItsOwn();
    void leavesNothingPrepared();
    void linkLost();

private:
    std::unique_ptr<NativeStatement> statement(const QString &sql);

    std::optional<TestDatabases> m_dbs;
    bool m_server = false;
};

void tst_PgStatement::initTestCase()
{
    QString why;
    m_server = TestDatabases::available(&why) && TestDatabases::requestedEngine() == QLatin1String("postgres");
    if (!m_server)
        qInfo("No PostgreSQL server: only the placeholder cases run (%s)", qPrintable(why));
}

void tst_PgStatement::init()
{
    if (QByteArray(QTest::currentTestFunction()).startsWith("numberedPlaceholders"))
        return;
    if (!m_server) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            QFAIL("the PostgreSQL server of the tests is not there");
        QSKIP("needs the PostgreSQL server of the tests");
    }
    m_dbs.emplace();
    if (!NativeStatement::create(m_dbs->stock(), {}))
        QSKIP("this build has no libpq: the carriers use Qt's driver");
}

void tst_PgStatement::cleanup()
{
    m_dbs.reset();
}

std::unique_ptr<NativeStatement> tst_PgStatement::statement(const QString &sql)
{
    auto native = NativeStatement::create(m_dbs->stock(), {});
    if (native && native->prepare(sql))
        return native;
    qWarning("Cannot prepare %s: %s", qPrintable(sql), native ? qPrintable(native->lastError().text()) : "");
    return nullptr;
}

void tst_PgStatement::numberedPlaceholders_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("numbered");

    QTest::newRow("in order") << QStringLiteral("Delete From T Where A ~>=~ ? And A ~<~ ?")
                              << QStringLiteral("Delete From T Where A ~>=~ $1 And A ~<~ $2");
    QTest::newRow("quoted text") << QStringLiteral("SELECT '?', 'it''s ?', ? FROM T")
                                 << QStringLiteral("SELECT '?', 'it''s ?', $1 FROM T");
    QTest::newRow("backslash escapes") << QStringLiteral("SELECT E'\\'?', ?") << QStringLiteral("SELECT E'\\'?', $1");
    QTest::newRow("a name ending in e before a quote") << QStringLiteral("SELECT type'\\', ?")
                                                       << QStringLiteral("SELECT type'\\', $1");
    QTest::newRow("quoted names") << QStringLiteral("SELECT \"a?\"\"b\" FROM T WHERE x = ?")
                                  << QStringLiteral("SELECT \"a?\"\"b\" FROM T WHERE x = $1");
    QTest::newRow("comments") << QStringLiteral("SELECT ? -- why?\n, /* a /* nested? */ one? */ ?")
                              << QStringLiteral("SELECT $1 -- why?\n, /* a /* nested? */ one? */ $2");
    QTest::newRow("dollar quoting") << QStringLiteral("SELECT $$?$$, $tag$ $$ ? $tag$, ?")
                                    << QStringLiteral("SELECT $$?$$, $tag$ $$ ? $tag$, $1");
    QTest::newRow("not a dollar quote") << QStringLiteral("SELECT a$b, ? FROM T") << QStringLiteral("SELECT a$b, $1 FROM T");
    QTest::newRow("unclosed quote") << QStringLiteral("SELECT ?, 'open ?") << QStringLiteral("SELECT $1, 'open ?");
}

void tst_PgStatement::numberedPlaceholders()
{
    QFETCH(QString, sql);
    QFETCH(QString, numbered);
    QCOMPARE(PgStatement::numberedPlaceholders(sql), numbered);
}

void tst_PgStatement::readsAsQtDriver_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("value");

    const auto row = [](const char *type, const QVariant &value) {
        QTest::addRow("%s %s", type, value.isNull() ? "NULL" : qPrintable(value.toString()))
            << QString::fromLatin1(type) << value;
    };
    const QVariant null = QVariant(QMetaType::fromType<QString>());
    for (const char *text : { "  Kaffee 250 g  ", "", "Öl-Fläsche \u2713 \U0001F600" })
        row("text", QString::fromUtf8(text));
    row("text", null);
    row("varchar(20)", QStringLiteral("PLU-0001"));
    row("char(8)", QStringLiteral("ab"));
    for (const char *number : { "12.500", "-0.001", "0", "12345678901234567890.123456789", "NaN" })
        row("numeric", QString::fromLatin1(number));
    row("numeric(12,3)", QStringLiteral("7"));
    row("numeric", null);
    for (const char *number : { "0.1", "-2.5e300", "1e-310", "Infinity", "-Infinity", "NaN" })
        row("double precision", QString::fromLatin1(number));
    row("double precision", null);
    row("real", QStringLiteral("3.14159"));
    row("integer", QStringLiteral("-42"));
    row("smallint", QStringLiteral("7"));
    row("bigint", QStringLiteral("9007199254740993"));
    row("bigint", QStringLiteral("-9223372036854775808"));
    for (const char *date : { "2017/01/05", "0001-01-01", "0099-12-31", "9999-12-31", "10000-01-01", "0044-03-15 BC", "infinity" })
        row("date", QString::fromLatin1(date));
    row("date", null);
    row("timestamp", QStringLiteral("2017-01-05 13:45:10.25"));
    row("timestamp with time zone", QStringLiteral("2017-01-05 13:45:10+02"));
    row("time", QStringLiteral("13:45:10.5"));
    row("boolean", QStringLiteral("true"));
    row("bytea", QStringLiteral("\\x41e282ac"));
}

// Column type by column type, the text and the number equal what the search made of the
// value Qt's driver read.
void tst_PgStatement::readsAsQtDriver()
{
    QFETCH(QString, type);
    QFETCH(QVariant, value);
    const QString sql = QStringLiteral("SELECT CAST(? AS %1)").arg(type);

    QSqlQuery query(m_dbs->stock());
    query.setForwardOnly(true);
    QVERIFY2(query.prepare(sql), qPrintable(query.lastError().text()));
    query.addBindValue(value);
    QVERIFY2(query.exec() && query.next(), qPrintable(query.lastError().text()));
    const QVariant qt = query.value(0);
    query.finish();

    auto native = statement(sql);

    QVERIFY(native);
    QVERIFY2(native->exec({ value }), qPrintable(native->lastError().text()));
    QVERIFY(native->next());
    QCOMPARE(native->isNull(0), qt.isNull());
    QCOMPARE(native->text(0), qt.isNull() ? QString() : qt.toString());
    // The bytes read straight are text()'s very characters, and an ASCII text is read so.
    QLatin1StringView ascii;
    const bool straight = native->asciiText(0, &ascii);
    if (straight)
        QCOMPARE(QString(ascii), native->text(0));
    const bool textType = type == QLatin1String("text") || type.startsWith(QLatin1String("varchar"))
        || type.startsWith(QLatin1String("char"));
    if (textType && !qt.isNull())
        QCOMPARE(straight, qt.toString().toLatin1() == qt.toString().toUtf8());
    const double number = native->number(0);
    const double expected = qt.isNull() ? 0.0 : qt.toDouble();
    if (std::isnan(expected))
        QVERIFY2(std::isnan(number), qPrintable(QString::number(number)));
    else
        QCOMPARE(number, expected);
    QVERIFY(!native->next());
    QVERIFY(!native->lastError().isValid());
}

// Text goes as UTF-8, a byte array as its bytes, a null string and a null value as NULL; a
// value with a NUL inside is refused, not cut.
void tst_PgStatement::valuesBound()
{
    auto native = statement(QStringLiteral("SELECT CAST(? AS text), CAST(? AS text), CAST(? AS text) IS NULL, CAST(? AS text)"));
    QVERIFY(native);
    QVERIFY(native->exec({ QStringLiteral("Zo\u00eb \u20ac"), QStringLiteral("Zo\u00eb").toUtf8(), QVariant(),
        QString() }));
    QVERIFY(native->next());
    QCOMPARE(native->text(0), QStringLiteral("Zo\u00eb \u20ac"));
    QCOMPARE(native->text(1), QStringLiteral("Zo\u00eb"));
    QCOMPARE(native->text(2), QStringLiteral("true"));
    QVERIFY(native->isNull(3));
    QVERIFY(!native->next());

    // libpq would end the text at the NUL: "12" is another item's code.
    TestDatabases::exec(m_dbs->stock(), QStringLiteral("CREATE TABLE Codes (k varchar(10))"));
    TestDatabases::exec(m_dbs->stock(), QStringLiteral("INSERT INTO Codes VALUES ('12')"));
    auto remove = statement(QStringLiteral("DELETE FROM Codes WHERE k = ?"));
    QVERIFY(remove);
    for (const QVariant &cut : { QVariant(QStringLiteral("12\u0000x")), QVariant(QByteArray("12\0x", 4)) }) {
        QVERIFY(!remove->exec({ cut }));
        QCOMPARE(remove->lastError().nativeErrorCode(), QStringLiteral("22021"));
        QVERIFY(!EngineSession::linkLost(m_dbs->stock(), remove->lastError()));
    }
    QCOMPARE(TestDatabases::scalar(m_dbs->stock(), QStringLiteral("SELECT count(*) FROM Codes")).toInt(), 1);
}

// Bytes for a bytea arrive as they are, NULs, backslashes and quotes among them; a date and
// time with its offset, so that a timestamp keeps the local time as it stands and a timestamp
// with time zone the instant, in a session whose time zone is not the program's.
void tst_PgStatement::bytesAndTimesBound()
{
    TestDatabases::exec(m_dbs->stock(), QStringLiteral("CREATE TABLE Typed (n int, b bytea, t timestamp(3), tz timestamptz(3))"));
    TestDatabases::exec(m_dbs->stock(), QStringLiteral("SET TIME ZONE 'Pacific/Chatham'"));
    const QDateTime local(QDate(2016, 12, 31), QTime(23, 59, 58, 123));
    QVERIFY(local.offsetFromUtc() != 13 * 3600 + 45 * 60);
    const QByteArray bytes("\x00\\x41\xff'\x00\\", 9);
    auto insert = statement(QStringLiteral("INSERT INTO Typed VALUES (?, ?, ?, ?)"));
    QVERIFY(insert);
    for (const int n : { 1, 2 }) // described once, bound the same the second time
        QVERIFY2(insert->exec({ n, bytes, local, local }), qPrintable(insert->lastError().text()));
    QVERIFY(insert->exec({ 3, QByteArray(""), QDateTime(), QVariant(QMetaType(QMetaType::QByteArray)) }));

    QSqlQuery query(m_dbs->stock());
    QVERIFY(query.exec(QStringLiteral("SELECT n, encode(b, 'hex'), to_char(t, 'YYYY-MM-DD HH24:MI:SS.MS'), "
                                      "round(extract(epoch FROM tz) * 1000), tz IS NULL FROM Typed ORDER BY n")));
    for (const int n : { 1, 2 }) {
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), n);
        QCOMPARE(query.value(1).toString(), QString::fromLatin1(bytes.toHex()));
        QCOMPARE(query.value(2).toString(), QStringLiteral("2016-12-31 23:59:58.123"));
        QCOMPARE(query.value(3).toLongLong(), local.toMSecsSinceEpoch());
    }
    QVERIFY(query.next());
    QCOMPARE(query.value(1).toString(), QString()); // empty bytes, not NULL
    QVERIFY(!query.isNull(1));
    QVERIFY(query.isNull(2));
    QVERIFY(query.value(4).toBool());
}

// A count sent without waiting gives what count() gives, and a failure at the execution as
// exec() tells it; the connection serves Qt's driver and the next statement after either.
// Through the carrier, a link found lost at the answer, or a connection the session closed
// meanwhile, is opened again and the count run once more there.
void tst_PgStatement::countSentAhead()
{
    QSqlDatabase db = m_dbs->stock();
    auto native = statement(QStringLiteral("SELECT count(*) FROM generate_series(1, 5) g WHERE g <= ?"));
    QVERIFY(native);
    for (const int upTo : { 3, 0, 9 }) {
        QVERIFY2(native->sendCount({ upTo }), qPrintable(native->lastError().text()));
        qint64 found = -1;
        QVERIFY2(native->sentCount(&found), qPrintable(native->lastError().text()));
        QCOMPARE(found, qint64(std::clamp(upTo, 0, 5)));
        QCOMPARE(TestDatabases::scalar(db, QStringLiteral("SELECT 41 + 1")).toInt(), 42);
    }
    auto failing = statement(QStringLiteral("SELECT count(*) FROM generate_series(1, 3) g WHERE 1 / (g - ?) > 0"));
    QVERIFY(failing);
    QVERIFY(failing->sendCount({ 3 }));
    qint64 found = -1;
    QVERIFY(!failing->sentCount(&found));
    QCOMPARE(failing->lastError().nativeErrorCode(), QStringLiteral("22012"));
    QVERIFY(native->exec({ 2 }) && native->next());
    QCOMPARE(native->text(0), QStringLiteral("2"));
    native->finish();

    Session session(m_dbs->config());
    StatementQuery carrier(session, QString::fromLatin1(Session::stockDatabaseName));
    // Slow enough that the session ends while the server works on it.
    const QString sql
        = QStringLiteral("SELECT count(*) FROM (SELECT pg_sleep(0.3)) s, generate_series(1, 5) g WHERE g <= ?");
    QCOMPARE(carrier.count(sql, { 4 }), qint64(4));
    const qint64 pid = TestDatabases::scalar(session.database(QString::fromLatin1(Session::stockDatabaseName)),
        QStringLiteral("SELECT pg_backend_pid()"))
                           .toLongLong();
    carrier.sendCount(sql, { 2 });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    TestDatabases::exec(db, QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
    QCOMPARE(carrier.sentCount(), qint64(2));
    QVERIFY(TestDatabases::scalar(session.database(QString::fromLatin1(Session::stockDatabaseName)),
                QStringLiteral("SELECT pg_backend_pid()"))
                .toLongLong()
        != pid);
    // The session closes the connection (another carrier found the link lost): the count is
    // asked again on the next one.
    carrier.sendCount(sql, { 3 });
    session.close(QString::fromLatin1(Session::stockDatabaseName));
    QCOMPARE(carrier.sentCount(), qint64(3));
}

// Many rows in the query's order; a statement run again starts its rows afresh; rows left
// unread by finish() leave the connection free for Qt's driver.
void tst_PgStatement::rowsInOrder()
{
    auto native = statement(QStringLiteral("SELECT g, 'row ' || g FROM generate_series(1, ?) g ORDER BY g DESC"));
    QVERIFY(native);
    QVERIFY(native->exec({ 5000 }));
    int expected = 5000;
    while (native->next()) {
        QCOMPARE(native->number(0), double(expected));
        QCOMPARE(native->text(1), QStringLiteral("row %1").arg(expected));
        --expected;
    }
    QCOMPARE(expected, 0);
    QVERIFY(!native->lastError().isValid());

    QVERIFY(native->exec({ 0 }));
    QVERIFY(!native->next());
    QVERIFY(!native->lastError().isValid());

    QVERIFY(native->exec({ 100000 }));
    QVERIFY(native->next());
    QCOMPARE(native->text(0), QStringLiteral("100000"));
    native->finish();
    QCOMPARE(TestDatabases::scalar(m_dbs->stock(), QStringLiteral("SELECT 41 + 1")).toInt(), 42);
    QVERIFY(native->exec({ 2 }));
    QVERIFY(native->next() && native->next() && !native->next());
}

void tst_PgStatement::failsAsQtDriver_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("code");
    // Whether the failure comes at the same step (Qt's driver may meet a failure among the
    // rows already in its exec(), its text then says so).
    QTest::addColumn<bool>("sameStep");

    QTest::newRow("syntax") << QStringLiteral("SELEC 1") << QVariantList {} << QStringLiteral("42601") << true;
    QTest::newRow("no such table") << QStringLiteral("DELETE FROM Missing WHERE k = ?") << QVariantList { 1 }
                                   << QStringLiteral("42P01") << true;
    QTest::newRow("bad value") << QStringLiteral("SELECT CAST(? AS integer)") << QVariantList { QStringLiteral("x") }
                               << QStringLiteral("22P02") << true;
    QTest::newRow("duplicate key") << QStringLiteral("INSERT INTO Keyed VALUES (?)") << QVariantList { 1 }
                                   << QStringLiteral("23505") << true;
    QTest::newRow("division by zero among the rows")
        << QStringLiteral("SELECT 1 / (g - ?) FROM generate_series(1, 3) g") << QVariantList { 3 }
        << QStringLiteral("22012") << false;
}

// The same type, SQLSTATE, driver text and server message as Qt's driver gives, at the same
// step, so that the operator reads the same message and a lost link is told alike.
void tst_PgStatement::failsAsQtDriver()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, values);
    QFETCH(QString, code);
    QFETCH(bool, sameStep);
    TestDatabases::exec(m_dbs->stock(), QStringLiteral("CREATE TABLE Keyed (k integer PRIMARY KEY)"));
    TestDatabases::exec(m_dbs->stock(), QStringLiteral("INSERT INTO Keyed VALUES (1)"));

    QSqlQuery query(m_dbs->stock());
    query.setForwardOnly(true);
    bool qtOk = query.prepare(sql);
    if (qtOk) {
        for (const QVariant &value : values)
            query.addBindValue(value);
        qtOk = query.exec();
        while (qtOk && query.next()) { }
    }
    const QSqlError qt = query.lastError();
    query.finish();
    QVERIFY(qt.isValid());

    auto native = NativeStatement::create(m_dbs->stock(), {});
    bool ok = native->prepare(sql);
    if (ok) {
        ok = native->exec(values);
        while (ok && native->next()) { }
    }
    const QSqlError error = native->lastError();
    QVERIFY(error.isValid());
    QCOMPARE(error.nativeErrorCode(), code);
    QCOMPARE(error.nativeErrorCode(), qt.nativeErrorCode());
    QCOMPARE(error.type(), qt.type());
    if (sameStep)
        QCOMPARE(error.driverText(), qt.driverText());
    QCOMPARE(serverLines(error.databaseText()), serverLines(qt.databaseText()));
    // The connection is usable afterwards, by either path.
    QCOMPARE(TestDatabases::scalar(m_dbs->stock(), QStringLiteral("SELECT 41 + 1")).toInt(), 42);
    QVERIFY(native->prepare(QStringLiteral("SELECT 1")) && native->exec({}) && native->next());
}

// A write is committed when exec() returns: another connection sees it, and no transaction
// is left open on the connection.
void tst_PgStatement::commitsOnItsOwn()
{
    TestDatabases::exec(m_dbs->stock(), QStringLiteral("CREATE TABLE Written (k varchar(10))"));
    auto insert = statement(QStringLiteral("INSERT INTO Written VALUES (?)"));
    QVERIFY(insert);
    QVERIFY(insert->exec({ QStringLiteral("one") }));
    QVERIFY(insert->exec({ QStringLiteral("two") }));
    QSqlDatabase other = m_dbs->openStock(QStringLiteral("other"));
    QCOMPARE(TestDatabases::scalar(other, QStringLiteral("SELECT count(*) FROM Written")).toInt(), 2);
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    QCOMPARE(TestDatabases::scalar(m_dbs->stock(), QStringLiteral("SELECT count(*) FROM pg_stat_activity "
                                                                  "WHERE pid = pg_backend_pid() AND xact_start IS NOT NULL "
                                                                  "AND xact_start < statement_timestamp()"))
                 .toInt(),
        0);
}

// What a statement prepared on the server goes when the statement goes, and two statements
// on one connection do not share a name; one that runs while another reads takes the
// connection, and the other's rows are lost, not mixed with its own.
void tst_PgStatement::leavesNothingPrepared()
{
    const QString count = QStringLiteral("SELECT count(*) FROM pg_prepared_statements WHERE name LIKE 'brevane%'");
    {
        auto first = statement(QStringLiteral("SELECT generate_series(1, 3)"));
        QVERIFY(first);
        auto second = statement(QStringLiteral("SELECT 'second'"));
        QVERIFY(second);
        QVERIFY(first->exec({}) && first->next());
        QCOMPARE(first->text(0), QStringLiteral("1"));
        QVERIFY(second->exec({}) && second->next());
        QVERIFY(!first->next());
        QVERIFY(first->lastError().isValid());
        QCOMPARE(second->text(0), QStringLiteral("second"));
        QVERIFY(!second->next());
        QVERIFY(!second->lastError().isValid());
        QCOMPARE(TestDatabases::scalar(m_dbs->stock(), count).toInt(), 2);
    }
    QCOMPARE(TestDatabases::scalar(m_dbs->stock(), count).toInt(), 0);
}

// The server ends the session: the failure is one the session takes for a lost link, and
// the statement goes without touching the dead connection.
void tst_PgStatement::linkLost()
{
    QSqlDatabase db = m_dbs->stock();
    const qint64 pid = TestDatabases::scalar(db, QStringLiteral("SELECT pg_backend_pid()")).toLongLong();
    auto native = statement(QStringLiteral("SELECT CAST(? AS text)"));
    QVERIFY(native);
    QSqlDatabase other = m_dbs->openStock(QStringLiteral("other"));
    TestDatabases::exec(other, QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    QVERIFY(!native->exec({ QStringLiteral("x") }));
    QVERIFY(EngineSession::linkLost(db, native->lastError()));
    native.reset();
    db.close();
}

QTEST_GUILESS_MAIN(tst_PgStatement)
#include "tst_PgStatement.moc"
