/*
 * Turns bar code settings and data into filled rectangles on a QPainter, with Zint doing the
 * encoding. paint() calls encode(), which looks up the type name, has Zint build a module matrix
 * and turns the dark runs of each row into rectangles whose widths are in thousandths of a
 * millimetre. paint() then fits these to the box, applies alignment and orientation, and adds the
 * readable text. Nothing is kept between calls: the result travels in the Symbol that encode()
 * fills. Without Zint the names still resolve, but encode() fails and paint() returns false.
 */
#include "BarcodeRenderer.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <memory>

#if defined(BREVANE_HAVE_ZINT) && __has_include(<zint.h>)
#include <zint.h>
#define BREVANE_ZINT 1
#endif

namespace brevane {

namespace {

// The template's type names, without their "bc" prefix, case and underscores, to the encoder's
// symbology numbers (those of zint.h, kept here so that a build without it still knows the names).
struct TypeEntry
{
    const char *name;
    int symbology;
};

// Names must be in the form normalized() produces, because symbology() compares them exactly.
// Aliases share a number: "int2of5" and "i2of5" both give 3.
constexpr TypeEntry typeTable[] = {
    { "codabar", 18 },
    { "code128", 20 },
    { "code128a", 20 },
    { "code128b", 60 },
    { "code128c", 20 },
    { "code39", 8 },
    { "code39extended", 9 },
    { "extendedcode39", 9 },
    { "code93", 25 },
    { "code93extended", 25 },
    { "ean13", 13 },
    { "ean8", 13 },
    { "upca", 34 },
    { "upce", 37 },
    { "int2of5", 3 },
    { "interleaved2of5", 3 },
    { "i2of5", 3 },
    { "itf14", 89 },
    { "2of5", 7 },
    { "ind2of5", 7 },
    { "industrial2of5", 7 },
    { "standard2of5", 7 },
    { "matrix2of5", 2 },
    { "postnet", 40 },
    { "planet", 82 },
    { "fima", 49 },
    { "fimb", 49 },
    { "fimc", 49 },
    { "fimd", 49 },
    { "ucc128", 16 },
    { "uccean128", 16 },
    { "ean128", 16 },
    { "gs1128", 16 },
    { "msi", 47 },
    { "msiplessey", 47 },
    { "plessey", 86 },
    { "code11", 1 },
    { "telepen", 32 },
    { "ean14", 72 },
    { "isbn", 69 },
    { "databar", 29 },
    { "rss14", 29 },
    { "sscc18", 75 },
    { "pdf417", 55 },
    { "2dpdf417", 55 },
    { "maxicode", 57 },
    { "2dmaxicode", 57 },
    { "qrcode", 58 },
    { "2dqrcode", 58 },
    { "datamatrix", 71 },
    { "2ddatamatrix", 71 },
};

QString normalized(const QString &type)
{
    // Lower case comes first so that the prefix is found in any case: "BcCode_39" becomes
    // "bccode_39", then "code_39", then "code39".
    QString key = type.toLower();
    if (key.startsWith(QLatin1String("bc")))
        key.remove(0, 2);
    key.remove(QLatin1Char('_'));
    key.remove(QLatin1Char(' '));
    key.remove(QLatin1Char('-'));
    return key;
}

#ifdef BREVANE_ZINT
// Symbologies whose elements are narrow or wide: the template sets the wide one's width.
bool isTwoWidth(int symbology)
{
    switch (symbology) {
    case BARCODE_CODE11:
    case BARCODE_C25STANDARD:
    case BARCODE_C25INTER:
    case BARCODE_C25IATA:
    case BARCODE_C25LOGIC:
    case BARCODE_C25IND:
    case BARCODE_CODE39:
    case BARCODE_EXCODE39:
    case BARCODE_CODABAR:
    case BARCODE_LOGMARS:
    case BARCODE_ITF14:
        return true;
    default:
        return false;
    }
}

// Lets the unique_ptr in encode() release the symbol through Zint on every return path.
struct SymbolDeleter
{
    void operator()(zint_symbol *s) const { ZBarcode_Delete(s); }
};
#endif

} // namespace

bool BarcodeRenderer::available()
{
#ifdef BREVANE_ZINT
    return true;
#else
    return false;
#endif
}

int BarcodeRenderer::symbology(const QString &type)
{
    const QString key = normalized(type);
    for (const TypeEntry &entry : typeTable) {
        if (key == QLatin1String(entry.name))
            return entry.symbology;
    }
    // No table entry has the number 0, so encode() can take it to mean an unknown type.
    return 0;
}

QStringList BarcodeRenderer::typeNames()
{
    // Aliases are included, in table order, and symbology() accepts each name as it stands.
    QStringList names;
    for (const TypeEntry &entry : typeTable)
        names << QString::fromLatin1(entry.name);
    return names;
}

bool BarcodeRenderer::encode(const BarcodeSpec &spec, const QString &data, Symbol &out, QString *error)
{
    // Reset first, so that a failed call does not leave an earlier symbol's bars in out.
    out = Symbol();
    const int type = symbology(spec.type);
    // Tested ahead of the build check, so an unknown name gets its own message even where nothing
    // can be drawn.
    if (type == 0) {
        if (error)
            *error = QStringLiteral("unknown bar code type %1").arg(spec.type);
        return false;
    }
#ifndef BREVANE_ZINT
    Q_UNUSED(data);
    if (error)
        *error = QStringLiteral("this build draws no bar codes");
    return false;
#else
    const QString key = normalized(spec.type);
    QString text = data;
    if (key.startsWith(QLatin1String("fim")))
        text = key.right(1).toUpper(); // the mark's letter is its whole content
    else if (type == BARCODE_CODABAR && !text.isEmpty()) {
        // The start and stop characters are implied when the data leaves them out.
        static const QString guards = QStringLiteral("ABCDabcd");
        // Each end is tested alone: "12345" becomes "A12345A" and "B12345" becomes "B12345A".
        if (!guards.contains(text.front()))
            text.prepend(QLatin1Char('A'));
        if (!guards.contains(text.back()))
            text.append(QLatin1Char('A'));
    }
    // The FIM marks pass this even without data, since their text comes from the type name.
    if (text.isEmpty()) {
        if (error)
            *error = QStringLiteral("no data");
        return false;
    }

    std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
    if (!symbol)
        return false;
    symbol->symbology = type;
    // GS1-128 data marks its application identifiers with parentheses, as in "(01)"; other types
    // are read as plain UTF-8, matching toUtf8() below.
    symbol->input_mode = type == BARCODE_GS1_128 ? GS1_MODE | GS1PARENS_MODE : UNICODE_MODE;
    symbol->show_hrt = spec.humanReadable ? 1 : 0;
    // calcCheckDigit reaches the encoder only for these types; for the others it changes nothing.
    if (spec.calcCheckDigit
        && (type == BARCODE_CODE39 || type == BARCODE_EXCODE39 || type == BARCODE_C25INTER
            || type == BARCODE_C25IND || type == BARCODE_C25STANDARD || type == BARCODE_CODABAR))
        symbol->option_2 = 1;
    const QByteArray utf8 = text.toUtf8();
    int result = ZBarcode_Encode(
        symbol.get(), reinterpret_cast<const unsigned char *>(utf8.constData()), int(utf8.size()));
    if (result >= ZINT_ERROR && (type == BARCODE_CODE39 || type == BARCODE_LOGMARS)) {
        // Code 39 has no small letters; the designer printed them as capitals.
        const QByteArray upper = text.toUpper().toUtf8();
        // The same symbol is reused, so the failed attempt's output must go before the second one.
        ZBarcode_Clear(symbol.get());
        result = ZBarcode_Encode(
            symbol.get(), reinterpret_cast<const unsigned char *>(upper.constData()), int(upper.size()));
    }
    // Results below ZINT_ERROR are warnings, and a symbol that comes with one is still used.
    if (result >= ZINT_ERROR || symbol->rows <= 0 || symbol->width <= 0) {
        if (error)
            *error = QString::fromUtf8(symbol->errtxt);
        return false;
    }

    const double narrow = std::max(1, spec.mmBarWidth);
    // A setting of 76200 gives a ratio of 3; 0 is raised to 1.5, so wide bars stay wider than
    // narrow ones.
    const double ratio = std::clamp(spec.mmWideBarRatio / 25400.0, 1.5, 4.0);
    const bool twoWidth = isTwoWidth(type);
    out.fixedRatio = ZBarcode_Cap(type, ZINT_CAP_FIXED_RATIO) & ZINT_CAP_FIXED_RATIO;
    // These limits keep the reads below within 200 rows of 144 bytes, eight modules to a byte.
    const int rows = std::min(symbol->rows, 200);
    const int width = std::min(symbol->width, 144 * 8);
    double totalRowHeight = 0;
    for (int r = 0; r < rows; ++r)
        totalRowHeight += symbol->row_height[r];

    // Rows stack in a unit height of 1 unless the symbol has square modules; paint() scales them.
    double y = 0;
    for (int r = 0; r < rows; ++r) {
        // Square modules make each row as high as a module is wide. Otherwise rows share the unit
        // height: heights 3 and 1 become 0.75 and 0.25.
        const double rowHeight = out.fixedRatio ? narrow
            : totalRowHeight > 0                ? symbol->row_height[r] / totalRowHeight
                                                : 1.0 / rows;
        // The lowest bit comes first: module 10 is bit 2 of byte 1.
        auto module = [&](int i) { return (symbol->encoded_data[r][i / 8] >> (i % 8)) & 1; };
        double x = 0;
        for (int i = 0; i < width;) {
            const int bit = module(i);
            int run = 1;
            while (i + run < width && module(i + run) == bit)
                ++run;
            // With narrow 300 and ratio 3, a two-width symbology makes any run longer than one
            // module 900 wide; elsewhere a run of four is 1200.
            const double w = twoWidth ? (run > 1 ? narrow * ratio : narrow) : narrow * run;
            // Light runs add no rectangle but still move x on.
            if (bit)
                out.bars.emplace_back(x, y, w, rowHeight);
            x += w;
            i += run;
        }
        out.length = std::max(out.length, x);
        y += rowHeight;
    }
    out.barHeight = y;
    if (spec.humanReadable)
        out.humanReadable = QString::fromUtf8(reinterpret_cast<const char *>(symbol->text));
    return true;
#endif
}

// sx and sy are device units per thousandth of a millimetre and must not be zero, since the room
// is found by dividing by them. When encode() fails, the painter is left untouched.
bool BarcodeRenderer::paint(QPainter &painter, const QRectF &box, double sx, double sy,
    const BarcodeSpec &spec, const QString &data, const QFont &font, const QColor &textColor)
{
    Symbol symbol;
    if (!encode(spec, data, symbol))
        return false;

    // The code is laid out along u (its reading direction) and v (down its bars), in thousandths
    // of a millimetre, then turned into the box by the orientation.
    const bool sideways = spec.orientation == BarcodeOrientation::TopToBottom
        || spec.orientation == BarcodeOrientation::BottomToTop;
    const double across = sideways ? box.width() / sx : box.height() / sy; // room for the bars' height
    const double along = sideways ? box.height() / sy : box.width() / sx;
    const QFontMetricsF metrics(font, painter.device());
    const double textHeight = symbol.humanReadable.isEmpty() ? 0 : metrics.height() / (sideways ? sx : sy);
    // The text takes its height from the bars; if it is taller than the box, the bars shrink to 0,
    // not below.
    const double barsHeight = symbol.fixedRatio ? symbol.barHeight : std::max(0.0, across - textHeight);
    // With 50000 along and a length of 30000, u0 is 10000 centred and 20000 right-aligned. A code
    // longer than the box gives a negative u0 and starts outside it.
    double u0 = 0;
    if (spec.alignment == Alignment::Center)
        u0 = (along - symbol.length) / 2;
    else if (spec.alignment == Alignment::Right)
        u0 = along - symbol.length;

    // For TopToBottom, u runs down from the top edge and v runs leftwards from the right edge;
    // BottomToTop reverses both.
    QTransform t;
    qreal angle = 0;
    switch (spec.orientation) {
    case BarcodeOrientation::LeftToRight:
        t = QTransform(sx, 0, 0, sy, box.left(), box.top());
        break;
    case BarcodeOrientation::TopToBottom:
        t = QTransform(0, sy, -sx, 0, box.right(), box.top());
        angle = 90;
        break;
    case BarcodeOrientation::RightToLeft:
        t = QTransform(-sx, 0, 0, -sy, box.right(), box.bottom());
        angle = 180;
        break;
    case BarcodeOrientation::BottomToTop:
        t = QTransform(0, -sy, sx, 0, box.left(), box.bottom());
        angle = 270;
        break;
    }

    const double yScale = symbol.fixedRatio ? 1.0 : barsHeight;
    for (const QRectF &bar : symbol.bars) {
        const QRectF local(u0 + bar.x(), bar.y() * yScale, bar.width(), bar.height() * yScale);
        // mapRect() returns an upright rectangle even where the transform turns or mirrors the
        // axes.
        painter.fillRect(t.mapRect(local), spec.barColor);
    }
    if (!symbol.humanReadable.isEmpty()) {
        painter.save();
        // Only the starting point goes through t. The turn is applied separately, so that sx and
        // sy do not scale the font.
        painter.translate(t.map(QPointF(u0, symbol.fixedRatio ? symbol.barHeight : barsHeight)));
        painter.rotate(angle);
        // The text keeps within the code's length: a narrow code gets a smaller font.
        const double scale = sideways ? sy : sx;
        const double room = symbol.length * scale;
        QFont textFont = font;
        const double textWidth = metrics.horizontalAdvance(symbol.humanReadable);
        // A 12 point text 200 wide with room for 100 is set at 5.88 points. At the 1 point floor
        // it may still be too wide, and TextDontClip then lets it run over.
        if (textWidth > room && textWidth > 0)
            textFont.setPointSizeF(std::max(1.0, font.pointSizeF() * room / textWidth * 0.98));
        painter.setFont(textFont);
        painter.setPen(textColor);
        painter.drawText(QRectF(0, 0, room, metrics.height()),
            Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, symbol.humanReadable);
        painter.restore();
    }
    return true;
}

} // namespace brevane
