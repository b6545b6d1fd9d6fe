#pragma once

#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>

namespace brevane {

// Text rules shared by the search and the purge.
class Text
{
public:
    // Every leading and trailing character with a code from 0 to 32 removed (the blank and
    // all control characters; not what Unicode calls space). Never a null string, so that a
    // bound empty code is "" rather than NULL.
    static QString trimmed(const QString &text);
    // The same rule on ASCII text, in place.
    static QLatin1StringView trimmed(QLatin1StringView text);
    // Whether every byte is below 128.
    static bool isAscii(QByteArrayView bytes);
};

} // namespace brevane
