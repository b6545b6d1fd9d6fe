#pragma once

#include "PurgeArchive.h"
#include "PurgeTarget.h"
#include "SourceRows.h"
#include "SqlDialect.h"

#include <QSet>
#include <QSqlRecord>
#include <map>
#include <memory>

namespace brevane {

class Session;
class StatementQuery;

// What the purge archive reads of an item before its deletes run: on the purge's own
// connections, the rows each of the eleven deletes will remove (the same table, the same
// condition from SqlDialect and the same bound values, so the same rows), one item or several
// at once, and where the deletes cannot return what they remove (Firebird) each row's place
// and version, to ask again just before the item's deletes.
class ItemRowsReader
{
public:
    ItemRowsReader(Session &session, const PurgeTargets &targets);
    ~ItemRowsReader();
    ItemRowsReader(const ItemRowsReader &) = delete;
    ItemRowsReader &operator=(const ItemRowsReader &) = delete;

    // How many items readItems() takes at most.
    static constexpr int batchItems = 64;

    // Whether items can be read ahead of their deletes here: on both databases either the
    // deletes return what they remove or the rows are marked (marksRows), and neither goes
    // through ODBC.
    bool readsAhead() const;
    // Whether any of the purge's tables is on a database whose rows are marked.
    bool marksAny() const;
    // Whether an item read ahead is asked again before its deletes on databaseName: Firebird,
    // whose deletes cannot return what they remove.
    bool marksRows(const QString &databaseName) const;

    // The rows each of the eleven deletes would remove of code's item, as read now.
    std::vector<PurgeArchive::TableRows> readItem(const QString &code);
    // The same for several items, one query a table for them all: a branch per item, each
    // with the delete's own condition and values, its rows told apart by the branch's number.
    // Where rows are marked, each item's marks are put in *marks.
    std::vector<PurgeArchive::NewItem> readItems(const QStringList &codes, std::vector<QStringList> *marks);
    // Each row the deletes on the marking databases would remove now, as "table key version"
    // (the table's place in the purge, RDB$DB_KEY, RDB$RECORD_VERSION: a row written,
    // changed or deleted since changes the list), sorted; one query a database.
    QStringList marksOf(const QString &code);

private:
    const SqlDialect &dialect(const QString &databaseName) const;
    // On PostgreSQL, readItems' read as one query that is planned once rather than once a
    // branch: batchItems rows of a Values list, each an item's number from 0 and its values,
    // joined laterally to the table through the delete's own condition, whose placeholders
    // are taken from that row in order.
    static QString lateralRead(const PurgeTarget &target, const QString &condition);
    static QString mark(int table, const QVariant &key, const QVariant &version);
    // The columns of target's table, as the archive records them, from one read's record.
    std::vector<PurgeArchive::Column> columnsOf(const PurgeTarget &target, const QSqlRecord &record);
    // The carrier that reads on databaseName's connection.
    StatementQuery &carrier(const QString &databaseName);
    // What the read of target selects: "*", or on Firebird its columns with the scaled
    // numbers as text.
    QString selectList(const PurgeTarget &target, const SqlDialect &forms);
    // SourceRows::read, through a statement prepared once per text: after the first read of a
    // text, which names its columns, the carrier runs it (the engine's own statement where the
    // build has one); a read that fails there, or whose rows do not match those columns, goes
    // the way SourceRows::read goes.
    SourceRows read(const QString &databaseName, const QString &sql, const QVariantList &values);
    // qint64 count of a Count(*) text, as read() reads.
    qint64 count(const QString &databaseName, const QString &sql, const QVariantList &values);

    Session &m_session;
    const PurgeTargets &m_targets;
    mutable std::map<QString, SqlDialect> m_dialects;
    std::map<QString, QString> m_selects; // table -> select list
    std::map<QString, QSet<QString>> m_decimals; // table -> the columns read as exact text
    std::map<QString, QSqlRecord> m_shapes; // sql -> its columns, as its first read named them
    std::map<QString, std::unique_ptr<StatementQuery>> m_carriers; // database name -> its reader
};

} // namespace brevane
