/*
 * Answers for date, time, decimal and grouping separators from a QLocale and writes doubles as
 * text with a separator the caller chooses. The overloads without a locale pass QLocale::system()
 * to those with one, and each separator has a fixed fallback. formatFloat() has the C library
 * round the number, then places digits and separator itself.
 */
#include "RegionalSettings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace brevane {

namespace {

// The text between the first two fields of a date or time format, when it is a single
// character that is neither a letter, a quote nor a blank; otherwise the fallback.
QChar formatSeparator(const QString &format, QChar fallback)
{
    int i = 0;
    const int n = format.size();
    while (i < n && format.at(i).isLetter())
        ++i;
    if (i == 0 || i >= n)
        return fallback;
    int j = i;
    while (j < n && !format.at(j).isLetter())
        ++j;
    // dd/MM/yyyy has one character between its first two fields and gives '/'; 'd. M. yyyy' has
    // two, a dot and a blank, and gives the fallback.
    if (j - i != 1)
        return fallback;
    const QChar c = format.at(i);
    if (c.isSpace() || c == QLatin1Char('\''))
        return fallback;
    return c;
}

} // namespace

QChar RegionalSettings::dateSeparator() { return dateSeparator(QLocale::system()); }

QChar RegionalSettings::timeSeparator() { return timeSeparator(QLocale::system()); }

QChar RegionalSettings::decimalSeparator() { return decimalSeparator(QLocale::system()); }

QChar RegionalSettings::dateSeparator(const QLocale &locale)
{
    return formatSeparator(locale.dateFormat(QLocale::ShortFormat), QLatin1Char('/'));
}

QChar RegionalSettings::timeSeparator(const QLocale &locale)
{
    return formatSeparator(locale.timeFormat(QLocale::ShortFormat), QLatin1Char(':'));
}

QChar RegionalSettings::decimalSeparator(const QLocale &locale)
{
    const QString point = locale.decimalPoint();
    return point.size() == 1 ? point.at(0) : QLatin1Char('.');
}

QChar RegionalSettings::thousandSeparator(const QLocale &locale)
{
    const QString s = locale.groupSeparator();
    return s.isEmpty() ? QChar(QLatin1Char(',')) : s.at(0);
}

QString RegionalSettings::formatFloat(double value, QChar decimalSeparator)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // Also catches negative zero, which comes out without a sign.
    if (value == 0)
        return QStringLiteral("0");

    // Rounded to 15 significant digits first, so that the form follows the rounded number
    // (999999999999999.9 becomes 1E15).
    char buffer[40];
    // One digit before the point and 14 after make the 15. 1234.5 prints as 1.23450000000000e+03,
    // from which the digits 12345 and the exponent 3 are kept.
    std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
    char *e = std::strchr(buffer, 'e');
    const int exponent = std::atoi(e + 1);
    QByteArray digits;
    digits.append(buffer[0]);
    digits.append(buffer + 2, int(e - buffer - 2));
    while (digits.size() > 1 && digits.endsWith('0'))
        digits.chop(1);

    QString out;
    if (value < 0)
        out += QLatin1Char('-');
    if (exponent >= 15 || exponent < -5) {
        out += QLatin1Char(digits.at(0));
        if (digits.size() > 1) {
            out += decimalSeparator;
            out += QLatin1String(digits.mid(1));
        }
        out += QLatin1Char('E');
        out += QString::number(exponent);
    } else if (exponent < 0) {
        // For 0.00012 the exponent is -4 and the digits are 12: three zeros after the separator,
        // then 12.
        out += QLatin1Char('0');
        out += decimalSeparator;
        out += QString(-exponent - 1, QLatin1Char('0'));
        out += QLatin1String(digits);
    } else {
        // The count of digits before the separator: 1234.5 has exponent 3, so 1234 goes before it
        // and 5 after. 1500 keeps only the digits 15 and gets two zeros back.
        const int whole = exponent + 1;
        if (digits.size() <= whole) {
            out += QLatin1String(digits);
            out += QString(whole - digits.size(), QLatin1Char('0'));
        } else {
            out += QLatin1String(digits.left(whole));
            out += decimalSeparator;
            out += QLatin1String(digits.mid(whole));
        }
    }
    return out;
}

} // namespace brevane
