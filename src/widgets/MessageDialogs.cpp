#include "MessageDialogs.h"

#include "ModalMessageBox.h"

#include <QPushButton>

namespace brevane {

DialogAnswer MessageDialogs::information(QWidget *parent, const QString &text)
{
    ModalMessageBox box(parent, QMessageBox::Information, QStringLiteral("Information"), text);
    QPushButton *ok = box.addAnswer(QStringLiteral("OK"), DialogAnswer::Ok);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    return box.ask();
}

DialogAnswer MessageDialogs::confirmYesNo(QWidget *parent, const QString &text)
{
    ModalMessageBox box(parent, QMessageBox::Question, QStringLiteral("Confirm"), text);
    QPushButton *yes = box.addAnswer(QStringLiteral("&Yes"), DialogAnswer::Yes);
    QPushButton *no = box.addAnswer(QStringLiteral("&No"), DialogAnswer::No);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    return box.ask();
}

DialogAnswer MessageDialogs::confirmOkCancel(QWidget *parent, const QString &text)
{
    ModalMessageBox box(parent, QMessageBox::Question, QStringLiteral("Confirm"), text);
    QPushButton *ok = box.addAnswer(QStringLiteral("OK"), DialogAnswer::Ok);
    QPushButton *cancel = box.addAnswer(QStringLiteral("Cancel"), DialogAnswer::Cancel);
    box.setDefaultButton(ok);
    box.setEscapeButton(cancel);
    return box.ask();
}

} // namespace brevane
