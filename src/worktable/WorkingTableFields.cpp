/*
 * Reads and writes single fields by Field or by column name. Reads come from the edit buffer while
 * a row is being edited or inserted, otherwise from the current stored row. Writes need that edit
 * or insert state and change only the buffer: they pass checkWritable(), convert the value, and
 * end in written(), whose flags later tell settle() whether to post and postBuffer() what to
 * update.
 */
#include "WorkingTable.h"

#include "FieldValue.h"
#include "RegionalSettings.h"
#include "WorkingTablePrivate.h"

#include <cmath>

namespace brevane {

// The working table's fields: found by name, read from the current row or the edit buffer,
// and written into the edit buffer.

void WorkingTable::Private::checkWritable() const
{
    checkActive();
    if (!editing())
        fail(QStringLiteral("Dataset not in edit or insert mode"));
}

// Call it after the buffer has changed, because a slot on rowChanged may read the new value at
// once. The bits add up until the row is posted or cancelled, and a write of an equal value counts
// as a change too.
void WorkingTable::Private::written(Field field)
{
    modified = true;
    dirty |= 1u << fieldIndex(field);
    notify(&WorkingTable::rowChanged, current);
}

void WorkingTable::Private::writeText(Field field, const QString &text)
{
    buffer.text[fieldIndex(field)] = FieldValue::cut(text, FieldValue::size(field));
    written(field);
}

void WorkingTable::Private::writeBalance(std::optional<double> value)
{
    // No value and zero stay distinct through hasBalance: without it the file stores NULL,
    // whatever balance holds.
    buffer.hasBalance = value.has_value();
    buffer.balance = value.value_or(0);
    written(Field::Balance);
}

const std::array<FieldInfo, 5> &WorkingTable::fields()
{
    return workingTableFields;
}

const FieldInfo &WorkingTable::info(Field field)
{
    return workingTableFields[fieldIndex(field)];
}

Field WorkingTable::fieldByName(const QString &name)
{
    // Called for every value of every row a fill writes: the exact spelling first, which is
    // what callers use, then without regard to case.
    static const std::array<QLatin1String, 5> columns = [] {
        std::array<QLatin1String, 5> names;
        // Placed by fieldIndex(), so that a position found below converts straight back to its
        // Field.
        for (const FieldInfo &f : workingTableFields)
            names[fieldIndex(f.field)] = QLatin1String(f.column);
        return names;
    }();
    for (int i = 0; i < 5; ++i)
        if (name.size() == columns[i].size() && name == columns[i])
            return Field(i);
    for (int i = 0; i < 5; ++i)
        if (name.compare(columns[i], Qt::CaseInsensitive) == 0)
            return Field(i);
    Private::fail(QStringLiteral("Field '%1' not found").arg(name));
}

QVariant WorkingTable::value(Field field) const
{
    d->checkActive();
    // The buffer comes first because a row being inserted has no stored counterpart, and an edited
    // one is still the old version in rows.
    if (d->editing())
        return FieldValue::valueOf(d->buffer, field);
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
        // A null clears the balance instead of failing as a non-number.
        d->writeBalance(std::nullopt);
    } else if (value.typeId() == QMetaType::QString) {
        // QVariant would convert a string by C locale rules, so strings go through FieldValue's
        // own parser.
        d->writeBalance(FieldValue::parseFloatOrFail(value.toString()));
    } else {
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (!ok || !std::isfinite(v))
            FieldValue::failNotFloat(value.toString());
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
    // A missing balance reads as 0.0 here; use value() to tell it from a real zero.
    if (field == Field::Balance)
        return v.isNull() ? 0.0 : v.toDouble();
    bool valid = true;
    const std::optional<double> parsed = FieldValue::parseFloat(v.toString(), valid);
    if (!valid)
        FieldValue::failNotFloat(v.toString());
    // A text can be valid and still hold no number; that also gives 0.0.
    return parsed.value_or(0.0);
}

void WorkingTable::setAsString(const QString &fieldName, const QString &value)
{
    const Field field = fieldByName(fieldName);
    d->checkWritable();
    if (field == Field::Balance)
        d->writeBalance(FieldValue::parseFloatOrFail(value));
    else
        d->writeText(field, value);
}

void WorkingTable::setAsFloat(const QString &fieldName, double value)
{
    const Field field = fieldByName(fieldName);
    d->checkWritable();
    // A text field takes the number as regionally formatted text, cut to the field's size by
    // writeText().
    if (field != Field::Balance)
        d->writeText(field, RegionalSettings::formatFloat(value));
    else if (std::isfinite(value))
        d->writeBalance(value);
    else
        FieldValue::failNotFloat(RegionalSettings::formatFloat(value));
}

} // namespace brevane
