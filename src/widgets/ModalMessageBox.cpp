#include "ModalMessageBox.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

namespace brevane {

ModalMessageBox::ModalMessageBox(QWidget *parent, Icon icon, const QString &caption, const QString &text)
    : QMessageBox(parent)
{
    setIcon(icon);
    setWindowTitle(caption);
    setTextFormat(Qt::PlainText);
    setText(text);
    setWindowModality(Qt::ApplicationModal);
    // Some styles (Fusion) align the buttons to the right; these dialogs centre them.
    if (auto *box = findChild<QDialogButtonBox *>())
        box->setCenterButtons(true);
}

QPushButton *ModalMessageBox::addAnswer(const QString &text, DialogAnswer answer)
{
    // ActionRole keeps the buttons in the order they are added on every platform layout
    // (GNOME and macOS would otherwise put No before Yes).
    QPushButton *button = addButton(text, ActionRole);
    m_answers.insert(button, answer);
    return button;
}

DialogAnswer ModalMessageBox::ask()
{
    m_closedByFrame = false;
    exec();
    if (m_closedByFrame)
        return DialogAnswer::Cancel;
    return m_answers.value(clickedButton(), DialogAnswer::Cancel);
}

void ModalMessageBox::showEvent(QShowEvent *event)
{
    QMessageBox::showEvent(event); // settles the size first
    QScreen *screen = parentWidget() ? parentWidget()->screen() : this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void ModalMessageBox::closeEvent(QCloseEvent *event)
{
    // Only a close request from outside arrives here: the buttons close the box by done(),
    // whose close event QDialog swallows.
    m_closedByFrame = true;
    QMessageBox::closeEvent(event);
    if (!event->isAccepted())
        m_closedByFrame = false;
}

} // namespace brevane
