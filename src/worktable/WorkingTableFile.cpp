#include "WorkingTableFile.h"

#include "Error.h"
#include "SqliteUri.h"
#include "SqliteStatement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <atomic>
#include <limits>
#include <optional>

namespace brevane {

namespace {

constexpr const char *componentName = "tblTmpTable";
constexpr const char *tableName = "TMP_TABLE";
constexpr const char *createStatement
    = "CREATE TABLE TMP_TABLE (SEL VARCHAR(1), M_PLUCODE VARCHAR(50), M_DESC VARCHAR(100), "
      "M_BALANCE REAL, M_LASTDATE VARCHAR(10), M_BARCODE VARCHAR(20))";

// Appends step by this much, an insert takes the midpoint of its neighbours, and the rows
// are renumbered when a gap has run out (after some 32 inserts at the same place).
constexpr qint64 rowidStep = qint64(1) << 32;

// Another process holding the file gets this long before the operation fails: an error,
// never a hang.
constexpr int busyTimeoutMs = 250;

std::atomic<int> connectionCounter { 0 };

QString uniqueConnectionName()
{
    return QStringLiteral("brevane.tblTmpTable.file.%1").arg(connectionCounter.fetch_add(1));
}

QString sqlText(const QSqlError &error)
{
    const QString text = error.databaseText();
    return text.isEmpty() ? error.text() : text;
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Every error of the file names it: "Cannot read /shop/TMP_TABLE.DB: database disk image is
// malformed".
QString named(const char *what, const QString &path, const QString &text)
{
    return QStringLiteral("Cannot %1 %2: %3").arg(QLatin1String(what), native(path), text);
}

// SQLite's column affinity from the declared type (its own rules, in its order).
enum class Affinity { Integer, Text, Blob, Real, Numeric };

Affinity affinityOf(const QString &declared)
{
    const QString t = declared.toUpper();
    if (t.contains(QLatin1String("INT")))
        return Affinity::Integer;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB"))
        || t.contains(QLatin1String("TEXT")))
        return Affinity::Text;
    if (t.isEmpty() || t.contains(QLatin1String("BLOB")))
        return Affinity::Blob;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA"))
        || t.contains(QLatin1String("DOUB")))
        return Affinity::Real;
    return Affinity::Numeric;
}

QString fileUri(const QString &path, const char *mode) { return SqliteUri::forFile(path, mode); }

// A connection to the file that never creates it, removed again with the object; with an
// empty path, to a private in-memory database of its own.
class Connection
{
public:
    Connection(const QString &name, const QString &path, const char *mode)
        : m_name(name)
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
        m_db.setDatabaseName(path.isEmpty() ? QStringLiteral(":memory:") : fileUri(path, mode));
        if (!m_db.open()) {
            const QString text = sqlText(m_db.lastError());
            drop();
            WorkingTableFile::fail(
                QStringLiteral("Cannot open %1: %2").arg(QDir::toNativeSeparators(path), text));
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
            WorkingTableFile::fail(
                context.isEmpty() ? sqlText(q.lastError()) : context + sqlText(q.lastError()));
    }

private:
    void drop()
    {
        if (m_name.isEmpty())
            return;
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        m_name.clear();
    }

    QString m_name;
    QSqlDatabase m_db;
};

void checkFileExists(const QString &path)
{
    if (!QFileInfo::exists(path))
        WorkingTableFile::fail(
            QStringLiteral("The table file %1 does not exist. To make an empty one, run brevane-make-table "
                           "with that directory, then start Brevane again.")
                .arg(QDir::toNativeSeparators(path)));
}

void checkColumns(Connection &c, const QString &file)
{
    QSqlQuery q(c.db());
    if (!q.exec(QStringLiteral("PRAGMA table_info(TMP_TABLE)")))
        WorkingTableFile::fail(
            QStringLiteral("Cannot open %1: %2").arg(QDir::toNativeSeparators(file), sqlText(q.lastError())));
    QHash<QString, QString> types;
    while (q.next())
        types.insert(q.value(1).toString().toUpper(), q.value(2).toString());
    if (types.isEmpty())
        WorkingTableFile::fail(QStringLiteral("Table '%1' not found in %2")
                                   .arg(QLatin1String(tableName), QDir::toNativeSeparators(file)));
    for (const FieldInfo &f : workingTableFields) {
        const auto it = types.constFind(QLatin1String(f.column));
        if (it == types.constEnd())
            WorkingTableFile::fail(
                QStringLiteral("Field '%1' not found in %2").arg(QLatin1String(f.label), native(file)));
        const Affinity a = affinityOf(*it);
        // A text column must keep text as it is ("00123" stays "00123"); the float column
        // must not hold text.
        const bool fits = f.isFloat ? a != Affinity::Text : (a == Affinity::Text || a == Affinity::Blob);
        if (!fits)
            WorkingTableFile::fail(
                QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3 in %4")
                    .arg(QLatin1String(f.label),
                        f.isFloat ? QStringLiteral("Float") : QStringLiteral("String"),
                        it->isEmpty() ? QStringLiteral("(none)") : *it, native(file)));
    }
}

// SQLite opens a file it may not write read-only without a word, and a WAL-mode file opened
// so leaves read-only side files that break every later start. So a read-only table is
// refused before SQLite touches it, and side files an earlier run left read-only get the
// table's own permissions back (they are what SQLite would have created).
void checkWritable(const QString &path)
{
    const QFileInfo file(path);
    if (!file.isFile())
        WorkingTableFile::fail(QStringLiteral("Cannot use %1: it is not a file").arg(native(path)));
    if (!file.isWritable())
        WorkingTableFile::fail(QStringLiteral("Cannot use %1: the file is read-only").arg(native(path)));
    for (const char *suffix : { "-journal", "-wal", "-shm" }) {
        const QString side = path + QLatin1String(suffix);
        if (!QFileInfo::exists(side) || QFileInfo(side).isWritable())
            continue;
        QFile::setPermissions(side, QFile::permissions(path));
        if (!QFileInfo(side).isWritable())
            WorkingTableFile::fail(
                QStringLiteral("Cannot use %1: %2 is read-only").arg(native(path), native(side)));
    }
}

// A new connection on the table: checked, in the rollback journal (converted from WAL if an
// earlier version left the file so), the columns checked.
std::unique_ptr<Connection> openTable(const QString &connectionName, const QString &path)
{
    checkFileExists(path);
    checkWritable(path);
    auto c = std::make_unique<Connection>(connectionName, path, "rw");
    const QString context = QStringLiteral("Cannot open %1: ").arg(native(path));
    // The rollback journal rather than WAL: no side files while the table is idle, and safe
    // on a network share, where WAL's shared memory is not. A fill or Select All commits in
    // chunks, so the price is one flush per commit, about a millisecond per grid tick.
    // synchronous=FULL: a killed program or a power cut leaves a sound file.
    c->exec(QStringLiteral("PRAGMA journal_mode=DELETE"), context);
    c->exec(QStringLiteral("PRAGMA synchronous=FULL"), context);
    checkColumns(*c, path);
    return c;
}

// An empty text is stored as NULL, as an empty field.
void bindRow(SqliteStatement &query, const TableRow &r, int first)
{
    query.bindText(first, r.text[fieldIndex(Field::Sel)]);
    query.bindText(first + 1, r.text[fieldIndex(Field::PluCode)]);
    query.bindText(first + 2, r.text[fieldIndex(Field::Desc)]);
    if (r.hasBalance)
        query.bindDouble(first + 3, r.balance);
    else
        query.bindNull(first + 3);
    query.bindText(first + 4, r.text[fieldIndex(Field::LastDate)]);
}

// A new row's texts straight from its packed bytes, which stay put until the insert has run.
void bindPacked(SqliteStatement &query, const PackedRow &r, int first)
{
    query.bindUtf8(first, r.text(Field::Sel));
    query.bindUtf8(first + 1, r.text(Field::PluCode));
    query.bindUtf8(first + 2, r.text(Field::Desc));
    if (r.hasBalance)
        query.bindDouble(first + 3, r.balance);
    else
        query.bindNull(first + 3);
    query.bindUtf8(first + 4, r.text(Field::LastDate));
}

} // namespace

struct WorkingTableFile::Private
{
    QString path;
    std::unique_ptr<Connection> connection;
    std::optional<SqliteStatement> insertQuery;
    std::optional<SqliteStatement> updateQuery;
    std::optional<SqliteStatement> updateSelQuery;
    std::optional<SqliteStatement> deleteQuery;
    bool inTransaction = false;
    QString error;

    bool failed(const QString &engineText)
    {
        error = named("write to", path, engineText);
        return false;
    }

    // Whether a new row at pos gets its rowid without renumbering.
    static bool fitsWithoutRenumbering(const RowStore &rows, int pos)
    {
        const int n = rows.size();
        const qint64 prev = pos > 0 ? rows.rowid(pos - 1) : 0;
        if (pos == n)
            return prev >= 0 && prev <= std::numeric_limits<qint64>::max() - rowidStep;
        const qint64 next = rows.rowid(pos);
        return prev >= 0 && next > prev && next - prev >= 2;
    }

    // The rowid for a new row at pos, renumbering the rows first when the gap is used up.
    qint64 rowidFor(RowStore &rows, int pos)
    {
        if (!fitsWithoutRenumbering(rows, pos))
            renumber(rows);
        const qint64 prev = pos > 0 ? rows.rowid(pos - 1) : 0;
        if (pos == rows.size())
            return prev + rowidStep;
        return prev + (rows.rowid(pos) - prev) / 2;
    }

    // Every row to (i + 1) * step, in two passes that never meet an existing rowid: first all
    // shifted clear of both the present and the target values (above them, or else below),
    // then each to its target.
    void renumber(RowStore &rows)
    {
        const qint64 n = qint64(rows.size());
        const __int128 low = rows.rowid(0);
        const __int128 high = rows.rowid(int(n - 1));
        const __int128 span = high - low;
        const __int128 above = std::max<__int128>(high, __int128(n) * rowidStep) + 1;
        const __int128 below = std::min<__int128>(low, rowidStep) - 1 - span;
        __int128 offset;
        if (above + span <= std::numeric_limits<qint64>::max())
            offset = above - low;
        else if (below >= std::numeric_limits<qint64>::min())
            offset = below - low;
        else
            fail(QStringLiteral("Cannot renumber the rows of %1").arg(QDir::toNativeSeparators(path)));
        QSqlQuery shift(connection->db());
        shift.prepare(QStringLiteral("UPDATE TMP_TABLE SET rowid = rowid + ?"));
        shift.addBindValue(qint64(offset));
        if (!shift.exec())
            fail(named("write to", path, sqlText(shift.lastError())));
        QSqlQuery move(connection->db());
        move.prepare(QStringLiteral("UPDATE TMP_TABLE SET rowid = ? WHERE rowid = ?"));
        for (qint64 i = 0; i < n; ++i) {
            move.bindValue(0, (i + 1) * rowidStep);
            move.bindValue(1, rows.rowid(int(i)) + qint64(offset));
            if (!move.exec())
                fail(named("write to", path, sqlText(move.lastError())));
        }
        for (qint64 i = 0; i < n; ++i)
            rows.setRowid(int(i), (i + 1) * rowidStep);
    }
};

void WorkingTableFile::fail(const QString &text)
{
    throw Error(QLatin1String(componentName) + QLatin1String(": ") + text);
}

void WorkingTableFile::createFile(const QString &directory, const QString &fileName)
{
    if (!QFileInfo(directory).isDir())
        throw Error(
            QStringLiteral("The directory %1 does not exist").arg(QDir::toNativeSeparators(directory)));
    const QString path = QDir(directory).filePath(fileName);
    // NewOnly: never overwrite a file that is there, not even one that appears meanwhile.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw Error(file.exists() ? QStringLiteral("%1 already exists").arg(QDir::toNativeSeparators(path))
                                  : QStringLiteral("Cannot create %1: %2")
                                        .arg(QDir::toNativeSeparators(path), file.errorString()));
    file.close();
    try {
        Connection c(uniqueConnectionName(), path, "rw");
        c.exec(QLatin1String(createStatement), QStringLiteral("Cannot create %1: ").arg(native(path)));
    } catch (...) {
        QFile::remove(path);
        throw;
    }
}

void WorkingTableFile::emptyFile(const QString &path, const QString &connectionName)
{
    // The same checks and errors whichever step of a reset meets them.
    const std::unique_ptr<Connection> c = openTable(connectionName, path);
    c->exec(QStringLiteral("DELETE FROM TMP_TABLE"), QStringLiteral("Cannot empty %1: ").arg(native(path)));
}

WorkingTableFile::WorkingTableFile(const QString &path, const QString &connectionName)
    : d(std::make_unique<Private>())
{
    d->path = path;
    std::unique_ptr<Connection> c = openTable(connectionName, path);
    const QString context = QStringLiteral("Cannot open %1: ").arg(native(path));
    c->exec(QStringLiteral("BEGIN IMMEDIATE"), context);
    c->exec(QStringLiteral("ROLLBACK"), context);

    d->connection = std::move(c);
    prepareWrites(context);
}

WorkingTableFile::WorkingTableFile(InMemory, const QString &connectionName)
    : d(std::make_unique<Private>())
{
    d->path = QStringLiteral("the table in memory"); // what its messages name
    const QString context = QStringLiteral("Cannot make the table in memory: ");
    d->connection = std::make_unique<Connection>(connectionName, QString(), "rw");
    d->connection->exec(QLatin1String(createStatement), context);
    prepareWrites(context);
}

void WorkingTableFile::prepareWrites(const QString &context)
{
    QSqlDatabase &db = d->connection->db();
    try {
        d->insertQuery.emplace(db,
            QStringLiteral("INSERT INTO TMP_TABLE (rowid, SEL, M_PLUCODE, M_DESC, M_BALANCE, "
                           "M_LASTDATE) VALUES (?, ?, ?, ?, ?, ?)"));
        d->updateQuery.emplace(db,
            QStringLiteral("UPDATE TMP_TABLE SET SEL = ?, M_PLUCODE = ?, M_DESC = ?, "
                           "M_BALANCE = ?, M_LASTDATE = ? WHERE rowid = ?"));
        d->updateSelQuery.emplace(db, QStringLiteral("UPDATE TMP_TABLE SET SEL = ? WHERE rowid = ?"));
        d->deleteQuery.emplace(db, QStringLiteral("DELETE FROM TMP_TABLE WHERE rowid = ?"));
    } catch (const Error &e) {
        fail(context + e.message());
    }
}

WorkingTableFile::~WorkingTableFile()
{
    // Statements go before their connection.
    d->insertQuery.reset();
    d->updateQuery.reset();
    d->updateSelQuery.reset();
    d->deleteQuery.reset();
    d->connection.reset();
}

const QString &WorkingTableFile::path() const
{
    return d->path;
}

RowStore WorkingTableFile::readRows()
{
    RowStore result;
    QSqlQuery q(d->connection->db());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(
            "SELECT rowid, SEL, M_PLUCODE, M_DESC, M_BALANCE, M_LASTDATE FROM TMP_TABLE ORDER BY rowid")))
        fail(named("read", d->path, sqlText(q.lastError())));
    while (q.next()) {
        TableRow r;
        r.rowid = q.value(0).toLongLong();
        r.text[fieldIndex(Field::Sel)] = q.value(1).toString();
        r.text[fieldIndex(Field::PluCode)] = q.value(2).toString();
        r.text[fieldIndex(Field::Desc)] = q.value(3).toString();
        const QVariant balance = q.value(4);
        if (!balance.isNull())
            r.balance = balance.toDouble(&r.hasBalance);
        r.text[fieldIndex(Field::LastDate)] = q.value(5).toString();
        result.append(std::move(r));
    }
    if (q.lastError().isValid())
        fail(named("read", d->path, sqlText(q.lastError())));
    return result;
}

bool WorkingTableFile::inTransaction() const
{
    return d->inTransaction;
}

void WorkingTableFile::begin()
{
    QSqlQuery b(d->connection->db());
    if (!b.exec(QStringLiteral("BEGIN")))
        fail(named("write to", d->path, sqlText(b.lastError())));
    d->inTransaction = true;
}

bool WorkingTableFile::commit()
{
    if (!d->inTransaction)
        return true;
    d->inTransaction = false;
    QSqlQuery c(d->connection->db());
    if (c.exec(QStringLiteral("COMMIT")))
        return true;
    d->failed(sqlText(c.lastError()));
    QSqlQuery r(d->connection->db());
    r.exec(QStringLiteral("ROLLBACK"));
    return false;
}

bool WorkingTableFile::deleteAll()
{
    QSqlQuery q(d->connection->db());
    if (!q.exec(QStringLiteral("DELETE FROM TMP_TABLE")))
        return d->failed(sqlText(q.lastError()));
    return true;
}

bool WorkingTableFile::insertRow(RowStore &rows, int pos, PackedRow &row)
{
    if (Private::fitsWithoutRenumbering(rows, pos)) {
        row.rowid = d->rowidFor(rows, pos);
        bindPacked(*d->insertQuery, row, 1);
        d->insertQuery->bindInt64(0, row.rowid);
        if (!d->insertQuery->exec())
            return d->failed(d->insertQuery->errorText());
        return true;
    }
    // Renumbering and the insert succeed or fail together.
    QSqlDatabase &db = d->connection->db();
    QSqlQuery sp(db);
    if (!sp.exec(QStringLiteral("SAVEPOINT renumber")))
        return d->failed(sqlText(sp.lastError()));
    std::vector<qint64> saved;
    saved.reserve(size_t(rows.size()));
    for (int i = 0; i < rows.size(); ++i)
        saved.push_back(rows.rowid(i));
    auto undo = [&] {
        QSqlQuery r(db);
        r.exec(QStringLiteral("ROLLBACK TO renumber"));
        r.exec(QStringLiteral("RELEASE renumber"));
        for (int i = 0; i < rows.size(); ++i)
            rows.setRowid(i, saved[size_t(i)]);
    };
    try {
        row.rowid = d->rowidFor(rows, pos);
    } catch (...) {
        undo();
        throw;
    }
    bindPacked(*d->insertQuery, row, 1);
    d->insertQuery->bindInt64(0, row.rowid);
    if (!d->insertQuery->exec()) {
        const QString error = d->insertQuery->errorText();
        undo();
        fail(named("write to", d->path, error));
    }
    if (!sp.exec(QStringLiteral("RELEASE renumber"))) {
        const QSqlError error = sp.lastError();
        undo();
        fail(named("write to", d->path, sqlText(error)));
    }
    return true;
}

bool WorkingTableFile::updateRow(const TableRow &row, unsigned written)
{
    SqliteStatement *query;
    if (written == (1u << fieldIndex(Field::Sel))) {
        query = &*d->updateSelQuery;
        query->bindText(0, row.text[fieldIndex(Field::Sel)]);
        query->bindInt64(1, row.rowid);
    } else {
        query = &*d->updateQuery;
        bindRow(*query, row, 0);
        query->bindInt64(5, row.rowid);
    }
    if (!query->exec())
        return d->failed(query->errorText());
    return true;
}

bool WorkingTableFile::deleteRow(qint64 rowid)
{
    d->deleteQuery->bindInt64(0, rowid);
    if (!d->deleteQuery->exec())
        return d->failed(d->deleteQuery->errorText());
    return true;
}

QString WorkingTableFile::errorText() const
{
    return d->error;
}

} // namespace brevane
