/*
 * Turns a bar code type and its data into bars and draws them in a box. encode() looks the type
 * up, has the zint library encode the data and converts the modules into rectangles in a Symbol,
 * with placeText() arranging the readable text; paint() scales that Symbol to the box, turns it by
 * the orientation and draws bars and text. Lengths inside a Symbol are thousandths of a
 * millimetre, except the bar heights of symbols without square modules, which are shares of 1.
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
// Set only when the build asks for zint and its header is found. Without it the type names still
// resolve, but encode() fails with a message and paint() draws nothing.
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

// Names must be written as normalized() leaves them, or they never match. Several names may share
// a number, and 0 must stay unused because symbology() returns it for an unknown type.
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

// "bcInt_2of5" becomes "int2of5". The prefix goes first, so it is recognised only at the very
// start of the name.
QString normalized(const QString &type)
{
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

// The digits of EAN and UPC go as their standards print them: split between the guard bars
// (which reach down into the text), and the outer ones beside the bars. Other codes centre
// their text under the bars.
void placeText(int type, int modules, double narrow, BarcodeRenderer::Symbol &out)
{
    const QString &t = out.humanReadable;
    struct Range
    {
        // The end is exclusive: 0 to 3 means modules 0, 1 and 2. Negative values lie left of the
        // first bar.
        int from, to; // modules
    };
    std::vector<std::pair<QString, Range>> pieces;
    std::vector<Range> guards;
    bool digits = !t.isEmpty();
    for (QChar c : t)
        digits = digits && c.isDigit();
    // Both the digit count and the module count must fit, so a symbol of another width, such as
    // one with an add-on, gets its text centred instead. The 95 modules are 3 + 42 + 5 + 42 + 3:
    // guards around two halves of six digits, seven modules each.
    if (digits && (type == BARCODE_EANX || type == BARCODE_EANX_CHK || type == BARCODE_ISBNX)
        && t.size() == 13 && modules == 95) {
        pieces = { { t.left(1), { -7, -1 } }, { t.mid(1, 6), { 3, 45 } }, { t.mid(7, 6), { 50, 92 } } };
        guards = { { 0, 3 }, { 45, 50 }, { 92, 95 } };
    } else if (digits && (type == BARCODE_EANX || type == BARCODE_EANX_CHK) && t.size() == 8
        && modules == 67) {
        pieces = { { t.left(4), { 3, 31 } }, { t.mid(4, 4), { 36, 64 } } };
        guards = { { 0, 3 }, { 31, 36 }, { 64, 67 } };
    } else if (digits && (type == BARCODE_UPCA || type == BARCODE_UPCA_CHK) && t.size() == 12
        && modules == 95) {
        pieces = { { t.left(1), { -7, -1 } }, { t.mid(1, 5), { 10, 45 } }, { t.mid(6, 5), { 50, 85 } },
            { t.right(1), { 96, 102 } } };
        // The outer guards take in the first and last digit's bars as well, 3 + 7 = 10 modules, as
        // those two digits print beside the symbol.
        guards = { { 0, 10 }, { 45, 50 }, { 85, 95 } };
    } else if (digits && (type == BARCODE_UPCE || type == BARCODE_UPCE_CHK) && t.size() == 8
        && modules == 51) {
        pieces = { { t.left(1), { -7, -1 } }, { t.mid(1, 6), { 3, 45 } }, { t.right(1), { 52, 58 } } };
        guards = { { 0, 3 }, { 45, 51 } };
    } else {
        out.pieces = { { t, 0, out.length } };
        return;
    }
    for (const auto &[text, range] : pieces) {
        out.pieces.push_back({ text, range.from * narrow, range.to * narrow });
        // Room is kept for digits outside the bars: with a narrow bar of 330, a digit from module
        // -7 asks for 2310 before them. Pieces inside the symbol yield negative values here and
        // change nothing.
        out.leadIn = std::max(out.leadIn, -range.from * narrow);
        out.leadOut = std::max(out.leadOut, (range.to - modules) * narrow);
    }
    for (size_t i = 0; i < out.bars.size(); ++i) {
        // Dividing by the narrow width gives the module back because none of the types reaching
        // this point is a two-width one. encode() must have filled the bars and sized the guard
        // flags beforehand.
        const int module = int(std::lround(out.bars[i].x() / narrow));
        for (const Range &g : guards)
            out.guard[i] = out.guard[i] || (module >= g.from && module < g.to);
    }
}

struct SymbolDeleter
{
    // Runs on each return path of encode(), so the early returns need no cleanup of their own.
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
    return 0;
}

QStringList BarcodeRenderer::typeNames()
{
    QStringList names;
    for (const TypeEntry &entry : typeTable)
        names << QString::fromLatin1(entry.name);
    return names;
}

bool BarcodeRenderer::encode(const BarcodeSpec &barcode, const QString &data, Symbol &out, QString *error)
{
    // Cleared first, so nothing of an earlier code survives in `out` when this call fails.
    out = Symbol();
    const int type = symbology(barcode.type);
    if (type == 0) {
        if (error)
            *error = QStringLiteral("unknown bar code type %1").arg(barcode.type);
        return false;
    }
#ifndef BREVANE_ZINT
    Q_UNUSED(data);
    if (error)
        *error = QStringLiteral("this build draws no bar codes");
    return false;
#else
    const QString key = normalized(barcode.type);
    QString text = data;
    if (key.startsWith(QLatin1String("fim")))
        text = key.right(1).toUpper(); // the mark's letter is its whole content
    else if (type == BARCODE_CODABAR && !text.isEmpty()) {
        // The start and stop characters are implied when the data leaves them out.
        static const QString guards = QStringLiteral("ABCDabcd");
        // Each end is checked by itself: "123" and "A123" both become "A123A".
        if (!guards.contains(text.front()))
            text.prepend(QLatin1Char('A'));
        if (!guards.contains(text.back()))
            text.append(QLatin1Char('A'));
    }
    // Tested only after the additions above, so a FIM mark encodes even when its data is empty.
    if (text.isEmpty()) {
        if (error)
            *error = QStringLiteral("no data");
        return false;
    }

    std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
    if (!symbol)
        return false;
    symbol->symbology = type;
    // GS1 data carries its application identifiers in round brackets, which zint accepts only with
    // GS1PARENS_MODE.
    symbol->input_mode = type == BARCODE_GS1_128 ? GS1_MODE | GS1PARENS_MODE : UNICODE_MODE;
    symbol->show_hrt = barcode.humanReadable ? 1 : 0;
    // The meaning of option_2 depends on the symbology, so it is set only for those where 1 asks
    // for a check digit.
    if (barcode.calcCheckDigit
        && (type == BARCODE_CODE39 || type == BARCODE_EXCODE39 || type == BARCODE_C25INTER
            || type == BARCODE_C25IND || type == BARCODE_C25STANDARD || type == BARCODE_CODABAR))
        symbol->option_2 = 1;
    const QByteArray utf8 = text.toUtf8();
    // Results below ZINT_ERROR are warnings; the symbol is there and is used.
    int result = ZBarcode_Encode(
        symbol.get(), reinterpret_cast<const unsigned char *>(utf8.constData()), int(utf8.size()));
    if (result >= ZINT_ERROR && (type == BARCODE_CODE39 || type == BARCODE_LOGMARS)) {
        // Code 39 has no small letters; the designer printed them as capitals.
        const QByteArray upper = text.toUpper().toUtf8();
        // Drops the output of the failed attempt while the symbology and options set above stay in
        // force.
        ZBarcode_Clear(symbol.get());
        result = ZBarcode_Encode(
            symbol.get(), reinterpret_cast<const unsigned char *>(upper.constData()), int(upper.size()));
    }
    if (result >= ZINT_ERROR || symbol->rows <= 0 || symbol->width <= 0) {
        if (error)
            *error = QString::fromUtf8(symbol->errtxt);
        return false;
    }

    // At least 1, since placeText() divides by it. The ratio is stored times 25400: 76200 means
    // 3.0, while 25400 would be 1.0 and is raised to 1.5.
    const double narrow = std::max(1, barcode.mmBarWidth);
    const double ratio = std::clamp(barcode.mmWideBarRatio / 25400.0, 1.5, 4.0);
    const bool twoWidth = isTwoWidth(type);
    out.fixedRatio = ZBarcode_Cap(type, ZINT_CAP_FIXED_RATIO) & ZINT_CAP_FIXED_RATIO;
    const int rows = std::min(symbol->rows, 200);
    const int width = std::min(symbol->width, 144 * 8);
    double totalRowHeight = 0;
    for (int r = 0; r < rows; ++r)
        totalRowHeight += symbol->row_height[r];

    // Rows stack in a unit height of 1 unless the symbol has square modules; paint() scales them.
    double y = 0;
    for (int r = 0; r < rows; ++r) {
        // Square modules are as high as they are wide. Otherwise a row takes its share of the
        // total, so heights 10 and 30 give 0.25 and 0.75; without any heights the rows share
        // equally.
        const double rowHeight = out.fixedRatio ? narrow
            : totalRowHeight > 0                ? symbol->row_height[r] / totalRowHeight
                                                : 1.0 / rows;
        // Modules are packed eight to a byte, lowest bit first: module 10 is bit 2 of byte 1.
        auto module = [&](int i) { return (symbol->encoded_data[r][i / 8] >> (i % 8)) & 1; };
        double x = 0;
        for (int i = 0; i < width;) {
            const int bit = module(i);
            int run = 1;
            while (i + run < width && module(i + run) == bit)
                ++run;
            // In a two-width code a run longer than one module is simply wide, whatever its
            // length: with narrow 250 and ratio 3, a run of 2 gives 750, where other codes give
            // 500.
            const double w = twoWidth ? (run > 1 ? narrow * ratio : narrow) : narrow * run;
            if (bit)
                out.bars.emplace_back(x, y, w, rowHeight);
            x += w;
            i += run;
        }
        out.length = std::max(out.length, x);
        y += rowHeight;
    }
    out.barHeight = y;
    out.guard.assign(out.bars.size(), false);
    if (barcode.humanReadable) {
        out.humanReadable = QString::fromUtf8(reinterpret_cast<const char *>(symbol->text));
        placeText(type, symbol->width, narrow, out);
    }
    return true;
#endif
}

// The box is in device units, and `sx` and `sy` are device units per thousandth of a millimetre,
// neither of them zero. Returns false with nothing painted when the data cannot be encoded.
bool BarcodeRenderer::paint(QPainter &painter, const QRectF &box, double sx, double sy,
    const BarcodeSpec &barcode, const QString &data, const QFont &font, const QColor &textColor)
{
    Symbol symbol;
    if (!encode(barcode, data, symbol))
        return false;

    // The code is laid out along u (its reading direction) and v (down its bars), in thousandths
    // of a millimetre, then turned into the box by the orientation.
    const bool sideways = barcode.orientation == BarcodeOrientation::TopToBottom
        || barcode.orientation == BarcodeOrientation::BottomToTop;
    const double across = sideways ? box.width() / sx : box.height() / sy; // room for the bars' height
    const double along = sideways ? box.height() / sy : box.width() / sx;
    const QFontMetricsF metrics(font, painter.device());
    // Font metrics are in device units; dividing by the scale down the bars makes the height
    // comparable with `across`. Without readable text the bars get the whole room.
    const double textHeight = symbol.humanReadable.isEmpty() ? 0 : metrics.height() / (sideways ? sx : sy);
    const double barsHeight = symbol.fixedRatio ? symbol.barHeight : std::max(0.0, across - textHeight);
    // The bars start at u0, after the room their text may need before them.
    const double extent = symbol.leadIn + symbol.length + symbol.leadOut;
    // Alignment counts the lead-in and lead-out as part of the code. With 40000 along the box,
    // lead-in 2310 and bars of 31350, 6340 is left over: the bars start at 2310 on the left, 5480
    // centred and 8650 on the right.
    double u0 = symbol.leadIn;
    if (barcode.alignment == Alignment::Center)
        u0 += (along - extent) / 2;
    else if (barcode.alignment == Alignment::Right)
        u0 += along - extent;

    // Each transform maps u and v to the device. For top to bottom, x = right - sx * v and y = top
    // + sy * u, so the code reads downwards with its text on the left. The angle must match,
    // because the text is rotated separately.
    QTransform t;
    qreal angle = 0;
    switch (barcode.orientation) {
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
    for (size_t i = 0; i < symbol.bars.size(); ++i) {
        const QRectF &bar = symbol.bars[i];
        // Guard bars reach half the text's height down between the digits.
        const double extra = symbol.guard[i] ? textHeight / 2 : 0;
        const QRectF local(u0 + bar.x(), bar.y() * yScale, bar.width(), bar.height() * yScale + extra);
        // mapRect() returns an upright rectangle even where the transform turns or mirrors it.
        painter.fillRect(t.mapRect(local), barcode.barColor);
    }
    if (symbol.humanReadable.isEmpty())
        return true;
    // Each piece of text keeps within its room: narrow bars get a smaller font.
    const double scale = sideways ? sy : sx;
    // One factor serves all pieces, the smallest needed, so that the digits keep a common size. A
    // text 120 wide in a room of 100 gives 100 / 120 * 0.98, about 0.82.
    double shrink = 1;
    for (const Symbol::TextPiece &piece : symbol.pieces) {
        const double width = metrics.horizontalAdvance(piece.text);
        const double room = (piece.u1 - piece.u0) * scale;
        if (width > room && width > 0)
            shrink = std::min(shrink, room / width * 0.98);
    }
    QFont textFont = font;
    if (shrink < 1)
        textFont.setPointSizeF(std::max(1.0, font.pointSizeF() * shrink));
    const double top = symbol.fixedRatio ? symbol.barHeight : barsHeight;
    for (const Symbol::TextPiece &piece : symbol.pieces) {
        painter.save();
        // Only the corner goes through the transform; the text itself is drawn in device units,
        // which is why its room is multiplied by `scale`. save() and restore() keep one piece's
        // shift and rotation from adding to the next.
        painter.translate(t.map(QPointF(u0 + piece.u0, top)));
        painter.rotate(angle);
        painter.setFont(textFont);
        painter.setPen(textColor);
        painter.drawText(QRectF(0, 0, (piece.u1 - piece.u0) * scale, metrics.height()),
            Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, piece.text);
        painter.restore();
    }
    return true;
}

} // namespace brevane
