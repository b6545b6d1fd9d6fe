/*
 * Keeps the rows of a single-table SQLite file in memory behind a cursor with browse, edit and
 * insert states. A change goes into a buffer row first; posting it writes the file and then the
 * cached rows, and signals tell views what moved. During an insert the pending row exists only in
 * the buffer, yet it counts as a visible row, so visible indexes and cache indexes differ from
 * there on. Moving the cursor settles a pending change first. A Batch gathers the writes made
 * during its life into one transaction, which begins at the first write and is committed when the
 * outermost Batch ends.
 */
#include "WorkingTable.h"

#include "Error.h"
#include "ItemCode.h"
#include "RegionalSettings.h"
#include "SqliteStatement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>

namespace brevane {

namespace {

// Rows keep their order through explicit rowids with gaps: appends step by this much,
// an insert takes the midpoint of its neighbours, and the rows are renumbered when a gap
// has run out (after some 32 inserts at the same place).
constexpr qint64 rowidStep = qint64(1) << 32;

// Another process holding the file gets this long before the operation fails: an error,
// never a hang.
constexpr int busyTimeoutMs = 250;

// The entries must stand in the order of the Field enum: info() picks an entry by the field's
// number, and fieldSize is indexed the same way.
const std::array<FieldInfo, 5> fieldTable{{
    {Field::Sel, "SEL", "SEL", 3, 1, false},
    {Field::PluCode, "M_PLUCODE", "PLU", 18, 50, false},
    {Field::Desc, "M_DESC", "DESC", 34, 100, false},
    {Field::Balance, "M_BALANCE", "BALANCE", 12, 0, true},
    {Field::LastDate, "M_LASTDATE", "LASTDATE", 12, 10, false},
}};

// What a text field object passes on: the PLU field's object is wider than its column, and
// post() refuses a code longer than the column instead of cutting it.
constexpr std::array<int, 5> fieldSize{1, 150, 100, 0, 10};

// Qt keeps connections in one process-wide registry by name, so two tables must not share one. The
// counter is atomic so that tables made on different threads get different names too.
std::atomic<int> connectionCounter{0};

QString uniqueConnectionName()
{
    return QStringLiteral("brevane.tblTmpTable.%1").arg(connectionCounter.fetch_add(1));
}

[[noreturn]] void fail(const QString &text)
{
    throw Error(QLatin1String(WorkingTable::componentName) + QLatin1String(": ") + text);
}

[[noreturn]] void failClosed()
{
    fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

QString sqlText(const QSqlError &error)
{
    const QString text = error.databaseText();
    return text.isEmpty() ? error.text() : text;
}

int index(Field field) { return static_cast<int>(field); }

// A cut that does not split a surrogate pair.
QString cut(const QString &text, int width)
{
    if (text.size() <= width)
        return text;
    int n = width;
    // With a width of 10 and a high surrogate at position 9, its partner at position 10 would be
    // cut off, so 9 units are kept.
    if (n > 0 && text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

// The regional decimal separator, and '.' as well; no grouping. Empty text is no value.
std::optional<double> parseFloat(const QString &text, bool &valid)
{
    // The two ways to return no value are told apart by valid: true with nullopt means empty text,
    // false with nullopt means text that is not a number.
    valid = true;
    QString s = text.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    const QChar separator = RegionalSettings::decimalSeparator();
    // With a comma as separator both "1,5" and "1.5" give 1.5, while "1.234,5" turns into
    // "1.234.5" and is refused.
    if (separator != QLatin1Char('.'))
        s.replace(separator, QLatin1Char('.'));
    bool ok = false;
    const double value = s.toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        valid = false;
        return std::nullopt;
    }
    return value;
}

[[noreturn]] void failNotFloat(const QString &text)
{
    throw Error(QStringLiteral("'%1' is not a valid floating point value").arg(text));
}

std::optional<double> parseFloatOrFail(const QString &text)
{
    bool valid = true;
    const std::optional<double> value = parseFloat(text, valid);
    if (!valid)
        failNotFloat(text);
    return value;
}

// SQLite's column affinity from the declared type (its own rules, in its order).
enum class Affinity { Integer, Text, Blob, Real, Numeric };

Affinity affinityOf(const QString &declared)
{
    const QString t = declared.toUpper();
    // The order of the tests decides: "FLOATING POINT" contains INT and is therefore Integer,
    // although it contains FLOA as well.
    if (t.contains(QLatin1String("INT")))
        return Affinity::Integer;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB")) || t.contains(QLatin1String("TEXT")))
        return Affinity::Text;
    if (t.isEmpty() || t.contains(QLatin1String("BLOB")))
        return Affinity::Blob;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) || t.contains(QLatin1String("DOUB")))
        return Affinity::Real;
    return Affinity::Numeric;
}

QString fileUri(const QString &path, const char *mode)
{
    QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    // The mode travels in the query part of the URI, and "rw" makes SQLite fail on a missing file
    // instead of creating one. Full encoding keeps characters such as "#" or "?" in a path from
    // being read as the end of it.
    url.setQuery(QStringLiteral("mode=") + QLatin1String(mode));
    return url.toString(QUrl::FullyEncoded);
}

struct Row
{
    qint64 rowid = 0;
    std::array<QString, 5> text; // by Field; the Balance slot stays empty
    // Means something only while hasBalance is set; 0 with hasBalance false is a NULL column, not
    // a zero balance.
    double balance = 0;
    bool hasBalance = false;
};

// A connection to the file that never creates it, removed again with the object.
class Connection
{
public:
    Connection(const QString &name, const QString &path, const char *mode)
        : m_name(name)
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        // Without QSQLITE_OPEN_URI the name set below would be taken as a plain file name and its
        // mode ignored.
        m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
        m_db.setDatabaseName(fileUri(path, mode));
        if (!m_db.open()) {
            // The text is fetched before drop() because drop() clears the handle it is read from.
            // drop() has to be called by hand, since a constructor that throws gets no destructor
            // call.
            const QString text = sqlText(m_db.lastError());
            drop();
            fail(QStringLiteral("Cannot open %1: %2").arg(QDir::toNativeSeparators(path), text));
        }
    }
    ~Connection() { drop(); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    QSqlDatabase &db() { return m_db; }

    void exec(const QString &sql, const QString &context = QString())
    {
        QSqlQuery q(m_db);
        if (!q.exec(sql))
            fail(context.isEmpty() ? sqlText(q.lastError()) : context + sqlText(q.lastError()));
    }

private:
    void drop()
    {
        // An empty name marks a connection that has already been removed.
        if (m_name.isEmpty())
            return;
        m_db.close();
        // Qt wants no QSqlDatabase copy left when a connection is removed, so the member is
        // cleared first. Queries on the connection must be gone by then as well, which
        // disconnect() sees to.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        m_name.clear();
    }

    QString m_name;
    QSqlDatabase m_db;
};

void checkDirectoryFile(const QString &path)
{
    if (!QFileInfo::exists(path))
        fail(QStringLiteral("The table file %1 does not exist").arg(QDir::toNativeSeparators(path)));
}

} // namespace

// Holds all state of the table and the steps shared by the public methods. The helpers here mostly
// assume an open table; the public methods call checkActive() before using them.
struct WorkingTable::Private
{
    explicit Private(WorkingTable *table)
        : q(table)
        , connectionName(uniqueConnectionName())
    {
    }

    WorkingTable *q;
    QString directory;
    bool bound = false;
    // Used by the lasting connection while the table is open and by the short one in emptyTable()
    // while it is closed, so the two do not hold the name at once.
    QString connectionName;

    // Declared before the statements prepared on it: members are destroyed in reverse order, so
    // the statements go first.
    std::unique_ptr<Connection> connection;
    std::optional<SqliteStatement> insertQuery;
    std::optional<SqliteStatement> updateQuery;
    std::optional<SqliteStatement> updateSelQuery;
    std::optional<SqliteStatement> deleteQuery;

    DatasetState state = DatasetState::Inactive;
    std::vector<Row> rows;
    int current = -1; // visible index; the pending row's while inserting
    // Cursor flags, not positions: eof is set when next() finds no further row or last() is
    // called, while current stays on the last row. A closed table has both set.
    bool eof = true;
    bool bof = true;

    // The row being edited or added. The cached row stays untouched until the write to the file
    // has succeeded, so cancelling needs no more than clearing this.
    Row buffer;
    bool modified = false;
    unsigned dirty = 0; // bit per Field written since edit()
    // The place the pending row will take in rows, or -1 when no insert is pending.
    int insertPos = -1;

    // The number of Batch objects alive on this table; they may be nested.
    int batchDepth = 0;
    // Set once BEGIN has been executed, which happens at the first write of a batch rather than at
    // its start.
    bool inTransaction = false;

    QString path() const { return QDir(directory).filePath(QLatin1String(WorkingTable::fileName)); }

    void checkActive() const
    {
        if (state == DatasetState::Inactive)
            failClosed();
    }

    bool editing() const { return state == DatasetState::Edit || state == DatasetState::Insert; }

    const Row *currentRecord() const
    {
        // While editing, the buffer hides the cached row, so readers see values that are not in
        // the file yet.
        if (editing())
            return &buffer;
        if (current >= 0 && current < int(rows.size()))
            return &rows[current];
        return nullptr;
    }

    void setState(DatasetState s)
    {
        if (state == s)
            return;
        state = s;
        Q_EMIT q->stateChanged(s);
    }

    void setCurrent(int row)
    {
        // An unchanged index emits nothing. Where another row has come to lie at the same index,
        // callers set current to -2 beforehand so that the signal goes out.
        if (current == row)
            return;
        current = row;
        Q_EMIT q->currentRowChanged(row);
    }

    // Gives listeners the chance to write text they still hold into the buffer. They may set
    // modified by doing so, so it must be read after this call.
    void flushEditor() { Q_EMIT q->updateRecord(); }

    // --- the file -------------------------------------------------------------------------

    void connect()
    {
        const QString file = path();
        checkDirectoryFile(file);
        // The connection stays in a local until the checks have passed; a throw before the move
        // below removes it again and leaves the table closed.
        auto c = std::make_unique<Connection>(connectionName, file, "rw");
        const QString context = QStringLiteral("Cannot open %1: ").arg(QDir::toNativeSeparators(file));
        // WAL with synchronous=NORMAL: a killed process leaves a sound file (the log is replayed
        // or dropped on the next open), and a commit costs no disk flush.
        c->exec(QStringLiteral("PRAGMA journal_mode=WAL"), context);
        c->exec(QStringLiteral("PRAGMA synchronous=NORMAL"), context);
        checkColumns(*c, file);
        // Fails now, not at the first post, when another process holds the file or it is
        // read-only.
        c->exec(QStringLiteral("BEGIN IMMEDIATE"), context);
        // BEGIN IMMEDIATE takes the write lock without changing anything. Without this ROLLBACK
        // the lock would be held for as long as the table is open.
        c->exec(QStringLiteral("ROLLBACK"), context);

        connection = std::move(c);
        QSqlDatabase &db = connection->db();
        try {
            insertQuery.emplace(db, QStringLiteral("INSERT INTO TMP_TABLE (rowid, SEL, M_PLUCODE, M_DESC, M_BALANCE, "
                                                   "M_LASTDATE) VALUES (?, ?, ?, ?, ?, ?)"));
            updateQuery.emplace(db, QStringLiteral("UPDATE TMP_TABLE SET SEL = ?, M_PLUCODE = ?, M_DESC = ?, "
                                                   "M_BALANCE = ?, M_LASTDATE = ? WHERE rowid = ?"));
            updateSelQuery.emplace(db, QStringLiteral("UPDATE TMP_TABLE SET SEL = ? WHERE rowid = ?"));
            deleteQuery.emplace(db, QStringLiteral("DELETE FROM TMP_TABLE WHERE rowid = ?"));
        } catch (const Error &e) {
            // Statements prepared so far and the connection go together, so a failed open can be
            // tried again under the same connection name.
            disconnect();
            fail(context + e.message());
        }
    }

    // Checks that TMP_TABLE has the five columns of fieldTable with types that keep their values.
    // Column names are compared in upper case, and further columns are ignored.
    static void checkColumns(Connection &c, const QString &file)
    {
        QSqlQuery q(c.db());
        if (!q.exec(QStringLiteral("PRAGMA table_info(TMP_TABLE)")))
            fail(QStringLiteral("Cannot open %1: %2").arg(QDir::toNativeSeparators(file), sqlText(q.lastError())));
        QHash<QString, QString> types;
        while (q.next())
            types.insert(q.value(1).toString().toUpper(), q.value(2).toString());
        if (types.isEmpty())
            fail(QStringLiteral("Table '%1' not found in %2")
                     .arg(QLatin1String(tableName), QDir::toNativeSeparators(file)));
        for (const FieldInfo &f : fieldTable) {
            const auto it = types.constFind(QLatin1String(f.column));
            if (it == types.constEnd())
                fail(QStringLiteral("Field '%1' not found").arg(QLatin1String(f.label)));
            // A column declared without a type has Blob affinity, which converts nothing and so
            // fits text and float fields alike. A balance column declared INTEGER passes too.
            const Affinity a = affinityOf(*it);
            // A text column must keep text as it is ("00123" stays "00123"); the float column
            // must not hold text.
            const bool fits = f.isFloat ? a != Affinity::Text : (a == Affinity::Text || a == Affinity::Blob);
            if (!fits)
                fail(QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                         .arg(QLatin1String(f.label), f.isFloat ? QStringLiteral("Float") : QStringLiteral("String"),
                              it->isEmpty() ? QStringLiteral("(none)") : *it));
        }
    }

    void disconnect()
    {
        // The statements must go before the connection they were prepared on. A transaction still
        // open is lost when the connection closes, so whoever wants it kept calls commit() first.
        insertQuery.reset();
        updateQuery.reset();
        updateSelQuery.reset();
        deleteQuery.reset();
        connection.reset();
        inTransaction = false;
    }

    std::vector<Row> readRows()
    {
        // Rows are gathered in a vector of their own, so an error halfway leaves the cache as it
        // was.
        std::vector<Row> result;
        QSqlQuery q(connection->db());
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral(
                "SELECT rowid, SEL, M_PLUCODE, M_DESC, M_BALANCE, M_LASTDATE FROM TMP_TABLE ORDER BY rowid")))
            fail(sqlText(q.lastError()));
        while (q.next()) {
            Row r;
            r.rowid = q.value(0).toLongLong();
            r.text[index(Field::Sel)] = q.value(1).toString();
            r.text[index(Field::PluCode)] = q.value(2).toString();
            r.text[index(Field::Desc)] = q.value(3).toString();
            const QVariant balance = q.value(4);
            if (!balance.isNull())
                r.balance = balance.toDouble(&r.hasBalance);
            r.text[index(Field::LastDate)] = q.value(5).toString();
            result.push_back(std::move(r));
        }
        // next() returns false on an error as well as at the end, so without this test a broken
        // read would pass for a shorter table.
        if (q.lastError().isValid())
            fail(sqlText(q.lastError()));
        return result;
    }

    // Replaces the cache by what the file holds, keeping the current row where it can.
    void reload()
    {
        // Read before anything is signalled or changed: if it throws, views and cache still agree.
        std::vector<Row> fresh = readRows();
        // The current row is followed by its rowid because its index may have shifted in the file.
        const qint64 keep = (current >= 0 && current < int(rows.size())) ? rows[current].rowid : 0;
        Q_EMIT q->rowsAboutToBeReset();
        rows = std::move(fresh);
        int row = rows.empty() ? -1 : 0;
        for (int i = 0; i < int(rows.size()); ++i)
            if (rows[i].rowid == keep) {
                row = i;
                break;
            }
        if (row < 0 && !rows.empty())
            row = std::min(current, int(rows.size()) - 1);
        if (state == DatasetState::Insert) {
            // A pending new row keeps its place, as far as the rows that are left allow.
            insertPos = std::min(insertPos, int(rows.size()));
            row = insertPos;
        }
        // The row being edited may be gone from the file: nothing is left to save it to.
        const bool editLost = state == DatasetState::Edit && (row < 0 || rows[row].rowid != buffer.rowid);
        if (editLost) {
            buffer = Row();
            modified = false;
            dirty = 0;
            // Set without setState() so that the state signal follows rowsReset, when rows, state
            // and current fit together again.
            state = DatasetState::Browse;
        }
        current = row;
        Q_EMIT q->rowsReset();
        if (editLost)
            Q_EMIT q->stateChanged(state);
        // Emitted even when the index is the same, since the row at that index may hold other
        // values now.
        Q_EMIT q->currentRowChanged(current);
    }

    void beginIfBatched()
    {
        // Outside a batch no BEGIN is sent and SQLite commits each statement by itself. Inside one
        // the first write opens the transaction, so a batch that writes nothing costs nothing.
        if (batchDepth > 0 && !inTransaction) {
            QSqlQuery b(connection->db());
            if (!b.exec(QStringLiteral("BEGIN")))
                fail(sqlText(b.lastError()));
            inTransaction = true;
        }
    }

    // A failed write inside a batch commits what came before it (an error mid-fill keeps the
    // rows before it); should the engine have rolled the transaction back itself, the cache
    // is re-read so that it shows what the file holds.
    [[noreturn]] void writeFailed(const QString &text)
    {
        if (inTransaction) {
            // Cleared before the COMMIT, so that a later write in the same batch opens a new
            // transaction.
            inTransaction = false;
            QSqlQuery c(connection->db());
            if (!c.exec(QStringLiteral("COMMIT"))) {
                try {
                    reload();
                } catch (const Error &) {
                }
            }
        }
        fail(text);
    }

    bool commit()
    {
        // Nothing open counts as success, which lets close() call this without asking.
        if (!inTransaction)
            return true;
        inTransaction = false;
        QSqlQuery c(connection->db());
        if (c.exec(QStringLiteral("COMMIT")))
            return true;
        // A COMMIT that fails can leave the transaction open, as when the file is busy; the
        // ROLLBACK ends it. The cache then holds rows that the file has lost, and the caller has
        // to deal with that.
        QSqlQuery r(connection->db());
        r.exec(QStringLiteral("ROLLBACK"));
        return false;
    }

    // An empty text is stored as NULL, as an empty field.
    static void bindRow(SqliteStatement &query, const Row &r, int first)
    {
        // first is the position of SEL: 1 for the insert, where the rowid comes first at 0, and 0
        // for the update, where the rowid comes last at 5.
        query.bindText(first, r.text[index(Field::Sel)]);
        query.bindText(first + 1, r.text[index(Field::PluCode)]);
        query.bindText(first + 2, r.text[index(Field::Desc)]);
        if (r.hasBalance)
            query.bindDouble(first + 3, r.balance);
        else
            query.bindNull(first + 3);
        query.bindText(first + 4, r.text[index(Field::LastDate)]);
    }

    // The rowid for a new row at pos, renumbering the rows first when the gap is used up.
    qint64 rowidFor(int pos)
    {
        const int n = int(rows.size());
        // The place before the first row counts as rowid 0. In an empty table the first row gets 0
        // + 2^32, and a row put in front of it gets the midpoint 2^31.
        const qint64 prev = pos > 0 ? rows[pos - 1].rowid : 0;
        if (pos == n) {
            // The limit keeps the addition from overflowing. A negative last rowid leads to
            // renumbering as well.
            if (prev >= 0 && prev <= std::numeric_limits<qint64>::max() - rowidStep)
                return prev + rowidStep;
        } else {
            const qint64 next = rows[pos].rowid;
            // A midpoint needs a free number in between: 5 and 7 give 6, while 5 and 6 have a
            // distance of 1 and force a renumbering.
            if (prev >= 0 && next > prev && next - prev >= 2)
                return prev + (next - prev) / 2;
        }
        renumber();
        // Each row now lies one whole step after the one before it, so this second call finds
        // room.
        return rowidFor(pos);
    }

    // Every row to (i + 1) * step, in two passes that never meet an existing rowid: first all
    // shifted clear of both the present and the target values (above them, or else below),
    // then each to its target.
    void renumber()
    {
        // Needs at least one row and rows sorted by rowid, as front() and back() are taken as the
        // lowest and highest. An empty table does not get here, because rowidFor() finds it a
        // number at once.
        const qint64 n = qint64(rows.size());
        // 128 bits, because the distance between two 64-bit rowids, and the sums made from it, can
        // exceed 64 bits.
        const __int128 low = rows.front().rowid;
        const __int128 high = rows.back().rowid;
        const __int128 span = high - low;
        // With rowids 1, 2, 3 the highest target is 3 * 2^32, so above is 3 * 2^32 + 1 and the
        // offset 3 * 2^32. The rows move to 3 * 2^32 + 1 up to + 3, clear of the old numbers and
        // of the targets 2^32, 2 * 2^32 and 3 * 2^32.
        const __int128 above = std::max<__int128>(high, __int128(n) * rowidStep) + 1;
        // The mirror case: the shifted block ends just under the lower of the first present rowid
        // and the first target.
        const __int128 below = std::min<__int128>(low, rowidStep) - 1 - span;
        __int128 offset;
        if (above + span <= std::numeric_limits<qint64>::max())
            offset = above - low;
        else if (below >= std::numeric_limits<qint64>::min())
            offset = below - low;
        else
            fail(QStringLiteral("Cannot renumber the rows of %1").arg(QDir::toNativeSeparators(path())));
        QSqlQuery shift(connection->db());
        // One statement moves the whole table. The offset is larger than the span of the rowids,
        // so no row lands on one that has yet to move.
        shift.prepare(QStringLiteral("UPDATE TMP_TABLE SET rowid = rowid + ?"));
        shift.addBindValue(qint64(offset));
        if (!shift.exec())
            fail(sqlText(shift.lastError()));
        QSqlQuery move(connection->db());
        move.prepare(QStringLiteral("UPDATE TMP_TABLE SET rowid = ? WHERE rowid = ?"));
        for (qint64 i = 0; i < n; ++i) {
            move.bindValue(0, (i + 1) * rowidStep);
            // The cache still has the old rowids here, so the offset is added to find the row
            // where the first pass put it.
            move.bindValue(1, rows[i].rowid + qint64(offset));
            if (!move.exec())
                fail(sqlText(move.lastError()));
        }
        // The cache changes only after the file has taken each update. writeInsert() restores both
        // if the insert that follows fails.
        for (qint64 i = 0; i < n; ++i)
            rows[i].rowid = (i + 1) * rowidStep;
    }

    // Writes the new row to the file and stores its rowid in row; adding it to the cache is left
    // to the caller.
    void writeInsert(Row &row, int pos)
    {
        // Must precede the SAVEPOINT, which then nests in the batch's transaction. Outside a batch
        // the SAVEPOINT opens a transaction itself, and its RELEASE commits.
        beginIfBatched();
        const int n = int(rows.size());
        const qint64 prev = pos > 0 ? rows[pos - 1].rowid : 0;
        // The same conditions under which rowidFor() returns without renumbering. The two must be
        // changed together, or a renumbering would run outside the savepoint.
        const bool plain = pos == n ? (prev >= 0 && prev <= std::numeric_limits<qint64>::max() - rowidStep)
                                    : (prev >= 0 && rows[pos].rowid > prev && rows[pos].rowid - prev >= 2);
        if (plain) {
            row.rowid = rowidFor(pos);
            bindRow(*insertQuery, row, 1);
            insertQuery->bindInt64(0, row.rowid);
            if (!insertQuery->exec())
                writeFailed(insertQuery->errorText());
            return;
        }
        // Renumbering and the insert succeed or fail together.
        QSqlDatabase &db = connection->db();
        QSqlQuery sp(db);
        if (!sp.exec(QStringLiteral("SAVEPOINT renumber")))
            writeFailed(sqlText(sp.lastError()));
        // ROLLBACK TO restores the rowids in the file but not those in the cache, so they are kept
        // here for undo.
        const std::vector<qint64> saved = [&] {
            std::vector<qint64> ids;
            ids.reserve(rows.size());
            for (const Row &r : rows)
                ids.push_back(r.rowid);
            return ids;
        }();
        auto undo = [&] {
            QSqlQuery r(db);
            // ROLLBACK TO undoes the work but leaves the savepoint in place; the RELEASE after it
            // takes it away and, outside a batch, ends the transaction.
            r.exec(QStringLiteral("ROLLBACK TO renumber"));
            r.exec(QStringLiteral("RELEASE renumber"));
            for (size_t i = 0; i < rows.size(); ++i)
                rows[i].rowid = saved[i];
        };
        // A failure in renumber() arrives as an exception, possibly with part of the rows already
        // moved in the file.
        try {
            row.rowid = rowidFor(pos);
        } catch (...) {
            undo();
            throw;
        }
        bindRow(*insertQuery, row, 1);
        insertQuery->bindInt64(0, row.rowid);
        if (!insertQuery->exec()) {
            const QString error = insertQuery->errorText();
            undo();
            // Plain fail(), unlike the branch above: the savepoint has undone this insert alone,
            // so the batch's transaction stays open with the earlier writes in it.
            fail(error);
        }
        // Outside a batch this is the commit itself and can fail like one, so the rowids are put
        // back here too.
        if (!sp.exec(QStringLiteral("RELEASE renumber"))) {
            const QSqlError error = sp.lastError();
            undo();
            fail(sqlText(error));
        }
    }

    void writeUpdate(const Row &row, unsigned written)
    {
        beginIfBatched();
        SqliteStatement *query;
        // When the selection flag is the one field written, a short statement does. Any other mask
        // writes the five columns, including 0, which post() passes on when nothing was changed.
        if (written == (1u << index(Field::Sel))) {
            query = &*updateSelQuery;
            query->bindText(0, row.text[index(Field::Sel)]);
            query->bindInt64(1, row.rowid);
        } else {
            query = &*updateQuery;
            bindRow(*query, row, 0);
            // Position 5 follows the five column values that bindRow() has put at 0 to 4.
            query->bindInt64(5, row.rowid);
        }
        if (!query->exec())
            writeFailed(query->errorText());
    }

    // --- the dataset ----------------------------------------------------------------------

    void postBuffer()
    {
        // An empty answer means the code is accepted. A refusal throws before anything is written,
        // so the buffer and the editing state remain and the code can be corrected.
        const QString refused = ItemCode::fault(buffer.text[index(Field::PluCode)]);
        if (!refused.isEmpty())
            fail(QStringLiteral("Field 'PLU' ") + refused);
        if (state == DatasetState::Insert) {
            const int pos = insertPos;
            // The file comes first: if the write throws, the cache has not gained the row. The
            // call also puts the new rowid into the buffer, which then moves into rows with it.
            writeInsert(buffer, pos);
            // No insertion signal here, because beginNewRow() has already announced this visible
            // row; the number of visible rows is the same before and after.
            rows.insert(rows.begin() + pos, std::move(buffer));
            insertPos = -1;
            current = pos;
        } else {
            writeUpdate(buffer, dirty);
            rows[current] = std::move(buffer);
        }
        buffer = Row();
        modified = false;
        dirty = 0;
        eof = bof = false;
        // State and row signals come last, when buffer, rows and current agree.
        setState(DatasetState::Browse);
        Q_EMIT q->rowChanged(current);
    }

    void cancelBuffer()
    {
        // In any other state than Edit and Insert nothing happens, so callers need not ask first.
        if (state == DatasetState::Edit) {
            buffer = Row();
            modified = false;
            dirty = 0;
            setState(DatasetState::Browse);
            Q_EMIT q->rowChanged(current);
        } else if (state == DatasetState::Insert) {
            const int pos = insertPos;
            // The cache loses nothing, but the pending row was visible, so views must see a
            // removal. The state changes between the two signals because visibleRowCount() depends
            // on it.
            Q_EMIT q->rowAboutToBeRemoved(pos);
            buffer = Row();
            modified = false;
            dirty = 0;
            insertPos = -1;
            state = DatasetState::Browse;
            Q_EMIT q->rowRemoved(pos);
            Q_EMIT q->stateChanged(state);
            current = -2; // forces the signal
            // The cursor goes to the row that moves up into the place, or to the last one: with 3
            // rows, a cancelled append at 3 ends on 2.
            setCurrent(rows.empty() ? -1 : std::min(pos, int(rows.size()) - 1));
        }
    }

    void checkWritable() const
    {
        checkActive();
        if (!editing())
            fail(QStringLiteral("Dataset not in edit or insert mode"));
    }

    void written(Field field)
    {
        modified = true;
        dirty |= 1u << index(field);
        Q_EMIT q->rowChanged(current);
    }

    void writeText(Field field, const QString &text)
    {
        buffer.text[index(field)] = cut(text, fieldSize[index(field)]);
        written(field);
    }

    void writeBalance(std::optional<double> value)
    {
        // No value is stored as 0 with hasBalance false, which bindRow() turns into NULL.
        buffer.hasBalance = value.has_value();
        buffer.balance = value.value_or(0);
        written(Field::Balance);
    }

    // Every move and every operation that reads the rows first settles a pending change:
    // saved if a field was written, dropped otherwise.
    void settle()
    {
        if (!editing())
            return;
        // Comes before the test of modified, since text still held by an editor counts as a
        // change.
        flushEditor();
        // If posting throws, the caller's move does not take place and the cursor stays with the
        // row that could not be saved.
        if (modified)
            postBuffer();
        else
            cancelBuffer();
    }

    void beginNewRow(int pos)
    {
        // State and insertPos change between the two row signals, so visibleRowCount() grows by
        // one exactly there. Nothing is written to the file until the row is posted.
        Q_EMIT q->rowAboutToBeInserted(pos);
        buffer = Row();
        modified = false;
        dirty = 0;
        insertPos = pos;
        state = DatasetState::Insert;
        Q_EMIT q->rowInserted(pos);
        Q_EMIT q->stateChanged(state);
        eof = bof = false;
        // insert() puts the new row at the current index, so the number often stays the same while
        // the row behind it is another; -2 makes setCurrent() signal all the same.
        current = -2;
        setCurrent(pos);
    }
};

// ------------------------------------------------------------------------------------------

const std::array<FieldInfo, 5> &WorkingTable::fields() { return fieldTable; }

const FieldInfo &WorkingTable::info(Field field) { return fieldTable[index(field)]; }

// Goes by the column names, such as M_PLUCODE, and not by the labels, such as PLU. A name that
// matches none raises an error.
Field WorkingTable::fieldByName(const QString &name)
{
    // Called for every value of every row a fill writes: the exact spelling first, which is
    // what callers use, then without regard to case.
    static const std::array<QLatin1String, 5> columns = [] {
        std::array<QLatin1String, 5> names;
        for (const FieldInfo &f : fieldTable)
            names[index(f.field)] = QLatin1String(f.column);
        return names;
    }();
    for (int i = 0; i < 5; ++i)
        if (name.size() == columns[i].size() && name == columns[i])
            return Field(i);
    for (int i = 0; i < 5; ++i)
        if (name.compare(columns[i], Qt::CaseInsensitive) == 0)
            return Field(i);
    fail(QStringLiteral("Field '%1' not found").arg(name));
}

void WorkingTable::createFile(const QString &directory)
{
    if (!QFileInfo(directory).isDir())
        throw Error(QStringLiteral("The directory %1 does not exist").arg(QDir::toNativeSeparators(directory)));
    const QString path = QDir(directory).filePath(QLatin1String(fileName));
    // NewOnly: never overwrite a file that is there, not even one that appears meanwhile.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw Error(file.exists() ? QStringLiteral("%1 already exists").arg(QDir::toNativeSeparators(path))
                           : QStringLiteral("Cannot create %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    // SQLite takes an empty file for an empty database, so the connection below can open it with
    // "rw". It is closed here before SQLite gets it.
    file.close();
    try {
        Connection c(uniqueConnectionName(), path, "rw");
        c.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        c.exec(QStringLiteral("CREATE TABLE TMP_TABLE (SEL VARCHAR(1), M_PLUCODE VARCHAR(50), M_DESC VARCHAR(100), "
                              "M_BALANCE REAL, M_LASTDATE VARCHAR(10), M_BARCODE VARCHAR(20))"));
    } catch (...) {
        // The connection has been closed by the time this runs, as c left its scope with the
        // exception. A half-made file left behind would make the next attempt fail with "already
        // exists".
        QFile::remove(path);
        throw;
    }
}

WorkingTable::WorkingTable(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this))
{
}

WorkingTable::~WorkingTable()
{
    // close() throws when the last batch cannot be committed, and an exception must not leave a
    // destructor.
    try {
        close();
    } catch (const Error &) {
    }
    d->disconnect();
}

void WorkingTable::bind(const QString &directory)
{
    // Made absolute so that a later change of the working directory does not matter. An open table
    // keeps its connection; the new directory counts from the next open().
    d->directory = QFileInfo(directory).absoluteFilePath();
    d->bound = true;
}

QString WorkingTable::filePath() const { return d->bound ? d->path() : QString(); }

void WorkingTable::open()
{
    if (isActive())
        return;
    if (!d->bound)
        fail(QStringLiteral("No directory is bound to the table"));
    d->connect();
    std::vector<Row> rows;
    // Read before the first signal, so a failure closes the connection again and views have seen
    // nothing.
    try {
        rows = d->readRows();
    } catch (...) {
        d->disconnect();
        throw;
    }
    Q_EMIT rowsAboutToBeReset();
    d->rows = std::move(rows);
    d->state = DatasetState::Browse;
    d->current = d->rows.empty() ? -1 : 0;
    d->bof = true;
    // On the first row bof is set, but eof only when there is no row, so a loop that runs until
    // eof() skips an empty table.
    d->eof = d->rows.empty();
    Q_EMIT rowsReset();
    Q_EMIT stateChanged(d->state);
    Q_EMIT currentRowChanged(d->current);
}

void WorkingTable::close()
{
    if (!isActive())
        return;
    // Commits what an unfinished batch has written. A pending edit or new row is dropped, not
    // posted.
    const bool committed = d->commit();
    Q_EMIT rowsAboutToBeReset();
    d->buffer = Row();
    d->modified = false;
    d->dirty = 0;
    d->insertPos = -1;
    d->rows.clear();
    d->rows.shrink_to_fit();
    d->state = DatasetState::Inactive;
    d->current = -1;
    d->eof = d->bof = true;
    d->disconnect();
    Q_EMIT rowsReset();
    Q_EMIT stateChanged(d->state);
    Q_EMIT currentRowChanged(-1);
    // Raised last, so that the table is fully closed even when its changes could not be saved.
    if (!committed)
        fail(QStringLiteral("The last changes could not be saved to %1").arg(QDir::toNativeSeparators(d->path())));
}

bool WorkingTable::isActive() const { return d->state != DatasetState::Inactive; }

// Deletes the rows through the open connection, or through a short one of its own when the table
// is closed.
void WorkingTable::emptyTable()
{
    if (isActive()) {
        d->cancelBuffer(); // emptying drops a pending change, as closing does
        // Inside a batch the deletion belongs to the same transaction as the writes around it.
        d->beginIfBatched();
        QSqlQuery q(d->connection->db());
        if (!q.exec(QStringLiteral("DELETE FROM TMP_TABLE")))
            d->writeFailed(sqlText(q.lastError()));
        Q_EMIT rowsAboutToBeReset();
        d->rows.clear();
        d->current = -1;
        d->eof = d->bof = true;
        Q_EMIT rowsReset();
        Q_EMIT currentRowChanged(-1);
        return;
    }
    if (!d->bound)
        fail(QStringLiteral("No directory is bound to the table"));
    const QString file = d->path();
    checkDirectoryFile(file);
    // Lives until the end of this call, after which open() can use the connection name again.
    Connection c(d->connectionName, file, "rw");
    c.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    Private::checkColumns(c, file); // the same errors whichever step of a reset meets them
    c.exec(QStringLiteral("DELETE FROM TMP_TABLE"),
           QStringLiteral("Cannot empty %1: ").arg(QDir::toNativeSeparators(file)));
}

void WorkingTable::reset()
{
    // Closing first lets emptyTable() take its own connection. If emptying fails, the exception
    // leaves the table closed.
    close();
    emptyTable();
    open();
}

DatasetState WorkingTable::state() const { return d->state; }

bool WorkingTable::isModified() const { return d->editing() && d->modified; }

int WorkingTable::recordCount() const
{
    d->checkActive();
    // Stored rows only; a pending new row counts in visibleRowCount() but not here.
    return int(d->rows.size());
}

int WorkingTable::currentRow() const { return d->current; }

// True for a closed table as well, so a loop on eof() ends instead of failing.
bool WorkingTable::eof() const { return !isActive() || d->eof; }

bool WorkingTable::bof() const { return !isActive() || d->bof; }

void WorkingTable::first()
{
    d->checkActive();
    d->settle();
    d->bof = true;
    d->eof = d->rows.empty();
    d->setCurrent(d->rows.empty() ? -1 : 0);
}

void WorkingTable::next()
{
    d->checkActive();
    d->settle();
    // On the last row the cursor stays and only eof is set. With 2 rows, a loop from first() sees
    // row 0, then row 1, and ends at the following call.
    if (d->current + 1 < int(d->rows.size())) {
        d->bof = d->eof = false;
        d->setCurrent(d->current + 1);
    } else {
        d->eof = true;
    }
}

void WorkingTable::prior()
{
    d->checkActive();
    d->settle();
    if (d->current > 0) {
        d->bof = d->eof = false;
        d->setCurrent(d->current - 1);
    } else {
        d->bof = true;
    }
}

void WorkingTable::last()
{
    d->checkActive();
    d->settle();
    d->eof = true;
    d->bof = d->rows.empty();
    // An empty table gives 0 - 1, which is the -1 for no current row.
    d->setCurrent(int(d->rows.size()) - 1);
}

void WorkingTable::moveTo(int row)
{
    d->checkActive();
    // The row is a visible index: when the pending row is dropped, the rows after it move up.
    const bool inserting = d->state == DatasetState::Insert;
    const int pendingAt = d->insertPos;
    const size_t stored = d->rows.size();
    d->settle();
    // An unchanged row count means the pending row was dropped. With 3 stored rows and the pending
    // one at 1, visible row 3 is the last stored row, which becomes 2. Had the row been posted,
    // the indexes would stay as they were.
    if (inserting && d->rows.size() == stored && row > pendingAt)
        --row;
    const int n = int(d->rows.size());
    if (n == 0) {
        d->eof = d->bof = true;
        d->setCurrent(-1);
        return;
    }
    d->eof = d->bof = false;
    d->setCurrent(std::clamp(row, 0, n - 1));
}

void WorkingTable::append()
{
    d->checkActive();
    d->settle();
    d->beginNewRow(int(d->rows.size()));
}

void WorkingTable::insert()
{
    d->checkActive();
    d->settle();
    // The new row takes the current row's place and pushes it down; without a current row it goes
    // to 0.
    d->beginNewRow(d->current < 0 ? 0 : d->current);
}

void WorkingTable::edit()
{
    d->checkActive();
    if (d->editing())
        return;
    if (d->rows.empty()) {
        // Editing an empty table starts a new row, as a data grid expects.
        d->beginNewRow(0);
        return;
    }
    // Works on a copy, rowid included, by which writeUpdate() finds the row in the file.
    d->buffer = d->rows[d->current];
    d->modified = false;
    d->dirty = 0;
    d->setState(DatasetState::Edit);
}

void WorkingTable::post()
{
    d->checkActive();
    if (!d->editing())
        return;
    d->flushEditor();
    // Unlike settle(), this saves even if no field was written, so an untouched new row is stored
    // too unless its code is refused.
    d->postBuffer();
}

void WorkingTable::cancel()
{
    d->checkActive();
    d->cancelBuffer();
}

void WorkingTable::deleteRecord()
{
    d->checkActive();
    // A pending new row is not in the file, so dropping it from the buffer is all there is to
    // delete.
    if (d->state == DatasetState::Insert) {
        d->cancelBuffer();
        return;
    }
    if (d->rows.empty())
        fail(QStringLiteral("Cannot perform this operation on an empty dataset"));
    const int row = d->current;
    d->beginIfBatched();
    // The file goes first; on failure the row is still in the cache. A pending edit of the row is
    // discarded with it.
    d->deleteQuery->bindInt64(0, d->rows[row].rowid);
    if (!d->deleteQuery->exec())
        d->writeFailed(d->deleteQuery->errorText());
    Q_EMIT rowAboutToBeRemoved(row);
    d->rows.erase(d->rows.begin() + row);
    d->buffer = Row();
    d->modified = false;
    d->dirty = 0;
    const bool wasEditing = d->state == DatasetState::Edit;
    d->state = DatasetState::Browse;
    Q_EMIT rowRemoved(row);
    if (wasEditing)
        Q_EMIT stateChanged(d->state);
    const int n = int(d->rows.size());
    d->eof = d->bof = n == 0;
    d->current = -2;
    // The next row moves up into the same index, which is why current was set to -2. After
    // deleting row 2 of 3 rows, the cursor goes to 1.
    d->setCurrent(n == 0 ? -1 : std::min(row, n - 1));
}

void WorkingTable::refresh()
{
    d->checkActive();
    // A pending change is saved before the file is read again, so refreshing does not lose it.
    d->settle();
    d->reload();
    d->eof = d->bof = d->rows.empty();
}

QVariant WorkingTable::value(Field field) const
{
    d->checkActive();
    const Row *r = d->currentRecord();
    // A missing balance is a null QVariant, which keeps it apart from a balance of 0.
    if (field == Field::Balance)
        return r && r->hasBalance ? QVariant(r->balance) : QVariant();
    return r ? r->text[index(field)] : QString(QLatin1String(""));
}

void WorkingTable::setValue(Field field, const QVariant &value)
{
    d->checkWritable();
    if (field != Field::Balance) {
        d->writeText(field, value.toString());
    } else if (value.isNull()) {
        d->writeBalance(std::nullopt);
    } else if (value.typeId() == QMetaType::QString) {
        // Text follows the regional decimal separator, and blank text clears the balance; numeric
        // variants are converted directly below.
        d->writeBalance(parseFloatOrFail(value.toString()));
    } else {
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (!ok || !std::isfinite(v))
            failNotFloat(value.toString());
        d->writeBalance(v);
    }
}

QString WorkingTable::asString(const QString &fieldName) const
{
    const Field field = fieldByName(fieldName);
    const QVariant v = value(field);
    if (field == Field::Balance)
        return v.isNull() ? QString(QLatin1String("")) : RegionalSettings::formatFloat(v.toDouble());
    return v.toString();
}

double WorkingTable::asFloat(const QString &fieldName) const
{
    const Field field = fieldByName(fieldName);
    const QVariant v = value(field);
    // A missing balance reads as 0 here, as does blank text in the other fields. Callers that must
    // tell the difference use value().
    if (field == Field::Balance)
        return v.isNull() ? 0.0 : v.toDouble();
    bool valid = true;
    const std::optional<double> parsed = parseFloat(v.toString(), valid);
    if (!valid)
        failNotFloat(v.toString());
    return parsed.value_or(0.0);
}

void WorkingTable::setAsString(const QString &fieldName, const QString &value)
{
    const Field field = fieldByName(fieldName);
    // The name is looked up first, so an unknown field is reported as such even when the table is
    // not being edited.
    d->checkWritable();
    if (field == Field::Balance)
        d->writeBalance(parseFloatOrFail(value));
    else
        d->writeText(field, value);
}

void WorkingTable::setAsFloat(const QString &fieldName, double value)
{
    const Field field = fieldByName(fieldName);
    d->checkWritable();
    // A text field takes the number in its regional form, cut to the field's width by writeText().
    if (field != Field::Balance)
        d->writeText(field, RegionalSettings::formatFloat(value));
    else if (std::isfinite(value))
        d->writeBalance(value);
    else
        failNotFloat(RegionalSettings::formatFloat(value));
}

// Writes the flag into each stored row by moving the cursor through the table, and leaves the
// cursor on the last row.
void WorkingTable::setEverySelectionFlag(const QString &flag)
{
    d->checkActive();
    // Settles the edit and reads the file again before the rows are counted.
    if (d->state == DatasetState::Edit)
        refresh();
    if (recordCount() <= 0)
        return;
    // Made before first(), so that a pending new row saved by that call joins the same
    // transaction. One commit then covers the whole run instead of one per row.
    Batch batch(*this);
    first();
    while (!eof()) {
        edit();
        setValue(Field::Sel, flag);
        post();
        next();
    }
}

int WorkingTable::visibleRowCount() const
{
    return int(d->rows.size()) + (d->state == DatasetState::Insert ? 1 : 0);
}

// Maps a visible index to the buffer or the cache. An index outside the visible rows gives a null
// QVariant.
QVariant WorkingTable::visibleValue(int row, Field field) const
{
    const Row *r = nullptr;
    if (d->state == DatasetState::Insert) {
        // With a pending row at 1, visible 0 is stored row 0, visible 1 the buffer and visible 2
        // stored row 1. The upper bound includes rows.size() because there is one more visible row
        // than stored ones.
        if (row == d->insertPos)
            r = &d->buffer;
        else if (row >= 0 && row <= int(d->rows.size()))
            r = &d->rows[row > d->insertPos ? row - 1 : row];
    } else if (d->state == DatasetState::Edit && row == d->current) {
        r = &d->buffer;
    } else if (row >= 0 && row < int(d->rows.size())) {
        r = &d->rows[row];
    }
    if (!r)
        return QVariant();
    if (field == Field::Balance)
        return r->hasBalance ? QVariant(r->balance) : QVariant();
    return r->text[index(field)];
}

// ------------------------------------------------------------------------------------------

WorkingTable::Batch::Batch(WorkingTable &table)
    : m_table(table)
    , m_uncaught(std::uncaught_exceptions())
{
    // The transaction itself waits for the first write, see beginIfBatched().
    ++m_table.d->batchDepth;
}

// Declared noexcept(false) because a failed commit is reported by throwing from here.
WorkingTable::Batch::~Batch() noexcept(false)
{
    Private &p = *m_table.d;
    // Inner batches only count down; the outermost one commits, and only if something was written.
    if (--p.batchDepth > 0 || !p.inTransaction)
        return;
    if (p.commit())
        return;
    // The file lost the batch: show what it holds.
    try {
        p.reload();
    } catch (const Error &) {
    }
    // A higher count than at construction means another exception is already unwinding the stack.
    // Throwing a second one would end the program, so the failure is then left unreported.
    if (std::uncaught_exceptions() == m_uncaught)
        fail(QStringLiteral("The changes could not be saved to %1").arg(QDir::toNativeSeparators(p.path())));
}

} // namespace brevane
