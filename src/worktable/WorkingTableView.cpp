#include "WorkingTable.h"

#include "Error.h"
#include "FieldValue.h"
#include "WorkingTablePrivate.h"

#include <exception>

namespace brevane {

// What a view of the working table sees: the visible rows, a pending new row at its place, and
// the batches during which the row signals are held back.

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
            return FieldValue::valueOf(d->buffer, field);
        if (row >= 0 && row <= d->rows.size())
            return d->rows.value(row > d->insertPos ? row - 1 : row, field);
        return QVariant();
    }
    if (d->state == DatasetState::Edit && row == d->current)
        return FieldValue::valueOf(d->buffer, field);
    if (row >= 0 && row < d->rows.size())
        return d->rows.value(row, field);
    return QVariant();
}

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
        Private::fail(lost);
}

} // namespace brevane
