#pragma once

#include "ItemRowsReader.h"
#include "PurgeArchive.h"
#include "PurgeRecorder.h"
#include "PurgeTarget.h"

#include <QDate>
#include <map>
#include <memory>

namespace brevane {

class Session;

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
    static constexpr int readAheadItems = ItemRowsReader::batchItems;

private:
    // An item whose rows are in the archive and whose deletes have not begun.
    struct ReadItem
    {
        qint64 id = 0;
        std::vector<PurgeArchive::TableRows> tables;
        // Where a database's deletes cannot return their rows: each row's place and version as
        // read (see ItemRowsReader::marksOf), sorted.
        QStringList marks;
    };
    PurgeArchive &archive();

    Session &m_session;
    PurgeTargets m_targets;
    Period m_period;
    QString m_directory;
    ItemRowsReader m_reader;
    std::unique_ptr<PurgeArchive> m_archive;
    std::map<QString, qint64> m_items; // code -> the archive's item, while its deletes run
    std::map<QString, PurgeArchive::TableRows> m_read; // table -> the current item's rows as read
    std::map<QString, ReadItem> m_ahead; // code -> an item read ahead
    bool m_readAheadFailed = false;
};

} // namespace brevane
