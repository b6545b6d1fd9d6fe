#include "EngineSession.h"

#include "SqlDialect.h"

#include <QSqlDriver>
#include <QSqlQuery>

namespace brevane {

QString EngineSession::connectOptions(const QString &driver, const QString &configured, int lockWaitSeconds)
{
    QString options = configured;
    // An explicit busy timeout among the connect options is the operator's own choice.
    if (driver == QLatin1String("QSQLITE") && !configured.contains(QLatin1String("QSQLITE_BUSY_TIMEOUT"))) {
        if (!options.isEmpty())
            options += u';';
        options += QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(qint64(lockWaitSeconds) * 1000);
    }
    return options;
}

QStringList EngineSession::openStatements(SqlDialect::Kind kind, int lockWaitSeconds)
{
    if (kind == SqlDialect::Kind::Postgres)
        return { QStringLiteral("SET lock_timeout = %1").arg(qint64(lockWaitSeconds) * 1000) };
    if (kind == SqlDialect::Kind::MySql) {
        // Row locks (InnoDB) and table metadata locks.
        return { QStringLiteral("SET SESSION innodb_lock_wait_timeout = %1").arg(lockWaitSeconds),
            QStringLiteral("SET SESSION lock_wait_timeout = %1").arg(lockWaitSeconds) };
    }
    // Firebird 3 has no lock wait a session can set: it belongs to each transaction, and the
    // carriers set it on theirs (FirebirdStatement).
    return {};
}

bool EngineSession::linkLost(const QSqlDatabase &db, const QSqlError &error)
{
    const QString driver = db.driverName();
    if (driver == QLatin1String("QSQLITE"))
        return false; // a file: there is no link to lose
    // The PostgreSQL driver reports its connection's state here.
    if (!db.isOpen())
        return true;
    const QString code = error.nativeErrorCode();
    if (driver == QLatin1String("QPSQL")) {
        // Every error of the server has a SQLSTATE; one without is libpq's own, such as a
        // write to a socket the server closed (the state is still "ok" until a read fails).
        // Then connection exceptions, and the server ending the session (shutdown, crash, admin).
        return code.isEmpty() || code.startsWith(QLatin1String("08")) || code == QLatin1String("57P01")
            || code == QLatin1String("57P02") || code == QLatin1String("57P03");
    }
    if (driver == QLatin1String("QMYSQL") || driver == QLatin1String("QMARIADB")) {
        // Server gone away, lost connection during query, lost connection at handshake.
        return code == QLatin1String("2006") || code == QLatin1String("2013")
            || code == QLatin1String("2055");
    }
    if (driver == QLatin1String("QIBASE")) {
        // Qt's driver gives the legacy SQLCODE here, and keeps saying the attachment is open:
        // -902 is the class of fatal errors, the attachment ended or the network lost among
        // them, with a damaged database or a bad path beside; a trivial statement tells them
        // apart.
        if (code != QLatin1String("-902"))
            return false;
        QSqlQuery probe(db);
        return !probe.exec(QStringLiteral("SELECT 1 FROM RDB$DATABASE"));
    }
    if (driver == QLatin1String("QODBC")) {
        // Qt's ODBC driver gives the data source's native number here, not the SQLSTATE, and
        // keeps saying the connection is open: MariaDB Connector/ODBC passes the server's
        // numbers; psqlODBC has its own. Where the number does not tell, a trivial statement
        // does: it fails too only when the link itself is gone.
        if (code.startsWith(QLatin1String("08")) || code == QLatin1String("2006")
            || code == QLatin1String("2013") || code == QLatin1String("2055"))
            return true;
        const QSqlDriver::DbmsType dbms = db.driver()->dbmsType();
        if (dbms == QSqlDriver::Interbase || dbms == QSqlDriver::Oracle || dbms == QSqlDriver::DB2)
            return false; // no FROM-less SELECT there
        QSqlQuery probe(db);
        return !probe.exec(QStringLiteral("SELECT 1"));
    }
    return false;
}

} // namespace brevane
