#pragma once

#include <QChar>
#include <QLocale>
#include <QString>

namespace brevane {

// The operator's regional settings, asked of the system locale each time. On Unix, Qt takes
// the system locale from the environment (LC_ALL, LC_NUMERIC, LC_TIME, LANG) at start.
class RegionalSettings
{
public:
    // One character from the locale's short date format; "/" when there is none.
    static QChar dateSeparator();
    static QChar timeSeparator();
    static QChar decimalSeparator();

    // The same, read from a given locale.
    static QChar dateSeparator(const QLocale &locale);
    static QChar timeSeparator(const QLocale &locale);
    static QChar decimalSeparator(const QLocale &locale);
    // The digit-group separator; a no-break space where the locale groups with one.
    static QChar thousandSeparator(const QLocale &locale);

    // The shortest general form with at most 15 significant digits: fixed-point while there
    // are at most 15 digits before the separator and the magnitude is at least 0.00001,
    // scientific otherwise; no grouping, no trailing zeros.
    static QString formatFloat(double value, QChar decimalSeparator);
    static QString formatFloat(double value) { return formatFloat(value, decimalSeparator()); }
};

} // namespace brevane
