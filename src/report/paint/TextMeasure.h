#pragma once

#include "ReportDefinition.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QStringList>
#include <array>
#include <memory>
#include <unordered_map>

namespace brevane {

// Breaks an object's text into the lines it prints on, and says how tall they are, in
// thousandths of a millimetre and the same on every device: advances come from unhinted glyphs
// at a fixed resolution, a character at a time (each measured once per font), so that a first
// pass over many rows stays cheap and the painter draws exactly the lines the pass counted.
class TextMeasure
{
public:
    TextMeasure();
    ~TextMeasure();

    struct Lines
    {
        QStringList lines;
        int mmLineHeight = 0;
        int mmHeight() const { return int(lines.size()) * mmLineHeight; }
    };
    // Lines at word boundaries within `mmWidth`; a word wider than the box stands alone.
    Lines wrap(const ReportObject &object, const QString &text, int mmWidth);
    int mmTextWidth(const ReportObject &object, const QString &text);

    // The font every device draws an object with.
    static QFont fontOf(const FontSpec &fontSpec);

private:
    struct FontData;
    FontData &data(const ReportObject &object);
    double advance(FontData &font, QChar c);

    std::unordered_map<const ReportObject *, std::shared_ptr<FontData>> m_objects;
    std::unordered_map<QString, std::shared_ptr<FontData>> m_fonts;
};

} // namespace brevane
