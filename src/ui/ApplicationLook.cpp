#include "ApplicationLook.h"

#include <QApplication>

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

QFont ApplicationLook::formFont(int pixelSize, bool bold)
{
    installFontSubstitutes();
    QFont font(QString::fromLatin1(formFontFamily));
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
