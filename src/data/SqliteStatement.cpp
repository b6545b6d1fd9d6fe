/*
 * Runs one prepared statement repeatedly on a connection that Qt opened, either straight through
 * the sqlite3 handle of Qt's driver or, in the other build, through QSqlQuery. The constructor
 * prepares and raises on failure; each round then binds and calls exec(), which keeps its failure
 * text for errorText(). Positions count from 0, while sqlite3 counts from 1.
 */
#include "SqliteStatement.h"

#include "Error.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <vector>

#ifdef BREVANE_HAVE_SQLITE3
#include <sqlite3.h>
#endif

namespace brevane {

#ifdef BREVANE_HAVE_SQLITE3

struct SqliteStatement::Private
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *stmt = nullptr;
    QString error;
    // The UTF-8 of each bound text: the engine stores UTF-8, and text bound as UTF-16 would
    // be converted by it into memory it allocates for every value.
    std::vector<QByteArray> utf8;
};

SqliteStatement::SqliteStatement(QSqlDatabase &db, const QString &sql)
    : d(std::make_unique<Private>())
{
    const QVariant handle = db.driver()->handle();
    // The variant holds the pointer itself, so constData() points to a sqlite3*; another driver's
    // handle has another type, and the cast would misread it.
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        d->db = *static_cast<sqlite3 *const *>(handle.constData());
    if (!d->db)
        throw Error(QStringLiteral("No SQLite connection for: ") + sql);
    // The length is in bytes: 20 for a text of 10 UTF-16 units.
    const int rc
        = sqlite3_prepare16_v2(d->db, sql.utf16(), int(sql.size() * sizeof(char16_t)), &d->stmt, nullptr);
    if (rc != SQLITE_OK)
        throw Error(QString::fromUtf8(sqlite3_errmsg(d->db)));
    d->utf8.resize(size_t(sqlite3_bind_parameter_count(d->stmt)));
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(d->stmt);
}

void SqliteStatement::bindText(int pos, const QString &text)
{
    if (text.isEmpty()) {
        sqlite3_bind_null(d->stmt, pos + 1);
        return;
    }
    QByteArray &out = d->utf8[size_t(pos)];
    const qsizetype n = text.size();
    const QChar *in = text.constData();
    qsizetype i = 0;
    out.resize(n);
    char *p = out.data();
    // ASCII, by far the most common text here, byte for byte; the rest through Qt.
    for (; i < n && in[i].unicode() < 0x80; ++i)
        p[i] = char(in[i].unicode());
    // The loop stopped at a non-ASCII character, so the whole text is converted again: "é" is one
    // unit here but two bytes in UTF-8.
    if (i < n)
        out = text.toUtf8();
    // SQLITE_STATIC makes the engine keep the pointer without copying, so the buffer must stay
    // unchanged until the parameter is bound again or the statement is finalized.
    sqlite3_bind_text(d->stmt, pos + 1, out.constData(), int(out.size()), SQLITE_STATIC);
}

void SqliteStatement::bindDouble(int pos, double value)
{
    sqlite3_bind_double(d->stmt, pos + 1, value);
}

void SqliteStatement::bindNull(int pos)
{
    sqlite3_bind_null(d->stmt, pos + 1);
}

void SqliteStatement::bindInt64(int pos, qint64 value)
{
    sqlite3_bind_int64(d->stmt, pos + 1, value);
}

bool SqliteStatement::exec()
{
    const int rc = sqlite3_step(d->stmt);
    // A returned row counts as success too and is dropped; without the reset the engine would
    // refuse the next bind.
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
        sqlite3_reset(d->stmt);
        return true;
    }
    // The reset reports the failed step's error again, so the message read after it is still the
    // right one.
    sqlite3_reset(d->stmt);
    d->error = QString::fromUtf8(sqlite3_errmsg(d->db));
    return false;
}

#else

struct SqliteStatement::Private
{
    explicit Private(QSqlDatabase &db)
        : query(db)
    { }
    QSqlQuery query;
    QString error;
};

SqliteStatement::SqliteStatement(QSqlDatabase &db, const QString &sql)
    : d(std::make_unique<Private>(db))
{
    if (!d->query.prepare(sql))
        throw Error(d->query.lastError().databaseText());
}

SqliteStatement::~SqliteStatement() = default;

void SqliteStatement::bindText(int pos, const QString &text)
{
    d->query.bindValue(pos, text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text));
}

void SqliteStatement::bindDouble(int pos, double value)
{
    d->query.bindValue(pos, value);
}

void SqliteStatement::bindNull(int pos)
{
    d->query.bindValue(pos, QVariant(QMetaType(QMetaType::Double)));
}

void SqliteStatement::bindInt64(int pos, qint64 value)
{
    d->query.bindValue(pos, value);
}

bool SqliteStatement::exec()
{
    if (d->query.exec())
        return true;
    const QSqlError e = d->query.lastError();
    // Some errors carry no database text; the general text then keeps the message from being
    // empty.
    d->error = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    return false;
}

#endif

QString SqliteStatement::errorText() const
{
    return d->error;
}

} // namespace brevane
