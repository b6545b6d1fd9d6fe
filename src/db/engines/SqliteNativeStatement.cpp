#include "SqliteNativeStatement.h"

#include "Text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlDriver>
#include <QVariant>
#include <vector>

#include <sqlite3.h>

namespace brevane {

namespace {

// Qt's driver words its failures in this context; the same words here read the same in a
// translated program.
QString driverText(const char *text)
{
    return QCoreApplication::translate("QSQLiteResult", text);
}

} // namespace

struct SqliteNativeStatement::Private
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *stmt = nullptr;
    QSqlError error;
    // What each parameter's bytes are bound from: SQLite reads them until the next bind or
    // reset, after exec() has returned while its rows are read.
    std::vector<QByteArray> bound;
    bool active = false;     // rows may follow
    bool pendingRow = false; // exec() stepped onto the first row; next() hands it out

    QSqlError sqliteError(const QString &what, QSqlError::ErrorType type, int code) const
    {
        return QSqlError(what, QString(reinterpret_cast<const QChar *>(sqlite3_errmsg16(db))), type,
            QString::number(code));
    }

    // A failed step, told as Qt's driver tells one: the generic codes are asked of the reset,
    // which gives the particular one; the others are the step's own.
    void stepFailed(int rc)
    {
        if (rc == SQLITE_ERROR || rc == SQLITE_CONSTRAINT) {
            rc = sqlite3_reset(stmt);
            error = sqliteError(driverText("Unable to fetch row"), QSqlError::ConnectionError, rc);
        } else {
            error = sqliteError(driverText("Unable to fetch row"), QSqlError::ConnectionError, rc);
            sqlite3_reset(stmt);
        }
        active = pendingRow = false;
    }

    void release()
    {
        sqlite3_finalize(stmt);
        stmt = nullptr;
        active = pendingRow = false;
    }

    void bindUtf8(int pos, const QString &text)
    {
        QByteArray &out = bound[size_t(pos)];
        const qsizetype n = text.size();
        const QChar *in = text.constData();
        out.resize(n);
        char *p = out.data();
        qsizetype i = 0;
        // ASCII, by far the most common text here, byte for byte; the rest through Qt.
        for (; i < n && in[i].unicode() < 0x80; ++i)
            p[i] = char(in[i].unicode());
        if (i < n)
            out = text.toUtf8();
        sqlite3_bind_text(stmt, pos + 1, out.constData(), int(out.size()), SQLITE_STATIC);
    }

    // One value as Qt's driver binds it: text as text, a byte array as a blob, the integer
    // and floating types as numbers; anything else as its text.
    int bind(int pos, const QVariant &value)
    {
        if (boundAsNull(value))
            return sqlite3_bind_null(stmt, pos + 1);
        switch (value.typeId()) {
        case QMetaType::QByteArray: {
            QByteArray &bytes = bound[size_t(pos)];
            bytes = value.toByteArray();
            return sqlite3_bind_blob(stmt, pos + 1, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
        }
        case QMetaType::Int:
        case QMetaType::Bool:
            return sqlite3_bind_int(stmt, pos + 1, value.toInt());
        case QMetaType::Double:
            return sqlite3_bind_double(stmt, pos + 1, value.toDouble());
        case QMetaType::UInt:
        case QMetaType::LongLong:
            return sqlite3_bind_int64(stmt, pos + 1, value.toLongLong());
        case QMetaType::QDateTime:
            bindUtf8(pos, value.toDateTime().toString(Qt::ISODateWithMs));
            return SQLITE_OK;
        case QMetaType::QTime:
            bindUtf8(pos, value.toTime().toString(QStringLiteral("hh:mm:ss.zzz")));
            return SQLITE_OK;
        default:
            bindUtf8(pos, value.toString());
            return SQLITE_OK;
        }
    }
};

SqliteNativeStatement::SqliteNativeStatement()
    : d(std::make_unique<Private>())
{ }

std::unique_ptr<SqliteNativeStatement> SqliteNativeStatement::create(const QSqlDatabase &db)
{
    if (!db.isOpen())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.constData());
    if (!connection)
        return nullptr;
    std::unique_ptr<SqliteNativeStatement> statement(new SqliteNativeStatement);
    statement->d->db = connection;
    return statement;
}

SqliteNativeStatement::~SqliteNativeStatement()
{
    d->release();
}

bool SqliteNativeStatement::prepare(const QString &sql)
{
    d->release();
    d->error = QSqlError();
    const void *tail = nullptr;
    const int rc = sqlite3_prepare16_v2(
        d->db, sql.constData(), int((sql.size() + 1) * sizeof(QChar)), &d->stmt, &tail);
    if (rc != SQLITE_OK) {
        d->error = d->sqliteError(driverText("Unable to execute statement"), QSqlError::StatementError, rc);
        d->release();
        return false;
    }
    if (tail && !QString(static_cast<const QChar *>(tail)).trimmed().isEmpty()) {
        d->error = d->sqliteError(
            driverText("Unable to execute multiple statements at a time"), QSqlError::StatementError, SQLITE_MISUSE);
        d->release();
        return false;
    }
    d->bound.assign(d->stmt ? size_t(sqlite3_bind_parameter_count(d->stmt)) : 0, QByteArray());
    return true;
}

bool SqliteNativeStatement::exec(const QVariantList &values)
{
    d->error = QSqlError();
    d->active = d->pendingRow = false;
    if (!d->stmt) {
        d->error = QSqlError(driverText("Unable to fetch row"), driverText("No query"), QSqlError::ConnectionError);
        return false;
    }
    int rc = sqlite3_reset(d->stmt);
    if (rc != SQLITE_OK) {
        d->error = d->sqliteError(driverText("Unable to reset statement"), QSqlError::StatementError, rc);
        d->release();
        return false;
    }
    if (qsizetype(d->bound.size()) != values.size()) {
        d->error = QSqlError(driverText("Parameter count mismatch"), QString(), QSqlError::StatementError);
        return false;
    }
    for (qsizetype i = 0; i < values.size(); ++i) {
        rc = d->bind(int(i), values.at(i));
        if (rc != SQLITE_OK) {
            d->error = d->sqliteError(driverText("Unable to bind parameters"), QSqlError::StatementError, rc);
            d->release();
            return false;
        }
    }
    // As Qt's driver does, the first step runs here: a write is done and committed (the
    // connection is in autocommit), a query's first row is ready or its failure known.
    rc = sqlite3_step(d->stmt);
    if (rc == SQLITE_ROW) {
        d->active = d->pendingRow = true;
        return true;
    }
    if (rc == SQLITE_DONE) {
        sqlite3_reset(d->stmt);
        return true;
    }
    d->stepFailed(rc);
    return false;
}

QSqlError SqliteNativeStatement::lastError() const
{
    return d->error;
}

// The handle is Qt's: a transaction its driver began (BEGIN) takes in every statement on it.
bool SqliteNativeStatement::joinsTransaction() const
{
    return true;
}

bool SqliteNativeStatement::readsRows() const
{
    return true;
}

bool SqliteNativeStatement::next()
{
    if (d->pendingRow) {
        d->pendingRow = false;
        return true;
    }
    if (!d->active)
        return false;
    const int rc = sqlite3_step(d->stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE) {
        // Reset at once: the read lock goes with the last row.
        sqlite3_reset(d->stmt);
        d->active = false;
        return false;
    }
    d->stepFailed(rc);
    return false;
}

bool SqliteNativeStatement::isNull(int column) const
{
    return sqlite3_column_type(d->stmt, column) == SQLITE_NULL;
}

bool SqliteNativeStatement::asciiText(int column, QLatin1StringView *text) const
{
    if (sqlite3_column_type(d->stmt, column) != SQLITE_TEXT)
        return false;
    const unsigned char *utf8 = sqlite3_column_text(d->stmt, column);
    const int n = sqlite3_column_bytes(d->stmt, column);
    if (!utf8 || !Text::isAscii(QByteArrayView(utf8, n)))
        return false;
    *text = QLatin1StringView(reinterpret_cast<const char *>(utf8), n);
    return true;
}

QString SqliteNativeStatement::text(int column) const
{
    sqlite3_stmt *stmt = d->stmt;
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
        return QString();
    case SQLITE_INTEGER:
        return QString::number(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT:
        // QVariant's own text of a double.
        return QString::number(sqlite3_column_double(stmt, column), 'g', QLocale::FloatingPointShortest);
    case SQLITE_BLOB: {
        const char *bytes = static_cast<const char *>(sqlite3_column_blob(stmt, column));
        return QString::fromUtf8(bytes, sqlite3_column_bytes(stmt, column));
    }
    default: {
        const unsigned char *utf8 = sqlite3_column_text(stmt, column);
        const int n = sqlite3_column_bytes(stmt, column);
        if (utf8 && Text::isAscii(QByteArrayView(utf8, n)))
            return QString::fromLatin1(reinterpret_cast<const char *>(utf8), n);
        // SQLite's own conversion, as Qt's driver reads a text: the same characters for
        // whatever the file holds, invalid UTF-8 included.
        const void *utf16 = sqlite3_column_text16(stmt, column);
        return QString(static_cast<const QChar *>(utf16), sqlite3_column_bytes16(stmt, column) / qsizetype(sizeof(QChar)));
    }
    }
}

double SqliteNativeStatement::number(int column) const
{
    sqlite3_stmt *stmt = d->stmt;
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
        return 0.0;
    case SQLITE_INTEGER:
        return double(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt, column);
    case SQLITE_BLOB: {
        const char *bytes = static_cast<const char *>(sqlite3_column_blob(stmt, column));
        return QVariant(QByteArray(bytes, sqlite3_column_bytes(stmt, column))).toDouble();
    }
    default:
        // A number stored as text converts as QVariant converts a text: all of it or 0.
        return QVariant(text(column)).toDouble();
    }
}

QVariant SqliteNativeStatement::value(int column) const
{
    sqlite3_stmt *stmt = d->stmt;
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt, column);
    case SQLITE_BLOB: {
        const char *bytes = static_cast<const char *>(sqlite3_column_blob(stmt, column));
        return QByteArray(bytes, sqlite3_column_bytes(stmt, column));
    }
    default:
        return text(column);
    }
}

int SqliteNativeStatement::columnCount() const
{
    return d->stmt ? sqlite3_column_count(d->stmt) : 0;
}

void SqliteNativeStatement::finish()
{
    if (d->stmt)
        sqlite3_reset(d->stmt);
    d->active = d->pendingRow = false;
}

void SqliteNativeStatement::bindText(int pos, const QString &text)
{
    d->bindUtf8(pos, text);
}

void SqliteNativeStatement::bindUtf8(int pos, QByteArrayView utf8)
{
    sqlite3_bind_text(d->stmt, pos + 1, utf8.data(), int(utf8.size()), SQLITE_STATIC);
}

void SqliteNativeStatement::bindDouble(int pos, double value)
{
    sqlite3_bind_double(d->stmt, pos + 1, value);
}

void SqliteNativeStatement::bindInt64(int pos, qint64 value)
{
    sqlite3_bind_int64(d->stmt, pos + 1, value);
}

void SqliteNativeStatement::bindNull(int pos)
{
    sqlite3_bind_null(d->stmt, pos + 1);
}

bool SqliteNativeStatement::step()
{
    if (d->error.isValid())
        d->error = QSqlError();
    const int rc = sqlite3_step(d->stmt);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
        sqlite3_reset(d->stmt);
        return true;
    }
    d->stepFailed(rc);
    return false;
}

} // namespace brevane
