#pragma once

#include "SqlDialect.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

namespace brevane {

// What differs between the engines in the life of a connection: how the bounded lock wait
// of an alias is set at each open, and how a failed statement shows that the link to the
// server itself is gone (so that the connection is closed and opened again at the next use).
class EngineSession
{
public:
    // The connect options to give the driver before the open: configured plus what the lock
    // wait needs on this driver (SQLite: its busy timeout).
    static QString connectOptions(const QString &driver, const QString &configured, int lockWaitSeconds);
    // Statements run after each open on a server of this kind, as SqlDialect::forDatabase
    // told it on the new connection (PostgreSQL: lock_timeout; MariaDB/MySQL:
    // innodb_lock_wait_timeout and lock_wait_timeout; through ODBC those of the server behind
    // it). Their text is made here from a number, never from outside.
    static QStringList openStatements(SqlDialect::Kind kind, int lockWaitSeconds);
    // Whether error, raised by a statement on db, means the connection is lost.
    static bool linkLost(const QSqlDatabase &db, const QSqlError &error);
};

} // namespace brevane
