#include "EngineSession.h"

#include "SqlDialect.h"
#include "SqliteUri.h"
#include "WaitBound.h"

#include <QRegularExpression>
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

// Appends key=value to an ODBC connection string unless it sets the key already.
void addOdbcAttribute(QString &connection, const QString &key, const QString &value)
{
    const QRegularExpression set(QStringLiteral("(^|;)\\s*%1\\s*=").arg(QRegularExpression::escape(key)),
        QRegularExpression::CaseInsensitiveOption);
    if (connection.contains(set))
        return;
    if (!connection.isEmpty() && !connection.endsWith(u';'))
        connection += u';';
    connection += key + u'=' + value;
}

// Adds each option to Qt's connect options (";"-separated) unless configured names it; ours
// go first, so that the operator's own word is the one the driver reads last.
QString withDefaults(const QString &configured, const QList<std::pair<QString, QString>> &defaults)
{
    QStringList options;
    for (const auto &[key, value] : defaults) {
        if (!configured.contains(key, Qt::CaseInsensitive))
            options << key + u'=' + value;
    }
    if (!configured.isEmpty())
        options << configured;
    return options.join(u';');
}

void EngineSession::setDatabase(
    QSqlDatabase &db, const QString &databaseName, const QString &connectOptions, int readTimeoutSeconds)
{
    if (db.driverName() == QLatin1String("QSQLITE")) {
        openExistingSqliteFile(db, databaseName, connectOptions);
        return;
    }
    QString name = databaseName;
    // Qt's driver takes a text naming neither for a data source's name.
    const bool connectionString = db.driverName() == QLatin1String("QODBC")
        && (name.contains(QLatin1String("DRIVER="), Qt::CaseInsensitive)
            || name.contains(QLatin1String("SERVER="), Qt::CaseInsensitive));
    if (connectionString) {
        const QString seconds = QString::number(readTimeoutSeconds);
        // Each driver passes over the other's keys.
        addOdbcAttribute(name, QStringLiteral("READ_TIMEOUT"), seconds);
        addOdbcAttribute(name, QStringLiteral("WRITE_TIMEOUT"), seconds);
        addOdbcAttribute(name, QStringLiteral("CONN_TIMEOUT"), seconds);
        addOdbcAttribute(
            name, QStringLiteral("KeepaliveTime"), QString::number(std::max(1, readTimeoutSeconds / 2)));
        addOdbcAttribute(
            name, QStringLiteral("KeepaliveInterval"), QString::number(std::max(1, readTimeoutSeconds / 10)));
        addOdbcAttribute(name, QStringLiteral("pqopt"),
            QStringLiteral("{tcp_user_timeout=%1}").arg(qint64(readTimeoutSeconds) * 1000));
    }
    db.setDatabaseName(name);
    db.setConnectOptions(connectOptions);
}

QString EngineSession::credential(const QString &driver, const QString &value)
{
    return driver == QLatin1String("QODBC") ? odbcQuoted(value) : value;
}

QString EngineSession::connectOptions(
    const QString &driver, const QString &configured, int lockWaitSeconds, int readTimeoutSeconds)
{
    const QString seconds = QString::number(readTimeoutSeconds);
    if (driver == QLatin1String("QPSQL")) {
        // libpq has no read timeout: the session's waits are bounded by WaitBound. These end
        // a connection whose peer is gone (keepalives, unanswered after about the timeout) or
        // whose data goes unacknowledged, also in Qt's driver's own statements, and the open.
        return withDefaults(configured,
            { { QStringLiteral("connect_timeout"), seconds },
                { QStringLiteral("keepalives"), QStringLiteral("1") },
                { QStringLiteral("keepalives_idle"), QString::number(std::max(1, readTimeoutSeconds / 2)) },
                { QStringLiteral("keepalives_interval"),
                    QString::number(std::max(1, readTimeoutSeconds / 10)) },
                { QStringLiteral("keepalives_count"), QStringLiteral("5") },
                { QStringLiteral("tcp_user_timeout"), QString::number(qint64(readTimeoutSeconds) * 1000) } });
    }
    if (SqlDialect::isMySqlDriver(driver)) {
        return withDefaults(configured,
            { { QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT"), seconds },
                { QStringLiteral("MYSQL_OPT_READ_TIMEOUT"), seconds },
                { QStringLiteral("MYSQL_OPT_WRITE_TIMEOUT"), seconds } });
    }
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

QSqlError EngineSession::afterWait(const QSqlDatabase &db, const QSqlError &error, WaitBound &bound)
{
    const bool ranOut = bound.ranOut();
    if (bound.broke())
        return WaitBound::timeoutError(bound.seconds());
    if (!error.isValid() || WaitBound::isTimeout(error) || !ranOut)
        return error;
    if (linkLost(db, error))
        return WaitBound::timeoutError(bound.seconds());
    return error;
}

} // namespace brevane
