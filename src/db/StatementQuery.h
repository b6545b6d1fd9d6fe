#pragma once

#include "SqlDialect.h"

#include <QString>
#include <QVariantList>
#include <map>
#include <memory>
#include <vector>

class QSqlQuery;

namespace brevane {

class NativeStatement;
class Session;

// A statement carrier (qryApp, qryStk): runs one statement at a time on its database, with
// the values bound as parameters. Each statement commits on its own (no transaction).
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
    StatementQuery(Session &session, QString databaseName);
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
    const QString &sql() const { return m_sql; }

    // The Qt driver behind the carrier's database (opens the connection).
    QString driverName();
    // The SQL forms of the carrier's database (opens the connection; see Session::dialect).
    SqlDialect dialect();

    const QString &databaseName() const { return m_databaseName; }
    // Forgets every prepared statement (the session calls it before closing the connection).
    void dropPrepared();

private:
    struct Prepared;
    // readsRows: the statement is a count (count()), so the engine's own path serves only where
    // it counts.
    Prepared &prepared(const QString &sql, bool retryLostLink, bool readsRows);
    template <typename Run> void run(const QString &sql, bool readsRows, Run run);

    Session &m_session;
    QString m_databaseName;
    QString m_sql;
    std::map<std::pair<QString, bool>, std::unique_ptr<Prepared>> m_prepared; // (text, readsRows)
};

} // namespace brevane
