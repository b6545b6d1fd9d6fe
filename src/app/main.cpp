#include "AliasConfig.h"
#include "ApplicationLook.h"
#include "CodePages.h"
#include "Tfrm_Brevane.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // Desktops match the window to brevane.desktop and its icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("brevane"));
    // The icon theme's copy where there is one; the built-in one needs no SVG support.
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("brevane"), QIcon(QStringLiteral(":/icons/brevane.png"))));
    brevane::ApplicationLook::apply(application);

    // The configuration is read once, here; a problem with it is reported when a connection
    // first needs it. It also says the code page of templates' text.
    brevane::AliasConfig config = brevane::AliasConfig::load();
    brevane::CodePages::setDefaultCodePage(config.templateCodePage());
    brevane::Tfrm_Brevane frm_Brevane(std::move(config));
    frm_Brevane.show();
    return application.exec();
}
