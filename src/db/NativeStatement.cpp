/*
 * Chooses, by the name of a connection's Qt driver, the engine code that serves its statements,
 * transactions and connection breaker, and gives the behaviour of a statement that only writes.
 * Defaults build on one another: value() goes through isNull() and text(), and count() through
 * exec(), next() and finish(), so an engine that overrides the small ones gets the larger ones
 * too. A driver that matches no branch yields a null pointer or an empty function.
 */
#include "NativeStatement.h"

#include "FirebirdStatement.h"
#include "MariaDbStatement.h"
#include "PgStatement.h"
#include "SqlDialect.h"
#include "SqliteNativeStatement.h"

#include <QByteArray>
#include <QDateTime>

namespace brevane {

NativeStatement::~NativeStatement() = default;

bool NativeStatement::boundAsNull(const QVariant &value)
{
    if (value.isNull())
        return true;
    // In Qt 6 a variant holding a null QString is not itself null, so the held value is asked:
    // QVariant(QString()) gives true here, while an empty but non-null text gives false. Each cast
    // is valid only because the type id matched exactly.
    switch (value.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString *>(value.constData())->isNull();
    case QMetaType::QByteArray:
        return static_cast<const QByteArray *>(value.constData())->isNull();
    case QMetaType::QDateTime:
        return static_cast<const QDateTime *>(value.constData())->isNull();
    case QMetaType::QDate:
        return static_cast<const QDate *>(value.constData())->isNull();
    case QMetaType::QTime:
        return static_cast<const QTime *>(value.constData())->isNull();
    default:
        return false;
    }
}

bool NativeStatement::readsRows() const
{
    return false;
}

bool NativeStatement::joinsTransaction() const
{
    return false;
}

bool NativeStatement::next()
{
    return false;
}

bool NativeStatement::isNull(int) const
{
    return true;
}

QString NativeStatement::text(int) const
{
    return {};
}

double NativeStatement::number(int) const
{
    return 0.0;
}

QVariant NativeStatement::value(int column) const
{
    return isNull(column) ? QVariant() : QVariant(text(column));
}

int NativeStatement::columnCount() const
{
    return 0;
}

bool NativeStatement::asciiText(int, QLatin1StringView *) const
{
    return false;
}

void NativeStatement::finish() { }

// count() reads its number through next() and text(); with the defaults it would report 0 after
// any successful exec(), so this is to be asked first.
bool NativeStatement::counts() const
{
    return readsRows();
}

bool NativeStatement::count(const QVariantList &values, qint64 *found)
{
    *found = 0;
    if (!exec(values))
        return false;
    // Converted from text, not through number(): a double cannot hold every whole number above
    // 2^53.
    if (next())
        *found = isNull(0) ? 0 : text(0).toLongLong();
    // No row and no failure: nothing counted.
    const bool ok = !lastError().isValid();
    // The error is read before this, so nothing finish() does can change the result.
    finish();
    return ok;
}

bool NativeStatement::sendCount(const QVariantList &)
{
    return false;
}

bool NativeStatement::sentCount(qint64 *found)
{
    *found = 0;
    return false;
}

bool NativeStatement::runIn(NativeTransaction *)
{
    return false;
}

NativeTransaction::~NativeTransaction() = default;

// Other drivers leave *error as it was, so it must hold no error before the call if a null result
// is to be understood.
std::unique_ptr<NativeTransaction> NativeTransaction::begin(
    const QSqlDatabase &db, const NativeStatement::Options &options, QSqlError *error, Access access)
{
    if (db.driverName() == QLatin1String("QIBASE"))
        return FirebirdStatement::beginTransaction(db, options, error, access == Access::Read);
    return nullptr;
}

// An empty function throws when called, so the result must be tested first.
std::function<void()> NativeStatement::connectionBreaker(const QSqlDatabase &db)
{
    const QString driver = db.driverName();
    if (driver == QLatin1String("QPSQL"))
        return PgStatement::connectionBreaker(db);
    if (driver == QLatin1String("QIBASE"))
        return FirebirdStatement::connectionBreaker(db);
    // MariaDB's client has read and write timeouts of its own (set at the open).
    return {};
}

std::unique_ptr<NativeStatement> NativeStatement::create(const QSqlDatabase &db, const Options &options)
{
    const QString driver = db.driverName();
    if (driver == QLatin1String("QSQLITE"))
        return SqliteNativeStatement::create(db); // the lock wait is the connection's busy timeout
    if (driver == QLatin1String("QPSQL"))
        return PgStatement::create(db, options);
    if (SqlDialect::isMySqlDriver(driver))
        return MariaDbStatement::create(db, options);
    if (driver == QLatin1String("QIBASE"))
        return FirebirdStatement::create(db, options);
    return nullptr;
}

} // namespace brevane
