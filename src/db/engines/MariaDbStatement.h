#pragma once

#include "NativeStatement.h"

namespace brevane {

// A NativeStatement on a QMYSQL connection, through MariaDB Connector/C: a server-side
// prepared statement on the connection Qt's driver opened (auto-commit, so that each
// execution commits). Qt's driver resets the statement on the server before every execution,
// a round trip of its own; here each execution is one round trip.
class MariaDbStatement : public NativeStatement
{
public:
    // nullptr when the build has no MariaDB Connector/C, or db has no client handle.
    static std::unique_ptr<NativeStatement> create(const QSqlDatabase &db, const Options &options);

    ~MariaDbStatement() override;
    MariaDbStatement(const MariaDbStatement &) = delete;
    MariaDbStatement &operator=(const MariaDbStatement &) = delete;

    bool prepare(const QString &sql) override;
    bool exec(const QVariantList &values) override;
    QSqlError lastError() const override;
    bool joinsTransaction() const override;
    bool sendCount(const QVariantList &values) override;
    bool sentCount(qint64 *found) override;

    bool readsRows() const override;
    bool next() override;
    bool isNull(int column) const override;
    QString text(int column) const override;
    double number(int column) const override;
    QVariant value(int column) const override;
    int columnCount() const override;
    void finish() override;

private:
    struct Private;
    explicit MariaDbStatement(std::unique_ptr<Private> d);
    // exec() in its parts: the values bound, then (after the execution) its rows described.
    bool bindValues(const QVariantList &values);
    bool executed();
    std::unique_ptr<Private> d;
};

} // namespace brevane
