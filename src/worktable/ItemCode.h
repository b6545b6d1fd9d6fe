#pragma once

#include "WorkingTableSchema.h"

#include <QLatin1StringView>
#include <QString>

namespace brevane {

// What an item code must be to go into the working table. The purge deletes by the stored
// code, so a code that would not reach the databases exactly as read is refused, never
// altered: one longer than the column would be cut (and name another item), and a control
// character inside one (a NUL above all) makes the engines' text functions see a shorter code.
class ItemCode
{
public:
    // The working table's code column.
    static constexpr int maxLength = workingTableFields[fieldIndex(Field::PluCode)].columnWidth;

    // Empty when the code can be stored, else why not, to follow "Field 'PLU' ", e.g.
    // "holds 51 characters; an item code may have at most 50". Leading and trailing control
    // characters do not count against a code: the search and the purge trim them.
    static QString fault(const QString &code);
    // Whether fault() surely finds nothing in an ASCII code, without a QString: at most
    // maxLength characters and no control character at all (stricter than fault(), which
    // lets them lead and trail). When not, fault() of the code as a QString says.
    static bool isPlainAscii(QLatin1StringView code);

    // The code as a message shows it: each control character as <U+0000>, and a long code
    // cut to its first characters, "…" and its length.
    static QString quoted(const QString &code);
};

} // namespace brevane
