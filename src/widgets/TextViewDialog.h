#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace brevane {

// A modal window showing a text that may be wide and long (a table of counts): read-only,
// in a fixed-pitch font, unwrapped, selectable and copyable (Ctrl+C, or Copy for all of it).
class TextViewDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr const char *copyText = "&Copy";
    static constexpr const char *closeText = "Close";

    TextViewDialog(QWidget *parent, const QString &title, const QString &text);

    QPlainTextEdit *view() const { return m_view; }
    // Shows it application modal and returns when it is closed.
    static void showModal(QWidget *parent, const QString &title, const QString &text);

private:
    QPlainTextEdit *m_view;
};

} // namespace brevane
