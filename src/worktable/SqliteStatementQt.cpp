/*
 * Implements SqliteStatement on a QSqlQuery, each bind passing a value that exec() then runs with.
 * A failure to prepare raises, while a failure to run is kept as text for errorText().
 */
#include "SqliteStatement.h"

#include "Error.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace brevane {

// The build without SQLite's headers (Windows): the writes bind through Qt's driver.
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
    // A QVariant with a type but no value binds as NULL; an empty QString that is not null would
    // be stored as an empty text.
    d->query.bindValue(pos, text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text));
}

void SqliteStatement::bindUtf8(int pos, QByteArrayView utf8)
{
    bindText(pos, QString::fromUtf8(utf8));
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
    // An error from Qt rather than the engine may carry no database text, so the general text
    // stands in.
    d->error = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    return false;
}


QString SqliteStatement::errorText() const
{
    return d->error;
}

} // namespace brevane
