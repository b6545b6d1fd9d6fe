/*
 * Walks inward from both ends past the codes up to 32; a text of nothing else ends with begin
 * equal to end.
 */
#include "Text.h"

namespace brevane {

QString Text::trimmed(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    const QString result = text.mid(begin, end - begin);
    return result.isNull() ? QStringLiteral("") : result;
}

} // namespace brevane
