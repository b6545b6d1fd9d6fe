#pragma once

#include "NativeStatement.h"

namespace brevane {

// A NativeStatement on a QPSQL connection, through libpq on the connection Qt's driver opened.
// Qt's driver prepares with PREPARE and runs every execution as an EXECUTE whose values it
// formats into the statement's text, which the server parses again each time; here the
// statement is prepared once over the protocol and its values go as parameters. A query's
// rows come one at a time (libpq's single-row mode), as Qt's driver reads them, so memory
// does not grow with the result.
class PgStatement : public NativeStatement
{
public:
    // nullptr when the build has no libpq, or db is not an open QPSQL connection.
    static std::unique_ptr<NativeStatement> create(const QSqlDatabase &db, const Options &options);

    // sql with each "?" outside quoted text, quoted names and comments replaced by $1, $2, ...
    // in order. Public for its tests.
    static QString numberedPlaceholders(const QString &sql);

    // See NativeStatement::connectionBreaker.
    static std::function<void()> connectionBreaker(const QSqlDatabase &db);

    ~PgStatement() override;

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
    bool asciiText(int column, QLatin1StringView *text) const override;
    void finish() override;

private:
    struct Private;
    explicit PgStatement(std::unique_ptr<Private> d);
    // exec() in two halves: the values bound and sent, then the first result read.
    bool send(const QVariantList &values);
    bool firstResult();
    std::unique_ptr<Private> d;
};

} // namespace brevane
