// The print preview and its print dialog as the operator meets them on a small screen (the
// offscreen platform's screen is set by the test's registration): where the preview opens,
// what Whole Page shows, the keys and the wheel, printing with no printer, and the error box
// for a failure inside the preview.
#include "ErrorBox.h"
#include "HandlerGuard.h"
#include "ListingTableFixture.h"
#include "ModalAnswerer.h"
#include "PreviewDialog.h"
#include "ReportDefinition.h"
#include "ReportLayout.h"
#include "ReportPrintDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QSettings>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QtTest>
#include <memory>

using brevane::PreviewDialog;
using brevane::ReportPrintDialog;

class tst_Preview : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensWithinTheScreen_data();
    void opensWithinTheScreen();
    void keys_data();
    void keys();
    void pageKeysScrollAZoomedPageFirst();
    void ctrlWheelZooms();
    void toolbarFits();
    void printDialogWithoutPrinter_data();
    void printDialogWithoutPrinter();
    void printDialogChooser_data();
    void printDialogChooser();
    void errorInsideThePreview();

private:
    // The main window's place and size on the screen.
    void openParent(QPoint at = QPoint(417, 120));
    void openPreview();
    void saveScreenshot(QWidget *widget, const QString &name) const;
    QScrollArea *scrollArea() const
    {
        return m_preview->findChild<QScrollArea *>(QStringLiteral("scrPreview"));
    }

    std::unique_ptr<ListingTableFixture> m_table;
    std::unique_ptr<brevane::ReportLayout> m_layout;
    std::unique_ptr<QWidget> m_parent;
    std::unique_ptr<PreviewDialog> m_preview;
    PreviewDialog::HandlerRunner m_runner;
};

void tst_Preview::initTestCase()
{
    // The screen is smaller than what the preview would like: it must fit itself in.
    QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    QVERIFY2(screen->availableGeometry().height() < PreviewDialog::preferredSize.height(),
        qPrintable(QStringLiteral("screen %1x%2")
                       .arg(screen->availableGeometry().width())
                       .arg(screen->availableGeometry().height())));
}

void tst_Preview::init()
{
    m_table = std::make_unique<ListingTableFixture>();
    m_table->fill(200); // 4 pages
    // As the Print button leaves it: print to file allowed.
    brevane::ReportDefinition definition = brevane::ReportDefinition::builtInListing();
    definition.allowPrintToFile = true;
    m_layout = std::make_unique<brevane::ReportLayout>(definition, m_table->table);
    QCOMPARE(m_layout->pageCount(), 4);
    m_runner = &brevane::HandlerGuard::run;
}

void tst_Preview::cleanup()
{
    m_preview.reset();
    m_parent.reset();
    m_layout.reset();
    m_table.reset();
}

void tst_Preview::openParent(QPoint at)
{
    m_parent = std::make_unique<QWidget>();
    m_parent->setFixedSize(569, 471);
    m_parent->move(at);
    m_parent->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_parent.get()));
}

void tst_Preview::openPreview()
{
    if (!m_parent)
        openParent();
    m_preview = std::make_unique<PreviewDialog>(*m_layout, m_parent.get(), m_runner);
    // Shown rather than run: modal all the same, and the test keeps going.
    m_preview->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_preview.get()));
    QApplication::setActiveWindow(m_preview.get());
    QVERIFY(QTest::qWaitForWindowActive(m_preview.get()));
}

void tst_Preview::saveScreenshot(QWidget *widget, const QString &name) const
{
    const QString dir = qEnvironmentVariable("BREVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    const int percent = qRound(widget->devicePixelRatioF() * widget->logicalDpiX() / 96.0 * 100);
    const QString path = QDir(dir).filePath(QStringLiteral("%1-%2.png").arg(name).arg(percent));
    QVERIFY(widget->grab().save(path));
    qInfo("screenshot: %s", qPrintable(path));
}

void tst_Preview::opensWithinTheScreen_data()
{
    QTest::addColumn<QPoint>("parentAt");
    QTest::newRow("where the window opens") << QPoint(417, 120);
    QTest::newRow("window at the top left") << QPoint(0, 0);
    QTest::newRow("window near the bottom right") << QPoint(700, 320);
}

void tst_Preview::opensWithinTheScreen()
{
    if (QGuiApplication::platformName() == QLatin1String("minimal"))
        QSKIP("the minimal platform (the Windows build's tests under Wine) places no window frame");
    QFETCH(QPoint, parentAt);
    openParent(parentAt);
    openPreview();
    const QRect area = m_preview->screen()->availableGeometry();
    const QRect frame = m_preview->frameGeometry();
    QVERIFY2(area.contains(frame),
        qPrintable(QStringLiteral("preview at %1,%2 %3x%4")
                       .arg(frame.x())
                       .arg(frame.y())
                       .arg(frame.width())
                       .arg(frame.height())));
    // As large as it likes where the screen has room, its frame included.
    const QSize frameAround = frame.size() - m_preview->size();
    QCOMPARE(m_preview->size(), PreviewDialog::preferredSize.boundedTo(area.size() - frameAround));
    // Centred on the window as far as the screen allows.
    const QPoint centre = m_parent->frameGeometry().center();
    const int wantedLeft = centre.x() - frame.width() / 2;
    QVERIFY(qAbs(frame.left() - std::clamp(wantedLeft, area.left(), area.right() + 1 - frame.width())) <= 1);
    const int wantedTop = centre.y() - frame.height() / 2;
    QVERIFY(qAbs(frame.top() - std::clamp(wantedTop, area.top(), area.bottom() + 1 - frame.height())) <= 1);

    // Whole Page, the zoom it opens with, shows the whole page without scrolling, and as
    // large as the view allows.
    QCOMPARE(m_preview->zoom(), PreviewDialog::Zoom::WholePage);
    QCOMPARE(m_preview->findChild<QComboBox *>(QStringLiteral("cbxZoom"))->currentText(),
        QStringLiteral("Whole Page"));
    QScrollArea *scroll = scrollArea();
    QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
    QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
    const QRect page = scroll->widget()->geometry();
    QVERIFY(scroll->viewport()->rect().contains(page));
    QVERIFY2(scroll->viewport()->height() - page.height() <= 12,
        qPrintable(QStringLiteral("page %1 high in a view %2 high")
                       .arg(page.height())
                       .arg(scroll->viewport()->height())));
    if (parentAt == QPoint(417, 120))
        saveScreenshot(m_preview.get(), QStringLiteral("preview"));
}

void tst_Preview::keys_data()
{
    // Where the focus is, the key, and the pages before and after (1-based).
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    const int none = Qt::NoModifier, ctrl = Qt::ControlModifier;
    for (const char *focus : { "scrPreview", "spnPageNo", "cbxZoom", "btnClose" }) {
        const QString f = QString::fromLatin1(focus);
        QTest::addRow("%s PageDown", focus) << f << int(Qt::Key_PageDown) << none << 2 << 3;
        QTest::addRow("%s PageDown on the last page", focus) << f << int(Qt::Key_PageDown) << none << 4 << 4;
        QTest::addRow("%s PageUp", focus) << f << int(Qt::Key_PageUp) << none << 2 << 1;
        QTest::addRow("%s PageUp on the first page", focus) << f << int(Qt::Key_PageUp) << none << 1 << 1;
        QTest::addRow("%s Ctrl+End", focus) << f << int(Qt::Key_End) << ctrl << 2 << 4;
        QTest::addRow("%s Ctrl+Home", focus) << f << int(Qt::Key_Home) << ctrl << 3 << 1;
    }
    for (const char *focus : { "scrPreview", "cbxZoom", "btnClose" }) {
        QTest::addRow("%s End", focus) << QString::fromLatin1(focus) << int(Qt::Key_End) << none << 2 << 4;
        QTest::addRow("%s Home", focus) << QString::fromLatin1(focus) << int(Qt::Key_Home) << none << 3 << 1;
    }
    // In the page-number box Home and End edit the number; the arrows step it.
    QTest::newRow("spnPageNo End") << QStringLiteral("spnPageNo") << int(Qt::Key_End) << none << 2 << 2;
    QTest::newRow("spnPageNo Home") << QStringLiteral("spnPageNo") << int(Qt::Key_Home) << none << 3 << 3;
    QTest::newRow("spnPageNo Up") << QStringLiteral("spnPageNo") << int(Qt::Key_Up) << none << 2 << 3;
    QTest::newRow("spnPageNo Down") << QStringLiteral("spnPageNo") << int(Qt::Key_Down) << none << 2 << 1;
}

void tst_Preview::keys()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, before);
    QFETCH(int, after);
    openPreview();
    const QString zoomBefore = m_preview->findChild<QComboBox *>(QStringLiteral("cbxZoom"))->currentText();
    m_preview->setCurrentPage(before - 1);
    auto *target = m_preview->findChild<QWidget *>(focus);
    QVERIFY(target);
    target->setFocus(Qt::OtherFocusReason);
    QWidget *receiver = QApplication::focusWidget();
    QVERIFY(receiver == target || target->isAncestorOf(receiver));
    QTest::keyClick(receiver, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(m_preview->currentPage() + 1, after);
    QCOMPARE(m_preview->findChild<QSpinBox *>(QStringLiteral("spnPageNo"))->value(), after);
    // The keys never touch the zoom, even with the focus on the zoom box.
    QCOMPARE(m_preview->findChild<QComboBox *>(QStringLiteral("cbxZoom"))->currentText(), zoomBefore);
    QVERIFY(m_preview->isVisible());
}

void tst_Preview::pageKeysScrollAZoomedPageFirst()
{
    // At a zoom where the page is taller than the view, PageDown shows the rest of the page
    // before it turns to the next one, which then shows from its top; PageUp goes back the
    // same way, to the bottom of the page before.
    openPreview();
    m_preview->setZoomPercent(200);
    QScrollBar *bar = scrollArea()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    scrollArea()->setFocus();
    QList<QPair<int, int>> seen; // (page, scroll position) after each key
    int guard = 0;
    while (m_preview->currentPage() == 0 && guard++ < 50) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
        seen << qMakePair(m_preview->currentPage(), bar->value());
    }
    QVERIFY(seen.size() >= 2);
    for (int i = 0; i + 1 < seen.size(); ++i) {
        QCOMPARE(seen.at(i).first, 0);
        QVERIFY(seen.at(i).second > (i ? seen.at(i - 1).second : 0));
    }
    QCOMPARE(seen.at(seen.size() - 2).second, bar->maximum()); // the bottom showed first
    QCOMPARE(seen.last(), qMakePair(1, 0));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
    QCOMPARE(qMakePair(m_preview->currentPage(), bar->value()), qMakePair(0, bar->maximum()));
}

void tst_Preview::ctrlWheelZooms()
{
    openPreview();
    QWidget *viewport = scrollArea()->viewport();
    const double whole = m_preview->scale();
    QVERIFY(whole < 1.0); // the whole page of a small screen is below 100 %
    auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        const QPoint at = viewport->rect().center();
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    };
    auto zoomText
        = [&] { return m_preview->findChild<QComboBox *>(QStringLiteral("cbxZoom"))->currentText(); };

    wheel(120, Qt::NoModifier); // scrolls, if anything
    QCOMPARE(zoomText(), QStringLiteral("Whole Page"));
    // From what Whole Page shows to the next step of the list, and on.
    wheel(120, Qt::ControlModifier);
    QCOMPARE(m_preview->zoom(), PreviewDialog::Zoom::Percent);
    int expected = 0;
    for (int p : { 25, 50, 75, 100 }) {
        if (p > whole * 100 + 0.5) {
            expected = p;
            break;
        }
    }
    QCOMPARE(zoomText(), QStringLiteral("%1%").arg(expected));
    // A fine wheel adds up its turns to a notch.
    wheel(60, Qt::ControlModifier);
    QCOMPARE(zoomText(), QStringLiteral("%1%").arg(expected));
    wheel(60, Qt::ControlModifier);
    const int next = expected == 75 ? 100 : expected == 100 ? 150 : expected + 25;
    QCOMPARE(zoomText(), QStringLiteral("%1%").arg(next));
    wheel(-240, Qt::ControlModifier);
    QVERIFY(m_preview->scale() < next / 100.0 - 0.2);
    // Ctrl+Minus and Ctrl+Plus do the same from the keyboard.
    scrollArea()->setFocus();
    const double before = m_preview->scale();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Plus, Qt::ControlModifier);
    QVERIFY(m_preview->scale() > before);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(m_preview->scale(), before);
    QCOMPARE(m_preview->currentPage(), 0);
}

void tst_Preview::toolbarFits()
{
    // Whatever the screen's scale, the toolbar's controls show whole, side by side.
    openPreview();
    QList<QWidget *> bar;
    for (const char *name : { "btnPrint", "btnFirstPage", "btnPriorPage", "spnPageNo", "lblPageCount",
             "btnNextPage", "btnLastPage", "cbxZoom", "btnClose" }) {
        auto *w = m_preview->findChild<QWidget *>(QLatin1String(name));
        QVERIFY2(w, name);
        QVERIFY2(
            w->width() >= w->minimumSizeHint().width() && w->height() >= w->minimumSizeHint().height(), name);
        QVERIFY2(m_preview->rect().contains(w->geometry()), name);
        for (QWidget *other : bar)
            QVERIFY2(!other->geometry().intersects(w->geometry()), name);
        bar << w;
    }
    QVERIFY(!scrollArea()->geometry().intersects(bar.first()->geometry()));
    // The page is painted with the screen's own pixels.
    QCOMPARE(m_preview->currentImage().devicePixelRatio(), m_preview->devicePixelRatioF());
}

void tst_Preview::printDialogWithoutPrinter_data()
{
    QTest::addColumn<bool>("toFileAllowed");
    QTest::newRow("print to file allowed") << true;
    QTest::newRow("no print to file") << false;
}

void tst_Preview::printDialogWithoutPrinter()
{
    QFETCH(bool, toFileAllowed);
    if (!ReportPrintDialog::printerNames().isEmpty())
        QSKIP("this machine has a printer installed");
    brevane::ReportDefinition definition = brevane::ReportDefinition::builtInListing();
    definition.allowPrintToFile = toFileAllowed;
    openParent();
    ReportPrintDialog dialog(definition, 4, m_parent.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *none = dialog.findChild<QLabel *>(QStringLiteral("lblNoPrinter"));
    QVERIFY(none);
    QVERIFY(none->isVisible());
    QCOMPARE(none->text(),
        toFileAllowed ? QStringLiteral("No printer is installed. You can print to a file below.")
                      : QStringLiteral("No printer is installed."));
    QVERIFY(!dialog.findChild<QComboBox *>(QStringLiteral("cbxPrinter"))->isEnabled());
    // No label shows an "&": each one that has an access key leads to its control.
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        if (label->text().contains(QLatin1Char('&')))
            QVERIFY2(label->buddy(), qPrintable(label->text()));
    }
    QPushButton *ok = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    QVERIFY(!ok->isEnabled());
    if (!toFileAllowed)
        return;

    auto *toFile = dialog.findChild<QCheckBox *>(QStringLiteral("chkPrintToFile"));
    auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("edtFileName"));
    QVERIFY(toFile->isChecked()); // the one way to print here
    QVERIFY(name->isEnabled());
    // The name's access key, Alt+M, leads to the name.
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(&dialog, Qt::Key_M, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), name);
    QTest::keyClicks(name, QStringLiteral("listing.txt"));
    QVERIFY(ok->isEnabled());
    // Unticked, there is nowhere to print; a name typed again ticks it.
    toFile->setChecked(false);
    QVERIFY(!ok->isEnabled());
    QTest::keyClick(name, Qt::Key_Backspace);
    QVERIFY(toFile->isChecked());
    QVERIFY(ok->isEnabled());
    QCOMPARE(dialog.settings().fileName, QStringLiteral("listing.tx"));
    QVERIFY(dialog.settings().toFile);
    saveScreenshot(&dialog, QStringLiteral("print-dialog"));
}

void tst_Preview::printDialogChooser_data()
{
    QTest::addColumn<QString>("typed"); // in the chooser
    QTest::addColumn<QString>("chosen");
    QTest::newRow("no suffix") << "listing" << "listing.txt";
    QTest::newRow("own suffix") << "listing.lst" << "listing.lst";
    QTest::newRow("suffix of the type") << "listing.txt" << "listing.txt";
}

void tst_Preview::printDialogChooser()
{
    // "..." chooses the file: the suffix of the type is added when none is typed, Enter then
    // presses OK, and the chooser leaves no settings behind.
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    QTemporaryDir config;
    QTemporaryDir out;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", oldConfig); });
#ifdef Q_OS_WIN
    const auto fileDialogSettings = [] {
        QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
        settings.beginGroup(QStringLiteral("FileDialog"));
        QVariantMap values;
        for (const QString &key : settings.allKeys())
            values.insert(key, settings.value(key));
        return values;
    };
    const QVariantMap settingsBefore = fileDialogSettings();
#endif
    brevane::ReportDefinition definition = brevane::ReportDefinition::builtInListing();
    definition.allowPrintToFile = true;
    openParent();
    ReportPrintDialog dialog(definition, 4, m_parent.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));

    ModalAnswerer answerer;
    QString chooserTitle;
    answerer.onOther = [&](QWidget *modal) {
        auto *chooser = qobject_cast<QFileDialog *>(modal);
        if (!chooser)
            return false;
        chooserTitle = chooser->windowTitle();
        chooser->setDirectory(out.path());
        auto *edit = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!edit)
            return false;
        edit->setText(typed);
        QTest::keyClick(edit, Qt::Key_Return);
        return true;
    };
    auto *browse = dialog.findChild<QPushButton *>(QStringLiteral("btnBrowse"));
    browse->setFocus();
    QTest::keyClick(browse, Qt::Key_Space);
    QCOMPARE(chooserTitle, QStringLiteral("Print to File"));
    auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("edtFileName"));
    QCOMPARE(name->text(), QDir::toNativeSeparators(out.filePath(chosen)));
    QVERIFY(dialog.findChild<QCheckBox *>(QStringLiteral("chkPrintToFile"))->isChecked());
    QVERIFY(dialog.isVisible());

    // Where the dialog has its focus, even before the window system makes it active again.
    QWidget *focus = dialog.focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, Qt::Key_Return);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.settings().fileName, QDir::toNativeSeparators(out.filePath(chosen)));
    QVERIFY(!QFile::exists(config.filePath(QStringLiteral("QtProject.conf"))));
#ifdef Q_OS_WIN
    // The registry is the user's, not the test's: the chooser's group is as it was.
    QCOMPARE(fileDialogSettings(), settingsBefore);
#else
    QVERIFY(!QSettings(QSettings::UserScope, QStringLiteral("QtProject"))
                 .childGroups()
                 .contains(QStringLiteral("FileDialog")));
#endif
    QVERIFY(answerer.seen.isEmpty());
}

void tst_Preview::errorInsideThePreview()
{
    // A failure of the print started from the preview shows in the program's error box, and
    // the preview stays open.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("missing/listing.txt"));
    openPreview();
    ModalAnswerer answerer;
    answerer.onOther = [&](QWidget *modal) {
        auto *dialog = qobject_cast<ReportPrintDialog *>(modal);
        if (!dialog)
            return false;
        dialog->findChild<QCheckBox *>(QStringLiteral("chkPrintToFile"))->setChecked(true);
        dialog->findChild<QLineEdit *>(QStringLiteral("edtFileName"))->setText(target);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        return true;
    };
    m_preview->findChild<QPushButton *>(QStringLiteral("btnPrint"))->click();
    QCOMPARE(answerer.seen.size(), 1);
    const ModalAnswerer::Seen &box = answerer.seen.first();
    QCOMPARE(box.kind, QStringLiteral("brevane::ModalMessageBox"));
    QCOMPARE(box.title, brevane::ErrorBox::caption());
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY2(
        box.text.startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(QDir::toNativeSeparators(target))), qPrintable(box.text));
    QVERIFY2(box.text.endsWith(QLatin1Char('.')), qPrintable(box.text)); // the box's full stop
    QVERIFY(m_preview->isVisible());
    QVERIFY(!QFile::exists(target));
}

QTEST_MAIN(tst_Preview)
#include "tst_Preview.moc"
