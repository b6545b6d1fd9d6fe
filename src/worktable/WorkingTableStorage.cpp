#include "WorkingTablePrivate.h"

#include "Error.h"

#include <QFileInfo>
#include <algorithm>

namespace brevane {

// The working table's side of its file: re-reading it, its lock, the transactions of a batch,
// and what a failed write or commit leaves.

void WorkingTable::Private::reload()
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

void WorkingTable::Private::hold()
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

void WorkingTable::Private::beginIfBatched()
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

QString WorkingTable::Private::withRowCount(const QString &text) const
{
    return text
        + (rows.size() == 1 ? QStringLiteral("; the table holds 1 row")
                            : QStringLiteral("; the table holds %1 rows").arg(rows.size()));
}

void WorkingTable::Private::storageFailed(const QString &text)
{
    try {
        reload();
    } catch (const Error &) { }
    fail(withRowCount(text));
}

void WorkingTable::Private::writeFailed(const QString &text)
{
    if (file->inTransaction() && !file->commit())
        storageFailed(text);
    fail(withRowCount(text));
}

void WorkingTable::Private::insertPacked()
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

void WorkingTable::Private::posted()
{
    buffer = TableRow();
    modified = false;
    dirty = 0;
    eof = bof = false;
    setState(DatasetState::Browse);
    notify(&WorkingTable::rowChanged, current);
}

void WorkingTable::Private::writeUpdate(const TableRow &row, unsigned written)
{
    beginIfBatched();
    if (!file->updateRow(row, written))
        writeFailed(file->errorText());
}

} // namespace brevane
