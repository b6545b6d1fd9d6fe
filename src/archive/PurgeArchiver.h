#pragma once

#include "PurgeArchive.h"
#include "PurgeRecorder.h"
#include "PurgeTarget.h"
#include "SourceRows.h"
#include "SqlDialect.h"

#include <QDate>
#include <QSet>
#include <QSqlQuery>
#include <map>
#include <memory>
#include <optional>

namespace brevane {

class Session;
class StatementQuery;

// The purge's recorder that keeps its archive: before an item's first delete it reads, on the
// purge's own connections, the rows each delete will remove (the same table, the same
// condition from SqlDialect and the same bound values, so the same rows) and commits them to
// the archive; then it records each outcome. The archive file is made at the first item, in
// the configured directory; a purge with nothing ticked leaves none.
class PurgeArchiver : public PurgeRecorder
{
public:
    struct Period
    {
        QDate from;
        QDate to;
        bool negativeBalance = false;
    };

    PurgeArchiver(Session &session, PurgeTargets targets, Period period, QString directory);
    ~PurgeArchiver() override;

    // Reads the item's rows, and with them those of the items ahead that are not read yet, and
    // commits them to the archive in one go; an item read ahead before needs nothing more.
    void beforeItem(const QString &code, const QStringList &ahead) override;
    // The rows of several items are read and committed at once, one durable flush of the
    // archive for them all, where what changes between an item's read ahead and its deletes is
    // caught: a delete that returns what it removes brings back a row written in between; on
    // Firebird 3, which cannot, each row's key and version are read with it and asked again
    // just before the item's deletes, and an item whose rows changed is read again. Through
    // ODBC, and after a read ahead failed, an item is read just before its deletes.
    int itemsAhead() const override;
    bool wantsRemovedRows() const override { return true; }
    // Adds to the archive at once the rows the delete removed that the read did not find
    // (another program wrote them in between).
    void removed(const QString &code, const QString &table, const std::vector<QVariantList> &rows) override;
    void purged(const QString &code) override;
    void failed(const QString &code, const QString &table, const QString &message) override;
    void notReached(const QString &code) override;
    void finished() override;

    // The archive's file once made, else empty.
    QString archivePath() const;

    // What the record says of the configured aliases, with no password in it.
    static std::vector<PurgeArchive::AliasLine> aliasLines(Session &session);
    static QString osUser();
    // An ODBC connection string with its PWD / PASSWORD parts left out.
    static QString withoutPassword(const QString &connection);

    // How many items one read ahead takes at most, the current one included.
    static constexpr int readAheadItems = 64;

private:
    // An item whose rows are in the archive and whose deletes have not begun.
    struct ReadItem
    {
        qint64 id = 0;
        std::vector<PurgeArchive::TableRows> tables;
        // Where a database's deletes cannot return their rows: each row's place and version as
        // read (see marksOf), sorted.
        QStringList marks;
    };
    PurgeArchive &archive();
    const SqlDialect &dialect(const QString &databaseName) const;
    // The rows each of the eleven deletes would remove of code's item, as read now.
    std::vector<PurgeArchive::TableRows> readItem(const QString &code);
    // The same for several items, one query a table for them all: a branch per item, each
    // with the delete's own condition and values, its rows told apart by the branch's number.
    // On PostgreSQL, that read as one query that is planned once rather than once a branch:
    // readAheadItems rows of a Values list, each an item's number from 0 and its values,
    // joined laterally to the table through the delete's own condition, whose placeholders
    // are taken from that row in order.
    static QString lateralRead(const PurgeTarget &target, const QString &condition);
    // Where rows are marked (see marksOf), each item's marks are put in *marks.
    std::vector<PurgeArchive::NewItem> readItems(const QStringList &codes, std::vector<QStringList> *marks);
    // Whether an item read ahead is asked again before its deletes on databaseName: Firebird,
    // whose deletes cannot return what they remove.
    bool marksRows(const QString &databaseName) const;
    // Each row the deletes on the marking databases would remove now, as "table key version"
    // (the table's place in the purge, RDB$DB_KEY, RDB$RECORD_VERSION: a row written,
    // changed or deleted since changes the list), sorted; one query a database.
    QStringList marksOf(const QString &code);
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
    PurgeTargets m_targets;
    Period m_period;
    QString m_directory;
    std::unique_ptr<PurgeArchive> m_archive;
    mutable std::map<QString, SqlDialect> m_dialects;
    std::map<QString, QString> m_selects; // table -> select list
    std::map<QString, QSet<QString>> m_decimals; // table -> the columns read as exact text
    std::map<QString, qint64> m_items; // code -> the archive's item, while its deletes run
    std::map<QString, PurgeArchive::TableRows> m_read; // table -> the current item's rows as read
    std::map<QString, QSqlRecord> m_shapes; // sql -> its columns, as its first read named them
    std::map<QString, std::unique_ptr<StatementQuery>> m_carriers; // database name -> its reader
    std::map<QString, ReadItem> m_ahead; // code -> an item read ahead
    bool m_readAheadFailed = false;
};

} // namespace brevane
