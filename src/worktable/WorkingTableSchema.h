#pragma once

#include <array>

namespace brevane {

// The five field objects of the working table (M_BARCODE has none and cannot be reached).
enum class Field { Sel = 0, PluCode, Desc, Balance, LastDate };

struct FieldInfo
{
    Field field;
    const char *column; // column in the file, e.g. "M_PLUCODE"
    const char *label; // display label, e.g. "PLU"; errors name a field by it
    int displayWidth; // in characters
    int columnWidth; // characters the column holds; 0 for the float column
    // Characters the field object passes on: the PLU field's object is wider than its column,
    // and a post refuses a code longer than the column instead of cutting it.
    int fieldSize;
    bool isFloat;
};

inline constexpr std::array<FieldInfo, 5> workingTableFields { {
    { Field::Sel, "SEL", "SEL", 3, 1, 1, false },
    { Field::PluCode, "M_PLUCODE", "PLU", 18, 50, 150, false },
    { Field::Desc, "M_DESC", "DESC", 34, 100, 100, false },
    { Field::Balance, "M_BALANCE", "BALANCE", 12, 0, 0, true },
    { Field::LastDate, "M_LASTDATE", "LASTDATE", 12, 10, 10, false },
} };

constexpr int fieldIndex(Field field)
{
    return static_cast<int>(field);
}

} // namespace brevane
