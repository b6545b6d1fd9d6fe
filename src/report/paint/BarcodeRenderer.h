#pragma once

#include "ReportDefinition.h"

#include <QRectF>
#include <QString>
#include <vector>

class QFont;
class QPainter;

namespace brevane {

// Bar codes of a template, encoded by libzint and drawn as rectangles on any painter. One
// module is the object's bar width at the device's resolution; the wide bars of two-width
// symbologies (Code 39, 2 of 5, Codabar...) take the template's wide-to-narrow ratio.
class BarcodeRenderer
{
public:
    // The encoded symbol in thousandths of a millimetre, before it is placed in a box.
    struct Symbol
    {
        std::vector<QRectF> bars; // x along the code's length, y down from its top
        double length = 0; // along the reading direction
        double barHeight = 0; // of the tallest row stack (0: the box decides)
        bool fixedRatio = false; // 2D symbols: square modules, height fixed
        QString humanReadable; // the text printed under the bars, if any
        // Where its parts go: from u0 to u1 along the code (0 is the first bar; EAN and UPC put
        // digits before and after the bars, in the room leadIn and leadOut keep for them).
        struct TextPiece
        {
            QString text;
            double u0 = 0, u1 = 0;
        };
        std::vector<TextPiece> pieces;
        double leadIn = 0, leadOut = 0;
        std::vector<bool> guard; // per bar: an EAN/UPC guard bar, which reaches down into the text
    };

    // False when the program was built without an encoder: bar codes then print their data.
    static bool available();
    // The encoder's symbology for a template type name (bcCode39, bcEAN_13, bcInt2of5...), or 0.
    static int symbology(const QString &type);
    // Every type name the templates may use and this renderer draws.
    static QStringList typeNames();

    // Encodes `data`; false, with `error` set, when the symbology refuses it.
    static bool encode(
        const BarcodeSpec &barcode, const QString &data, Symbol &symbol, QString *error = nullptr);

    // Paints `data` in `box` (device units), with `pixelsPerMmX/Y` device units per thousandth of a
    // millimetre. The human-readable text uses `font`, in `textColor`. False when nothing could be
    // encoded (nothing is drawn then).
    static bool paint(QPainter &painter, const QRectF &box, double pixelsPerMmX, double pixelsPerMmY,
        const BarcodeSpec &barcode, const QString &data, const QFont &font, const QColor &textColor);
};

} // namespace brevane
