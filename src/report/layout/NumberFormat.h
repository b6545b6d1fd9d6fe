#pragma once

#include <QChar>
#include <QString>

namespace brevane {

// Display formats of numbers in templates ("#,##0.00", "$#,0.00;($#,0.00);'nil'", "0.0E+00"):
// up to three sections for positive, negative and zero values; "0" a digit always shown, "#" a
// digit shown when significant, "." the decimal point and "," digit grouping (the regional
// separators print in their place), "E+"/"E-" scientific notation, quoted text and every other
// character as they stand. A negative value printed by the first section gets a minus sign; its
// own section prints it without one.
class NumberFormat
{
public:
    static QString format(
        const QString &pattern, double value, QChar decimalSeparator, QChar thousandSeparator);
};

} // namespace brevane
