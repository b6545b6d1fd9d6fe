/*
 * Runs one prepared SQL statement repeatedly with new values. A statement that cannot be prepared
 * raises an Error from the constructor, while a failed execution returns false and keeps its
 * message for errorText(). One of two builds is compiled: with BREVANE_HAVE_SQLITE3 the calls go
 * to a SqliteNativeStatement, otherwise to a QSqlQuery. Both bind empty text as NULL, and both
 * keep an error member in Private, which is what lets errorText() be shared.
 */
#include "SqliteStatement.h"

#include "Error.h"
#include "SqliteNativeStatement.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace brevane {

#ifdef BREVANE_HAVE_SQLITE3

struct SqliteStatement::Private
{
    std::unique_ptr<SqliteNativeStatement> statement;
    QString error;
};

SqliteStatement::SqliteStatement(QSqlDatabase &db, const QString &sql)
    : d(std::make_unique<Private>())
{
    d->statement = SqliteNativeStatement::create(db);
    if (!d->statement)
        throw Error(QStringLiteral("No SQLite connection for: ") + sql);
    if (!d->statement->prepare(sql))
        throw Error(d->statement->lastError().databaseText());
}

SqliteStatement::~SqliteStatement() = default;

void SqliteStatement::bindText(int pos, const QString &text)
{
    if (text.isEmpty())
        d->statement->bindNull(pos);
    else
        d->statement->bindText(pos, text);
}

void SqliteStatement::bindUtf8(int pos, QByteArrayView utf8)
{
    if (utf8.isEmpty())
        d->statement->bindNull(pos);
    else
        d->statement->bindUtf8(pos, utf8);
}

void SqliteStatement::bindDouble(int pos, double value)
{
    d->statement->bindDouble(pos, value);
}

void SqliteStatement::bindNull(int pos)
{
    d->statement->bindNull(pos);
}

void SqliteStatement::bindInt64(int pos, qint64 value)
{
    d->statement->bindInt64(pos, value);
}

bool SqliteStatement::exec()
{
    // The message is replaced on failure only, so errorText() is meaningful just after exec() has
    // returned false.
    if (d->statement->step())
        return true;
    d->error = d->statement->lastError().databaseText();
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

void SqliteStatement::bindUtf8(int pos, QByteArrayView utf8)
{
    // Going through bindText() gives empty bytes the same NULL as empty text.
    bindText(pos, QString::fromUtf8(utf8));
}

void SqliteStatement::bindDouble(int pos, double value)
{
    d->query.bindValue(pos, value);
}

void SqliteStatement::bindNull(int pos)
{
    // The SQLite driver binds a null QVariant as NULL whatever its type, so naming Double here
    // does not restrict the column.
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
    // An error raised by the driver itself can come without a database text; the combined text
    // then takes its place.
    d->error = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    return false;
}

#endif

QString SqliteStatement::errorText() const
{
    return d->error;
}

} // namespace brevane
