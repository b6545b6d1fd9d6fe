#include "ErrorBox.h"

#include "ModalMessageBox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPushButton>

namespace brevane {

void ErrorBox::show(QWidget *parent, const QString &message)
{
    ModalMessageBox box(parent, QMessageBox::Critical, caption(), text(message));
    QPushButton *ok = box.addAnswer(QStringLiteral("OK"), DialogAnswer::Ok);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.ask();
}

QString ErrorBox::caption()
{
    QString path = QCoreApplication::applicationFilePath();
    if (path.isEmpty() && !QCoreApplication::arguments().isEmpty())
        path = QCoreApplication::arguments().constFirst();
    return applicationTitle(path);
}

QString ErrorBox::applicationTitle(const QString &executablePath)
{
    // The file name without its directory and without everything from its first ".", the
    // first character kept and the rest in lower case.
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString ErrorBox::text(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

} // namespace brevane
