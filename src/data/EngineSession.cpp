#include "EngineSession.h"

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

QStringList EngineSession::openStatements(const QSqlDatabase &db, int lockWaitSeconds)
{
    const QString driver = db.driverName();
    bool postgres = driver == QLatin1String("QPSQL");
    bool mysql = driver == QLatin1String("QMYSQL") || driver == QLatin1String("QMARIADB");
    if (driver == QLatin1String("QODBC")) {
        // Qt knows PostgreSQL and MySQL by the ODBC driver's DBMS name, not MariaDB; a server
        // that answers for the InnoDB lock wait is one of the two.
        const QSqlDriver::DbmsType dbms = db.driver()->dbmsType();
        postgres = dbms == QSqlDriver::PostgreSQL;
        if (dbms == QSqlDriver::MySqlServer || dbms == QSqlDriver::UnknownDbms) {
            QSqlQuery probe(db);
            mysql = probe.exec(QStringLiteral("SELECT @@innodb_lock_wait_timeout"));
        }
    }
    if (postgres)
        return { QStringLiteral("SET lock_timeout = %1").arg(qint64(lockWaitSeconds) * 1000) };
    if (mysql) {
        // Row locks, then table locks (whose own default is a year).
        return { QStringLiteral("SET SESSION innodb_lock_wait_timeout = %1").arg(lockWaitSeconds),
            QStringLiteral("SET SESSION lock_wait_timeout = %1").arg(lockWaitSeconds) };
    }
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
    if (driver == QLatin1String("QODBC"))
        return code.startsWith(QLatin1String("08"));
    return false;
}

} // namespace brevane
