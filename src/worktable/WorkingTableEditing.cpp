/*
 * Keeps one pending row in a buffer apart from the stored rows: edit() copies a stored row into
 * it, while append() and insert() start a blank one. The pending row reaches the file and the
 * store through postBuffer(). append(), insert() and refresh() call settle() first, which posts a
 * modified buffer and drops an untouched one; deleteRecord() discards whatever is pending.
 */
#include "WorkingTable.h"

#include "ItemCode.h"
#include "WorkingTablePrivate.h"

#include <algorithm>

namespace brevane {

// The working table's edit and insert states: a row into the edit buffer, posted, cancelled,
// deleted, and the settling of a pending change that every move does first.

void WorkingTable::Private::postBuffer()
{
    // Checked before anything is written, so a refused code leaves buffer, state and flags as they
    // were, to be corrected or cancelled.
    const QString refused = ItemCode::fault(buffer.text[fieldIndex(Field::PluCode)]);
    if (!refused.isEmpty())
        fail(QStringLiteral("Field 'PLU' ") + refused);
    if (state == DatasetState::Insert) {
        // Its code was just accepted.
        packed.pack(buffer);
        insertPacked();
        return;
    }
    writeUpdate(buffer, dirty);
    // With the SEL bit alone, one stored text changes in place; with other bits, or none after an
    // untouched post(), the whole buffer moves in.
    if (dirty == 1u << fieldIndex(Field::Sel))
        rows.setText(current, Field::Sel, buffer.text[fieldIndex(Field::Sel)]);
    else
        rows.replace(current, std::move(buffer));
    posted();
}

void WorkingTable::Private::cancelBuffer()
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
        // With 3 stored rows, cancelling an append at 3 selects min(3, 2) = 2; cancelling an
        // insert at 1 selects 1, the row it had pushed down.
        setCurrent(rows.empty() ? -1 : std::min(pos, rows.size() - 1));
    }
}

void WorkingTable::Private::settle()
{
    if (!editing())
        return;
    // Before the test of modified, since a value still in a view's editor may only now reach the
    // buffer.
    flushEditor();
    if (modified)
        postBuffer();
    else
        cancelBuffer();
}

// The new row lives only in the buffer, shown at insertPos; rows does not grow here.
void WorkingTable::Private::beginNewRow(int pos)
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

void WorkingTable::append()
{
    d->checkActive();
    d->settle();
    // The size is read after settle(), which may have posted a row.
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

void WorkingTable::cancel()
{
    d->checkActive();
    d->cancelBuffer();
}

void WorkingTable::deleteRecord()
{
    d->checkActive();
    // A row being inserted is not in the file yet, so dropping the buffer is the whole deletion.
    if (d->state == DatasetState::Insert) {
        d->cancelBuffer();
        return;
    }
    if (d->rows.empty())
        Private::fail(QStringLiteral("Cannot perform this operation on an empty dataset"));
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
    // Selects the row that moved up, or the new last one: deleting row 2 of 3 gives min(2, 1) = 1.
    d->setCurrent(n == 0 ? -1 : std::min(row, n - 1));
}

void WorkingTable::refresh()
{
    d->checkActive();
    d->settle();
    d->reload();
    d->eof = d->bof = d->rows.empty();
}

} // namespace brevane
