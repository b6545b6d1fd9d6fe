#include "ApplicationLook.h"

#include <QApplication>
#include <QFontDatabase>

namespace brevane {

void ApplicationLook::installFontSubstitutes()
{
#ifdef Q_OS_WIN
    // Windows has "MS Sans Serif" itself, and its own substitute where a system lacks it.
#else
    // Liberation Sans (fonts-liberation2) keeps the proportions of the small Windows UI
    // sans; DejaVu Sans is wider but always present.
    const QString family = QString::fromLatin1(formFontFamily);
    if (QFont::substitutes(family).isEmpty())
        QFont::insertSubstitutions(
            family, { QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans") });
#endif
}

QString ApplicationLook::formFamily()
{
#ifdef Q_OS_WIN
    // Windows' "MS Sans Serif" is a set of bitmaps, which Qt draws only at their listed heights
    // and asks Windows for by character height: 8 pt comes out as the 10 pt bitmap, too wide
    // for the form. Windows' own outline successor keeps its widths; Wine has Tahoma in its
    // place.
    static const QString family = [] {
        const QString own = QString::fromLatin1(formFontFamily);
        if (QFontDatabase::hasFamily(own) && QFontDatabase::isSmoothlyScalable(own))
            return own;
        for (const QString candidate : { QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma") })
            if (QFontDatabase::hasFamily(candidate))
                return candidate;
        return own;
    }();
    return family;
#else
    return QString::fromLatin1(formFontFamily);
#endif
}

QFont ApplicationLook::formFont(int pixelSize, bool bold)
{
    installFontSubstitutes();
    QFont font(formFamily());
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void ApplicationLook::apply(QApplication &application)
{
    installFontSubstitutes();
    application.setFont(formFont());
}

} // namespace brevane
