#pragma once

#include "ReportDefinition.h"

#include <QRectF>
#include <QString>

class QPainter;
class QTextDocument;

namespace brevane {

// Reads rich text (RTF, as rich edit controls save it) into a QTextDocument: paragraphs and
// their alignment and indents, bold, italic, underline, strike-out, fonts and sizes from the
// font table, colours from the colour table, \'hh characters in the code page of their font's
// charset (else \ansicpg, else the deployment's), \uN characters, tabs and line breaks.
// Destinations that do not print (pictures, style sheets, document info, fields' instructions)
// are skipped. Text that does not start with "{\rtf" is taken as plain text.
class RichTextReader
{
public:
    // `font` is the look of text the markup leaves unset; `dpi` the resolution the document is
    // laid out for (indents are converted to its pixels).
    RichTextReader(const FontSpec &font, double dpi);

    void read(const QString &rtf, QTextDocument &document) const;

    // The text without its markup, paragraphs separated by line feeds.
    static QString plainText(const QString &rtf);
    static bool isRichText(const QString &text);

    // The height, in thousandths of a millimetre, that `rtf` takes laid out in `mmWidth`.
    static int mmHeight(const QString &rtf, int mmWidth, const FontSpec &font);

    // Paints `rtf` in `box` (device units) at the painter's device resolution, cut at the box.
    static void paint(QPainter &painter, const QRectF &box, const QString &rtf, const FontSpec &font);

private:
    FontSpec m_font;
    double m_dpi;
};

} // namespace brevane
