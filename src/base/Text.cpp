/*
 * Trims blanks and control characters by plain code comparison and tests bytes for ASCII. The
 * QString version returns a new string, the Latin-1 one a view into the caller's memory, which
 * must outlive it.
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

QLatin1StringView Text::trimmed(QLatin1StringView text)
{
    const char *begin = text.data();
    const char *end = begin + text.size();
    while (begin < end && static_cast<unsigned char>(*begin) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(end[-1]) <= 32)
        --end;
    return QLatin1StringView(begin, end - begin);
}

bool Text::isAscii(QByteArrayView bytes)
{
    // The high bit stays set once one byte has it; empty input counts as ASCII.
    unsigned char any = 0;
    for (const char c : bytes)
        any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

} // namespace brevane
