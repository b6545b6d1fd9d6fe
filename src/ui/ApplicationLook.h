#pragma once

#include <QFont>

class QApplication;

namespace brevane {

// The look the forms were drawn for: the 8 point "MS Sans Serif" of a 96 dpi screen, which
// is 11 pixels high (13 pixels for the 10 point bold buttons). Sizes are device-independent
// pixels, so Qt's high-DPI scaling enlarges them together with the positions.
class ApplicationLook {
public:
    static constexpr const char *formFontFamily = "MS Sans Serif";
    static constexpr int formFontPixels = 11;
    static constexpr int largeFontPixels = 13;

    // Maps "MS Sans Serif" onto a sans-serif font that Debian ships (not on Windows, which has
    // the font); safe to call again.
    static void installFontSubstitutes();
    // formFontFamily, except where Windows has it only as bitmaps (see the source).
    static QString formFamily();
    static QFont formFont(int pixelSize = formFontPixels, bool bold = false);

    // For the whole program: the substitutes and the form font for the dialogs too.
    static void apply(QApplication &application);
};

} // namespace brevane
