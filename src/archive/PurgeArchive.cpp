/*
 * Keeps a purge in one SQLite file: its header and targets, the items with their outcomes, the
 * rows read for them, and the restores made from it. create writes the fixed tables and the header
 * in one transaction; the purge then adds items, whose rows go into a table per source table that
 * is made when the first item brings its columns, sets their outcomes and calls finish. open
 * checks the format, after which the reading methods rebuild header, targets, items and rows.
 * Writes share the statements in m_prepared, and a failure leaves as an Error that names the file.
 */
#include "PurgeArchive.h"

#include "ArchiveValue.h"
#include "Error.h"
#include "NativeStatement.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace brevane {

namespace {

// The keys of item and restore are INTEGER PRIMARY KEY, which SQLite numbers itself when an insert
// leaves them out; insertItem and beginRestore read that number back. The tables for the rows are
// not here because their columns are known only when the first item is added.
const QStringList &schema()
{
    static const QStringList statements {
        QStringLiteral("CREATE TABLE purge (format INTEGER NOT NULL, started TEXT NOT NULL, ended TEXT, "
                       "os_user TEXT, host TEXT, db_user TEXT, period_from TEXT, period_to TEXT, "
                       "negative_balance INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE purge_alias (database_name TEXT PRIMARY KEY, alias TEXT, driver TEXT, "
                       "host TEXT, database TEXT)"),
        QStringLiteral("CREATE TABLE purge_table (position INTEGER PRIMARY KEY, database_name TEXT NOT NULL, "
                       "table_name TEXT NOT NULL UNIQUE, key_column TEXT NOT NULL, match TEXT NOT NULL, "
                       "rows_table TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE purge_column (table_name TEXT NOT NULL, position INTEGER NOT NULL, "
                       "name TEXT NOT NULL, kind TEXT NOT NULL, qt_type TEXT, engine_type TEXT, "
                       "PRIMARY KEY (table_name, position))"),
        QStringLiteral("CREATE TABLE item (item INTEGER PRIMARY KEY, code TEXT NOT NULL, outcome TEXT NOT NULL, "
                       "failed_table TEXT, message TEXT, archived TEXT)"),
        QStringLiteral("CREATE TABLE item_rows (item INTEGER NOT NULL, table_name TEXT NOT NULL, "
                       "rows INTEGER NOT NULL, PRIMARY KEY (item, table_name))"),
        QStringLiteral("CREATE TABLE restore (restore INTEGER PRIMARY KEY, started TEXT NOT NULL, ended TEXT, "
                       "os_user TEXT, host TEXT, db_user TEXT, dry_run INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE restore_item (restore INTEGER NOT NULL, item INTEGER NOT NULL, "
                       "outcome TEXT NOT NULL, message TEXT, PRIMARY KEY (restore, item))"),
    };
    return statements;
}

// Makes an SQL identifier of a source name whatever characters it has: a"b becomes "a""b". Table
// and column names cannot be bound as values, so they go through here before they are put into a
// statement.
QString quoted(const QString &name)
{
    QString escaped = name;
    escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// Qt finds a connection by its name within the whole process. The counter gives each archive
// object a name of its own, so two archives open at once do not replace each other's connection,
// even on the same file.
QString uniqueConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("brevane-archive-%1").arg(counter.fetchAndAddRelaxed(1));
}

// A local time written as ISO text has no offset and would read back differently in another time
// zone. Converted to a fixed offset first, half past two at two hours ahead of UTC ends in
// "T14:30:00.000+02:00". An invalid time gives a null string.
QString timeText(const QDateTime &time)
{
    return time.isValid() ? time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs) : QString();
}

QDateTime timeOf(const QVariant &text)
{
    // NULL or empty text gives an invalid QDateTime, which is how the missing end of a purge comes
    // back.
    return QDateTime::fromString(text.toString(), Qt::ISODateWithMs);
}

// The first column of every rows table; it ties a row to its line in item. A source table with a
// column of this name is refused in insertItem.
const QString itemColumn = QStringLiteral("archive_item");

} // namespace

PurgeArchive::PurgeArchive(QString path, bool create)
    : m_path(std::move(path))
    , m_connection(uniqueConnectionName())
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    if (!create) {
        // SQLite would make an empty database of a name that is not there.
        if (!QFileInfo(m_path).isFile())
            throw Error(QStringLiteral("No such purge archive: %1").arg(QDir::toNativeSeparators(m_path)));
    }
    try {
        if (!db.open())
            fail(db.lastError().text());
        // One write-ahead log flush per item; FULL makes each commit durable (the log is synced).
        exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        exec(QStringLiteral("PRAGMA synchronous=FULL"));
        // A lock held by another connection to the file is waited for, up to ten seconds, before a
        // statement fails.
        exec(QStringLiteral("PRAGMA busy_timeout=10000"));
    } catch (...) {
        // No destructor runs for an object not made: the file is let go here.
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
        throw;
    }
}

PurgeArchive::~PurgeArchive()
{
    // The statements go first: an open one could keep the journal mode from being changed, and Qt
    // wants no query left on a connection that is removed.
    m_prepared.clear();
    m_readers.clear();
    {
        // The inner block ends the life of this handle before removeDatabase, which expects none
        // to be in use. The second argument keeps Qt from opening a closed connection.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen()) {
            // Folds the log back into the file, so that it is one file to copy or mail.
            QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(m_connection);
}

// The handle is looked up by name at each call and not kept as a member, since a member would
// still refer to the connection when the destructor removes it.
QSqlDatabase PurgeArchive::db() const
{
    return QSqlDatabase::database(m_connection, false);
}

// Does not return. Callers rely on that and go on after the call as if the failure could not have
// happened.
void PurgeArchive::fail(const QString &why) const
{
    throw Error(QStringLiteral("Cannot write the purge archive %1: %2").arg(QDir::toNativeSeparators(m_path), why));
}

// The reference stays good while other statements are added, and ends when exec or insertRows
// drops the entry after a failure. A text that does not prepare is not kept. SQLite's own message
// is preferred, with Qt's text where that is empty.
QSqlQuery &PurgeArchive::prepared(const QString &sql) const
{
    auto found = m_prepared.find(sql);
    if (found == m_prepared.end()) {
        auto query = std::make_unique<QSqlQuery>(db());
        if (!query->prepare(sql)) {
            const QString text = query->lastError().databaseText().trimmed();
            fail(text.isEmpty() ? query->lastError().text() : text);
        }
        found = m_prepared.emplace(sql, std::move(query)).first;
    }
    return *found->second;
}

// Binds by position from 0. The query is reused, so a placeholder that gets no value here would
// keep the one from the run before; pass one for each.
void PurgeArchive::exec(const QString &sql, const QVariantList &values) const
{
    QSqlQuery &query = prepared(sql);
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values.at(i));
    if (!query.exec()) {
        const QString text = query.lastError().databaseText().trimmed();
        const QString message = text.isEmpty() ? query.lastError().text() : text;
        // The message is copied before this line because erasing the entry destroys the query it
        // comes from. The next call with the same text prepares it anew.
        m_prepared.erase(sql);
        fail(message);
    }
    query.finish();
}

void PurgeArchive::commitOrThrow(const char *what)
{
    if (!db().commit()) {
        // Read before the rollback, which may replace the last error. Callers that roll back again
        // in their own catch do no harm: with no transaction open that call just returns false.
        const QString text = db().lastError().text();
        db().rollback();
        fail(QStringLiteral("%1: %2").arg(QLatin1String(what), text));
    }
}

// The prefix keeps source tables apart from the archive's own: a source table called item is
// stored as rows_item and does not meet the table item.
QString PurgeArchive::rowsTable(const QString &table)
{
    return QStringLiteral("rows_") + table;
}

std::unique_ptr<PurgeArchive> PurgeArchive::create(
    const QString &directory, const Header &header, const PurgeTargets &targets)
{
    const QString stem = QStringLiteral("purge-") + header.started.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QDir dir(directory);
    QString path = dir.filePath(stem + QStringLiteral(".sqlite"));
    // Two purges that start in the same millisecond get different files: the second name ends in
    // -2, the next in -3. An existing archive is not opened for a new purge.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(QStringLiteral("%1-%2.sqlite").arg(stem).arg(n));
    if (!QDir().mkpath(directory)) {
        throw Error(QStringLiteral("Cannot write the purge archive %1: cannot make the directory %2")
                        .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(directory)));
    }
    std::unique_ptr<PurgeArchive> archive(new PurgeArchive(path, true));
    // The tables, the header and the targets are committed together, so the file holds the whole
    // record or none of it. If a statement throws, the archive object is destroyed and the open
    // transaction is undone with its connection.
    if (!archive->db().transaction())
        archive->fail(archive->db().lastError().text());
    for (const QString &statement : schema())
        archive->exec(statement);
    archive->exec(QStringLiteral("INSERT INTO purge (format, started, os_user, host, db_user, period_from, "
                                 "period_to, negative_balance) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        { formatVersion, timeText(header.started), header.osUser, header.host, header.dbUser,
            header.from.toString(Qt::ISODate), header.to.toString(Qt::ISODate), header.negativeBalance ? 1 : 0 });
    for (const AliasLine &alias : header.aliases) {
        archive->exec(QStringLiteral("INSERT INTO purge_alias (database_name, alias, driver, host, database) "
                                     "VALUES (?, ?, ?, ?, ?)"),
            { alias.databaseName, alias.alias, alias.driver, alias.host, alias.database });
    }
    int position = 0;
    for (const PurgeTarget &target : targets) {
        // Positions start at 1, and targets() returns the list in this order. The words "prefix"
        // and "code" are what it turns back into byPrefix. table_name is unique, so a target list
        // that names a table twice fails here.
        archive->exec(QStringLiteral("INSERT INTO purge_table (position, database_name, table_name, key_column, "
                                     "match, rows_table) VALUES (?, ?, ?, ?, ?, ?)"),
            { ++position, target.databaseName, target.table, target.column,
                target.byPrefix ? QStringLiteral("prefix") : QStringLiteral("code"), rowsTable(target.table) });
    }
    archive->commitOrThrow("the record");
    return archive;
}

std::unique_ptr<PurgeArchive> PurgeArchive::open(const QString &path)
{
    std::unique_ptr<PurgeArchive> archive(new PurgeArchive(path, false));
    // Declared after archive, so on a throw the query is gone before the archive's destructor
    // removes the connection.
    QSqlQuery query(archive->db());
    if (!query.exec(QStringLiteral("SELECT format FROM purge")) || !query.next())
        throw Error(QStringLiteral("%1 is not a purge archive").arg(QDir::toNativeSeparators(path)));
    // Only the exact format is accepted; an older or a newer one is refused alike.
    if (query.value(0).toInt() != formatVersion)
        throw Error(QStringLiteral("%1 is a purge archive of another format (%2)")
                        .arg(QDir::toNativeSeparators(path), query.value(0).toString()));
    return archive;
}

// The names lead with the start time written from year to millisecond, so sorting by name puts the
// oldest purge first. SQLite's log files beside an archive end differently and do not match the
// pattern. A directory that does not exist gives an empty list.
QStringList PurgeArchive::filesIn(const QString &directory)
{
    QStringList files;
    const QDir dir(directory);
    for (const QString &name :
        dir.entryList({ QStringLiteral("purge-*.sqlite") }, QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

qint64 PurgeArchive::addItem(const QString &code, const std::vector<TableRows> &tables)
{
    return addItems({ { code, tables } }).front();
}

// All items go in with one commit, and on a failure none of them stays. The ids come back in the
// order of items.
std::vector<qint64> PurgeArchive::addItems(const std::vector<NewItem> &items)
{
    QSqlDatabase database = db();
    if (!database.transaction())
        fail(database.lastError().text());
    try {
        std::map<QString, QStringList> made; // the tables made here, known once committed
        std::vector<qint64> ids;
        // The first item is stored as "archived", the rest as "read". An item stored as "read"
        // becomes "archived" when replaceRows writes its rows again.
        for (const NewItem &item : items)
            ids.push_back(insertItem(item, ids.empty() ? QStringLiteral("archived") : QStringLiteral("read"), made));
        commitOrThrow("the rows of an item");
        // Done after the commit on purpose. A rollback also undoes the CREATE TABLE statements,
        // and names remembered too early would send the next item's rows to a table that is not
        // there.
        m_columnNames.merge(made);
        return ids;
    } catch (...) {
        database.rollback();
        throw;
    }
}

// Runs inside the caller's transaction and leaves commit and rollback to it. Tables it creates are
// reported through made, not put into m_columnNames, until the caller has committed.
qint64 PurgeArchive::insertItem(const NewItem &newItem, const QString &outcome, std::map<QString, QStringList> &made)
{
    QSqlDatabase database = db();
    QSqlQuery &insertItem = prepared(QStringLiteral("INSERT INTO item (code, outcome, archived) VALUES (?, ?, ?)"));
    insertItem.bindValue(0, newItem.code);
    insertItem.bindValue(1, outcome);
    insertItem.bindValue(2, timeText(QDateTime::currentDateTime()));
    if (!insertItem.exec())
        fail(insertItem.lastError().text());
    const qint64 item = insertItem.lastInsertId().toLongLong();
    insertItem.finish();
    {
        for (const TableRows &table : newItem.tables) {
            QStringList names;
            // The columns known for the table are looked for in three places: those remembered,
            // those made in this transaction, and purge_column in the file. If none has them, this
            // is the first item to bring the table, and the table is created below even when the
            // item has no rows in it.
            if (const auto known = m_columnNames.find(table.table); known != m_columnNames.end()) {
                names = known->second;
            } else if (const auto madeHere = made.find(table.table); madeHere != made.end()) {
                // Made earlier in this transaction, not committed yet.
                names = madeHere->second;
            } else {
                QSqlQuery known(database);
                known.prepare(
                    QStringLiteral("SELECT name FROM purge_column WHERE table_name = ? ORDER BY position"));
                known.bindValue(0, table.table);
                known.exec();
                while (known.next())
                    names << known.value(0).toString();
                if (!names.isEmpty())
                    m_columnNames.emplace(table.table, names);
            }
            QStringList columns;
            for (const Column &column : table.columns)
                columns << column.name;
            if (names.isEmpty()) {
                QStringList definitions { quoted(itemColumn) + QStringLiteral(" INTEGER NOT NULL") };
                int position = 0;
                for (const Column &column : table.columns) {
                    // Compared without regard to case because SQLite treats column names that way;
                    // the CREATE TABLE would otherwise fail on a duplicate column.
                    if (column.name.compare(itemColumn, Qt::CaseInsensitive) == 0)
                        fail(QStringLiteral("table %1 has a column named %2").arg(table.table, itemColumn));
                    // No declared type: SQLite keeps each value in the storage class it came in.
                    definitions << quoted(column.name);
                    exec(QStringLiteral("INSERT INTO purge_column (table_name, position, name, kind, qt_type, "
                                        "engine_type) VALUES (?, ?, ?, ?, ?, ?)"),
                        { table.table, ++position, column.name, column.kind, column.qtType, column.engineType });
                }
                exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(quoted(rowsTable(table.table)), definitions.join(u',')));
                // rows and replaceRows look rows up by item; without the index each of those would
                // scan the rows of the whole purge.
                exec(QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                         .arg(quoted(QStringLiteral("ix_") + rowsTable(table.table)), quoted(rowsTable(table.table)),
                             quoted(itemColumn)));
                made[table.table] = columns;
            } else if (names != columns) {
                // Names and their order must both match. A column added, dropped or moved between
                // two items stops the write here, before values could land under the wrong name.
                fail(QStringLiteral("the columns of %1 changed during the purge (%2, before %3)")
                         .arg(table.table, columns.join(QStringLiteral(", ")), names.join(QStringLiteral(", "))));
            }
            insertRows(item, table);
            // Written for zero rows too. addRows and replaceRows update this line and do not
            // insert one, so it has to exist from the start.
            exec(QStringLiteral("INSERT INTO item_rows (item, table_name, rows) VALUES (?, ?, ?)"),
                { item, table.table, qlonglong(table.rows.size()) });
        }
    }
    return item;
}

// Needs the rows table to exist and a transaction open in the caller. Each row must carry one
// value per column, in the order of table.columns.
void PurgeArchive::insertRows(qint64 item, const TableRows &table) const
{
    QStringList quotedColumns { quoted(itemColumn) };
    for (const Column &column : table.columns)
        quotedColumns << quoted(column.name);
    // The item's number takes the first place, so a table of three columns gets four placeholders
    // and value i of a row is bound at i + 1.
    const QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(quoted(rowsTable(table.table)), quotedColumns.join(u','),
                                   QStringList(quotedColumns.size(), QStringLiteral("?")).join(u','));
    if (table.rows.empty())
        return;
    QSqlQuery &rows = prepared(insert);
    for (const QVariantList &row : table.rows) {
        rows.bindValue(0, item);
        for (qsizetype i = 0; i < row.size(); ++i)
            rows.bindValue(int(i + 1), ArchiveValue::toArchive(row.at(i), table.columns.at(size_t(i)).kind));
        if (!rows.exec()) {
            const QString message = rows.lastError().text();
            m_prepared.erase(insert);
            fail(message);
        }
    }
}

// Adds to what the item already has: a line that counted 5 rows counts 7 after two more. Rows and
// count change in one commit, so the count agrees with the table after a failure as well.
void PurgeArchive::addRows(qint64 item, const TableRows &table)
{
    QSqlDatabase database = db();
    if (!database.transaction())
        fail(database.lastError().text());
    try {
        insertRows(item, table);
        exec(QStringLiteral("UPDATE item_rows SET rows = rows + ? WHERE item = ? AND table_name = ?"),
            { qlonglong(table.rows.size()), item, table.table });
        commitOrThrow("the rows of an item");
    } catch (...) {
        database.rollback();
        throw;
    }
}

// Swaps the item's stored rows for those given, in the tables given; rows in tables that are not
// passed stay. The counts are set, not added to.
void PurgeArchive::replaceRows(qint64 item, const std::vector<TableRows> &tables)
{
    QSqlDatabase database = db();
    if (!database.transaction())
        fail(database.lastError().text());
    try {
        for (const TableRows &table : tables) {
            exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(quoted(rowsTable(table.table)), quoted(itemColumn)),
                { item });
            insertRows(item, table);
            exec(QStringLiteral("UPDATE item_rows SET rows = ? WHERE item = ? AND table_name = ?"),
                { qlonglong(table.rows.size()), item, table.table });
        }
        // In the same commit as the new rows, so the item cannot show as archived while it still
        // holds the earlier ones.
        exec(QStringLiteral("UPDATE item SET outcome = 'archived' WHERE item = ?"), { item });
        commitOrThrow("the rows of an item");
    } catch (...) {
        database.rollback();
        throw;
    }
}

// Such an item has no rows, no item_rows lines and no time of archiving; items() lists it with the
// rest and rowCount gives 0 for it.
void PurgeArchive::addNotReached(const QString &code)
{
    exec(QStringLiteral("INSERT INTO item (code, outcome) VALUES (?, 'not reached')"), { code });
}

// Call it with no transaction open, because SQLite does not change the synchronous level inside
// one. An empty table or message is stored as NULL.
void PurgeArchive::setOutcome(qint64 item, const QString &outcome, const QString &table, const QString &message)
{
    // Not flushed on its own: the next item's rows or the purge's end flush the log, this
    // commit with it. A crash in between leaves the item "archived" (its deletes began),
    // which the restore reads as it reads a killed purge.
    exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    try {
        exec(QStringLiteral("UPDATE item SET outcome = ?, failed_table = ?, message = ? WHERE item = ?"),
            { outcome, table.isEmpty() ? QVariant() : QVariant(table),
                message.isEmpty() ? QVariant() : QVariant(message), item });
    } catch (...) {
        // The level has to go back on this path too; otherwise the commits of later items would
        // not be synced, and their rows might not survive a power loss.
        exec(QStringLiteral("PRAGMA synchronous=FULL"));
        throw;
    }
    exec(QStringLiteral("PRAGMA synchronous=FULL"));
}

// Committed at the full level, so outcomes set before it reach the disk with it. The table has one
// row, hence no condition. Until this runs, ended is NULL and header() returns an invalid end
// time.
void PurgeArchive::finish(const QDateTime &ended)
{
    exec(QStringLiteral("UPDATE purge SET ended = ?"), { timeText(ended) });
}

PurgeArchive::Header PurgeArchive::header() const
{
    Header header;
    QSqlQuery query(db());
    query.exec(QStringLiteral("SELECT started, ended, os_user, host, db_user, period_from, period_to, "
                              "negative_balance FROM purge"));
    // Without a row the fields keep their initial values.
    if (query.next()) {
        header.started = timeOf(query.value(0));
        header.ended = timeOf(query.value(1));
        header.osUser = query.value(2).toString();
        header.host = query.value(3).toString();
        header.dbUser = query.value(4).toString();
        header.from = QDate::fromString(query.value(5).toString(), Qt::ISODate);
        header.to = QDate::fromString(query.value(6).toString(), Qt::ISODate);
        header.negativeBalance = query.value(7).toInt() != 0;
    }
    // The rowid order is the order in which create wrote the lines.
    query.exec(QStringLiteral("SELECT database_name, alias, driver, host, database FROM purge_alias ORDER BY rowid"));
    while (query.next()) {
        header.aliases.push_back({ query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
            query.value(3).toString(), query.value(4).toString() });
    }
    return header;
}

PurgeTargets PurgeArchive::targets() const
{
    PurgeTargets targets;
    QSqlQuery query(db());
    query.exec(QStringLiteral("SELECT database_name, table_name, key_column, match FROM purge_table ORDER BY position"));
    while (query.next()) {
        targets.push_back({ query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
            query.value(3).toString() == QLatin1String("prefix") });
    }
    return targets;
}

std::vector<PurgeArchive::Item> PurgeArchive::items() const
{
    std::vector<Item> items;
    QSqlQuery query(db());
    query.exec(QStringLiteral("SELECT item, code, outcome, failed_table, message FROM item ORDER BY item"));
    while (query.next()) {
        items.push_back({ query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString(),
            query.value(3).toString(), query.value(4).toString() });
    }
    return items;
}

// Adds up the recorded counts and does not touch the rows tables. The sum over no lines is NULL,
// which coalesce turns into 0.
int PurgeArchive::rowCount(qint64 item) const
{
    QSqlQuery query(db());
    query.prepare(QStringLiteral("SELECT coalesce(sum(rows), 0) FROM item_rows WHERE item = ?"));
    query.bindValue(0, item);
    query.exec();
    return query.next() ? query.value(0).toInt() : 0;
}

PurgeArchive::TableRows PurgeArchive::rows(qint64 item, const QString &table) const
{
    TableRows result;
    result.table = table;
    // A restore reads every table of every item: the columns and the query are worked out at
    // the first read of a table, not at each.
    auto reader = m_readers.find(table);
    if (reader == m_readers.end()) {
        RowsReader made;
        QSqlQuery query(db());
        query.prepare(QStringLiteral("SELECT name, kind, qt_type, engine_type FROM purge_column WHERE table_name = ? "
                                     "ORDER BY position"));
        query.bindValue(0, table);
        query.exec();
        QStringList names;
        while (query.next()) {
            // Columns and names are filled in step, so value i of a row read below belongs to
            // column i of the result.
            made.columns.push_back({ query.value(0).toString(), query.value(1).toString(),
                query.value(2).toString(), query.value(3).toString() });
            names << quoted(query.value(0).toString());
        }
        // No columns yet: the purge has not written the table (it may still).
        if (names.isEmpty())
            return result;
        // The item column is used for the condition and not selected, so the result has the source
        // table's columns alone. The rowid order is the order in which the rows were inserted.
        const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? ORDER BY rowid")
                                .arg(names.join(u','), quoted(rowsTable(table)), quoted(itemColumn));
        // The values as Qt's driver reads them: integers as 64-bit, reals as doubles, text,
        // blobs as bytes.
        made.native = NativeStatement::create(db(), {});
        bool ok = false;
        QString failure;
        // Without a native statement the same text runs through QSqlQuery, and exactly one of the
        // two members is set in a kept reader. It is kept only after the statement has prepared.
        if (made.native) {
            ok = made.native->prepare(sql);
            failure = made.native->lastError().text();
        } else {
            made.query = std::make_unique<QSqlQuery>(db());
            made.query->setForwardOnly(true);
            ok = made.query->prepare(sql);
            failure = made.query->lastError().text();
        }
        if (!ok)
            throw Error(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(m_path), failure));
        reader = m_readers.emplace(table, std::move(made)).first;
    }
    result.columns = reader->second.columns;
    const int count = int(result.columns.size());
    // Drops the reader, so that the next call for the table builds a new one, and returns the
    // error for the caller to throw. The iterator and the statement are gone after it.
    const auto failed = [&](const QString &message) {
        m_readers.erase(reader);
        return Error(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(m_path), message));
    };
    if (NativeStatement *native = reader->second.native.get()) {
        if (!native->exec({ item }))
            throw failed(native->lastError().text());
        while (native->next()) {
            QVariantList row;
            row.reserve(count);
            for (int i = 0; i < count; ++i)
                row << native->value(i);
            result.rows.push_back(std::move(row));
        }
        // next() returns false at the end and on an error alike; this check keeps a read that
        // broke off from passing for all the rows.
        if (native->lastError().isValid())
            throw failed(native->lastError().text());
        return result;
    }
    QSqlQuery &rows = *reader->second.query;
    rows.bindValue(0, item);
    if (!rows.exec())
        throw failed(rows.lastError().text());
    while (rows.next()) {
        QVariantList row;
        row.reserve(count);
        for (int i = 0; i < count; ++i)
            row << rows.value(i);
        result.rows.push_back(std::move(row));
    }
    // Lets go of the read (a query left active would hold its snapshot of the log).
    rows.finish();
    return result;
}

qint64 PurgeArchive::beginRestore(
    const QDateTime &started, const QString &osUser, const QString &host, const QString &dbUser, bool dryRun)
{
    exec(QStringLiteral("INSERT INTO restore (started, os_user, host, db_user, dry_run) VALUES (?, ?, ?, ?, ?)"),
        { timeText(started), osUser, host, dbUser, dryRun ? 1 : 0 });
    // SQLite keeps this number per connection, so an insert by another program into the same file
    // does not change it. It must be asked before anything else is inserted here.
    QSqlQuery last(db());
    last.exec(QStringLiteral("SELECT last_insert_rowid()"));
    last.next();
    return last.value(0).toLongLong();
}

// One record per item and restore: the key of restore_item is the pair, so a second record for the
// same pair throws. As with setOutcome, no transaction may be open.
void PurgeArchive::recordRestore(qint64 restore, qint64 item, const QString &outcome, const QString &message)
{
    // Not flushed on its own: endRestore's commit, or the next durable write, flushes the log
    // with this commit in it; a crash of the program loses nothing (the log is written), one
    // of the machine may lose the records since the last flush. An item whose record is lost
    // that way has its rows in the databases, which the restore's check that a row of the
    // item is there again refuses to put back twice; it is the window that already lies
    // between a database's commit and this record, made longer.
    exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    try {
        exec(QStringLiteral("INSERT INTO restore_item (restore, item, outcome, message) VALUES (?, ?, ?, ?)"),
            { restore, item, outcome, message.isEmpty() ? QVariant() : QVariant(message) });
    } catch (...) {
        exec(QStringLiteral("PRAGMA synchronous=FULL"));
        throw;
    }
    exec(QStringLiteral("PRAGMA synchronous=FULL"));
}

void PurgeArchive::endRestore(qint64 restore, const QDateTime &ended)
{
    // Committed with synchronous=FULL: the log is flushed, with every record of the restore.
    exec(QStringLiteral("UPDATE restore SET ended = ? WHERE restore = ?"), { timeText(ended), restore });
}

// The two counts split a restore's records into "restored" and every other outcome. Dry runs are
// listed and counted too, and a restore that recorded nothing shows 0 and 0.
std::vector<PurgeArchive::Restore> PurgeArchive::restores() const
{
    std::vector<Restore> restores;
    QSqlQuery query(db());
    query.exec(QStringLiteral(
        "SELECT r.restore, r.started, r.os_user, r.host, r.dry_run, "
        "(SELECT count(*) FROM restore_item i WHERE i.restore = r.restore AND i.outcome = 'restored'), "
        "(SELECT count(*) FROM restore_item i WHERE i.restore = r.restore AND i.outcome <> 'restored') "
        "FROM restore r ORDER BY r.restore"));
    while (query.next()) {
        restores.push_back({ query.value(0).toLongLong(), timeOf(query.value(1)), query.value(2).toString(),
            query.value(3).toString(), query.value(4).toInt() != 0, query.value(5).toInt(), query.value(6).toInt() });
    }
    return restores;
}

std::set<qint64> PurgeArchive::restoredItems() const
{
    std::set<qint64> items;
    QSqlQuery query(db());
    query.setForwardOnly(true);
    // Throws on a failed query, because an empty set would tell the caller that no item has been
    // restored yet. DISTINCT matters little for a set but saves reading an item once per restore.
    if (!query.exec(QStringLiteral("SELECT DISTINCT i.item FROM restore_item i JOIN restore r ON r.restore = i.restore "
                                   "WHERE i.outcome = 'restored' AND r.dry_run = 0")))
        throw Error(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(m_path), query.lastError().text()));
    while (query.next())
        items.insert(query.value(0).toLongLong());
    return items;
}

// Applies the condition of restoredItems to a single item: a record of a dry run does not count,
// whatever its outcome.
bool PurgeArchive::wasRestored(qint64 item) const
{
    QSqlQuery query(db());
    query.prepare(QStringLiteral("SELECT count(*) FROM restore_item i JOIN restore r ON r.restore = i.restore "
                                 "WHERE i.item = ? AND i.outcome = 'restored' AND r.dry_run = 0"));
    query.bindValue(0, item);
    query.exec();
    return query.next() && query.value(0).toInt() > 0;
}

} // namespace brevane
