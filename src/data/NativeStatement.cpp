/*
 * Picks the native implementation by the exact Qt driver name of the connection. Other drivers,
 * such as QSQLITE and QODBC, get nullptr, and so may a matching one, so callers must test the
 * result.
 */
#include "NativeStatement.h"

#include "FirebirdStatement.h"
#include "MariaDbStatement.h"
#include "PgStatement.h"

namespace brevane {

NativeStatement::~NativeStatement() = default;

std::unique_ptr<NativeStatement> NativeStatement::create(const QSqlDatabase &db, const Options &options)
{
    const QString driver = db.driverName();
    if (driver == QLatin1String("QPSQL"))
        return PgStatement::create(db, options);
    if (driver == QLatin1String("QMYSQL") || driver == QLatin1String("QMARIADB"))
        return MariaDbStatement::create(db, options);
    if (driver == QLatin1String("QIBASE"))
        return FirebirdStatement::create(db, options);
    return nullptr;
}

} // namespace brevane
