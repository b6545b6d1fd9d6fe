/*
 * Formats a number by a pattern of up to three sections, for positive, negative and zero values.
 * The pattern is cut at its semicolons, the chosen section is parsed into pieces and digit counts,
 * and render rounds the magnitude to digits and then walks the pieces to place them among the
 * literals. Render works on a magnitude without sign; format decides whether a minus goes in
 * front.
 */
#include "NumberFormat.h"

#include <QStringList>
#include <cmath>
#include <cstdio>

namespace brevane {

namespace {

// The pattern cut at its unquoted semicolons.
QStringList sections(const QString &pattern)
{
    QStringList out;
    QString current;
    QChar quote;
    // Quotes stay in the text, because parse needs them to recognise literals.
    for (const QChar c : pattern) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            out << current;
            current.clear();
            continue;
        }
        current += c;
    }
    // Added even when empty, so the list has at least one entry, which format relies on for
    // parts.at(0).
    out << current;
    return out;
}

struct Piece
{
    enum Kind { Literal, Digit, OptionalDigit, Point, Exponent } kind;
    QString text; // literals; for the exponent its sign ("+" or "-")
    int exponentDigits = 0;
};

struct Section
{
    std::vector<Piece> pieces;
    bool grouping = false;
    bool scientific = false;
    // Required places count from the first "0" on: "#,##0" has 4 places with 1 required, "0##" has
    // 3 of 3.
    int integerPlaces = 0, requiredInteger = 0;
    // Required decimals reach up to the last "0": ".0#" has 2 decimals with 1 required.
    int decimals = 0, requiredDecimals = 0;
};

Section parse(const QString &s)
{
    Section out;
    bool afterPoint = false;
    bool seenZero = false;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const int end = s.indexOf(c, i + 1);
            const int stop = end < 0 ? s.size() : end;
            out.pieces.push_back({ Piece::Literal, s.mid(i + 1, stop - i - 1) });
            i = stop;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            const bool zero = c == QLatin1Char('0');
            if (afterPoint) {
                ++out.decimals;
                if (zero)
                    out.requiredDecimals = out.decimals;
            } else {
                ++out.integerPlaces;
                seenZero = seenZero || zero;
                if (seenZero)
                    ++out.requiredInteger;
            }
            out.pieces.push_back({ zero ? Piece::Digit : Piece::OptionalDigit, QString() });
        } else if (c == QLatin1Char('.') && !afterPoint && !out.scientific) {
            afterPoint = true;
            out.pieces.push_back({ Piece::Point, QString() });
        } else if (c == QLatin1Char(',')) {
            // A comma is not printed where it stands; anywhere before the point it switches
            // grouping on.
            out.grouping = out.grouping || !afterPoint;
        } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && i + 1 < s.size()
            && (s.at(i + 1) == QLatin1Char('+') || s.at(i + 1) == QLatin1Char('-'))) {
            Piece e { Piece::Exponent, QString(s.at(i + 1)) };
            int j = i + 2;
            while (j < s.size() && s.at(j) == QLatin1Char('0'))
                ++j;
            e.exponentDigits = std::max(1, j - i - 2);
            // The text is now the letter followed by the sign, such as "E+", and render reads them
            // by position.
            e.text.prepend(c);
            out.pieces.push_back(e);
            out.scientific = true;
            i = j - 1;
        } else {
            out.pieces.push_back({ Piece::Literal, QString(c) });
        }
    }
    return out;
}

bool hasPlaceholders(const Section &s)
{
    return s.integerPlaces + s.decimals > 0;
}

QString render(
    const Section &s, double magnitude, bool minus, QChar decimalSeparator, QChar thousandSeparator)
{
    int exponent = 0;
    if (s.scientific && magnitude != 0) {
        // Leaves as many integer digits as there are places: 12345 in "0.00E+00" gets exponent 4
        // and mantissa 1.2345, printed as 1.23E+04.
        exponent = int(std::floor(std::log10(magnitude))) - std::max(1, s.integerPlaces) + 1;
        magnitude /= std::pow(10.0, exponent);
        // Rounding may carry into another digit.
        if (std::round(magnitude * std::pow(10.0, s.decimals))
            >= std::pow(10.0, std::max(1, s.integerPlaces) + s.decimals)) {
            magnitude /= 10;
            ++exponent;
        }
    }
    // Halves round away from zero, as the old platform's formatting does; exact while the
    // scaled value stays within a double's integers.
    char buffer[400];
    const double scale = std::pow(10.0, s.decimals);
    if (magnitude * scale < 1e15) {
        // Quotient and remainder give the two parts: 5.07 with 2 decimals is 507, so 5 and 7, the
        // latter padded to 07.
        const auto scaled = static_cast<long long>(std::round(magnitude * scale));
        std::snprintf(buffer, sizeof buffer, "%lld", scaled / static_cast<long long>(scale));
        QString digits = QString::fromLatin1(buffer);
        if (s.decimals > 0)
            digits += QLatin1Char('.')
                + QString::number(scaled % static_cast<long long>(scale)).rightJustified(s.decimals, QLatin1Char('0'));
        std::snprintf(buffer, sizeof buffer, "%s", digits.toLatin1().constData());
    } else {
        std::snprintf(buffer, sizeof buffer, "%.*f", s.decimals, magnitude);
    }
    QString digits = QString::fromLatin1(buffer);
    QString integer = digits.section(QLatin1Char('.'), 0, 0);
    QString fraction = digits.section(QLatin1Char('.'), 1);
    // Drops optional zeros only: 1.5 in "0.0##" goes from 1.500 to 1.5.
    while (fraction.size() > s.requiredDecimals && fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    // With no "0" before the point, 0.5 in "#.##" prints as .5 with no leading zero.
    if (integer == QLatin1String("0") && s.requiredInteger == 0)
        integer.clear();
    while (integer.size() < s.requiredInteger)
        integer.prepend(QLatin1Char('0'));
    // Runs after the padding, so added zeros are grouped too: 7 in "0,000" becomes 0,007. Going
    // from the right keeps the remaining positions valid.
    if (s.grouping) {
        for (int i = integer.size() - 3; i > 0; i -= 3)
            integer.insert(i, thousandSeparator);
    }

    QString out;
    if (minus)
        out += QLatin1Char('-');
    bool integerDone = false, fractionStarted = false;
    int fractionIndex = 0;
    for (const Piece &p : s.pieces) {
        switch (p.kind) {
        case Piece::Literal:
            out += p.text;
            break;
        case Piece::Digit:
        case Piece::OptionalDigit:
            if (!fractionStarted) {
                // The whole integer part prints at the first placeholder.
                if (!integerDone)
                    out += integer;
                integerDone = true;
            } else if (fractionIndex < fraction.size()) {
                out += fraction.at(fractionIndex++);
            }
            break;
        // A pattern such as ".00" has no integer placeholder, so the integer part prints here. An
        // empty fraction drops the separator: 5 in "0.##" is 5.
        case Piece::Point:
            if (!integerDone)
                out += integer;
            integerDone = fractionStarted = true;
            if (!fraction.isEmpty())
                out += decimalSeparator;
            break;
        case Piece::Exponent: {
            if (!integerDone)
                out += integer;
            integerDone = true;
            out += p.text.at(0);
            // A negative exponent shows its sign either way; a positive one only when the pattern
            // has "+".
            if (exponent < 0)
                out += QLatin1Char('-');
            else if (p.text.at(1) == QLatin1Char('+'))
                out += QLatin1Char('+');
            out += QStringLiteral("%1").arg(std::abs(exponent), p.exponentDigits, 10, QLatin1Char('0'));
            break;
        }
        }
    }
    return out;
}

} // namespace

QString NumberFormat::format(
    const QString &pattern, double value, QChar decimalSeparator, QChar thousandSeparator)
{
    if (!std::isfinite(value))
        return QString::number(value);
    const QStringList parts = sections(pattern);
    const Section first = parse(parts.at(0));
    // A lone section without placeholders prints its literals and no sign, whatever the value.
    if (!hasPlaceholders(first) && parts.size() == 1)
        return first.pieces.empty()
            ? QString()
            : render(first, std::fabs(value), false, decimalSeparator, thousandSeparator);
    // A value that rounds to zero in the first section's decimals is zero.
    const double rounded = std::round(std::fabs(value) * std::pow(10.0, first.decimals));
    // Tested before the sign, so -0.004 in "0.00;(0.00);-" prints the third section.
    if (rounded == 0 && parts.size() > 2 && !parts.at(2).isEmpty())
        return render(parse(parts.at(2)), 0, false, decimalSeparator, thousandSeparator);
    // This section supplies its own mark for negatives: -5 in "0.00;(0.00)" gives (5.00). If it is
    // empty, the first section is used with a minus.
    if (value < 0 && parts.size() > 1 && !parts.at(1).isEmpty())
        return render(parse(parts.at(1)), -value, false, decimalSeparator, thousandSeparator);
    return render(first, std::fabs(value), value < 0 && rounded != 0, decimalSeparator, thousandSeparator);
}

} // namespace brevane
