#include "StatementQuery.h"

#include "EngineSession.h"
#include "Error.h"
#include "ExactRow.h"
#include "NativeStatement.h"
#include "Session.h"
#include "WaitBound.h"

#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace brevane {

namespace {

// The database's own text first, then the driver's, one per line.
QString messageOf(const QSqlError &error)
{
    QStringList lines;
    for (const QString &text : { error.databaseText().trimmed(), error.driverText().trimmed() }) {
        if (!text.isEmpty() && !lines.contains(text))
            lines << text;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// One of the two is set: the engine's own path, or Qt's.
struct StatementQuery::Prepared
{
    std::unique_ptr<NativeStatement> native;
    std::unique_ptr<QSqlQuery> query;
};

StatementQuery::StatementQuery(Session &session, QString databaseName)
    : m_session(session)
    , m_databaseName(std::move(databaseName))
{
    m_session.attach(this);
}

StatementQuery::~StatementQuery()
{
    m_session.detach(this);
}

// Runs sql on the carrier's connection: run(statement, &error) executes the prepared statement
// and says whether it succeeded, error set where not.
template <typename Run> void StatementQuery::run(const QString &sql, bool readsRows, Run run)
{
    m_sql = sql;
    for (int attempt = 0;; ++attempt) {
        // Opens the connection, or opens it again (dropping what was prepared) if it was lost.
        const QSqlDatabase db = m_session.database(m_databaseName);
        Prepared &statement = prepared(sql, attempt == 0, readsRows);
        QSqlError error;
        {
            WaitBound bound(
                m_session.readTimeoutSeconds(m_databaseName), NativeStatement::connectionBreaker(db));
            if (run(statement, &error))
                return;
            error = EngineSession::afterWait(db, error, bound);
        }
        // Prepared anew next time: the failure may have been the connection or the schema.
        m_prepared.erase({ sql, readsRows });
        // A lost link closes the connection with every carrier's statements on it; the
        // statement runs once more on a new one.
        if (!m_session.statementFailed(m_databaseName, error) || attempt > 0)
            throw Error(QStringLiteral("%1: %2").arg(m_session.describe(m_databaseName), messageOf(error)));
    }
}

void StatementQuery::exec(const QString &sql, const QVariantList &values)
{
    exec(sql, values, nullptr);
}

void StatementQuery::exec(const QString &sql, const QVariantList &values, std::vector<QVariantList> *rows)
{
    const QString driver = m_session.database(m_databaseName).driverName();
    run(sql, false, [&values, rows, &driver](Prepared &statement, QSqlError *error) {
        if (rows)
            rows->clear();
        if (statement.native) {
            NativeStatement &native = *statement.native;
            if (native.exec(values)) {
                if (!rows)
                    return true;
                // The rows are read to their end: until then SQLite's delete is not
                // committed, and the connection takes no other command.
                while (native.next()) {
                    QVariantList row;
                    const int count = native.columnCount();
                    row.reserve(count);
                    for (int i = 0; i < count; ++i)
                        row << native.value(i);
                    rows->push_back(std::move(row));
                }
                if (!native.lastError().isValid()) {
                    native.finish();
                    return true;
                }
            }
            *error = native.lastError();
            if (rows)
                native.finish();
            return false;
        }
        QSqlQuery &query = *statement.query;
        for (qsizetype i = 0; i < values.size(); ++i)
            query.bindValue(int(i), values.at(i));
        bool ok = query.exec();
        if (ok && rows && query.isSelect()) {
            const ExactRow reader(query, driver);
            while (query.next())
                rows->push_back(reader.read(query));
            ok = !query.lastError().isValid();
        }
        if (ok) {
            query.finish();
            return true;
        }
        *error = query.lastError();
        if (rows)
            query.finish();
        return false;
    });
}

qint64 StatementQuery::count(const QString &sql, const QVariantList &values)
{
    qint64 found = 0;
    const auto forget = qScopeGuard([&] {
        // Qt's Firebird driver keeps a query's transaction, and its snapshot, from one
        // execution to the next: a kept count would not see what was committed since.
        const auto kept = m_prepared.find({ sql, true });
        if (kept != m_prepared.end() && kept->second->query && kept->second->query->driver()
            && kept->second->query->driver()->dbmsType() == QSqlDriver::Interbase)
            m_prepared.erase(kept);
    });
    run(sql, true, [&values, &found](Prepared &statement, QSqlError *error) {
        found = 0;
        if (NativeStatement *native = statement.native.get()) {
            if (native->count(values, &found))
                return true;
            *error = native->lastError();
            return false;
        }
        QSqlQuery &query = *statement.query;
        for (qsizetype i = 0; i < values.size(); ++i)
            query.bindValue(int(i), values.at(i));
        if (query.exec()) {
            if (query.next())
                found = query.value(0).toLongLong();
            const bool ok = !query.lastError().isValid();
            *error = query.lastError();
            // Lets go of the engine's read transaction (Firebird) and cursor.
            query.finish();
            return ok;
        }
        *error = query.lastError();
        return false;
    });
    return found;
}

void StatementQuery::dropPrepared()
{
    m_prepared.clear();
}

QString StatementQuery::driverName()
{
    return m_session.database(m_databaseName).driverName();
}

SqlDialect StatementQuery::dialect()
{
    return m_session.dialect(m_databaseName);
}

StatementQuery::Prepared &StatementQuery::prepared(const QString &sql, bool retryLostLink, bool readsRows)
{
    const auto found = m_prepared.find({ sql, readsRows });
    if (found != m_prepared.end())
        return *found->second;

    QSqlDatabase db = m_session.database(m_databaseName);
    auto statement = std::make_unique<Prepared>();
    statement->native = NativeStatement::create(db, { m_session.lockWaitSeconds(m_databaseName) });
    if (statement->native && readsRows && !statement->native->counts())
        statement->native.reset();
    QSqlError error;
    bool ok;
    {
        // Preparing asks the server too (PostgreSQL, MariaDB, Firebird).
        WaitBound bound(m_session.readTimeoutSeconds(m_databaseName), NativeStatement::connectionBreaker(db));
        if (statement->native) {
            ok = statement->native->prepare(sql);
            if (!ok)
                error = statement->native->lastError();
        } else {
            statement->query = std::make_unique<QSqlQuery>(db);
            ExactRow::setUp(*statement->query);
            ok = statement->query->prepare(sql);
            if (!ok)
                error = statement->query->lastError();
        }
        error = EngineSession::afterWait(db, error, bound);
    }
    if (!ok) {
        statement.reset();
        if (m_session.statementFailed(m_databaseName, error) && retryLostLink)
            return prepared(sql, false, readsRows);
        throw Error(QStringLiteral("%1: %2").arg(m_session.describe(m_databaseName), messageOf(error)));
    }
    return *m_prepared.emplace(std::pair { sql, readsRows }, std::move(statement)).first->second;
}

} // namespace brevane
