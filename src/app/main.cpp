#include "AliasConfig.h"
#include "ApplicationLook.h"
#include "Tfrm_Brevane.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    brevane::ApplicationLook::apply(application);

    // The database configuration is read once, here; a problem with it is reported when a
    // connection first needs it.
    brevane::Tfrm_Brevane frm_Brevane(brevane::AliasConfig::load());
    frm_Brevane.show();
    return application.exec();
}
