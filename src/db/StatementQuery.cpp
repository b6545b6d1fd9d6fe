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
#include <optional>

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

// A count sent and not yet read: its statement, values and the bound on the wait for it.
struct StatementQuery::Sent
{
    QString sql;
    QVariantList values;
    QSqlDatabase db;
    NativeStatement *native = nullptr; // null: nothing went, count() runs at sentCount()
    std::optional<WaitBound> bound;
};

StatementQuery::StatementQuery(Session &session, QString databaseName, Commit commit)
    : m_session(session)
    , m_databaseName(std::move(databaseName))
    , m_commit(commit)
{
    m_session.attach(this);
}

StatementQuery::~StatementQuery()
{
    m_session.detach(this);
    if (m_transaction) {
        m_transaction->rollback();
        endTransaction();
    }
}

// Runs sql on the carrier's connection: run(statement, &error) executes the prepared statement
// and says whether it succeeded, error set where not.
template <typename Run> void StatementQuery::run(const QString &sql, bool readsRows, Run run)
{
    m_sql = sql;
    m_error = QSqlError();
    const bool once = m_commit == Commit::CallersTransaction;
    for (int attempt = 0;; ++attempt) {
        // Opens the connection, or opens it again (dropping what was prepared) if it was lost.
        const QSqlDatabase db = m_session.database(m_databaseName);
        Prepared &statement = prepared(sql, attempt == 0 && !once, readsRows);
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
        // statement runs once more on a new one (outside the caller's transaction: never).
        if (!m_session.statementFailed(m_databaseName, error) || attempt > 0 || once) {
            m_error = error;
            throw Error(QStringLiteral("%1: %2").arg(m_session.describe(m_databaseName), messageOf(error)));
        }
    }
}

void StatementQuery::exec(const QString &sql, const QVariantList &values)
{
    exec(sql, values, nullptr);
}

void StatementQuery::exec(const QString &sql, const QVariantList &values, std::vector<QVariantList> *rows)
{
    const QString driver = m_session.database(m_databaseName).driverName();
    const auto forget = qScopeGuard([&] {
        // As for count(): a kept read through Qt's Firebird driver would read its first
        // execution's snapshot again.
        if (rows)
            forgetSnapshot(sql, false);
    });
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
    const auto forget = qScopeGuard([&] { forgetSnapshot(sql, true); });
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

void StatementQuery::forgetSnapshot(const QString &sql, bool count)
{
    // Qt's Firebird driver keeps a query's transaction, and its snapshot, from one execution
    // to the next: a kept read would not see what was committed since.
    const auto kept = m_prepared.find({ sql, count });
    if (kept != m_prepared.end() && kept->second->query && kept->second->query->driver()
        && kept->second->query->driver()->dbmsType() == QSqlDriver::Interbase)
        m_prepared.erase(kept);
}

void StatementQuery::sendCount(const QString &sql, const QVariantList &values)
{
    m_sent = std::make_unique<Sent>();
    m_sent->sql = sql;
    m_sent->values = values;
    m_sent->db = m_session.database(m_databaseName);
    Prepared &statement = prepared(sql, true, true);
    if (!statement.native)
        return;
    m_sent->bound.emplace(m_session.readTimeoutSeconds(m_databaseName), NativeStatement::connectionBreaker(m_sent->db));
    // A failure to send is told by the count() that sentCount() runs then.
    if (statement.native->sendCount(values))
        m_sent->native = statement.native.get();
    else
        m_sent->bound.reset();
}

qint64 StatementQuery::sentCount()
{
    if (!m_sent)
        throw Error(QStringLiteral("%1: no count was sent").arg(m_session.describe(m_databaseName)));
    const std::unique_ptr<Sent> sent = std::move(m_sent);
    if (sent->native) {
        m_sql = sent->sql;
        m_error = QSqlError();
        qint64 found = 0;
        const bool ok = sent->native->sentCount(&found);
        const QSqlError error = EngineSession::afterWait(sent->db, ok ? QSqlError() : sent->native->lastError(), *sent->bound);
        if (ok)
            return found;
        m_prepared.erase({ sent->sql, true });
        // Run once more on a new connection after a lost link, as count() does.
        if (!m_session.statementFailed(m_databaseName, error)) {
            m_error = error;
            throw Error(QStringLiteral("%1: %2").arg(m_session.describe(m_databaseName), messageOf(error)));
        }
    }
    return count(sent->sql, sent->values);
}

void StatementQuery::dropPrepared()
{
    // A count sent is asked again at sentCount(), on the connection opened then.
    if (m_sent) {
        m_sent->native = nullptr;
        m_sent->bound.reset();
        m_sent->db = QSqlDatabase();
    }
    // Ended before the connection closes (a client library refuses to close one with a
    // transaction open); on a link that is gone there is nothing left to end.
    if (m_transaction) {
        m_transaction->rollback();
        endTransaction();
    }
    m_prepared.clear();
}

void StatementQuery::begin()
{
    m_error = QSqlError();
    QSqlDatabase db = m_session.database(m_databaseName);
    QSqlError error;
    m_transaction = NativeTransaction::begin(db, { m_session.lockWaitSeconds(m_databaseName) }, &error);
    if (m_transaction) {
        // The statements kept run in it; one that cannot is prepared again for Qt's driver.
        for (auto it = m_prepared.begin(); it != m_prepared.end();) {
            if (it->second->native && !it->second->native->runIn(m_transaction.get()))
                it = m_prepared.erase(it);
            else
                ++it;
        }
        return;
    }
    if (!error.isValid()) {
        if (db.transaction())
            return;
        error = db.lastError();
    }
    m_error = error;
    // A lost link: the connection opens again at the next use.
    m_session.statementFailed(m_databaseName, error);
    throw Error(QStringLiteral("%1: %2").arg(m_session.describe(m_databaseName), messageOf(error)));
}

void StatementQuery::commit()
{
    m_error = QSqlError();
    if (m_transaction) {
        const bool ok = m_transaction->commit();
        const QSqlError error = m_transaction->lastError();
        endTransaction();
        if (ok)
            return;
        m_error = error;
        m_session.statementFailed(m_databaseName, error);
        throw Error(QStringLiteral("%1: %2").arg(m_session.describe(m_databaseName), messageOf(error)));
    }
    QSqlDatabase db = m_session.database(m_databaseName);
    const bool ok = db.commit();
    dropTiedQueries();
    if (!ok) {
        m_error = db.lastError();
        throw Error(QStringLiteral("%1: %2").arg(m_session.describe(m_databaseName), messageOf(m_error)));
    }
}

void StatementQuery::rollback()
{
    if (m_transaction) {
        m_transaction->rollback();
        endTransaction();
        return;
    }
    // A connection that went with a lost link took its transaction along.
    if (!m_session.isOpen(m_databaseName))
        return;
    QSqlDatabase db = m_session.database(m_databaseName);
    db.rollback();
    dropTiedQueries();
}

void StatementQuery::shareReads()
{
    if (m_commit != Commit::EachStatement || m_transaction)
        return;
    QSqlError error;
    m_transaction = NativeTransaction::begin(m_session.database(m_databaseName),
        { m_session.lockWaitSeconds(m_databaseName) }, &error, NativeTransaction::Access::Read);
    // None begun: each count runs in a transaction of its own, and tells any failure.
    if (!m_transaction)
        return;
    for (auto &[key, statement] : m_prepared) {
        if (statement->native)
            statement->native->runIn(m_transaction.get());
    }
}

void StatementQuery::endTransaction()
{
    for (auto &[key, statement] : m_prepared) {
        if (statement->native)
            statement->native->runIn(nullptr);
    }
    m_transaction.reset();
}

void StatementQuery::dropTiedQueries()
{
    // Qt's Firebird driver runs a query in the transaction that was open at its prepare, and
    // that handle is gone with the commit.
    if (!m_session.isOpen(m_databaseName)
        || m_session.database(m_databaseName).driverName() != QLatin1String("QIBASE"))
        return;
    for (auto it = m_prepared.begin(); it != m_prepared.end();) {
        if (it->second->query)
            it = m_prepared.erase(it);
        else
            ++it;
    }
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
    if (statement->native && m_commit == Commit::CallersTransaction && !statement->native->joinsTransaction()
        && !(m_transaction && statement->native->runIn(m_transaction.get())))
        statement->native.reset();
    else if (statement->native && m_commit == Commit::EachStatement && m_transaction)
        statement->native->runIn(m_transaction.get()); // one that cannot runs in a transaction of its own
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
        m_error = error;
        throw Error(QStringLiteral("%1: %2").arg(m_session.describe(m_databaseName), messageOf(error)));
    }
    return *m_prepared.emplace(std::pair { sql, readsRows }, std::move(statement)).first->second;
}

} // namespace brevane
