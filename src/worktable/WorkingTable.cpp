/*
 * Takes the table through its life: a directory or memory is bound, open() reads the rows into the
 * RowStore, and close() commits and drops them. Rows and cursor change between the two reset
 * signals, so that a view does not read a half-changed table. emptyTable() works in place on an
 * open table, and through the file on a closed one bound to a directory. With nothing bound,
 * opening or emptying a closed table raises.
 */
#include "WorkingTable.h"

#include "Error.h"
#include "WorkingTablePrivate.h"

#include <QFileInfo>
#include <atomic>

namespace brevane {

// The table's life: bound to its directory, opened, closed and emptied; the other concerns
// of WorkingTable stand in the WorkingTable*.cpp beside this one.

namespace {

std::atomic<int> connectionCounter { 0 };

QString uniqueConnectionName()
{
    // Qt's connection names are shared by the whole process, and adding a name twice replaces the
    // first connection, so each table gets its own number, from 0 up.
    return QStringLiteral("brevane.tblTmpTable.%1").arg(connectionCounter.fetch_add(1));
}

} // namespace

WorkingTable::Private::Private(WorkingTable *table)
    : q(table)
    , connectionName(uniqueConnectionName())
{ }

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
    // close() raises when the commit fails, and an exception leaving a destructor would end the
    // program.
    try {
        close();
    } catch (const Error &) { }
    d->disconnect();
}

void WorkingTable::bind(const QString &directory)
{
    // Made absolute now, so that a later change of the working directory does not move the table.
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
        Private::fail(QStringLiteral("No directory is bound to the table"));
    d->hold();
    d->file = d->inMemory ? std::make_unique<WorkingTableFile>(WorkingTableFile::InMemory {}, d->connectionName)
                          : std::make_unique<WorkingTableFile>(d->path(), d->connectionName);
    // Read into a local store first, so that a failed read leaves the table closed and no signal
    // sent.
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
    // Three rows give current 0 with only bof set; no rows give -1 with both bof and eof set.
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
    // Fetched before disconnect() but raised only at the end, so that the table is closed even
    // when the commit failed.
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
        Private::fail(QStringLiteral("The last changes were not saved: ") + error);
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
        Private::fail(QStringLiteral("No directory is bound to the table"));
    // A closed table in memory holds nothing.
    if (d->inMemory)
        return;
    d->hold();
    WorkingTableFile::emptyFile(d->path(), d->connectionName);
}

void WorkingTable::reset()
{
    // A failed commit raises here, before anything is emptied.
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

std::size_t WorkingTable::memoryBytes() const
{
    // Works on a closed table too, where the cleared store gives 0.
    return d->rows.bytes();
}

} // namespace brevane
