#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>

// Answers the modal message boxes that the code under test opens, in the order they
// appear, and records what each one looked like. An answer is the text of a button to click
// ("&Yes", "OK") or one of the gestures below. Boxes beyond the list get the fallback. Any
// other modal dialog (a print preview) is recorded by its title, class and object name and
// closed; a message box's kind is its class too.
class ModalAnswerer
{
public:
    static inline const QString closeBox = QStringLiteral("<close box>"); // the frame's close
    static inline const QString escapeKey = QStringLiteral("<Escape>");
    static inline const QString enterKey = QStringLiteral("<Enter>");

    struct Seen
    {
        QString kind; // the class, "brevane::ModalMessageBox" or "brevane::PreviewDialog"
        QString objectName;
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Qt::TextFormat textFormat = Qt::AutoText;
        Qt::WindowModality modality = Qt::NonModal;
        QStringList buttons; // in the order they are laid out, left to right
        QString defaultButton;
        QString escapeButton;
        bool buttonsCentred = false;
        QRect frame;
        QRect screen; // available geometry of its screen
    };

    explicit ModalAnswerer(QStringList answers = {}, QString fallback = QStringLiteral("OK"))
        : m_answers(std::move(answers))
        , m_fallback(std::move(fallback))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    QList<Seen> seen;
    // Given any other modal dialog first; returning true means it was dealt with there.
    std::function<bool(QWidget *)> onOther;
    // Given each message box while it is up, before it is answered.
    std::function<void(QMessageBox *)> onMessage;

    QStringList titles() const
    {
        QStringList result;
        for (const Seen &s : seen)
            result << s.title;
        return result;
    }
    QStringList texts() const
    {
        QStringList result;
        for (const Seen &s : seen)
            result << s.text;
        return result;
    }

private:
    static QString textOf(QAbstractButton *button) { return button ? button->text() : QString(); }

    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == m_last)
            return;
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box) {
            m_last = modal;
            if (onOther && onOther(modal))
                return;
            Seen other;
            other.kind = QString::fromLatin1(modal->metaObject()->className());
            other.objectName = modal->objectName();
            other.title = modal->windowTitle();
            other.frame = modal->frameGeometry();
            if (modal->screen())
                other.screen = modal->screen()->availableGeometry();
            seen << other;
            modal->windowHandle()->close();
            return;
        }
        m_last = box;
        seen << describe(box);
        if (onMessage)
            onMessage(box);
        const QString answer = m_next < m_answers.size() ? m_answers.at(m_next) : m_fallback;
        ++m_next;
        answerWith(box, answer);
    }

    static Seen describe(QMessageBox *box)
    {
        Seen s;
        s.kind = QString::fromLatin1(box->metaObject()->className());
        s.objectName = box->objectName();
        s.title = box->windowTitle();
        s.text = box->text();
        s.icon = box->icon();
        s.textFormat = box->textFormat();
        s.modality = box->windowModality();
        QList<QAbstractButton *> buttons = box->buttons();
        std::sort(buttons.begin(), buttons.end(),
            [](QAbstractButton *a, QAbstractButton *b) { return a->x() < b->x(); });
        for (QAbstractButton *button : buttons)
            s.buttons << button->text();
        s.defaultButton = textOf(box->defaultButton());
        s.escapeButton = textOf(box->escapeButton());
        if (auto *buttonBox = box->findChild<QDialogButtonBox *>())
            s.buttonsCentred = buttonBox->centerButtons();
        s.frame = box->frameGeometry();
        if (box->screen())
            s.screen = box->screen()->availableGeometry();
        return s;
    }

    static void answerWith(QMessageBox *box, const QString &answer)
    {
        // Keys go where the box has its focus, even before the window system activates it.
        QWidget *focus = box->focusWidget() ? box->focusWidget() : box;
        if (answer == closeBox) {
            // The path a window manager's close request takes (close box, Alt+F4).
            box->windowHandle()->close();
        } else if (answer == escapeKey) {
            QTest::keyClick(focus, Qt::Key_Escape);
        } else if (answer == enterKey) {
            QTest::keyClick(focus, Qt::Key_Return);
        } else {
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == answer) {
                    button->click();
                    return;
                }
            }
            qWarning("ModalAnswerer: no button \"%s\"; closing the box", qPrintable(answer));
            box->windowHandle()->close();
        }
    }

    QStringList m_answers;
    QString m_fallback;
    qsizetype m_next = 0;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};
