#pragma once

#include "SqlDialect.h"

#include <QSqlError>
#include <QString>
#include <QVariantList>
#include <map>
#include <memory>
#include <vector>

class QSqlQuery;

namespace brevane {

class NativeStatement;
class NativeTransaction;
class Session;

// A statement carrier (qryApp, qryStk): runs one statement at a time on its database, with
// the values bound as parameters. Each statement commits on its own (no transaction), or, made
// with Commit::CallersTransaction, inside the transaction the caller opened on the connection.
//
// Each distinct statement text is prepared once, at its first execution, and kept, so that a
// purge prepares its eleven statements once and not once per item. The database is opened
// by the first statement, never before. The session must outlive the carrier. When the
// session closes the connection (its link was lost), the carrier's statements go with it
// and are prepared anew on the next connection; the statement that found the link lost runs
// once more there, so a carrier's statements must be ones that may run twice (the purge's
// deletes by key are). Where the build has the engine's own client library, a statement runs
// through it on the same connection (NativeStatement), else through QSqlQuery.
class StatementQuery
{
public:
    // EachStatement: as above. CallersTransaction: the statements run inside a transaction the
    // caller opens and ends on the connection (QSqlDatabase::transaction), through the
    // engine's own library only where its statements join that transaction
    // (NativeStatement::joinsTransaction), and a statement that finds the link lost is not run
    // again: the transaction went with the connection, and the caller's part with it.
    enum class Commit { EachStatement, CallersTransaction };

    StatementQuery(Session &session, QString databaseName, Commit commit = Commit::EachStatement);
    ~StatementQuery();
    StatementQuery(const StatementQuery &) = delete;
    StatementQuery &operator=(const StatementQuery &) = delete;

    // Replaces the carrier's text and executes it; raises the database's message on failure.
    void exec(const QString &sql, const QVariantList &values = {});
    // As exec(), for a statement that returns rows (a delete's RETURNING clause): *rows gets
    // them, every value whole (NativeStatement::value, or ExactRow through QSqlQuery). Should
    // the statement run once more on a new connection, *rows holds what that run returned.
    void exec(const QString &sql, const QVariantList &values, std::vector<QVariantList> *rows);
    // Replaces the carrier's text, runs it as a query whose first row's first column is a
    // whole number (a Count(*)) and gives that number, 0 when there is no row or it is NULL;
    // kept prepared and run again after a lost link as exec() is. Raises the database's
    // message on failure.
    qint64 count(const QString &sql, const QVariantList &values);
    // count() in two halves (NativeStatement::sendCount): sendCount() sends the query where the
    // engine's library can without waiting, so that the server counts while the caller asks
    // another database; sentCount() gives the number, running the whole count() where nothing
    // was sent, or once more after a lost link. Nothing else runs on the carrier in between.
    void sendCount(const QString &sql, const QVariantList &values);
    qint64 sentCount();
    const QString &sql() const { return m_sql; }
    // The database's failure behind the Error the last statement raised; none when it
    // succeeded, or when what failed was not the statement (the connection would not open).
    const QSqlError &lastError() const { return m_error; }

    // The Qt driver behind the carrier's database (opens the connection).
    QString driverName();
    // The SQL forms of the carrier's database (opens the connection; see Session::dialect).
    SqlDialect dialect();

    const QString &databaseName() const { return m_databaseName; }
    // Forgets every prepared statement (the session calls it before closing the connection).
    void dropPrepared();
    // The caller's transaction (Commit::CallersTransaction), begun and ended here: Qt's
    // (QSqlDatabase::transaction), or, where the engine's own statements run in a transaction
    // of their own rather than Qt's (Firebird), one of the engine's that the carrier's
    // statements share, so that they stay prepared from one transaction to the next (Qt's
    // Firebird driver ties a query to the transaction it was prepared in, and its queries are
    // prepared again after each). begin() and commit() raise the database's message (then
    // lastError()); rollback() raises nothing.
    void begin();
    void commit();
    void rollback();
    // From now to the carrier's end its counts (Commit::EachStatement) share one transaction
    // for reading where the engine starts one a statement else (Firebird: two round trips a
    // count fewer), each seeing what is committed when it runs; elsewhere nothing changes.
    // Only counts run between. A lost link ends it; the counts after run as before.
    void shareReads();

private:
    struct Prepared;
    struct Sent;
    // The engine's transaction ended: no statement runs in it any more.
    void endTransaction();
    // Qt's transaction ended: what its Firebird driver tied to it goes.
    void dropTiedQueries();
    // Drops sql's statement when it is a query of Qt's Firebird driver (see the .cpp).
    void forgetSnapshot(const QString &sql, bool count);
    // readsRows: the statement is a count (count()), so the engine's own path serves only where
    // it counts.
    Prepared &prepared(const QString &sql, bool retryLostLink, bool readsRows);
    template <typename Run> void run(const QString &sql, bool readsRows, Run run);

    Session &m_session;
    QString m_databaseName;
    Commit m_commit;
    QString m_sql;
    QSqlError m_error;
    std::map<std::pair<QString, bool>, std::unique_ptr<Prepared>> m_prepared; // (text, readsRows)
    std::unique_ptr<Sent> m_sent; // between sendCount() and sentCount()
    std::unique_ptr<NativeTransaction> m_transaction; // the engine's, between begin() and its end
};

} // namespace brevane
