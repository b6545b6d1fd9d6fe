#include "FieldValue.h"

#include "Error.h"
#include "RegionalSettings.h"

#include <cmath>

namespace brevane {

QString FieldValue::cut(const QString &text, int width)
{
    if (text.size() <= width)
        return text;
    int n = width;
    if (n > 0 && text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

std::optional<double> FieldValue::parseFloat(const QString &text, bool &valid)
{
    valid = true;
    QString s = text.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    const QChar separator = RegionalSettings::decimalSeparator();
    if (separator != QLatin1Char('.'))
        s.replace(separator, QLatin1Char('.'));
    bool ok = false;
    const double value = s.toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        valid = false;
        return std::nullopt;
    }
    return value;
}

void FieldValue::failNotFloat(const QString &text)
{
    throw Error(QStringLiteral("'%1' is not a valid floating point value").arg(text));
}

std::optional<double> FieldValue::parseFloatOrFail(const QString &text)
{
    bool valid = true;
    const std::optional<double> value = parseFloat(text, valid);
    if (!valid)
        failNotFloat(text);
    return value;
}

QVariant FieldValue::valueOf(const TableRow &r, Field field)
{
    if (field == Field::Balance)
        return r.hasBalance ? QVariant(r.balance) : QVariant();
    return r.text[fieldIndex(field)];
}

} // namespace brevane
