#include "WorkingTable.h"

#include "FieldValue.h"
#include "ItemCode.h"
#include "WorkingTablePrivate.h"

#include <algorithm>
#include <cmath>

namespace brevane {

// The working table's many-row writes: the rows of a fill, and Select All's flag on every row.

void WorkingTable::appendRow(const QString &sel, const QString &pluCode, const QString &desc, double balance,
    const QString &lastDate)
{
    append();
    // What setValue() does for each field, without a QVariant and a signal for each. The row
    // is the program's own, so no editor of a view holds a change of it to flush first.
    try {
        if (!std::isfinite(balance))
            FieldValue::failNotFloat(QVariant(balance).toString());
        TableRow &row = d->buffer;
        for (const auto &[field, text] : { std::pair<Field, const QString &> { Field::Sel, sel },
                 { Field::PluCode, pluCode }, { Field::Desc, desc }, { Field::LastDate, lastDate } })
            row.text[fieldIndex(field)] = FieldValue::cut(text, FieldValue::size(field));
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
        row.addAscii(text.first(std::min<qsizetype>(text.size(), FieldValue::size(field))));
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
    const QString sel = FieldValue::cut(flag, FieldValue::size(Field::Sel));
    TableRow written;
    written.text[fieldIndex(Field::Sel)] = sel;
    const unsigned selOnly = 1u << fieldIndex(Field::Sel);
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

} // namespace brevane
