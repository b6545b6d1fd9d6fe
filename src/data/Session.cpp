#include "Session.h"

#include "Error.h"

#include <QAtomicInteger>
#include <QSqlError>
#include <QUrl>
#include <algorithm>
#include <vector>

namespace brevane {

namespace {

struct Connection {
    QString databaseName; // "VkApp" / "VkStk"
    QString aliasName;
    QString qtName; // the name under which Qt keeps the connection
    bool added = false;
};

QString uniqueQtName(const QString &databaseName)
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("brevane-session-%1-%2").arg(counter.fetchAndAddRelaxed(1)).arg(databaseName);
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
        db.setDatabaseName(
            QUrl::fromLocalFile(databaseName).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw"));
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

struct Session::Private {
    AliasConfig config;
    std::vector<Connection> connections;

    Connection &find(const QString &databaseName)
    {
        for (Connection &connection : connections) {
            if (connection.databaseName.compare(databaseName, Qt::CaseInsensitive) == 0)
                return connection;
        }
        throw Error(QStringLiteral("Unknown database name: %1").arg(databaseName));
    }

    void add(Connection &connection)
    {
        const AliasDefinition &alias = config.alias(connection.aliasName);
        if (!QSqlDatabase::isDriverAvailable(alias.driver)) {
            throw Error(QStringLiteral("The database driver %1 of alias %2 is not installed")
                            .arg(alias.driver, connection.aliasName));
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(alias.driver, connection.qtName);
        const QString databaseName = alias.options.value(QStringLiteral("DatabaseName"));
        const QString connectOptions = alias.options.value(QStringLiteral("ConnectOptions"));
        if (alias.driver == QLatin1String("QSQLITE")) {
            openExistingSqliteFile(db, databaseName, connectOptions);
        } else {
            db.setDatabaseName(databaseName);
            db.setConnectOptions(connectOptions);
        }
        db.setHostName(alias.options.value(QStringLiteral("HostName")));
        bool portOk = false;
        const int port = alias.options.value(QStringLiteral("Port")).toInt(&portOk);
        if (portOk)
            db.setPort(port);
        // Given to the driver in memory only, never through a dialog or a command line.
        const bool odbc = alias.driver == QLatin1String("QODBC");
        db.setUserName(odbc ? odbcQuoted(config.userName()) : config.userName());
        db.setPassword(odbc ? odbcQuoted(config.password()) : config.password());
        connection.added = true;
    }
};

Session::Session(AliasConfig config)
    : d(std::make_unique<Private>())
{
    d->config = std::move(config);
    d->connections.push_back({ QString::fromLatin1(appDatabaseName), QString::fromLatin1(appAlias),
        uniqueQtName(QString::fromLatin1(appDatabaseName)) });
    d->connections.push_back({ QString::fromLatin1(stockDatabaseName), QString::fromLatin1(stockAlias),
        uniqueQtName(QString::fromLatin1(stockDatabaseName)) });
}

Session::~Session()
{
    for (const Connection &connection : d->connections) {
        if (!connection.added)
            continue;
        QSqlDatabase::database(connection.qtName, false).close();
        QSqlDatabase::removeDatabase(connection.qtName);
    }
}

QSqlDatabase Session::database(const QString &databaseName)
{
    Connection &connection = d->find(databaseName);
    if (!connection.added)
        d->add(connection);
    QSqlDatabase db = QSqlDatabase::database(connection.qtName, false);
    if (!db.isOpen() && !db.open()) {
        const QString message = db.lastError().text().trimmed();
        db.close();
        throw Error(message.isEmpty()
                ? QStringLiteral("Cannot open the database %1").arg(connection.databaseName)
                : message);
    }
    return db;
}

bool Session::isOpen(const QString &databaseName) const
{
    for (const Connection &connection : d->connections) {
        if (connection.databaseName.compare(databaseName, Qt::CaseInsensitive) == 0)
            return connection.added && QSqlDatabase::database(connection.qtName, false).isOpen();
    }
    return false;
}

} // namespace brevane
