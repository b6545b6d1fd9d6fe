#pragma once

#include <QLatin1StringView>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>

namespace brevane {

class NativeTransaction;

// One statement of a carrier run through the engine's own client library, on the connection
// Qt's driver opened (its native handle), where the build has that library: Qt's generic
// binding and its per-statement round trips cost more than a purge's delete by key itself.
// Where there is no such path (ODBC, a build without the library) the carrier uses QSqlQuery.
class NativeStatement
{
public:
    struct Options
    {
        int lockWaitSeconds = 0; // the alias's LockTimeout, for engines that set it per transaction
    };

    // A statement for db's driver, not yet prepared; nullptr when the build has no native path
    // for it. db must stay open while the statement lives.
    static std::unique_ptr<NativeStatement> create(const QSqlDatabase &db, const Options &options);

    virtual ~NativeStatement();

    // What breaks db's connection from another thread, so that a call blocked on it returns
    // with an error (see WaitBound), where the engine's client library bounds no wait for the
    // server itself (libpq: the socket is shut down; the Firebird client: the attachment is
    // aborted); empty elsewhere. Called while db is open.
    static std::function<void()> connectionBreaker(const QSqlDatabase &db);

    // What Qt's drivers bind as NULL: a null variant, or a null text, byte array, date, time
    // or date-time in one.
    static bool boundAsNull(const QVariant &value);

    // Prepares sql, whose parameters are positional "?" placeholders; false with lastError().
    virtual bool prepare(const QString &sql) = 0;
    // Binds values in order and runs the statement, committed on its own (no open
    // transaction is left behind) unless joinsTransaction() and a transaction is open on the
    // connection; false with lastError(). A QString goes as UTF-8 text, a QByteArray as its
    // bytes, a null QVariant as NULL.
    virtual bool exec(const QVariantList &values) = 0;
    // Whether exec() runs inside a transaction opened on the connection through Qt's driver
    // (QSqlDatabase::transaction), committed or rolled back with it; false where a statement
    // here runs in a transaction of its own (Firebird), and by default.
    virtual bool joinsTransaction() const;
    // The last failure as Qt's driver on this connection reports one: the same type, native
    // error code and database text, so that Session::statementFailed (which tells a lost link)
    // and the operator's message read it alike.
    virtual QSqlError lastError() const = 0;

    // Whether this engine's statements here read rows too; where not, a query goes through
    // QSqlQuery.
    virtual bool readsRows() const;
    // A query's rows, after exec(). next() moves to the following row: false at the end, or
    // on a failure, when lastError() is valid. isNull(), text() and number() read a column
    // of the current row; text() is what QVariant::toString() gives of the value Qt's driver
    // would read. An engine whose statements here only write keeps these defaults (no rows).
    virtual bool next();
    virtual bool isNull(int column) const;
    virtual QString text(int column) const;
    virtual double number(int column) const;
    // The column's value as Qt's driver reads it at high precision (decimals as the engine's
    // text), floating point as a double and binary as bytes; a null QVariant for NULL. The
    // default gives text().
    virtual QVariant value(int column) const;
    // The current row's number of columns; 0 by default.
    virtual int columnCount() const;
    // The column's text as the bytes the engine sent, when they are ASCII and text() gives
    // exactly those characters; false for NULL, for any other value and where the engine has
    // no such path, and the caller reads text(). The bytes last until the next move.
    virtual bool asciiText(int column, QLatin1StringView *text) const;
    // Lets go of a query's rows and whatever the engine holds for them (a read lock).
    virtual void finish();

    // Whether count() serves here: by default where the statements read rows.
    virtual bool counts() const;
    // Binds values and runs a query whose first row's first column is a whole number (a
    // Count(*)), committed on its own: *found is that number, 0 when there is no row or it is
    // NULL; false with lastError(). Nothing of the query is held afterwards.
    virtual bool count(const QVariantList &values, qint64 *found);
    // count() in two halves, where the engine's library sends a query without waiting for its
    // answer (PostgreSQL): sendCount() binds values and sends, so that the server counts while
    // the caller works on another connection, and sentCount() waits for the number. Nothing
    // else runs on the connection in between. sendCount() is false without lastError() where
    // there is no such path (nothing was sent: count() serves), false with it on a failure.
    virtual bool sendCount(const QVariantList &values);
    virtual bool sentCount(qint64 *found);

    // exec() and count() run in transaction from now on (nullptr: as before), the values bound
    // as the parameters' types take them; false where statements here do not (nothing changes
    // then).
    virtual bool runIn(NativeTransaction *transaction);
};

// A transaction of the engine's own on a connection, which several NativeStatements share
// (runIn), for an engine whose statements do not join one opened through Qt's driver
// (Firebird, whose driver ties each prepared query to the one transaction it was prepared in).
// Its owner ends it; one that goes without is rolled back.
class NativeTransaction
{
public:
    // What a transaction is for: writing, or reading only (queries that each see what is
    // committed when they run).
    enum class Access { Write, Read };

    // One begun on db's connection; nullptr where the engine has none such (Qt's transaction
    // serves, NativeStatement::joinsTransaction) and the build none, *error then not set, or
    // nullptr with *error on a failure to begin.
    static std::unique_ptr<NativeTransaction> begin(const QSqlDatabase &db, const NativeStatement::Options &options,
        QSqlError *error, Access access = Access::Write);

    virtual ~NativeTransaction();
    virtual bool commit() = 0;
    virtual bool rollback() = 0;
    // The last failure, as Qt's driver words one.
    virtual QSqlError lastError() const = 0;
};

} // namespace brevane
