#include "EngineSession.h"

#include "SqlDialect.h"
#include "SqliteUri.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <algorithm>

namespace brevane {

namespace {

// MariaDB's client errors for a link that is gone: server gone away, lost connection during
// query, lost connection at handshake. MariaDB Connector/ODBC passes them on as they are.
bool mariaDbLinkLost(const QString &code)
{
    return code == QLatin1String("2006") || code == QLatin1String("2013") || code == QLatin1String("2055");
}

// SQLite would create an empty database for a mistyped path and the search would then fail
// on a missing table; opening read-write without create makes the path itself the error.
void openExistingSqliteFile(QSqlDatabase &db, const QString &databaseName, QString connectOptions)
{
    if (databaseName.isEmpty() || databaseName == QLatin1String(":memory:")) {
        db.setDatabaseName(databaseName);
        db.setConnectOptions(connectOptions);
        return;
    }
    if (!connectOptions.contains(QLatin1String("QSQLITE_OPEN_URI"))) {
        if (!connectOptions.isEmpty())
            connectOptions += u';';
        connectOptions += QLatin1String("QSQLITE_OPEN_URI");
    }
    db.setConnectOptions(connectOptions);
    if (databaseName.startsWith(QLatin1String("file:")))
        db.setDatabaseName(databaseName);
    else
        db.setDatabaseName(SqliteUri::forFile(databaseName, "rw"));
}

// Qt's ODBC driver appends ";UID=<user>;PWD=<password>" to the connection string as they are,
// so that a ";" would end the value and what follows it would set other attributes (a
// password "x;SERVER=elsewhere" would redirect the connection). In braces, with every "}"
// doubled, the ODBC rules take the whole text as the value. Plain values stay as they are:
// psqlODBC keeps the braces of a braced user name as part of the name.
QString odbcQuoted(const QString &value)
{
    static const QString special = QStringLiteral(";{}=");
    const bool plain = std::none_of(value.cbegin(), value.cend(), [](QChar c) { return special.contains(c); })
        && value.trimmed() == value;
    if (plain)
        return value;
    QString quoted = value;
    quoted.replace(QLatin1String("}"), QLatin1String("}}"));
    return u'{' + quoted + u'}';
}

} // namespace

void EngineSession::setDatabase(QSqlDatabase &db, const QString &databaseName, const QString &connectOptions)
{
    if (db.driverName() == QLatin1String("QSQLITE")) {
        openExistingSqliteFile(db, databaseName, connectOptions);
        return;
    }
    db.setDatabaseName(databaseName);
    db.setConnectOptions(connectOptions);
}

QString EngineSession::credential(const QString &driver, const QString &value)
{
    return driver == QLatin1String("QODBC") ? odbcQuoted(value) : value;
}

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
    if (SqlDialect::isMySqlDriver(driver))
        return mariaDbLinkLost(code);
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
        if (code.startsWith(QLatin1String("08")) || mariaDbLinkLost(code))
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
