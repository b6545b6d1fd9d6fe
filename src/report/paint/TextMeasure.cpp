/*
 * Measures text in thousandths of a millimetre against a 1200 dpi reference image, so that the
 * results do not depend on the screen or printer in use. Both wrap() and mmTextWidth() fetch an
 * object's FontData through data() and add up character widths through advance(), which fills that
 * font's cache as it goes. Objects with matching font specs share one FontData. The object cache
 * goes by address, so an object has to keep its address and its font while it is measured here.
 */
#include "TextMeasure.h"

#include <QImage>

namespace brevane {

namespace {

constexpr double referenceDpi = 1200;
// About 21.17 thousandths of a millimetre per dot: a text 600 dots wide measures 12700, which is
// 12.7 mm.
constexpr double mmPerDot = 25400 / referenceDpi;

const QImage &referenceDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_Mono);
        image.setDotsPerMeterX(int(referenceDpi / 0.0254 + 0.5));
        image.setDotsPerMeterY(int(referenceDpi / 0.0254 + 0.5));
        return image;
    }();
    return device;
}

QString fontKey(const FontSpec &f)
{
    return QStringLiteral("%1|%2|%3%4%5%6")
        .arg(f.name)
        .arg(f.size)
        .arg(f.bold)
        .arg(f.italic)
        .arg(f.underline)
        .arg(f.strikeOut);
}

} // namespace

// The font is declared before the metrics because members are built in that order and the metrics
// are made from it. A negative entry in latin means "not measured yet", so a real width of zero is
// cached too.
struct TextMeasure::FontData
{
    QFont font;
    QFontMetricsF metrics;
    std::array<double, 256> latin {};
    QHash<char16_t, double> other;
    FontData(const QFont &f)
        : font(f, &referenceDevice())
        , metrics(font, &referenceDevice())
    {
        latin.fill(-1);
    }
};

TextMeasure::TextMeasure() = default;
TextMeasure::~TextMeasure() = default;

QFont TextMeasure::fontOf(const FontSpec &fontSpec)
{
#ifndef Q_OS_WIN
    // Fontconfig takes Arial to Liberation Sans by itself, but "Arial Narrow" to a wide face
    // that overruns the boxes drawn for it: its metric-compatible face is named here.
    static const bool narrowSubstituted = [] {
        if (QFont::substitutes(QStringLiteral("Arial Narrow")).isEmpty())
            QFont::insertSubstitution(QStringLiteral("Arial Narrow"), QStringLiteral("Liberation Sans Narrow"));
        return true;
    }();
    Q_UNUSED(narrowSubstituted);
#endif
    QFont font(fontSpec.name);
    // setPointSizeF() needs a size above zero, so a spec without one gets 10 points.
    font.setPointSizeF(fontSpec.size > 0 ? fontSpec.size : 10);
    font.setBold(fontSpec.bold);
    font.setItalic(fontSpec.italic);
    font.setUnderline(fontSpec.underline);
    font.setStrikeOut(fontSpec.strikeOut);
    // Unhinted glyphs keep their widths at every resolution, so a zoomed preview cuts and
    // places texts exactly as the printed page does.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

TextMeasure::FontData &TextMeasure::data(const ReportObject &object)
{
    auto found = m_objects.find(&object);
    if (found != m_objects.end())
        return *found->second;
    const QString key = fontKey(object.font);
    auto &shared = m_fonts[key];
    if (!shared)
        shared = std::make_shared<FontData>(fontOf(object.font));
    m_objects.emplace(&object, shared);
    return *shared;
}

double TextMeasure::advance(FontData &font, QChar c)
{
    const char16_t u = c.unicode();
    if (u < 256) {
        double &a = font.latin[u];
        if (a < 0)
            a = font.metrics.horizontalAdvance(c);
        return a;
    }
    auto it = font.other.find(u);
    if (it == font.other.end())
        it = font.other.insert(u, font.metrics.horizontalAdvance(c));
    return *it;
}

int TextMeasure::mmTextWidth(const ReportObject &object, const QString &text)
{
    FontData &font = data(object);
    double w = 0;
    for (const QChar c : text)
        w += advance(font, c);
    return int(w * mmPerDot + 0.5);
}

TextMeasure::Lines TextMeasure::wrap(const ReportObject &object, const QString &text, int mmWidth)
{
    FontData &font = data(object);
    Lines out;
    out.mmLineHeight = int(font.metrics.lineSpacing() * mmPerDot + 0.5);
    const double room = mmWidth / mmPerDot;
    const qsizetype n = text.size();
    qsizetype start = 0;
    // The test is <= so that an empty text still gives one empty line, and a closing line feed
    // gives an empty last line.
    while (start <= n) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = n;
        qsizetype stop = end;
        if (stop > start && text.at(stop - 1) == QLatin1Char('\r'))
            --stop;
        // Greedy breaking of one paragraph at its spaces.
        qsizetype lineStart = start, lastBreak = -1;
        double width = 0, widthAtBreak = 0;
        for (qsizetype i = start; i < stop; ++i) {
            const QChar c = text.at(i);
            if (c == QLatin1Char(' ')) {
                lastBreak = i;
                widthAtBreak = width + advance(font, c);
            }
            width += advance(font, c);
            // A space may hang over the edge; only a visible character forces a break, and only if
            // a space was passed on this line. With characters 10 dots wide and room for 40, "aa
            // bb" reaches 50 at the last b: "aa" goes out and the width drops by the 30 counted up
            // to and including the space, leaving 20 for "bb".
            if (width > room && c != QLatin1Char(' ') && lastBreak > lineStart) {
                out.lines << text.mid(lineStart, lastBreak - lineStart);
                lineStart = lastBreak + 1;
                width -= widthAtBreak;
                lastBreak = -1;
            }
        }
        out.lines << text.mid(lineStart, stop - lineStart);
        if (end >= n)
            break;
        start = end + 1;
    }
    return out;
}

} // namespace brevane
