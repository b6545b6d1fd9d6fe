#include "PgStatement.h"

#include "Text.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QTime>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <map>
#include <vector>

#include <libpq-fe.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace brevane {

namespace {

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// The end of the dollar-quoted text opening at i ("$tag$ ... $tag$"), or -1 when the "$"
// there opens none (a parameter "$1", part of a name).
qsizetype dollarQuoteEnd(const QString &sql, qsizetype i)
{
    if (i > 0 && isNameChar(sql.at(i - 1)))
        return -1;
    qsizetype j = i + 1;
    while (j < sql.size() && (sql.at(j).isLetter() || sql.at(j) == u'_' || (j > i + 1 && sql.at(j).isDigit())))
        ++j;
    if (j >= sql.size() || sql.at(j) != u'$')
        return -1;
    const QStringView tag = QStringView(sql).mid(i, j - i + 1);
    const qsizetype close = sql.indexOf(tag, j + 1);
    return close < 0 ? sql.size() : close + tag.size();
}

// The end of the quoted text or name opening at i; inside E'...' a backslash escapes.
qsizetype quotedEnd(const QString &sql, qsizetype i)
{
    const QChar quote = sql.at(i);
    const bool backslashes = quote == u'\'' && i > 0 && (sql.at(i - 1) == u'E' || sql.at(i - 1) == u'e')
        && (i < 2 || !isNameChar(sql.at(i - 2)));
    qsizetype j = i + 1;
    while (j < sql.size()) {
        const QChar c = sql.at(j);
        if (backslashes && c == u'\\') {
            j += 2;
        } else if (c == quote) {
            if (j + 1 < sql.size() && sql.at(j + 1) == quote)
                j += 2; // a doubled quote stands for itself
            else
                return j + 1;
        } else {
            ++j;
        }
    }
    return sql.size();
}

// The end of the comment opening at i ("--" to the line's end, "/* */" nested).
qsizetype commentEnd(const QString &sql, qsizetype i)
{
    if (sql.at(i) == u'-') {
        const qsizetype end = sql.indexOf(u'\n', i);
        return end < 0 ? sql.size() : end + 1;
    }
    int depth = 0;
    qsizetype j = i;
    while (j + 1 < sql.size()) {
        if (sql.at(j) == u'/' && sql.at(j + 1) == u'*') {
            ++depth;
            j += 2;
        } else if (sql.at(j) == u'*' && sql.at(j + 1) == u'/') {
            j += 2;
            if (--depth == 0)
                return j;
        } else {
            ++j;
        }
    }
    return sql.size();
}

} // namespace

QString PgStatement::numberedPlaceholders(const QString &sql)
{
    QString out;
    out.reserve(sql.size() + 16);
    int number = 0;
    qsizetype i = 0;
    while (i < sql.size()) {
        const QChar c = sql.at(i);
        const QChar following = i + 1 < sql.size() ? sql.at(i + 1) : QChar();
        qsizetype end = -1;
        if (c == u'\'' || c == u'"')
            end = quotedEnd(sql, i);
        else if ((c == u'-' && following == u'-') || (c == u'/' && following == u'*'))
            end = commentEnd(sql, i);
        else if (c == u'$')
            end = dollarQuoteEnd(sql, i);
        if (end > i) {
            out += QStringView(sql).mid(i, end - i);
            i = end;
        } else if (c == u'?') {
            out += u'$' + QString::number(++number);
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

namespace {

// The type numbers of PostgreSQL's built-in types that Qt's driver reads as other than text
// (the server's catalogue numbers; libpq does not publish them). 2278 is what Qt's driver
// takes for "oid", so it is read as it reads it.
enum : Oid {
    boolType = 16,
    byteaType = 17,
    int8Type = 20,
    int2Type = 21,
    int4Type = 23,
    regprocType = 24,
    xidType = 28,
    cidType = 29,
    float4Type = 700,
    float8Type = 701,
    abstimeType = 702,
    reltimeType = 703,
    dateType = 1082,
    timeType = 1083,
    timestampType = 1114,
    timestampTzType = 1184,
    timeTzType = 1266,
    numericType = 1700,
    qtOidType = 2278,
};

std::atomic<quint64> statementCount { 0 };

// Qt 6.4 names the driver's handle by libpq's struct, later versions by its typedef.
bool isConnection(const QVariant &handle)
{
    return handle.isValid()
        && (qstrcmp(handle.typeName(), "pg_conn*") == 0 || qstrcmp(handle.typeName(), "PGconn*") == 0);
}

// A number as Qt's driver reads one: false for a text that is none (Qt's driver gives an
// invalid value then).
bool readDouble(const char *text, int length, double *value)
{
    const auto [end, error] = std::from_chars(text, text + length, *value);
    return error == std::errc() && end == text + length;
}

// Whether Qt's driver reads a column of the type as its text.
bool readsAsText(Oid type)
{
    switch (type) {
    case boolType:
    case byteaType:
    case int8Type:
    case int2Type:
    case int4Type:
    case regprocType:
    case xidType:
    case cidType:
    case float4Type:
    case float8Type:
    case abstimeType:
    case reltimeType:
    case dateType:
    case timeType:
    case timestampType:
    case timestampTzType:
    case timeTzType:
    case numericType:
    case qtOidType:
        return false;
    default:
        return true;
    }
}

// Whether a date is the server's ISO text of a year 1 to 9999 ("yyyy-MM-dd", as Qt's driver
// sets the connection's date style): the text Qt's QDate gives of it is the same, which saves
// reading and writing it again (a microsecond a row).
bool isIsoDate(const char *text, int length)
{
    if (length != 10 || text[4] != '-' || text[7] != '-')
        return false;
    for (const int i : { 0, 1, 2, 3, 5, 6, 8, 9 }) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

// Qt's driver hands back a value of the type's kind; the column's text is what
// QVariant::toString() makes of it.
QVariant qtValue(Oid type, const char *text, int length)
{
    switch (type) {
    case boolType:
        return QVariant(text[0] == 't');
    case int8Type:
        if (text[0] == '-')
            return QByteArray::fromRawData(text, length).toLongLong();
        return QByteArray::fromRawData(text, length).toULongLong();
    case int2Type:
    case int4Type:
    case qtOidType:
    case regprocType:
    case xidType:
    case cidType:
        return std::atoi(text);
    case numericType:
    case float4Type:
    case float8Type: {
        double value = 0;
        return readDouble(text, length, &value) ? QVariant(value) : QVariant();
    }
    case abstimeType:
    case reltimeType:
    case dateType:
        return QDate::fromString(QString::fromLatin1(text, length), Qt::ISODate);
    case timeType:
    case timeTzType:
        return QTime::fromString(QString::fromLatin1(text, length), Qt::ISODate);
    case timestampType:
    case timestampTzType: {
        QString value = QString::fromLatin1(text, length);
        if (value.size() < 10)
            return QDateTime();
        // An offset of whole hours ("+02") is not one Qt reads.
        const QChar sign = value.at(value.size() - 3);
        if (sign == u'-' || sign == u'+')
            value += QLatin1String(":00");
        return QDateTime::fromString(value, Qt::ISODate).toLocalTime();
    }
    case byteaType: {
        size_t size = 0;
        unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(text), &size);
        QByteArray value(reinterpret_cast<const char *>(bytes), qsizetype(size));
        PQfreemem(bytes);
        return value;
    }
    default:
        return QString::fromUtf8(text, length);
    }
}

} // namespace

struct PgStatement::Private
{
    // The driver, to tell at the end whether the connection is still the one prepared on.
    QPointer<QSqlDriver> driver;
    PGconn *conn = nullptr;
    QByteArray name;
    bool prepared = false;
    QSqlError error;
    // The rows at hand (in single-row mode a result holds one), and the current one's index.
    PGresult *rows = nullptr;
    int at = 0;
    int count = 0;
    // Results of the last exec() are still to come from the server.
    bool reading = false;
    std::vector<QByteArray> texts;
    std::vector<const char *> pointers;
    std::vector<int> lengths;
    std::vector<int> formats;
    // The parameters' types as the server took them, asked once a byte array is bound.
    std::vector<Oid> parameterTypes;
    bool described = false;

    bool connectionIsOurs() const
    {
        if (!driver || !driver->isOpen())
            return false;
        const QVariant handle = driver->handle();
        return isConnection(handle) && *static_cast<PGconn *const *>(handle.constData()) == conn;
    }

    // The error as Qt's driver makes one: libpq's message, then the SQLSTATE of the result
    // where there is one; no SQLSTATE when libpq itself failed (a lost link).
    void fail(const char *what, const PGresult *result)
    {
        QString message = QString::fromUtf8(PQerrorMessage(conn));
        // Where a value does not convert to its parameter's type the server names the
        // parameter, not the value; Qt's driver sends values in the statement's text and
        // gets no such line, and the operator's message stays as it was.
        static const QRegularExpression parameterLine(QStringLiteral("^CONTEXT:  unnamed portal parameter \\$[^\n]*\n"),
            QRegularExpression::MultilineOption);
        message.remove(parameterLine);
        QString code;
        if (result) {
            code = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
            message += QStringLiteral("(%1)").arg(code);
        }
        error = QSqlError(QLatin1String("QPSQL: ") + QCoreApplication::translate("QPSQLResult", what), message,
            QSqlError::StatementError, code);
    }

    // The prepared statement's parameter types, once; false when the server does not tell
    // them (the link is gone).
    bool describe()
    {
        if (described)
            return true;
        PGresult *result = PQdescribePrepared(conn, name.constData());
        const bool ok = result && PQresultStatus(result) == PGRES_COMMAND_OK;
        if (ok) {
            parameterTypes.resize(size_t(std::max(0, PQnparams(result))));
            for (size_t i = 0; i < parameterTypes.size(); ++i)
                parameterTypes[i] = PQparamtype(result, int(i));
        }
        PQclear(result);
        described = ok;
        return ok;
    }

    // Reads and drops what is left of the last exec()'s results, so that the connection is
    // free for the next statement, Qt's or ours.
    void drain()
    {
        if (rows) {
            PQclear(rows);
            rows = nullptr;
        }
        at = count = 0;
        if (reading) {
            while (PGresult *result = PQgetResult(conn))
                PQclear(result);
            reading = false;
            setReader(conn, this, false);
        }
    }

    // A connection runs one command at a time: another statement still reading rows on it
    // loses them, as a query of Qt's driver loses its rows to the next one, rather than
    // reading the results of this one. Whatever Qt's driver left unread goes too (it drops
    // such results itself before each of its commands).
    void takeConnection()
    {
        if (Private *other = reader(conn); other && other != this) {
            other->drain();
            other->fail("Query results lost - probably discarded on executing another SQL query.", nullptr);
        }
        drain();
        while (PGresult *result = PQgetResult(conn))
            PQclear(result);
    }

    // Which statement reads rows on each connection (the connections may live in threads).
    static QMutex readersLock;
    static std::map<PGconn *, Private *> readers;
    static Private *reader(PGconn *conn)
    {
        QMutexLocker locker(&readersLock);
        const auto found = readers.find(conn);
        return found == readers.end() ? nullptr : found->second;
    }
    static void setReader(PGconn *conn, Private *statement, bool reads)
    {
        QMutexLocker locker(&readersLock);
        if (reads)
            readers[conn] = statement;
        else if (const auto found = readers.find(conn); found != readers.end() && found->second == statement)
            readers.erase(found);
    }
};

QMutex PgStatement::Private::readersLock;
std::map<PGconn *, PgStatement::Private *> PgStatement::Private::readers;

PgStatement::PgStatement(std::unique_ptr<Private> d)
    : d(std::move(d))
{ }

PgStatement::~PgStatement()
{
    Private::setReader(d->conn, d.get(), false);
    if (!d->connectionIsOurs())
        return; // gone with its connection
    d->drain();
    if (d->prepared && PQtransactionStatus(d->conn) == PQTRANS_IDLE)
        PQclear(PQexec(d->conn, ("DEALLOCATE " + d->name).constData()));
}

std::function<void()> PgStatement::connectionBreaker(const QSqlDatabase &db)
{
    QSqlDriver *driver = db.driver();
    if (!driver || !db.isOpen())
        return {};
    const QVariant handle = driver->handle();
    if (!isConnection(handle))
        return {};
    PGconn *conn = *static_cast<PGconn *const *>(handle.constData());
    const int socket = conn ? PQsocket(conn) : -1;
    if (socket < 0)
        return {};
    // libpq waits for the server without a bound; a socket shut down ends its wait at once,
    // as a server that closed the connection would, and the connection is then broken for
    // every later call too (none of them waits again).
    return [socket] {
#ifdef _WIN32
        ::shutdown(SOCKET(socket), SD_BOTH);
#else
        ::shutdown(socket, SHUT_RDWR);
#endif
    };
}

std::unique_ptr<NativeStatement> PgStatement::create(const QSqlDatabase &db, const Options &)
{
    QSqlDriver *driver = db.driver();
    if (!driver || !db.isOpen())
        return nullptr;
    const QVariant handle = driver->handle();
    if (!isConnection(handle))
        return nullptr;
    auto d = std::make_unique<Private>();
    d->driver = driver;
    d->conn = *static_cast<PGconn *const *>(handle.constData());
    if (!d->conn)
        return nullptr;
    return std::unique_ptr<NativeStatement>(new PgStatement(std::move(d)));
}

bool PgStatement::prepare(const QString &sql)
{
    d->takeConnection();
    d->error = QSqlError();
    if (d->prepared) {
        PQclear(PQexec(d->conn, ("DEALLOCATE " + d->name).constData()));
        d->prepared = false;
    }
    // Unique on the connection: several carriers and the search share it.
    d->described = false;
    d->parameterTypes.clear();
    d->name = "brevane_" + QByteArray::number(++statementCount);
    PGresult *result = PQprepare(d->conn, d->name.constData(), numberedPlaceholders(sql).toUtf8().constData(), 0, nullptr);
    const bool ok = result && PQresultStatus(result) == PGRES_COMMAND_OK;
    if (!ok)
        d->fail("Unable to prepare statement", result);
    PQclear(result);
    d->prepared = ok;
    return ok;
}

bool PgStatement::exec(const QVariantList &values)
{
    return send(values) && firstResult();
}

bool PgStatement::sendCount(const QVariantList &values)
{
    return send(values);
}

bool PgStatement::sentCount(qint64 *found)
{
    *found = 0;
    if (!d->reading) {
        if (!d->error.isValid())
            d->fail("Unable to get result", nullptr);
        return false;
    }
    if (!firstResult())
        return false;
    if (next())
        *found = isNull(0) ? 0 : text(0).toLongLong();
    const bool ok = !d->error.isValid();
    finish();
    return ok;
}

bool PgStatement::send(const QVariantList &values)
{
    d->takeConnection();
    d->error = QSqlError();
    const size_t count = size_t(values.size());
    d->texts.resize(count);
    d->pointers.resize(count);
    d->lengths.resize(count);
    d->formats.assign(count, 0);
    for (size_t i = 0; i < count; ++i) {
        const QVariant &value = values.at(qsizetype(i));
        if (boundAsNull(value)) {
            d->pointers[i] = nullptr;
            d->lengths[i] = 0;
            continue;
        }
        switch (value.typeId()) {
        case QMetaType::QByteArray:
            d->texts[i] = value.toByteArray();
            // Bytes for a bytea go as they are (the binary format): as text the server would
            // read backslashes as escapes and refuse a NUL. Qt's driver sends them as bytea too.
            if (!d->describe()) {
                d->fail("Unable to create query", nullptr);
                return false;
            }
            if (i < d->parameterTypes.size() && d->parameterTypes[i] == byteaType) {
                d->formats[i] = 1;
                d->pointers[i] = d->texts[i].constData();
                d->lengths[i] = int(d->texts[i].size());
                continue;
            }
            break;
        case QMetaType::QString:
            d->texts[i] = value.toString().toUtf8();
            break;
        case QMetaType::Bool:
            d->texts[i] = value.toBool() ? "true" : "false";
            break;
        case QMetaType::QDateTime: {
            // With its offset from UTC: a timestamp with time zone takes the instant, whatever
            // the session's time zone, and a timestamp without one the local time as it stands
            // (the server ignores an offset there).
            const QDateTime time = value.toDateTime();
            d->texts[i] = time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs).toUtf8();
            break;
        }
        default:
            d->texts[i] = value.toString().toUtf8();
            break;
        }
        // libpq passes a text value up to its first NUL: a code cut there would name another
        // item. The server refuses a NUL in text; so is it refused here, as the server would.
        if (d->texts[i].contains('\0')) {
            d->error = QSqlError(QLatin1String("QPSQL: ") + QCoreApplication::translate("QPSQLResult", "Unable to create query"),
                QStringLiteral("ERROR:  invalid byte sequence for encoding \"UTF8\": 0x00\n(22021)"),
                QSqlError::StatementError, QStringLiteral("22021"));
            return false;
        }
        d->pointers[i] = d->texts[i].constData();
        d->lengths[i] = int(d->texts[i].size());
    }
    if (!PQsendQueryPrepared(d->conn, d->name.constData(), int(count), d->pointers.data(), d->lengths.data(),
            d->formats.data(), 0)) {
        d->fail("Unable to send query", nullptr);
        return false;
    }
    d->reading = true;
    Private::setReader(d->conn, d.get(), true);
    // A query's rows come one a result, as Qt's driver reads them: the whole result at once
    // would hold every row in memory (some hundred bytes each) until the last is read, and
    // the first row comes as soon as the server has it. A command gives its one result
    // either way; where the mode cannot be set, the rows come in one result.
    PQsetSingleRowMode(d->conn);
    return true;
}

bool PgStatement::firstResult()
{
    PGresult *result = PQgetResult(d->conn);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    switch (status) {
    case PGRES_SINGLE_TUPLE:
    case PGRES_TUPLES_OK:
        if (PQntuples(result) > 0) {
            d->rows = result;
            d->at = -1;
            d->count = PQntuples(result);
            return true;
        }
        [[fallthrough]];
    case PGRES_COMMAND_OK:
        PQclear(result);
        d->drain();
        return true;
    default:
        d->fail("Unable to create query", result);
        PQclear(result);
        d->drain();
        return false;
    }
}

QSqlError PgStatement::lastError() const
{
    return d->error;
}

// Qt's driver sends BEGIN, COMMIT and ROLLBACK as commands on the same connection.
bool PgStatement::joinsTransaction() const
{
    return true;
}

bool PgStatement::readsRows() const
{
    return true;
}

bool PgStatement::next()
{
    if (d->rows && ++d->at < d->count)
        return true;
    if (d->rows) {
        PQclear(d->rows);
        d->rows = nullptr;
        d->at = d->count = 0;
    }
    if (!d->reading)
        return false;
    PGresult *result = PQgetResult(d->conn);
    if (!result) {
        d->drain();
        return false;
    }
    switch (PQresultStatus(result)) {
    case PGRES_SINGLE_TUPLE:
        d->rows = result;
        d->at = 0;
        d->count = 1;
        return true;
    case PGRES_TUPLES_OK: // the end of the rows
        PQclear(result);
        d->drain();
        return false;
    default:
        d->fail("Unable to get result", result);
        PQclear(result);
        d->drain();
        return false;
    }
}

bool PgStatement::isNull(int column) const
{
    return !d->rows || d->at < 0 || column >= PQnfields(d->rows) || PQgetisnull(d->rows, d->at, column);
}

QString PgStatement::text(int column) const
{
    if (isNull(column))
        return {};
    const Oid type = PQftype(d->rows, column);
    const char *value = PQgetvalue(d->rows, d->at, column);
    const int length = PQgetlength(d->rows, d->at, column);
    if (readsAsText(type))
        return QString::fromUtf8(value, length); // the connection's encoding is UTF-8
    if (type == dateType && isIsoDate(value, length))
        return QString::fromLatin1(value, length);
    return qtValue(type, value, length).toString();
}

bool PgStatement::asciiText(int column, QLatin1StringView *text) const
{
    if (isNull(column))
        return false;
    const Oid type = PQftype(d->rows, column);
    const char *value = PQgetvalue(d->rows, d->at, column);
    const int length = PQgetlength(d->rows, d->at, column);
    // The texts text() reads as they came (UTF-8, which ASCII is, or an ISO date).
    if (!readsAsText(type) && !(type == dateType && isIsoDate(value, length)))
        return false;
    if (!Text::isAscii(QByteArrayView(value, length)))
        return false;
    *text = QLatin1StringView(value, length);
    return true;
}

double PgStatement::number(int column) const
{
    if (isNull(column))
        return 0.0;
    const Oid type = PQftype(d->rows, column);
    const char *value = PQgetvalue(d->rows, d->at, column);
    const int length = PQgetlength(d->rows, d->at, column);
    if (type == numericType || type == float4Type || type == float8Type) {
        double number = 0;
        return readDouble(value, length, &number) ? number : 0.0;
    }
    return qtValue(type, value, length).toDouble();
}

QVariant PgStatement::value(int column) const
{
    if (isNull(column))
        return {};
    const Oid type = PQftype(d->rows, column);
    const char *value = PQgetvalue(d->rows, d->at, column);
    const int length = PQgetlength(d->rows, d->at, column);
    if (type == numericType)
        return QString::fromLatin1(value, length);
    return qtValue(type, value, length);
}

int PgStatement::columnCount() const
{
    return d->rows ? PQnfields(d->rows) : 0;
}

void PgStatement::finish()
{
    d->drain();
}

} // namespace brevane
