#include "Session.h"

#include "EngineSession.h"
#include "NativeStatement.h"
#include "SqlDialect.h"
#include "Error.h"
#include "SqliteUri.h"
#include "StatementQuery.h"
#include "WaitBound.h"

#include <QAtomicInteger>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <algorithm>
#include <optional>
#include <vector>

namespace brevane {

namespace {

struct Connection {
    QString databaseName; // "VkApp" / "VkStk"
    QString aliasName;
    QString qtName; // the name under which Qt keeps the connection
    bool added = false;
    bool opened = false; // open as far as the session knows; the driver may have lost it since
    QString label {}; // the alias, and for SQLite the file, for messages
    std::optional<SqlDialect> dialect {}; // told at the last open
};

QString uniqueQtName(const QString &databaseName)
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("brevane-session-%1-%2").arg(counter.fetchAndAddRelaxed(1)).arg(databaseName);
}

} // namespace

struct Session::Private {
    AliasConfig config;
    std::vector<Connection> connections;
    std::vector<StatementQuery *> carriers;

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
        // Checked before anything is added, so that a wrong number is raised at every use.
        const int port = alias.port();
        const int lockTimeout = alias.lockTimeoutSeconds();
        const int readTimeout = alias.readTimeoutSeconds();
        QSqlDatabase db = QSqlDatabase::addDatabase(alias.driver, connection.qtName);
        const QString databaseName = alias.options.value(QStringLiteral("DatabaseName"));
        const QString connectOptions = EngineSession::connectOptions(
            alias.driver, alias.options.value(QStringLiteral("ConnectOptions")), lockTimeout, readTimeout);
        EngineSession::setDatabase(db, databaseName, connectOptions, readTimeout);
        db.setHostName(alias.options.value(QStringLiteral("HostName")));
        if (port > 0)
            db.setPort(port);
        connection.label = connection.aliasName;
        if (alias.driver == QLatin1String("QSQLITE") && !databaseName.isEmpty())
            connection.label += QStringLiteral(" (%1)").arg(databaseName);
        // Given to the driver in memory only, never through a dialog or a command line.
        db.setUserName(EngineSession::credential(alias.driver, config.userName()));
        db.setPassword(EngineSession::credential(alias.driver, config.password()));
        connection.added = true;
    }

    // Every carrier drops what it prepared on the connection, then the connection closes.
    void close(Connection &connection)
    {
        for (StatementQuery *carrier : carriers) {
            if (carrier->databaseName().compare(connection.databaseName, Qt::CaseInsensitive) == 0)
                carrier->dropPrepared();
        }
        if (connection.added)
            QSqlDatabase::database(connection.qtName, false).close();
        connection.opened = false;
    }

    // The settings each open makes: the alias's bounded lock wait.
    void setUp(Connection &connection, QSqlDatabase &db)
    {
        const AliasDefinition &alias = config.alias(connection.aliasName);
        QStringList statements;
        try {
            // Told on the new connection: asked later on a link that has gone since, the
            // server's answer would be missing and the server taken for another.
            connection.dialect = SqlDialect::forDatabase(db);
            statements = EngineSession::openStatements(connection.dialect->kind(), alias.lockTimeoutSeconds());
        } catch (const Error &error) {
            db.close();
            throw Error(QStringLiteral("%1: %2").arg(connection.label, error.message()));
        }
        for (const QString &sql : statements) {
            QSqlQuery query(db);
            if (!query.exec(sql)) {
                const QString message = query.lastError().text().trimmed();
                query.finish();
                db.close();
                throw Error(QStringLiteral("%1: %2").arg(connection.label, message));
            }
        }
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
    if (connection.opened && !db.isOpen()) {
        // Lost since the last statement (the driver noticed): nothing prepared on it survives.
        d->close(connection);
    }
    if (!db.isOpen()) {
        if (!db.open()) {
            const QString message = db.lastError().text().trimmed();
            db.close();
            throw Error(QStringLiteral("%1: %2").arg(
                connection.label, message.isEmpty() ? QStringLiteral("cannot open the database") : message));
        }
        d->setUp(connection, db);
        connection.opened = true;
    }
    return db;
}

SqlDialect Session::dialect(const QString &databaseName)
{
    database(databaseName);
    return *d->find(databaseName).dialect;
}

int Session::lockWaitSeconds(const QString &databaseName) const
{
    return d->config.alias(d->find(databaseName).aliasName).lockTimeoutSeconds();
}

int Session::readTimeoutSeconds(const QString &databaseName) const
{
    return d->config.alias(d->find(databaseName).aliasName).readTimeoutSeconds();
}

QString Session::describe(const QString &databaseName) const
{
    for (const Connection &connection : d->connections) {
        if (connection.databaseName.compare(databaseName, Qt::CaseInsensitive) == 0)
            return connection.label.isEmpty() ? connection.aliasName : connection.label;
    }
    return databaseName;
}

bool Session::statementFailed(const QString &databaseName, const QSqlError &error)
{
    Connection &connection = d->find(databaseName);
    if (connection.added && WaitBound::isTimeout(error)) {
        // A stalled network takes the other link over it too, and it would cost the next
        // press a second wait as long: both open again at their next use.
        // The connections are broken first, so that closing them waits for nothing.
        for (Connection &each : d->connections) {
            if (!each.added)
                continue;
            QSqlDatabase db = QSqlDatabase::database(each.qtName, false);
            if (db.isOpen()) {
                if (const std::function<void()> breaker = NativeStatement::connectionBreaker(db))
                    breaker();
            }
            d->close(each);
        }
        return false;
    }
    if (!connection.added
        || !EngineSession::linkLost(QSqlDatabase::database(connection.qtName, false), error))
        return false;
    d->close(connection);
    return true;
}

void Session::close(const QString &databaseName)
{
    d->close(d->find(databaseName));
}

void Session::attach(StatementQuery *carrier)
{
    d->carriers.push_back(carrier);
}

void Session::detach(StatementQuery *carrier)
{
    d->carriers.erase(std::remove(d->carriers.begin(), d->carriers.end(), carrier), d->carriers.end());
}

const AliasConfig &Session::config() const
{
    return d->config;
}

QString Session::aliasName(const QString &databaseName) const
{
    return d->find(databaseName).aliasName;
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
