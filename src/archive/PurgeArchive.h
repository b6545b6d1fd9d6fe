#pragma once

#include "PurgeTarget.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace brevane {

class NativeStatement;

// One purge's archive: a SQLite file holding, for each item, the rows each delete was about to
// remove (every column by name, each value as ArchiveValue keeps it), the purge's record (who,
// where, when, which aliases, the period, each item's outcome) and every restore made from it
// since. The rows (addItems, addRows) and the record's start and end are committed with
// synchronous=FULL, so that what such a write returned from survives a crash of the program or
// of the machine; an outcome (setOutcome) and a restore's item record are committed without a
// flush of their own, the next durable write flushing them. The file is never deleted by the
// program. docs/purge-archive.md shows its tables and how to read them with sqlite3.
class PurgeArchive
{
public:
    struct AliasLine
    {
        QString databaseName; // VkApp, VkStk
        QString alias;
        QString driver;
        QString host;
        QString database; // with any password of an ODBC connection string left out
    };
    struct Header
    {
        QDateTime started;
        QDateTime ended; // invalid while the purge runs (or when it was killed)
        QString osUser;
        QString host;
        QString dbUser;
        QDate from;
        QDate to;
        bool negativeBalance = false;
        std::vector<AliasLine> aliases;
    };
    struct Column
    {
        QString name; // as the engine names it
        QString kind; // ArchiveValue::kindOf
        QString qtType; // the Qt type the driver reads it as
        QString engineType; // the driver's own type number, for the record
    };
    struct TableRows
    {
        QString table;
        std::vector<Column> columns;
        std::vector<QVariantList> rows; // on writing: as read from the engine; on reading: as stored
    };
    struct Item
    {
        qint64 id = 0;
        QString code;
        QString outcome; // archived (deletes begun), purged, failed, not reached
        QString failedTable;
        QString message;
    };
    struct Restore
    {
        qint64 id = 0;
        QDateTime started;
        QString osUser;
        QString host;
        bool dryRun = false;
        int restored = 0;
        int refused = 0;
    };

    static constexpr int formatVersion = 1;

    // A new archive file in directory (made if missing), named after the start time. Raises an
    // Error naming the file when it cannot be written.
    static std::unique_ptr<PurgeArchive> create(
        const QString &directory, const Header &header, const PurgeTargets &targets);
    // An archive written before; raises an Error naming the file when it is not one.
    static std::unique_ptr<PurgeArchive> open(const QString &path);
    // The archive files in directory, oldest first.
    static QStringList filesIn(const QString &directory);

    ~PurgeArchive();
    PurgeArchive(const PurgeArchive &) = delete;
    PurgeArchive &operator=(const PurgeArchive &) = delete;

    const QString &path() const { return m_path; }

    struct NewItem
    {
        QString code;
        std::vector<TableRows> tables;
    };
    // The item's rows, committed durably before this returns; its outcome "archived".
    qint64 addItem(const QString &code, const std::vector<TableRows> &tables);
    // The items' rows in one transaction, committed durably before this returns: the first
    // item's outcome "archived", the others' "read" (read ahead, their deletes not begun).
    // Their ids in order.
    std::vector<qint64> addItems(const std::vector<NewItem> &items);
    // More rows of an item's table, in the columns addItem() gave it (a delete removed rows
    // that were not there when the item was read), committed durably before this returns.
    void addRows(qint64 item, const TableRows &table);
    // The item's rows as read again (they changed after a read ahead), in place of those
    // addItems() gave it, its outcome "archived", committed durably before this returns.
    void replaceRows(qint64 item, const std::vector<TableRows> &tables);
    void addNotReached(const QString &code);
    void setOutcome(qint64 item, const QString &outcome, const QString &table = {}, const QString &message = {});
    void finish(const QDateTime &ended);

    Header header() const;
    PurgeTargets targets() const;
    std::vector<Item> items() const;
    // The rows per table as the archive holds them, in the purge's table order.
    int rowCount(qint64 item) const;
    TableRows rows(qint64 item, const QString &table) const;

    qint64 beginRestore(const QDateTime &started, const QString &osUser, const QString &host,
        const QString &dbUser, bool dryRun);
    // Committed, not flushed on its own: endRestore() (or the next durable write) flushes it.
    void recordRestore(qint64 restore, qint64 item, const QString &outcome, const QString &message);
    void endRestore(qint64 restore, const QDateTime &ended);
    std::vector<Restore> restores() const;
    // Whether a restore (not a dry run) put item back already.
    bool wasRestored(qint64 item) const;
    // The items a restore (not a dry run) put back already.
    std::set<qint64> restoredItems() const;

    // The archive's table that holds a purged table's rows.
    static QString rowsTable(const QString &table);

private:
    PurgeArchive(QString path, bool create);
    QSqlDatabase db() const;
    void exec(const QString &sql, const QVariantList &values = {}) const;
    void insertRows(qint64 item, const TableRows &table) const;
    // One item's rows, in the open transaction; columns made gets the rows tables made.
    qint64 insertItem(const NewItem &item, const QString &outcome, std::map<QString, QStringList> &made);
    void commitOrThrow(const char *what);
    [[noreturn]] void fail(const QString &why) const;

    // The statement of sql, prepared once on the archive's connection.
    QSqlQuery &prepared(const QString &sql) const;

    QString m_path;
    QString m_connection;
    // A purge writes the same few statements for every item: each is prepared once.
    mutable std::map<QString, std::unique_ptr<QSqlQuery>> m_prepared;
    // The columns of each rows_ table as committed (table -> names), read once.
    std::map<QString, QStringList> m_columnNames;

    // What rows() reads a table's rows with: its columns, and its query prepared once (through
    // SQLite's own interface where the build has it, else Qt's). Kept only once the table has
    // columns, which never change after.
    struct RowsReader
    {
        std::vector<Column> columns;
        std::unique_ptr<NativeStatement> native;
        std::unique_ptr<QSqlQuery> query;
    };
    mutable std::map<QString, RowsReader> m_readers;
};

} // namespace brevane
