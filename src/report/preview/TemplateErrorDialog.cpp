#include "TemplateErrorDialog.h"

#include <QMessageBox>
#include <QPushButton>

namespace brevane {

TemplateErrorDialog::TemplateErrorDialog(QWidget *parent)
    : m_parent(parent)
{
}

TemplateErrorHandler::Choice TemplateErrorDialog::settingError(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error Reading Template"),
        message + QLatin1Char('\n') + QStringLiteral("Ignore the error and continue?"), QMessageBox::NoButton,
        m_parent);
    box.setObjectName(QStringLiteral("templateErrorDialog"));
    // One role for all three keeps them in this order whatever the platform's button layout.
    QPushButton *ignore = box.addButton(QStringLiteral("&Ignore"), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::AcceptRole);
    QPushButton *ignoreAll = box.addButton(QStringLiteral("Ignore &All"), QMessageBox::AcceptRole);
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
