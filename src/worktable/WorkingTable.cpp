#include "WorkingTable.h"

#include "CommitChunks.h"
#include "Error.h"
#include "ItemCode.h"
#include "RegionalSettings.h"
#include "RowStore.h"
#include "TableLock.h"
#include "WorkingTableFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

namespace brevane {

namespace {

constexpr int fieldSize(int index)
{
    return workingTableFields[index].fieldSize;
}

std::atomic<int> connectionCounter { 0 };

QString uniqueConnectionName()
{
    return QStringLiteral("brevane.tblTmpTable.%1").arg(connectionCounter.fetch_add(1));
}

[[noreturn]] void fail(const QString &text)
{
    WorkingTableFile::fail(text);
}

[[noreturn]] void failClosed()
{
    fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

int index(Field field)
{
    return fieldIndex(field);
}

// A cut that does not split a surrogate pair.
QString cut(const QString &text, int width)
{
    if (text.size() <= width)
        return text;
    int n = width;
    if (n > 0 && text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

// The regional decimal separator, and '.' as well; no grouping. Empty text is no value.
std::optional<double> parseFloat(const QString &text, bool &valid)
{
    valid = true;
    QString s = text.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    const QChar separator = RegionalSettings::decimalSeparator();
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

QVariant valueOf(const TableRow &r, Field field)
{
    if (field == Field::Balance)
        return r.hasBalance ? QVariant(r.balance) : QVariant();
    return r.text[index(field)];
}

} // namespace

struct WorkingTable::Private
{
    explicit Private(WorkingTable *table)
        : q(table)
        , connectionName(uniqueConnectionName())
    { }

    WorkingTable *q;
    QString directory;
    bool bound = false;
    bool inMemory = false;
    QString connectionName;

    std::shared_ptr<TableLock> lock; // from the first use of the file until the object dies
    QString lockedPath;
    std::unique_ptr<WorkingTableFile> file;

    DatasetState state = DatasetState::Inactive;
    RowStore rows;
    int current = -1; // visible index; the pending row's while inserting
    bool eof = true;
    bool bof = true;

    TableRow buffer;
    bool modified = false;
    unsigned dirty = 0; // bit per Field written since edit()
    int insertPos = -1;
    PackedRow packed; // a new row on its way into the file and the store, reused row to row

    int batchDepth = 0;
    CommitChunks chunks;

    QString path() const { return QDir(directory).filePath(QLatin1String(WorkingTable::fileName)); }

    void checkActive() const
    {
        if (state == DatasetState::Inactive)
            failClosed();
    }

    bool editing() const { return state == DatasetState::Edit || state == DatasetState::Insert; }

    void setState(DatasetState s)
    {
        if (state == s)
            return;
        state = s;
        notify(&WorkingTable::stateChanged, s);
    }

    void setCurrent(int row)
    {
        if (current == row)
            return;
        current = row;
        notify(&WorkingTable::currentRowChanged, row);
    }

    void flushEditor() { Q_EMIT q->updateRecord(); }

    // The row signals, left out inside a batch: a view catches up on batchEnded(), and a
    // fill of a million rows would otherwise pay for ten signals a row that nothing shows.
    template <typename... Params, typename... Args>
    void notify(void (WorkingTable::*signal)(Params...), Args... args)
    {
        if (batchDepth == 0)
            (q->*signal)(args...);
    }

    // --- the file -------------------------------------------------------------------------

    // Replaces the cache by what the file holds, keeping the current row where it can.
    void reload()
    {
        RowStore fresh = file->readRows();
        const qint64 keep = (current >= 0 && current < rows.size()) ? rows.rowid(current) : 0;
        notify(&WorkingTable::rowsAboutToBeReset);
        rows = std::move(fresh);
        const int found = rows.find(keep);
        int row = found >= 0 ? found : (rows.empty() ? -1 : 0);
        if (state == DatasetState::Insert) {
            // A pending new row keeps its place, as far as the rows that are left allow.
            insertPos = std::min(insertPos, rows.size());
            row = insertPos;
        }
        // The row being edited may be gone from the file: nothing is left to save it to.
        const bool editLost = state == DatasetState::Edit && (row < 0 || rows.rowid(row) != buffer.rowid);
        if (editLost) {
            buffer = TableRow();
            modified = false;
            dirty = 0;
            state = DatasetState::Browse;
        }
        current = row;
        notify(&WorkingTable::rowsReset);
        if (editLost)
            notify(&WorkingTable::stateChanged, state);
        notify(&WorkingTable::currentRowChanged, current);
    }

    // Takes the table's lock before anything touches the file, so that a second program
    // fails here and leaves the first one's rows alone. A missing file is left to the file's
    // own error.
    void hold()
    {
        if (inMemory)
            return;
        if (lock && lockedPath != path())
            lock.reset();
        if (!lock && QFileInfo::exists(path())) {
            lock = TableLock::hold(path());
            lockedPath = path();
        }
    }

    // Before each write of a batch: a transaction open, committed first when its chunk is full.
    void beginIfBatched()
    {
        if (batchDepth == 0)
            return;
        if (file->inTransaction() && chunks.full()) {
            if (!file->commit())
                storageFailed(file->errorText());
            chunks.committed();
        }
        if (!file->inTransaction()) {
            file->begin();
            chunks.begun();
        }
        chunks.wrote();
    }

    // The operator's text of a storage error: what the engine said, naming the file, and
    // what the table holds now.
    QString withRowCount(const QString &text) const
    {
        return text
            + (rows.size() == 1 ? QStringLiteral("; the table holds 1 row")
                                : QStringLiteral("; the table holds %1 rows").arg(rows.size()));
    }

    // After a failed commit the file holds what the last good commit left; the cache is
    // re-read so that the grid shows that.
    [[noreturn]] void storageFailed(const QString &text)
    {
        try {
            reload();
        } catch (const Error &) { }
        fail(withRowCount(text));
    }

    // A failed write inside a batch commits what came before it (an error mid-fill keeps the
    // rows before it); should the engine have rolled the transaction back itself, the commit
    // fails too and the cache is re-read so that it shows what the file holds.
    [[noreturn]] void writeFailed(const QString &text)
    {
        if (file->inTransaction() && !file->commit())
            storageFailed(text);
        fail(withRowCount(text));
    }

    void disconnect() { file.reset(); }

    // The pending new row, packed, into the file and the store: posted.
    void insertPacked()
    {
        const int pos = insertPos;
        beginIfBatched();
        if (!file->insertRow(rows, pos, packed))
            writeFailed(file->errorText());
        rows.insert(pos, packed);
        insertPos = -1;
        current = pos;
        posted();
    }

    void posted()
    {
        buffer = TableRow();
        modified = false;
        dirty = 0;
        eof = bof = false;
        setState(DatasetState::Browse);
        notify(&WorkingTable::rowChanged, current);
    }

    void writeUpdate(const TableRow &row, unsigned written)
    {
        beginIfBatched();
        if (!file->updateRow(row, written))
            writeFailed(file->errorText());
    }

    // --- the dataset ----------------------------------------------------------------------

    void postBuffer()
    {
        const QString refused = ItemCode::fault(buffer.text[index(Field::PluCode)]);
        if (!refused.isEmpty())
            fail(QStringLiteral("Field 'PLU' ") + refused);
        if (state == DatasetState::Insert) {
            // Its code was just accepted.
            packed.pack(buffer);
            insertPacked();
            return;
        }
        writeUpdate(buffer, dirty);
        if (dirty == 1u << index(Field::Sel))
            rows.setText(current, Field::Sel, buffer.text[index(Field::Sel)]);
        else
            rows.replace(current, std::move(buffer));
        posted();
    }

    void cancelBuffer()
    {
        if (state == DatasetState::Edit) {
            buffer = TableRow();
            modified = false;
            dirty = 0;
            setState(DatasetState::Browse);
            notify(&WorkingTable::rowChanged, current);
        } else if (state == DatasetState::Insert) {
            const int pos = insertPos;
            notify(&WorkingTable::rowAboutToBeRemoved, pos);
            buffer = TableRow();
            modified = false;
            dirty = 0;
            insertPos = -1;
            state = DatasetState::Browse;
            notify(&WorkingTable::rowRemoved, pos);
            notify(&WorkingTable::stateChanged, state);
            current = -2; // forces the signal
            setCurrent(rows.empty() ? -1 : std::min(pos, rows.size() - 1));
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
        notify(&WorkingTable::rowChanged, current);
    }

    void writeText(Field field, const QString &text)
    {
        buffer.text[index(field)] = cut(text, fieldSize(index(field)));
        written(field);
    }

    void writeBalance(std::optional<double> value)
    {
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
        flushEditor();
        if (modified)
            postBuffer();
        else
            cancelBuffer();
    }

    void beginNewRow(int pos)
    {
        notify(&WorkingTable::rowAboutToBeInserted, pos);
        buffer = TableRow();
        modified = false;
        dirty = 0;
        insertPos = pos;
        state = DatasetState::Insert;
        notify(&WorkingTable::rowInserted, pos);
        notify(&WorkingTable::stateChanged, state);
        eof = bof = false;
        current = -2;
        setCurrent(pos);
    }
};

// ------------------------------------------------------------------------------------------

const std::array<FieldInfo, 5> &WorkingTable::fields()
{
    return workingTableFields;
}

const FieldInfo &WorkingTable::info(Field field)
{
    return workingTableFields[index(field)];
}

Field WorkingTable::fieldByName(const QString &name)
{
    // Called for every value of every row a fill writes: the exact spelling first, which is
    // what callers use, then without regard to case.
    static const std::array<QLatin1String, 5> columns = [] {
        std::array<QLatin1String, 5> names;
        for (const FieldInfo &f : workingTableFields)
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
    WorkingTableFile::createFile(directory, QLatin1String(fileName));
}

WorkingTable::WorkingTable(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this))
{ }

WorkingTable::~WorkingTable()
{
    try {
        close();
    } catch (const Error &) { }
    d->disconnect();
}

void WorkingTable::bind(const QString &directory)
{
    d->directory = QFileInfo(directory).absoluteFilePath();
    d->bound = true;
    d->inMemory = false;
}

void WorkingTable::bindInMemory()
{
    d->directory.clear();
    d->bound = true;
    d->inMemory = true;
}

QString WorkingTable::filePath() const
{
    return d->bound && !d->inMemory ? d->path() : QString();
}

void WorkingTable::open()
{
    if (isActive())
        return;
    if (!d->bound)
        fail(QStringLiteral("No directory is bound to the table"));
    d->hold();
    d->file = d->inMemory ? std::make_unique<WorkingTableFile>(WorkingTableFile::InMemory {}, d->connectionName)
                          : std::make_unique<WorkingTableFile>(d->path(), d->connectionName);
    RowStore rows;
    try {
        rows = d->file->readRows();
    } catch (...) {
        d->disconnect();
        throw;
    }
    d->notify(&WorkingTable::rowsAboutToBeReset);
    d->rows = std::move(rows);
    d->state = DatasetState::Browse;
    d->current = d->rows.empty() ? -1 : 0;
    d->bof = true;
    d->eof = d->rows.empty();
    d->notify(&WorkingTable::rowsReset);
    d->notify(&WorkingTable::stateChanged, d->state);
    d->notify(&WorkingTable::currentRowChanged, d->current);
}

void WorkingTable::close()
{
    if (!isActive())
        return;
    const bool committed = d->file->commit();
    const QString error = committed ? QString() : d->file->errorText();
    d->notify(&WorkingTable::rowsAboutToBeReset);
    d->buffer = TableRow();
    d->modified = false;
    d->dirty = 0;
    d->insertPos = -1;
    d->rows.clear();
    d->state = DatasetState::Inactive;
    d->current = -1;
    d->eof = d->bof = true;
    d->disconnect();
    d->notify(&WorkingTable::rowsReset);
    d->notify(&WorkingTable::stateChanged, d->state);
    d->notify(&WorkingTable::currentRowChanged, -1);
    if (!committed)
        fail(QStringLiteral("The last changes were not saved: ") + error);
}

bool WorkingTable::isActive() const
{
    return d->state != DatasetState::Inactive;
}

void WorkingTable::emptyTable()
{
    if (isActive()) {
        d->cancelBuffer(); // emptying drops a pending change, as closing does
        d->beginIfBatched();
        if (!d->file->deleteAll())
            d->writeFailed(d->file->errorText());
        d->notify(&WorkingTable::rowsAboutToBeReset);
        d->rows.clear();
        d->current = -1;
        d->eof = d->bof = true;
        d->notify(&WorkingTable::rowsReset);
        d->notify(&WorkingTable::currentRowChanged, -1);
        return;
    }
    if (!d->bound)
        fail(QStringLiteral("No directory is bound to the table"));
    // A closed table in memory holds nothing.
    if (d->inMemory)
        return;
    d->hold();
    WorkingTableFile::emptyFile(d->path(), d->connectionName);
}

void WorkingTable::reset()
{
    close();
    emptyTable();
    open();
}

DatasetState WorkingTable::state() const
{
    return d->state;
}

bool WorkingTable::isModified() const
{
    return d->editing() && d->modified;
}

int WorkingTable::recordCount() const
{
    d->checkActive();
    return d->rows.size();
}

int WorkingTable::currentRow() const
{
    return d->current;
}

bool WorkingTable::eof() const
{
    return !isActive() || d->eof;
}

bool WorkingTable::bof() const
{
    return !isActive() || d->bof;
}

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
    if (d->current + 1 < d->rows.size()) {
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
    d->setCurrent(d->rows.size() - 1);
}

void WorkingTable::moveTo(int row)
{
    d->checkActive();
    // The row is a visible index: when the pending row is dropped, the rows after it move up.
    const bool inserting = d->state == DatasetState::Insert;
    const int pendingAt = d->insertPos;
    const int stored = d->rows.size();
    d->settle();
    if (inserting && d->rows.size() == stored && row > pendingAt)
        --row;
    const int n = d->rows.size();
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
    d->beginNewRow(d->rows.size());
}

void WorkingTable::insert()
{
    d->checkActive();
    d->settle();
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
    d->buffer = d->rows.row(d->current);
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
    d->postBuffer();
}

void WorkingTable::appendRow(const QString &sel, const QString &pluCode, const QString &desc, double balance,
    const QString &lastDate)
{
    append();
    // What setValue() does for each field, without a QVariant and a signal for each. The row
    // is the program's own, so no editor of a view holds a change of it to flush first.
    try {
        if (!std::isfinite(balance))
            failNotFloat(QVariant(balance).toString());
        TableRow &row = d->buffer;
        for (const auto &[field, text] : { std::pair<Field, const QString &> { Field::Sel, sel },
                 { Field::PluCode, pluCode }, { Field::Desc, desc }, { Field::LastDate, lastDate } })
            row.text[index(field)] = cut(text, fieldSize(index(field)));
        row.balance = balance;
        row.hasBalance = true;
        d->modified = true;
        d->dirty = (1u << workingTableFields.size()) - 1;
        d->notify(&WorkingTable::rowChanged, d->current);
        d->postBuffer();
    } catch (...) {
        cancel();
        throw;
    }
}

bool WorkingTable::appendAsciiRow(QLatin1StringView sel, QLatin1StringView pluCode, QLatin1StringView desc,
    double balance, QLatin1StringView lastDate)
{
    if (!std::isfinite(balance) || !ItemCode::isPlainAscii(pluCode))
        return false;
    append();
    // Packed as appendRow() would store it: each text cut to its field, which for ASCII is
    // its first bytes.
    PackedRow &row = d->packed;
    row.clear();
    for (const auto &[field, text] : { std::pair<Field, QLatin1StringView> { Field::Sel, sel },
             { Field::PluCode, pluCode }, { Field::Desc, desc }, { Field::LastDate, lastDate } })
        row.addAscii(text.first(std::min<qsizetype>(text.size(), fieldSize(index(field)))));
    row.balance = balance;
    row.hasBalance = true;
    row.refusedCode = false;
    d->modified = true;
    d->dirty = (1u << workingTableFields.size()) - 1;
    try {
        d->insertPacked();
    } catch (...) {
        cancel();
        throw;
    }
    return true;
}

void WorkingTable::cancel()
{
    d->checkActive();
    d->cancelBuffer();
}

void WorkingTable::deleteRecord()
{
    d->checkActive();
    if (d->state == DatasetState::Insert) {
        d->cancelBuffer();
        return;
    }
    if (d->rows.empty())
        fail(QStringLiteral("Cannot perform this operation on an empty dataset"));
    const int row = d->current;
    d->beginIfBatched();
    if (!d->file->deleteRow(d->rows.rowid(row)))
        d->writeFailed(d->file->errorText());
    d->notify(&WorkingTable::rowAboutToBeRemoved, row);
    d->rows.erase(row);
    d->buffer = TableRow();
    d->modified = false;
    d->dirty = 0;
    const bool wasEditing = d->state == DatasetState::Edit;
    d->state = DatasetState::Browse;
    d->notify(&WorkingTable::rowRemoved, row);
    if (wasEditing)
        d->notify(&WorkingTable::stateChanged, d->state);
    const int n = d->rows.size();
    d->eof = d->bof = n == 0;
    d->current = -2;
    d->setCurrent(n == 0 ? -1 : std::min(row, n - 1));
}

void WorkingTable::refresh()
{
    d->checkActive();
    d->settle();
    d->reload();
    d->eof = d->bof = d->rows.empty();
}

QVariant WorkingTable::value(Field field) const
{
    d->checkActive();
    if (d->editing())
        return valueOf(d->buffer, field);
    if (d->current >= 0 && d->current < d->rows.size())
        return d->rows.value(d->current, field);
    return field == Field::Balance ? QVariant() : QVariant(QString(QLatin1String("")));
}

void WorkingTable::setValue(Field field, const QVariant &value)
{
    d->checkWritable();
    if (field != Field::Balance) {
        d->writeText(field, value.toString());
    } else if (value.isNull()) {
        d->writeBalance(std::nullopt);
    } else if (value.typeId() == QMetaType::QString) {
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
    if (field != Field::Balance)
        d->writeText(field, RegionalSettings::formatFloat(value));
    else if (std::isfinite(value))
        d->writeBalance(value);
    else
        failNotFloat(RegionalSettings::formatFloat(value));
}

void WorkingTable::setEverySelectionFlag(const QString &flag)
{
    d->checkActive();
    if (d->state == DatasetState::Edit)
        refresh();
    if (recordCount() <= 0)
        return;
    Batch batch(*this);
    first();
    // The walk of edit, write, post and next for every row, without the copy of each row into
    // the edit buffer; a failed write fails as a failed post does. A row whose code a post
    // refuses takes the walk itself, and so fails as that walk does.
    const QString sel = cut(flag, fieldSize(index(Field::Sel)));
    TableRow written;
    written.text[index(Field::Sel)] = sel;
    const unsigned selOnly = 1u << index(Field::Sel);
    for (int i = 0; i < d->rows.size(); ++i) {
        if (i > 0) {
            d->bof = d->eof = false;
            d->setCurrent(i);
        }
        written.rowid = d->rows.rowid(i);
        if (!d->rows.hasRefusedCode(i)) {
            d->flushEditor(); // as every post does
            d->beginIfBatched();
            if (!d->file->updateRow(written, selOnly))
                d->writeFailed(d->file->errorText());
            d->rows.setText(i, Field::Sel, sel);
            d->bof = d->eof = false;
            continue;
        }
        edit();
        try {
            setValue(Field::Sel, flag);
            post();
        } catch (...) {
            cancel(); // nothing is left pending in the grid after an error
            throw;
        }
    }
    d->eof = true;
}

std::size_t WorkingTable::memoryBytes() const
{
    return d->rows.bytes();
}

bool WorkingTable::inBatch() const
{
    return d->batchDepth > 0;
}

int WorkingTable::visibleRowCount() const
{
    return d->rows.size() + (d->state == DatasetState::Insert ? 1 : 0);
}

QVariant WorkingTable::visibleValue(int row, Field field) const
{
    if (d->state == DatasetState::Insert) {
        if (row == d->insertPos)
            return valueOf(d->buffer, field);
        if (row >= 0 && row <= d->rows.size())
            return d->rows.value(row > d->insertPos ? row - 1 : row, field);
        return QVariant();
    }
    if (d->state == DatasetState::Edit && row == d->current)
        return valueOf(d->buffer, field);
    if (row >= 0 && row < d->rows.size())
        return d->rows.value(row, field);
    return QVariant();
}

// ------------------------------------------------------------------------------------------

WorkingTable::Batch::Batch(WorkingTable &table)
    : m_table(table)
    , m_uncaught(std::uncaught_exceptions())
{
    if (m_table.d->batchDepth++ == 0) {
        m_table.d->chunks.startBatch();
        Q_EMIT m_table.batchStarted();
    }
}

WorkingTable::Batch::~Batch() noexcept(false)
{
    Private &p = *m_table.d;
    if (--p.batchDepth > 0)
        return;
    QString lost;
    if (p.file && p.file->inTransaction() && !p.file->commit()) {
        // The file lost the last chunk: show what it holds.
        try {
            p.reload();
        } catch (const Error &) { }
        lost = p.withRowCount(p.file->errorText());
    }
    Q_EMIT m_table.batchEnded();
    if (!lost.isEmpty() && std::uncaught_exceptions() == m_uncaught)
        fail(lost);
}

} // namespace brevane
