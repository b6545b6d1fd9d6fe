#include "WorkingTable.h"

#include "WorkingTablePrivate.h"

#include <algorithm>

namespace brevane {

// The working table's cursor: the current row and the moves between rows.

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

} // namespace brevane
