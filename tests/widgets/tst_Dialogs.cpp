// The error box, the message dialogs and the handler guard, as real widgets.
#include "Abort.h"
#include "Error.h"
#include "ErrorBox.h"
#include "HandlerGuard.h"
#include "MessageDialogs.h"
#include "ModalAnswerer.h"

#include <QtTest>
#include <new>
#include <stdexcept>

using brevane::DialogAnswer;

// Registers DialogAnswer as a meta-type, the form in which Qt Test keeps table cells; the answer
// column of answers_data and its QFETCH use it.
Q_DECLARE_METATYPE(DialogAnswer)

class tst_Dialogs : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs these slots by name: the one ending in _data fills a table, and its partner
    // then runs once per row. Rename both of a pair together. captionOfThisProgram and errorBox
    // have no table and run once.
    void applicationTitle_data();
    void applicationTitle();
    void captionOfThisProgram();
    void fullStop_data();
    void fullStop();
    void errorBox();
    void guard_data();
    void guard();
    void dialogLook_data();
    void dialogLook();
    void answers_data();
    void answers();
};

// The rows pin down how a title is cut from a program path: the directories go, then everything
// from the first dot of the file name; of what is left the first character stays and the rest
// turns to lower case. C:/Apps/BREVANE.EXE becomes BREVANE and then Brevane.
void tst_Dialogs::applicationTitle_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("installed") << "/usr/bin/Brevane"
                               << "Brevane";
    QTest::newRow("upper case with extension") << "C:/Apps/BREVANE.EXE"
                                               << "Brevane";
    QTest::newRow("from the first dot") << "/opt/Brevane.bin.old"
                                        << "Brevane";
    QTest::newRow("first character kept as it is") << "/opt/brevane"
                                                   << "brevane";
    // The directories must go before the dot is looked for. Cutting the whole path at its first
    // dot would leave /opt/my and give the title "my".
    QTest::newRow("dot in a directory only") << "/opt/my.tools/StockTool"
                                             << "Stocktool";
    QTest::newRow("one character") << "/bin/x"
                                   << "x";
    // The first dot is also the first character here, so nothing remains and the title is empty.
    QTest::newRow("leading dot") << "/bin/.hidden"
                                 << "";
    QTest::newRow("non-ASCII") << "/bin/ÉCOLE"
                               << "École";
}

void tst_Dialogs::applicationTitle()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(brevane::ErrorBox::applicationTitle(path), title);
}

// The caption follows the title rule for the running program: the first t stays and the D turns
// into d. Renaming the test program means changing this text and the one in errorBox.
void tst_Dialogs::captionOfThisProgram()
{
    // This executable is tst_Dialogs.
    QCOMPARE(brevane::ErrorBox::caption(), QStringLiteral("tst_dialogs"));
}

// The rows fix when a full stop is added: only if the last character has a code above 46, that of
// the full stop itself. Letters, digits, the slash (47) and the question mark (63) get one; the
// hyphen (45), closing parenthesis (41), exclamation mark (33), blank (32) and line break (10) do
// not.
void tst_Dialogs::fullStop_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    QTest::newRow("letter") << "Table does not exist"
                            << "Table does not exist.";
    QTest::newRow("digit") << "Error 42"
                           << "Error 42.";
    QTest::newRow("question mark") << "Really?"
                                   << "Really?.";
    QTest::newRow("slash is above the full stop") << "/tmp/"
                                                  << "/tmp/.";
    QTest::newRow("non-ASCII letter") << "Größe"
                                      << "Größe.";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("exclamation mark") << "No data found !"
                                      << "No data found !";
    QTest::newRow("closing parenthesis") << "failed (code 5)"
                                         << "failed (code 5)";
    QTest::newRow("hyphen") << "a-"
                            << "a-";
    QTest::newRow("blank") << "trailing "
                           << "trailing ";
    QTest::newRow("line break") << "first\nsecond\n"
                                << "first\nsecond\n";
    // Only the end of the whole message counts; the inner line stays without a full stop.
    QTest::newRow("several lines") << "first\nsecond"
                                   << "first\nsecond.";
    // With no last character to compare, the message stays empty instead of becoming a lone full
    // stop.
    QTest::newRow("empty") << ""
                           << "";
}

void tst_Dialogs::fullStop()
{
    QFETCH(QString, message);
    QFETCH(QString, text);
    QCOMPARE(brevane::ErrorBox::text(message), text);
}

void tst_Dialogs::errorBox()
{
    // Set up before show(), because the box has to be answered while that call is still running.
    ModalAnswerer answerer({ ModalAnswerer::escapeKey });
    brevane::ErrorBox::show(nullptr, QStringLiteral("<b>no</b> such table\nsecond line"));
    // QCOMPARE leaves the function when it fails, so first() is not reached with an empty list.
    QCOMPARE(answerer.seen.size(), 1);
    const ModalAnswerer::Seen &box = answerer.seen.first();
    QCOMPARE(box.title, QStringLiteral("tst_dialogs"));
    QCOMPARE(box.text, QStringLiteral("<b>no</b> such table\nsecond line."));
    QCOMPARE(box.textFormat, Qt::PlainText); // shown as it stands, never as markup
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QStringList { QStringLiteral("OK") });
    QCOMPARE(box.defaultButton, QStringLiteral("OK"));
    QCOMPARE(box.modality, Qt::ApplicationModal);
}

// The kind column selects what the action in guard() throws; kind 0 throws nothing. The shown
// column lists the texts of the boxes expected, so an empty list means that no box may open.
void tst_Dialogs::guard_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("normal end") << 0 << QStringList();
    QTest::newRow("quiet cancellation") << 1 << QStringList();
    QTest::newRow("error") << 2 << QStringList { QStringLiteral("Key violation.") };
    QTest::newRow("standard exception") << 3 << QStringList { QStringLiteral("vector too long.") };
    QTest::newRow("anything else") << 4 << QStringList { QStringLiteral("Unknown error.") };
    // Not the type name its what() gives.
    const QStringList outOfMemory { QStringLiteral(
        "The program ran out of memory and stopped what it was doing.") };
    QTest::newRow("out of memory") << 5 << outOfMemory;
    // bad_array_new_length derives from bad_alloc, so both rows expect one message. Both are also
    // std::exception, so the guard must tell them apart from kind 3, where the what() text is
    // shown.
    QTest::newRow("array too long for memory") << 6 << outOfMemory;
}

void tst_Dialogs::guard()
{
    QFETCH(int, kind);
    QFETCH(QStringList, shown);
    ModalAnswerer answerer;
    // Set by the last statement of the action, so it stays false when the action throws. Reaching
    // the check below also shows that run() let no exception out.
    bool after = false;
    brevane::HandlerGuard::run(nullptr, [&] {
        switch (kind) {
        case 1:
            throw brevane::Abort();
        case 2:
            throw brevane::Error(QStringLiteral("Key violation"));
        case 3:
            throw std::length_error("vector too long");
        case 4:
            throw 42;
        case 5:
            throw std::bad_alloc();
        case 6:
            throw std::bad_array_new_length();
        default:
            break;
        }
        after = true;
    });
    QCOMPARE(after, kind == 0);
    QCOMPARE(answerer.texts(), shown);
    for (const ModalAnswerer::Seen &box : answerer.seen)
        QCOMPARE(box.title, brevane::ErrorBox::caption());
}

// The kind numbers are those openDialog() understands. Button texts keep their ampersand, which
// marks the shortcut letter, and are compared in the order listed. With a single button, OK is
// both the default and the Escape button.
void tst_Dialogs::dialogLook_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("defaultButton");
    QTest::addColumn<QString>("escapeButton");
    QTest::newRow("information") << 0 << "Information" << int(QMessageBox::Information)
                                 << QStringList { "OK" } << "OK"
                                 << "OK";
    QTest::newRow("confirm") << 1 << "Confirm" << int(QMessageBox::Question) << QStringList { "&Yes", "&No" }
                             << "&Yes"
                             << "&No";
    QTest::newRow("confirm delete") << 2 << "Confirm" << int(QMessageBox::Question)
                                    << QStringList { "OK", "Cancel" } << "OK"
                                    << "Cancel";
}

// Maps the kind column of both dialog tables to a call: 0 is information, 1 is Yes/No, and any
// other number, 2 in the tables, is OK/Cancel.
static DialogAnswer openDialog(int kind, QWidget *parent, const QString &text)
{
    switch (kind) {
    case 0:
        return brevane::MessageDialogs::information(parent, text);
    case 1:
        return brevane::MessageDialogs::confirmYesNo(parent, text);
    default:
        return brevane::MessageDialogs::confirmOkCancel(parent, text);
    }
}

void tst_Dialogs::dialogLook()
{
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(int, icon);
    QFETCH(QStringList, buttons);
    QFETCH(QString, defaultButton);
    QFETCH(QString, escapeButton);

    // A parent away from the centre: the dialog still opens centred on the screen.
    QWidget parent;
    // The middle of this parent is near 110,60. On a screen of 1920 by 1080 the centre is near
    // 960,540, so a dialog centred on the parent would miss by about 1330 and fail the check
    // below.
    parent.setGeometry(10, 10, 200, 100);
    parent.show();
    ModalAnswerer answerer({ ModalAnswerer::escapeKey });
    openDialog(kind, &parent, QStringLiteral("Delete selected items?\nSecond line"));
    QCOMPARE(answerer.seen.size(), 1);
    const ModalAnswerer::Seen &box = answerer.seen.first();
    QCOMPARE(box.title, title);
    // The text comes through unchanged: unlike the error box, these dialogs add no full stop after
    // the e.
    QCOMPARE(box.text, QStringLiteral("Delete selected items?\nSecond line"));
    QCOMPARE(int(box.icon), icon);
    QCOMPARE(box.buttons, buttons);
    QCOMPARE(box.defaultButton, defaultButton);
    QCOMPARE(box.escapeButton, escapeButton);
    QVERIFY(box.buttonsCentred);
    // Manhattan length adds the horizontal and vertical distances, which leaves room for rounding
    // and small frame differences: 2 and 2 pass, 3 and 2 fail.
    QVERIFY2((box.frame.center() - box.screen.center()).manhattanLength() <= 4,
        qPrintable(QStringLiteral("dialog at %1,%2 %3x%4")
                       .arg(box.frame.x())
                       .arg(box.frame.y())
                       .arg(box.frame.width())
                       .arg(box.frame.height())));
}

// A gesture is either the text of a button, ampersand included, or one of the answerer's constants
// for Enter, Escape and the close box. Enter has to give the default button's answer and Escape
// the escape button's, as listed in dialogLook_data.
void tst_Dialogs::answers_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<DialogAnswer>("answer");
    QTest::newRow("Yes") << 1 << "&Yes" << DialogAnswer::Yes;
    QTest::newRow("No") << 1 << "&No" << DialogAnswer::No;
    QTest::newRow("Enter presses Yes") << 1 << ModalAnswerer::enterKey << DialogAnswer::Yes;
    QTest::newRow("Escape presses No") << 1 << ModalAnswerer::escapeKey << DialogAnswer::No;
    // Closing the window differs from Escape: it gives Cancel although this dialog has no such
    // button, so a caller can tell it from a No.
    QTest::newRow("close box is neither") << 1 << ModalAnswerer::closeBox << DialogAnswer::Cancel;
    QTest::newRow("OK") << 2 << "OK" << DialogAnswer::Ok;
    QTest::newRow("Cancel") << 2 << "Cancel" << DialogAnswer::Cancel;
    QTest::newRow("Enter presses OK") << 2 << ModalAnswerer::enterKey << DialogAnswer::Ok;
    QTest::newRow("Escape presses Cancel") << 2 << ModalAnswerer::escapeKey << DialogAnswer::Cancel;
    QTest::newRow("close box cancels") << 2 << ModalAnswerer::closeBox << DialogAnswer::Cancel;
    QTest::newRow("information OK") << 0 << "OK" << DialogAnswer::Ok;
    QTest::newRow("information closed by Enter") << 0 << ModalAnswerer::enterKey << DialogAnswer::Ok;
    QTest::newRow("information closed by Escape") << 0 << ModalAnswerer::escapeKey << DialogAnswer::Ok;
    // Even with OK as the only button, the close box reports Cancel, while Escape in the row above
    // reports Ok.
    QTest::newRow("information closed by close box") << 0 << ModalAnswerer::closeBox << DialogAnswer::Cancel;
}

void tst_Dialogs::answers()
{
    QFETCH(int, kind);
    QFETCH(QString, gesture);
    QFETCH(DialogAnswer, answer);
    ModalAnswerer answerer({ gesture });
    QCOMPARE(openDialog(kind, nullptr, QStringLiteral("Sure?")), answer);
    // One gesture must settle the matter: a second dialog would make this count 2.
    QCOMPARE(answerer.seen.size(), 1);
}

// Supplies main() with the application object that widgets need before they can be created.
QTEST_MAIN(tst_Dialogs)
#include "tst_Dialogs.moc"
