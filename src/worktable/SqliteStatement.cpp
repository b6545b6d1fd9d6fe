/*
 * Forwards the working table's binds and steps to a SqliteNativeStatement. The constructor either
 * leaves a prepared statement or raises, so the other methods use it without a check. Empty text,
 * whether QString or UTF-8, is turned into NULL before it reaches the native statement.
 */
#include "SqliteStatement.h"

#include "Error.h"
#include "SqliteNativeStatement.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace brevane {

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

// Defaulted here, where Private is complete, as unique_ptr needs to delete it.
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
    if (d->statement->step())
        return true;
    // Copied at the moment of failure; a later success does not clear it, so errorText() counts
    // only after a false.
    d->error = d->statement->lastError().databaseText();
    return false;
}

QString SqliteStatement::errorText() const
{
    return d->error;
}

} // namespace brevane
