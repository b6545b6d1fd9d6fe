#pragma once

#include "DialogAnswer.h"

#include <QHash>
#include <QMessageBox>

namespace brevane {

// The message box behind the error box and the message dialogs: plain text with its line
// breaks, a centred row of buttons in the order they were added, centred on the screen,
// application modal. Closing it by its close box or Alt+F4 answers Cancel, which QMessageBox
// alone would turn into its escape button.
class ModalMessageBox : public QMessageBox {
    Q_OBJECT

public:
    ModalMessageBox(QWidget *parent, Icon icon, const QString &caption, const QString &text);

    QPushButton *addAnswer(const QString &text, DialogAnswer answer);

    // Shows the box and waits; the answer of the button pressed, or Cancel when closed.
    DialogAnswer ask();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QHash<QAbstractButton *, DialogAnswer> m_answers;
    bool m_closedByFrame = false;
};

} // namespace brevane
