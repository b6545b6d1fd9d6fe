#pragma once

#include "PurgeTarget.h"
#include "SqlDialect.h"
#include "StatementQuery.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace brevane {

class Session;

// What a purge of some items would remove, without removing anything: per item, the rows each
// of the eleven deletes would take, counted by that delete's own condition and bound values
// (SqlDialect::codeCondition / prefixCondition, codeValues / prefixValues) on the session's
// connections, so that a purge run right after removes exactly these rows. Only reads. Each
// count is prepared once per preview and kept for every item (one round trip an item and table).
class PurgePreview
{
public:
    struct Item
    {
        QString code;
        std::vector<qint64> rows; // per target, in the purge's order
        // Why the purge would refuse the item and delete nothing of it; empty when it would not.
        QString refusal;
        qint64 total() const;
    };

    explicit PurgePreview(Session &session);

    Item count(const QString &code);
    // Every code in order; stop, when given, is asked before each item and ends the count
    // early when it answers true.
    std::vector<Item> count(const QStringList &codes, const std::function<bool()> &stop = {});

    // The column titles: "Item", the eleven tables, "Total".
    static QStringList titles();
    // A plain-text table, one line per item and a line of totals, columns aligned; a refused
    // item is marked and its reason said below the table.
    static QString table(const std::vector<Item> &items);
    // The same as CSV with a header line (RFC 4180: CRLF, quoted where needed), UTF-8; the last
    // column holds the refusal. No totals line.
    static QByteArray csv(const std::vector<Item> &items);
    // Each table's rows summed over items.
    static std::vector<qint64> tableTotals(const std::vector<Item> &items);

    // The query that counts what target's delete would remove: the delete's own condition,
    // in forms of target's database, its values those of SqlDialect::codeValues or prefixValues.
    static QString countQuery(const PurgeTarget &target, const SqlDialect &forms);

private:
    const SqlDialect &dialect(const QString &databaseName);
    StatementQuery &carrier(const QString &databaseName);

    Session &m_session;
    PurgeTargets m_targets;
    std::map<QString, SqlDialect> m_dialects;
    std::map<QString, QString> m_counts; // table -> its count query
    std::map<QString, std::unique_ptr<StatementQuery>> m_carriers; // database -> its counts
};

} // namespace brevane
