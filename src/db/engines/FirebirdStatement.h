#pragma once

#include "NativeStatement.h"

namespace brevane {

// A NativeStatement on a QIBASE connection, through the Firebird client, on the attachment
// Qt's driver opened. Each execution runs in a transaction of its own that waits for a row
// lock Options::lockWaitSeconds (at least that, and less than a second more): Firebird has no
// lock wait a session can set, and Qt's driver starts its transactions waiting without a
// bound. Writes, counts (a Count(*) read in one round trip), and small queries read whole at
// execution in a read-only transaction that writes nothing to the server's disk (the archive's
// reads of an item's rows); a streamed query (the search) goes through QSqlQuery, as
// readsRows() says.
class FirebirdStatement : public NativeStatement
{
public:
    // nullptr when the build has no Firebird client, or db's driver gives no attachment.
    static std::unique_ptr<NativeStatement> create(const QSqlDatabase &db, const Options &options);

    // The longest lock wait a Firebird transaction takes, in seconds (the server refuses a
    // longer one); a longer LockTimeout is cut to it.
    static constexpr int maxLockWaitSeconds = 32767;

    // See NativeStatement::connectionBreaker.
    static std::function<void()> connectionBreaker(const QSqlDatabase &db);
    // See NativeTransaction::begin: read committed; for writing, waiting for a row lock as a
    // statement's own transaction does; or read only, as a count's own is (the server starts
    // such a one committed already: kept open, it holds nothing back).
    static std::unique_ptr<NativeTransaction> beginTransaction(
        const QSqlDatabase &db, const Options &options, QSqlError *error, bool readOnly);

    ~FirebirdStatement() override;

    bool prepare(const QString &sql) override;
    bool exec(const QVariantList &values) override;
    QSqlError lastError() const override;
    bool counts() const override;
    bool count(const QVariantList &values, qint64 *found) override;
    // A query's rows, every one read at exec().
    bool next() override;
    bool isNull(int column) const override;
    QString text(int column) const override;
    double number(int column) const override;
    QVariant value(int column) const override;
    int columnCount() const override;
    void finish() override;
    bool runIn(NativeTransaction *transaction) override;

private:
    struct Private;
    explicit FirebirdStatement(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

} // namespace brevane
