#pragma once

#include "SqlDialect.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

namespace brevane {

class WaitBound;

// What differs between the engines in the life of a connection: how it is given its file or
// database and its credentials, how the bounded lock wait and the bounded wait for an answer
// of an alias are set at each open, and how a failed statement shows that the link to the
// server itself is gone (so that the connection is closed and opened again at the next use).
class EngineSession
{
public:
    // Gives db (added with its driver) the database name and connect options. SQLite opens
    // an existing file only: it would create an empty database for a mistyped path.
    // An ODBC connection string (one naming DRIVER or SERVER) gets the drivers' own timeouts
    // for the read timeout appended (MariaDB Connector/ODBC: READ_TIMEOUT, WRITE_TIMEOUT,
    // CONN_TIMEOUT; psqlODBC: its keepalives and libpq's tcp_user_timeout), each only where
    // the string does not set it; a data source's name is left as it is.
    static void setDatabase(
        QSqlDatabase &db, const QString &databaseName, const QString &connectOptions, int readTimeoutSeconds);
    // A user name or password as the driver is to be given it: through ODBC braced where it
    // holds what would end the value in the connection string.
    static QString credential(const QString &driver, const QString &value);
    // The connect options to give the driver before the open: configured plus what the lock
    // wait needs on this driver (SQLite: its busy timeout) and what bounds a wait for the
    // server (PostgreSQL: connect_timeout, keepalives and tcp_user_timeout; MariaDB: the
    // connect, read and write timeouts). Where configured sets one itself, it wins.
    static QString connectOptions(
        const QString &driver, const QString &configured, int lockWaitSeconds, int readTimeoutSeconds);
    // Statements run after each open on a server of this kind, as SqlDialect::forDatabase
    // told it on the new connection (PostgreSQL: lock_timeout; MariaDB/MySQL:
    // innodb_lock_wait_timeout and lock_wait_timeout; through ODBC those of the server behind
    // it). Their text is made here from a number, never from outside.
    static QStringList openStatements(SqlDialect::Kind kind, int lockWaitSeconds);
    // Whether error, raised by a statement on db, means the connection is lost.
    static bool linkLost(const QSqlDatabase &db, const QSqlError &error);
    // The failure of a call on db that bound bounded (error; none when the call succeeded), as
    // the session is to take it: the timeout's error (WaitBound::timeoutError) when the bound
    // broke the connection, whatever the call said, or when the link was found lost after the
    // whole bound (a client library's own timeout); else error itself. Ends the bound.
    static QSqlError afterWait(const QSqlDatabase &db, const QSqlError &error, WaitBound &bound);
};

} // namespace brevane
