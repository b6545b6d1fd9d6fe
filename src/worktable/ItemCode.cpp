#include "ItemCode.h"

#include "Text.h"

namespace brevane {

namespace {

bool isControl(QChar c)
{
    return c.unicode() < 32 || c.unicode() == 127;
}

QString controlName(QChar c)
{
    return QStringLiteral("<U+%1>").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
}

// Enough to tell codes apart in a message, short enough that a hostile one cannot flood it.
constexpr int quotedLength = 40;

} // namespace

QString ItemCode::fault(const QString &code)
{
    if (code.size() > maxLength)
        return QStringLiteral("holds %1 characters; an item code may have at most %2")
            .arg(code.size())
            .arg(maxLength);
    // Called for every post: the trimmed range is walked in place rather than copied.
    qsizetype begin = 0;
    qsizetype end = code.size();
    while (begin < end && code.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && code.at(end - 1).unicode() <= 32)
        --end;
    for (qsizetype i = begin; i < end; ++i)
        if (isControl(code.at(i)))
            return QStringLiteral("holds the control character %1; an item code may hold none")
                .arg(controlName(code.at(i)));
    return QString();
}

bool ItemCode::isPlainAscii(QLatin1StringView code)
{
    if (code.size() > maxLength)
        return false;
    for (const char c : code)
        if (isControl(QChar::fromLatin1(c)))
            return false;
    return true;
}

QString ItemCode::quoted(const QString &code)
{
    QString shown;
    qsizetype i = 0;
    for (; i < code.size() && i < quotedLength; ++i)
        shown += isControl(code.at(i)) ? controlName(code.at(i)) : QString(code.at(i));
    if (i < code.size()) {
        if (shown.at(shown.size() - 1).isHighSurrogate())
            shown.chop(1);
        shown += QStringLiteral("… (%1 characters)").arg(code.size());
    }
    return shown;
}

} // namespace brevane
