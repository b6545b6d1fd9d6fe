#include "TemplateErrorDialog.h"

#include "ModalMessageBox.h"

#include <QPushButton>

namespace brevane {

TemplateErrorDialog::TemplateErrorDialog(QWidget *parent)
    : m_parent(parent)
{
}

TemplateErrorHandler::Choice TemplateErrorDialog::settingError(const QString &message)
{
    // On the shared box, so that a template's value shows as written: plain text, line breaks kept.
    ModalMessageBox box(m_parent, QMessageBox::Critical, QStringLiteral("Error Reading Template"),
        message + QLatin1Char('\n') + QStringLiteral("Ignore the error and continue?"));
    box.setObjectName(QStringLiteral("templateErrorDialog"));
    // Its answers are not the shared ones; the buttons keep the order they are added in.
    QPushButton *ignore = box.addButton(QStringLiteral("&Ignore"), QMessageBox::ActionRole);
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::ActionRole);
    QPushButton *ignoreAll = box.addButton(QStringLiteral("Ignore &All"), QMessageBox::ActionRole);
    ignore->setObjectName(QStringLiteral("ignoreButton"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    ignoreAll->setObjectName(QStringLiteral("ignoreAllButton"));
    box.setDefaultButton(ignore);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == ignore)
        return Choice::Ignore;
    if (box.clickedButton() == ignoreAll)
        return Choice::IgnoreAll;
    return Choice::Cancel;
}

} // namespace brevane
