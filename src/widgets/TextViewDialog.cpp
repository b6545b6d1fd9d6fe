#include "TextViewDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace brevane {

TextViewDialog::TextViewDialog(QWidget *parent, const QString &title, const QString &text)
    : QDialog(parent)
    , m_view(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("TextViewDialog"));
    setWindowTitle(title);
    setWindowModality(Qt::ApplicationModal);
    m_view->setObjectName(QStringLiteral("view"));
    m_view->setReadOnly(true);
    m_view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_view->setPlainText(text);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *copy = buttons->addButton(QString::fromLatin1(copyText), QDialogButtonBox::ActionRole);
    QPushButton *close = buttons->addButton(QString::fromLatin1(closeText), QDialogButtonBox::RejectRole);
    close->setDefault(true);
    connect(copy, &QPushButton::clicked, this,
        [this] { QApplication::clipboard()->setText(m_view->toPlainText()); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    layout->addWidget(buttons);

    // Wide enough for the whole table where the screen allows, scrolled where it does not.
    const QFontMetrics metrics(m_view->font());
    int width = 0;
    int lines = 0;
    for (const QString &line : text.split(u'\n')) {
        width = std::max(width, metrics.horizontalAdvance(line));
        ++lines;
    }
    QSize wanted(width + 60, metrics.lineSpacing() * std::min(lines + 1, 30) + 90);
    if (const QScreen *screen = parent ? parent->screen() : QApplication::primaryScreen())
        wanted = wanted.boundedTo(screen->availableGeometry().size() * 9 / 10);
    resize(wanted.expandedTo(QSize(400, 200)));
}

void TextViewDialog::showModal(QWidget *parent, const QString &title, const QString &text)
{
    TextViewDialog dialog(parent, title, text);
    dialog.exec();
}

} // namespace brevane
