#pragma once

#include "RowStore.h"
#include "WorkingTableSchema.h"

#include <QString>
#include <QVariant>
#include <optional>

namespace brevane {

// How the working table turns what a caller writes into what a field holds, and a field of a
// row back into the value the caller reads.
class FieldValue
{
public:
    // The characters the field passes on (its field object's size).
    static constexpr int size(Field field) { return workingTableFields[fieldIndex(field)].fieldSize; }

    // A cut that does not split a surrogate pair.
    static QString cut(const QString &text, int width);

    // The regional decimal separator, and '.' as well; no grouping. Empty text is no value.
    static std::optional<double> parseFloat(const QString &text, bool &valid);
    [[noreturn]] static void failNotFloat(const QString &text);
    static std::optional<double> parseFloatOrFail(const QString &text);

    // A field of a row as the dataset hands it out: a text as it is, BALANCE as a double or
    // a null QVariant.
    static QVariant valueOf(const TableRow &r, Field field);
};

} // namespace brevane
