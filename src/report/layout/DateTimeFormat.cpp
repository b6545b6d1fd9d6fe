/*
 * Renders a date-time by walking its pattern once from left to right. Quoted text, AM/PM markers
 * and separators are handled first; what remains is taken as runs of the same letter, whose length
 * picks the form of the field. Two flags link fields that stand apart: one set before the walk
 * puts hours on the 12-hour clock, the other makes an "m" after an hour mean minutes.
 */
#include "DateTimeFormat.h"

#include <QLocale>

namespace brevane {

namespace {

// Ignores case, so "Dd" is a run of 2. The index must lie inside the string.
int runLength(const QString &s, int i)
{
    const QChar c = s.at(i).toLower();
    int n = 1;
    while (i + n < s.size() && s.at(i + n).toLower() == c)
        ++n;
    return n;
}

bool startsWithCi(const QString &s, int i, QLatin1StringView word)
{
    return s.mid(i, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

QString twoDigits(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

} // namespace

QString DateTimeFormat::format(
    const QString &pattern, const QDateTime &value, QChar dateSeparator, QChar timeSeparator)
{
    const QDate date = value.date();
    const QTime time = value.time();
    // Searched for ahead of the walk, because the marker usually stands after the hour it affects.
    const bool twelveHour = pattern.contains(QLatin1String("am/pm"), Qt::CaseInsensitive)
        || pattern.contains(QLatin1String("a/p"), Qt::CaseInsensitive);
    // English names whatever the locale: the templates' format letters are English too.
    const QLocale names(QLocale::English, QLocale::UnitedStates);

    QString out;
    bool afterHour = false;
    for (int i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        const QChar lc = c.toLower();
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Without a closing quote, the rest of the pattern is literal.
            const int end = pattern.indexOf(c, i + 1);
            const int stop = end < 0 ? pattern.size() : end;
            out += pattern.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        // Must come before the separator and letter handling, which would otherwise read the "/"
        // as a date separator and the "m" as a month. The marker's first letter decides its case.
        if (startsWithCi(pattern, i, QLatin1StringView("am/pm"))) {
            const bool pm = time.hour() >= 12;
            QString marker = pm ? QStringLiteral("PM") : QStringLiteral("AM");
            if (pattern.at(i).isLower())
                marker = marker.toLower();
            out += marker;
            i += 5;
            continue;
        }
        if (startsWithCi(pattern, i, QLatin1StringView("a/p"))) {
            const bool pm = time.hour() >= 12;
            QString marker = pm ? QStringLiteral("P") : QStringLiteral("A");
            if (pattern.at(i).isLower())
                marker = marker.toLower();
            out += marker;
            i += 3;
            continue;
        }
        if (c == QLatin1Char('/')) {
            out += dateSeparator;
            ++i;
            continue;
        }
        if (c == QLatin1Char(':')) {
            out += timeSeparator;
            ++i;
            continue;
        }
        const int n = (lc.isLetter() && lc.unicode() < 128) ? runLength(pattern, i) : 1;
        switch (lc.toLatin1()) {
        case 'd':
            if (n == 1)
                out += QString::number(date.day());
            else if (n == 2)
                out += twoDigits(date.day());
            else if (n == 3)
                out += names.dayName(date.dayOfWeek(), QLocale::ShortFormat);
            else
                out += names.dayName(date.dayOfWeek(), QLocale::LongFormat);
            afterHour = false;
            break;
        case 'm':
            // Separators and literals leave afterHour set, so "h:mm" at 9:05 in March gives 9:05,
            // while "mm" on its own gives 03. Three or more letters mean the month's name even
            // after an hour.
            if (afterHour && n <= 2) {
                out += n == 1 ? QString::number(time.minute()) : twoDigits(time.minute());
            } else if (n == 1) {
                out += QString::number(date.month());
            } else if (n == 2) {
                out += twoDigits(date.month());
            } else if (n == 3) {
                out += names.monthName(date.month(), QLocale::ShortFormat);
            } else {
                out += names.monthName(date.month(), QLocale::LongFormat);
            }
            afterHour = false;
            break;
        case 'y':
            // One or two letters give the year within its century, 2007 as 07; longer runs give it
            // in full.
            out += n <= 2 ? twoDigits(date.year() % 100) : QString::number(date.year());
            afterHour = false;
            break;
        case 'h': {
            int h = time.hour();
            if (twelveHour) {
                // Hour 0 becomes 12 and 13 becomes 1.
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += n == 1 ? QString::number(h) : twoDigits(h);
            afterHour = true;
            break;
        }
        case 'n':
            out += n == 1 ? QString::number(time.minute()) : twoDigits(time.minute());
            afterHour = false;
            break;
        case 's':
            out += n == 1 ? QString::number(time.second()) : twoDigits(time.second());
            afterHour = false;
            break;
        case 'z':
            // With 7 milliseconds, "z" and "zz" give 7 and "zzz" gives 007.
            out += n < 3 ? QString::number(time.msec())
                         : QStringLiteral("%1").arg(time.msec(), 3, 10, QLatin1Char('0'));
            break;
        default:
            // Unknown letters and other characters are copied as they stand.
            out += pattern.mid(i, n);
            break;
        }
        i += n;
    }
    return out;
}

} // namespace brevane
