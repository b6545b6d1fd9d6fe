#pragma once

#include <QChar>
#include <QDateTime>
#include <QString>

namespace brevane {

// Display formats of date-time values in templates ("dd/mm/yyyy h:nn:ss AM/PM"): d, dd, m, mm,
// mmm, mmmm, yy, yyyy, h, hh, n, nn, s, ss, z, zzz, AM/PM, am/pm, A/P, quoted literals; "/"
// and ":" stand for the regional date and time separators. An "m" right after an hour means
// minutes. With an AM/PM marker the hour is on the 12-hour clock (12 at midnight and noon).
class DateTimeFormat {
public:
    static QString format(
        const QString &pattern, const QDateTime &value, QChar dateSeparator, QChar timeSeparator);
};

} // namespace brevane
