// The main window as the operator meets it: start-up, the search and Select All wiring, the
// purge with its confirmation and progress, and the ways out. Real widgets, offscreen, on the
// embedded database default; the modal boxes are answered by ModalAnswerer.
#include "DBGrid.h"
#include "DatePicker.h"
#include "ErrorBox.h"
#include "ModalAnswerer.h"
#include "Purge.h"
#include "Report.h"
#include "Session.h"
#include "TestDatabases.h"
#include "Tfrm_Brevane.h"
#include "WorkingTable.h"

#include <QAction>
#include <QCalendarWidget>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QCheckBox>
#include <QDesktopServices>
#include <QHeaderView>
#include <QToolTip>
#include <QDialogButtonBox>
#include <QDateTimeEdit>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLockFile>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QWindow>
#include <QtTest>
#include <memory>

using brevane::DatasetState;
using brevane::Field;
using brevane::Tfrm_Brevane;
using brevane::WorkingTable;

class tst_MainWindow : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds these three by name: initTestCase() runs once before the tests, init() and
    // cleanup() around every test row. Renamed, they would run as ordinary tests.
    void initTestCase();
    void init();
    void cleanup();

    void startUp_data();
    void startUp();
    void controls_data();
    void controls();
    void pickersKeepTheTimeOfDay();
    void calendarDropDown();
    void pickerFrameClick_data();
    void pickerFrameClick();
    void pickerTyping_data();
    void pickerTyping();
    void tabOrder();
    void ctrlTabLeavesTheGrid_data();
    void ctrlTabLeavesTheGrid();
    void enterAndEscapePressNoButton();
    void howToTickAndTheGuide();
    void startUpWithoutWorkingTable_data();
    void startUpWithoutWorkingTable();
    void searchFillsGridAndCount();
    void searchFindsNothing();
    void searchLeavesOutCodesItCannotStore();
    void searchWithSelectAllTicked();
    void selectAllAfterFlips();
    void selectAllFailingInsideSearch();
    void purge_data();
    void purge();
    void progress();
    void purgeStoppedMidWalk();
    void purgePreviewFromTheGridMenu();
    void scrollPositionAfterSearch_data();
    void scrollPositionAfterSearch();
    void selectAllWithoutDataSource();
    void print();
    void printBrokenTemplate_data();
    void printBrokenTemplate();
    void exitPaths_data();
    void exitPaths();
    void closingEndsTheProgram_data();
    void closingEndsTheProgram();
    void datePickersRange();
    void exitWithOpenEditor();

private:
    // Finds a child at any depth by both object name and class, so a control that exists under
    // another type counts as absent too. The pointer returned is never null.
    template <typename T> T *control(const char *name) const
    {
        T *widget = m_window->findChild<T *>(QLatin1String(name));
        // QVERIFY returns without a value, which a function returning a pointer cannot do, so a
        // missing control ends the whole run here instead of failing one test.
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    void openWindow();
    // Seeds items sold on the pickers' date, each with the given summed balance.
    void seedItems(const QStringList &codes, double balance = 0);
    QStringList flags() const;
    QStringList codes() const;
    // Into $BREVANE_SCREENSHOT_DIR, named after the screen's scale.
    void saveScreenshot(const QString &name) const;

    // Declared before m_window, because members are destroyed in reverse order and the window has
    // to go before the databases it was opened on.
    std::unique_ptr<TestDatabases> m_db;
    std::unique_ptr<Tfrm_Brevane> m_window;
    // The working directory before any test changed it, which cleanup() goes back to.
    QString m_startDirectory;
};

void tst_MainWindow::initTestCase()
{
    BREVANE_REQUIRE_TEST_ENGINE();
    m_startDirectory = QDir::currentPath();
}

// Makes the databases' own directory the current one. The print tests depend on that, since they
// place PLU_Listing.rtm in the current directory.
void tst_MainWindow::init()
{
    m_db = std::make_unique<TestDatabases>();
    QVERIFY(QDir::setCurrent(m_db->directory()));
}

// The order matters: the window goes first, while its databases still exist, and the working
// directory moves away before m_db goes, as Windows will not remove a directory that is a
// process's current one.
void tst_MainWindow::cleanup()
{
    m_window.reset();
    QDir::setCurrent(m_startDirectory);
    m_db.reset();
    // The default locale belongs to the whole process, so the one startUp() sets would otherwise
    // carry over into the tests after it.
    QLocale::setDefault(QLocale::c());
}

// Builds the window on this test's configuration and waits until it is on screen, so that clicks
// and grabs work. A failed QVERIFY here leaves only this helper: the failure is recorded, but the
// calling test runs on.
void tst_MainWindow::openWindow()
{
    m_window = std::make_unique<Tfrm_Brevane>(m_db->config());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// Gives each code a sale, a movement and a Mas_Stock row, so "A1" becomes "Item A1" in both
// databases. The sale date is 5 January 2017, the day both pickers start on, and the default
// balance of 0 is one the search lists. With a balance of 5 or 1 an item drops out, as the search
// tests show.
void tst_MainWindow::seedItems(const QStringList &codes, double balance)
{
    for (const QString &code : codes) {
        m_db->addSale(code, QStringLiteral("Item ") + code, QStringLiteral("2017/01/05"));
        m_db->addMovement(code, balance);
        TestDatabases::exec(m_db->app(),
            QStringLiteral("INSERT INTO Mas_Stock (M_PluCode, M_Desc) VALUES (?, ?)"),
            { code, QStringLiteral("Item ") + code });
    }
}

// The SEL value of each visible row from top to bottom, "T" or "F". It reads the window's table
// and not the grid, so it still works when the grid has been cut off from the table. It must only
// read, because one test calls it from inside a reset signal.
QStringList tst_MainWindow::flags() const
{
    QStringList result;
    WorkingTable &table = m_window->tblTmpTable();
    for (int row = 0; row < table.visibleRowCount(); ++row)
        result << table.visibleValue(row, Field::Sel).toString();
    return result;
}

// The item codes in the same row order as flags(), so comparing the list checks the order as well
// as the content.
QStringList tst_MainWindow::codes() const
{
    QStringList result;
    WorkingTable &table = m_window->tblTmpTable();
    for (int row = 0; row < table.visibleRowCount(); ++row)
        result << table.visibleValue(row, Field::PluCode).toString();
    return result;
}

void tst_MainWindow::saveScreenshot(const QString &name) const
{
    const QString dir = qEnvironmentVariable("BREVANE_SCREENSHOT_DIR");
    // Without the variable no picture is wanted, and the tests that call this go on unaffected.
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    // The screen's scale in percent, from the pixel ratio and the logical resolution together: a
    // ratio of 1.5 at 96 dpi gives 1.5 * 96 / 96 * 100 = 150, and the file is "window-150.png".
    const int percent = qRound(m_window->devicePixelRatioF() * m_window->logicalDpiX() / 96.0 * 100);
    const QString path = QDir(dir).filePath(QStringLiteral("%1-%2.png").arg(name).arg(percent));
    QVERIFY(m_window->grab().save(path));
    qInfo("screenshot: %s", qPrintable(path));
}

void tst_MainWindow::startUp_data()
{
    // The pickers show their stored date in their own format whatever the regional one.
    QTest::addColumn<QString>("locale");
    // The three locales order or separate dates differently, as with the dots of de_DE, so a
    // picker that followed the regional format would fail in at least one row.
    QTest::newRow("C") << "C";
    QTest::newRow("en_US") << "en_US";
    QTest::newRow("de_DE") << "de_DE";
}

void tst_MainWindow::startUp()
{
    QFETCH(QString, locale);
    // Set before the window is built, so that the pickers are constructed under this locale.
    QLocale::setDefault(QLocale(locale));
    // In place before the window opens, so that a box raised during start-up is recorded and
    // answered instead of waiting for an operator.
    ModalAnswerer answerer;
    openWindow();
    QVERIFY(answerer.seen.isEmpty());

    QCOMPARE(m_window->objectName(), QStringLiteral("frm_Brevane"));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Brevane"));
    // Size, minimum and maximum are all equal, so the window cannot be resized, although its
    // maximize button is still expected below.
    QCOMPARE(m_window->size(), QSize(569, 471));
    QCOMPARE(m_window->minimumSize(), QSize(569, 471));
    QCOMPARE(m_window->maximumSize(), QSize(569, 471));
    QCOMPARE(m_window->pos(), QPoint(417, 120));
    // Laid out in device-independent pixels: on a denser screen the whole window scales.
    const qreal scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
    QCOMPARE(m_window->devicePixelRatioF(), scale);
    const QImage image = m_window->grab().toImage();
    // The grab is in device pixels. At a scale of 1.5 the expected size is 853.5 by 706.5, which
    // qRound turns into 854 by 707.
    QCOMPARE(image.size(), QSize(qRound(569 * scale), qRound(471 * scale)));
    // One picture is enough, so only one of the three locale rows takes it.
    if (locale == QLatin1String("C"))
        saveScreenshot(QStringLiteral("window"));
    const Qt::WindowFlags flags = m_window->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));

    for (const char *name : { "DateTimePicker1", "DateTimePicker2" }) {
        auto *picker = control<brevane::DatePicker>(name);
        // The day comes first: this is 5 January. The seconds checked next are not visible in the
        // text but are part of the value.
        QCOMPARE(picker->text(), QStringLiteral("05/01/2017"));
        QCOMPARE(picker->dateTime(), QDateTime(QDate(2017, 1, 5), QTime(15, 43, 53)));
        QCOMPARE(picker->displayFormat(), QStringLiteral("dd/MM/yyyy"));
        QVERIFY(picker->calendarPopup());
    }
    QVERIFY(!control<QCheckBox>("chkNegativeBal")->isChecked());
    QVERIFY(!control<QCheckBox>("chkSelectAll")->isChecked());
    // isHidden() asks whether the widget itself was hidden, where isVisible() would also be false
    // merely because a parent is not shown.
    QVERIFY(control<QLabel>("lblDisplay")->isHidden());
    auto *progress = control<QProgressBar>("ProgressBar1");
    QVERIFY(progress->isHidden());
    QCOMPARE(progress->minimum(), 0);
    QCOMPARE(progress->maximum(), 100);
    QCOMPARE(progress->value(), 0);
    // Without focus the bar stays out of the Tab order, which tabOrder() expects to run from
    // btnExit straight back to the first picker.
    QCOMPARE(progress->focusPolicy(), Qt::NoFocus);

    // The grid shows its titles over the empty, open working table.
    WorkingTable &table = m_window->tblTmpTable();
    QVERIFY(table.isActive());
    QCOMPARE(table.recordCount(), 0);
    // The table's file lies in this test's own directory, so no test meets the rows of another.
    QCOMPARE(table.filePath(), QDir(m_db->directory()).filePath(QStringLiteral("TMP_TABLE.DB")));
    brevane::DBGrid *grid = m_window->wwDBGrid2();
    // The accessor and the lookup by object name must lead to the same widget, since the tests use
    // both.
    QCOMPARE(grid, control<brevane::DBGrid>("wwDBGrid2"));
    QCOMPARE(grid->table(), &table);
    QCOMPARE(grid->model()->rowCount(), 0);
    QStringList titles;
    for (int column = 0; column < grid->model()->columnCount(); ++column)
        titles << grid->model()->headerData(column, Qt::Horizontal).toString();
    QCOMPARE(titles, (QStringList { "SEL", "PLU", "DESC", "BALANCE", "LASTDATE" }));

    // No database is contacted at start.
    QVERIFY(!m_window->session().isOpen(QString::fromLatin1(brevane::Session::appDatabaseName)));
    QVERIFY(!m_window->session().isOpen(QString::fromLatin1(brevane::Session::stockDatabaseName)));
}

void tst_MainWindow::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parentName");
    // Relative to the parent named beside it and not to the window: Label1 at (8, 19) inside
    // GroupBox1 at (8, 8) stands at (16, 27) in the window.
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    // The size is given in pixels, not points, so that it does not vary with the screen's
    // resolution.
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");
    // Labels size themselves to their text: only their position is fixed (a null size).
    QTest::newRow("lblDisplay") << "lblDisplay"
                                << "frm_Brevane" << QRect(8, 435, 83, 13) << "Total Record :" << 11 << true;
    QTest::newRow("GroupBox1") << "GroupBox1"
                               << "frm_Brevane" << QRect(8, 8, 553, 73) << "" << 11 << false;
    QTest::newRow("Label1") << "Label1"
                            << "GroupBox1" << QRect(8, 19, 0, 0) << "Period" << 11 << false;
    QTest::newRow("Label2") << "Label2"
                            << "GroupBox1" << QRect(219, 19, 0, 0) << "To" << 11 << false;
    QTest::newRow("DateTimePicker1") << "DateTimePicker1"
                                     << "GroupBox1" << QRect(64, 17, 145, 21) << "05/01/2017" << 11 << false;
    QTest::newRow("DateTimePicker2") << "DateTimePicker2"
                                     << "GroupBox1" << QRect(253, 17, 143, 21) << "05/01/2017" << 11 << false;
    QTest::newRow("btnSearch") << "btnSearch"
                               << "GroupBox1" << QRect(435, 15, 110, 42) << "Search" << 13 << true;
    QTest::newRow("chkNegativeBal") << "chkNegativeBal"
                                    << "GroupBox1" << QRect(64, 47, 161, 17) << "Include negative balance"
                                    << 11 << false;
    QTest::newRow("GroupBox2") << "GroupBox2"
                               << "frm_Brevane" << QRect(8, 81, 553, 328) << "" << 11 << false;
    QTest::newRow("chkSelectAll") << "chkSelectAll"
                                  << "GroupBox2" << QRect(27, 16, 89, 17) << "Select All" << 11 << false;
    QTest::newRow("wwDBGrid2") << "wwDBGrid2"
                               << "GroupBox2" << QRect(8, 38, 537, 283) << "" << 11 << false;
    QTest::newRow("btnPrint") << "btnPrint"
                              << "GroupBox2" << QRect(435, 9, 111, 26) << "Print" << 11 << false;
    QTest::newRow("btnDelete") << "btnDelete"
                               << "frm_Brevane" << QRect(374, 415, 89, 34) << "Delete" << 13 << true;
    QTest::newRow("btnExit") << "btnExit"
                             << "frm_Brevane" << QRect(470, 415, 89, 34) << "Exit" << 13 << true;
    QTest::newRow("ProgressBar1") << "ProgressBar1"
                                  << "frm_Brevane" << QRect(8, 416, 361, 13) << "" << 11 << false;
}

void tst_MainWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);
    openWindow();
    // Looked up as a plain QWidget because the rows name controls of many classes. The search is
    // recursive and so reaches those inside the group boxes.
    auto *widget = m_window->findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), parentName);
    // A QRect with no width or height counts as empty but keeps its corner, so the (8, 19, 0, 0)
    // of Label1 still checks the position.
    if (geometry.isEmpty()) {
        QCOMPARE(widget->pos(), geometry.topLeft());
        QCOMPARE(widget->width(), widget->sizeHint().width()); // the whole text shows
    } else {
        QCOMPARE(widget->geometry(), geometry);
    }
    // Labels, buttons, check boxes and pickers all have a "text" property. The grid has none and
    // yields an empty string, which is what its row expects.
    QString shown = widget->property("text").toString();
    if (auto *box = qobject_cast<QGroupBox *>(widget))
        shown = box->title();
    // A progress bar has a "text" property as well, holding its percentage. As that is not
    // displayed, it is checked to be off and then left out of the comparison.
    if (auto *bar = qobject_cast<QProgressBar *>(widget)) {
        QVERIFY(!bar->isTextVisible());
        shown.clear();
    }
    QCOMPARE(shown, text);
    // QFontInfo tells which font is really used, where widget->font() only repeats what was asked
    // for, so a missing font shows up here.
    const QFontInfo font(widget->font());
    QCOMPARE(font.bold(), bold);
    QCOMPARE(font.pixelSize(), pixelSize);
#ifdef Q_OS_WIN
    // The forms' "MS Sans Serif" where it is an outline font, else the outline font Windows
    // puts in its place (Wine: Tahoma).
    QString family = QStringLiteral("MS Sans Serif");
    // Three steps: "MS Sans Serif" if it scales smoothly, else "Microsoft Sans Serif" if it is
    // installed, else "Tahoma". A bitmap font fails the first test even though it is present.
    if (!QFontDatabase::isSmoothlyScalable(family))
        family = QFontDatabase::hasFamily(QStringLiteral("Microsoft Sans Serif")) ? QStringLiteral("Microsoft Sans Serif")
                                                                                  : QStringLiteral("Tahoma");
    QCOMPARE(font.family(), family);
#else
    // The stand-in for the forms' "MS Sans Serif".
    QCOMPARE(font.family(), QStringLiteral("Liberation Sans"));
#endif
    // Text wider than its control would be cut off. lblDisplay is exempt because the search
    // resizes it to its text, which searchFillsGridAndCount() checks.
    if (qobject_cast<QCheckBox *>(widget) || qobject_cast<QLabel *>(widget))
        QVERIFY2(widget->sizeHint().width() <= widget->width()
                || widget->objectName() == QLatin1String("lblDisplay"),
            "the text is cut");
    // In a dialog Enter presses the default button, or an auto-default one. With both off here,
    // Enter cannot set off a search, a purge or an exit by accident.
    if (auto *button = qobject_cast<QPushButton *>(widget)) {
        QVERIFY(!button->autoDefault());
        QVERIFY(!button->isDefault());
    }
}

void tst_MainWindow::pickersKeepTheTimeOfDay()
{
    // The value read is the full date-time; choosing another day keeps the time of day.
    openWindow();
    auto *picker = control<brevane::DatePicker>("DateTimePicker2");
    // Only the date part is set. A value rebuilt from the date alone would come back with midnight
    // in place of 15:43:53.
    picker->setDate(QDate(2017, 2, 28));
    QCOMPARE(m_window->toDateTime(), QDateTime(QDate(2017, 2, 28), QTime(15, 43, 53)));
    QCOMPARE(picker->text(), QStringLiteral("28/02/2017"));
    // The other picker must not follow, even though the end of the period has moved.
    QCOMPARE(m_window->fromDateTime(), QDateTime(QDate(2017, 1, 5), QTime(15, 43, 53)));
}

void tst_MainWindow::calendarDropDown()
{
    // The arrow opens a calendar on the picker's date; a day chosen there keeps the time.
    openWindow();
    // Key events below go to QApplication::focusWidget(), which is null while no window of the
    // application is active.
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    auto *picker = control<brevane::DatePicker>("DateTimePicker1");
    // Eight pixels in from the right edge, at half height, the click lands on the drop-down arrow
    // and not on the date text.
    QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(picker->width() - 8, picker->height() / 2));
    QCalendarWidget *calendar = picker->calendarWidget();
    // The calendar opens and closes through the event loop, so its visibility is polled and not
    // read once.
    QTRY_VERIFY(calendar->isVisible());
    QCOMPARE(calendar->selectedDate(), QDate(2017, 1, 5));
    // The keys go to whatever has the focus, which is now the calendar and not the picker. One row
    // down adds seven days, from 5 to 12 January, and Return takes that day and closes the
    // calendar.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); // a week later
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(!calendar->isVisible());
    QCOMPARE(picker->text(), QStringLiteral("12/01/2017"));
    QCOMPARE(m_window->fromDateTime(), QDateTime(QDate(2017, 1, 12), QTime(15, 43, 53)));
}

void tst_MainWindow::pickerFrameClick_data()
{
    // Points on the picker outside its text and its arrow: the frame on each side, and the
    // margin between the frame and the text.
    QTest::addColumn<QString>("where");
    QTest::newRow("left frame") << "left";
    QTest::newRow("top frame") << "top";
    QTest::newRow("bottom frame") << "bottom";
    QTest::newRow("text margin") << "margin";
}

void tst_MainWindow::pickerFrameClick()
{
    // A click that is not on the text nor on the arrow changes nothing, however often.
    QFETCH(QString, where);
    openWindow();
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    auto *picker = control<brevane::DatePicker>("DateTimePicker1");
    QLineEdit *text = picker->findChild<QLineEdit *>();
    const QDateTime before = m_window->fromDateTime();
    const QString shown = picker->text();
    const QRect field = text->geometry();
    QPoint at;
    if (where == QLatin1String("left"))
        at = QPoint(0, picker->height() / 2);
    else if (where == QLatin1String("top"))
        at = QPoint(field.center().x(), 0);
    else if (where == QLatin1String("bottom"))
        at = QPoint(field.center().x(), picker->height() - 1);
    else
        at = QPoint(field.left() - 1, field.center().y());
    QVERIFY2(!field.contains(at), qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
    for (int click = 0; click < 3; ++click) {
        QTest::mouseClick(picker, Qt::LeftButton, {}, at);
        QTest::mouseDClick(picker, Qt::LeftButton, {}, at);
    }
    QTest::qWait(50); // a held step would repeat on a timer
    QCOMPARE(picker->text(), shown);
    QCOMPARE(m_window->fromDateTime(), before);
    QVERIFY(!picker->calendarWidget() || !picker->calendarWidget()->isVisible());
}

void tst_MainWindow::pickerTyping_data()
{
    // Where the click lands (a character of "05/01/2017"), the keys after it ("<" Left,
    // ">" Right, "^<" Ctrl+Left, "^>" Ctrl+Right, anything else typed), and the date shown.
    QTest::addColumn<int>("clickAt");
    // In "05/01/2017" the day is at characters 0 and 1, the month at 3 and 4, the year at 6 to 9.
    // Each entry is one step, so "^>", "^>", "2020" from the day goes to the month, then the year,
    // and gives 05/01/2020.
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("shown");
    QTest::newRow("day") << 1 << QStringList { "12" } << "12/01/2017";
    QTest::newRow("before the day") << 0 << QStringList { "28" } << "28/01/2017";
    QTest::newRow("month") << 4 << QStringList { "03" } << "05/03/2017";
    QTest::newRow("year") << 8 << QStringList { "2019" } << "05/01/2019";
    QTest::newRow("day, Right, month") << 1 << QStringList { ">", "11" } << "05/11/2017";
    QTest::newRow("day, Ctrl+Right twice, year") << 0 << QStringList { "^>", "^>", "2020" } << "05/01/2020";
    QTest::newRow("year, Left, month") << 9 << QStringList { "<", "07" } << "05/07/2017";
    QTest::newRow("year, Ctrl+Left twice, day") << 7 << QStringList { "^<", "^<", "30" } << "30/01/2017";
    // This row and the next test the two ends: Left on the first part and Right on the last must
    // neither wrap round nor leave the picker, so the digits still land in the part that was
    // clicked.
    QTest::newRow("Left stays on the day") << 1 << QStringList { "<", "09" } << "09/01/2017";
    QTest::newRow("Right stays on the year") << 8 << QStringList { ">", "2018" } << "05/01/2018";
}

void tst_MainWindow::pickerTyping()
{
    // A click selects the part of the date under it and typing replaces it; the arrows,
    // with or without Ctrl, move from part to part without leaving the picker.
    QFETCH(int, clickAt);
    QFETCH(QStringList, keys);
    QFETCH(QString, shown);
    openWindow();
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    auto *picker = control<brevane::DatePicker>("DateTimePicker2");
    QLineEdit *text = picker->findChild<QLineEdit *>();
    QVERIFY(text);
    // Gives the x position of the text cursor before a character, by really moving the cursor
    // there. The measuring therefore disturbs the state that the test is about.
    auto cursorX = [text](int position) {
        text->setCursorPosition(position);
        return text->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    };
    const int x = (cursorX(clickAt) + cursorX(clickAt + 1)) / 2; // the middle of the character
    // Undoes that movement, so that the click alone decides which part of the date is selected.
    text->setCursorPosition(0);
    // Sent to the inner line editor, since x was measured in its coordinates and not in the
    // picker's.
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(x, text->height() / 2));
    QVERIFY(picker->hasFocus());
    for (const QString &key : keys) {
        // The arrow marks become key presses, with Ctrl for those that start with "^". Other
        // entries are typed character by character.
        if (key == QLatin1String("<") || key == QLatin1String(">"))
            QTest::keyClick(QApplication::focusWidget(), key == QLatin1String("<") ? Qt::Key_Left : Qt::Key_Right);
        else if (key == QLatin1String("^<") || key == QLatin1String("^>"))
            QTest::keyClick(QApplication::focusWidget(), key == QLatin1String("^<") ? Qt::Key_Left : Qt::Key_Right,
                Qt::ControlModifier);
        else
            QTest::keyClicks(QApplication::focusWidget(), key);
        // Checked after each step, so a key that moves the focus away is named in the failure
        // message instead of turning up later as a wrong date.
        QVERIFY2(picker->hasFocus(), qPrintable(key));
    }
    // Leaving by Tab settles the date and moves on.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(picker->text(), shown);
    // Parsed with the pickers' own format, so that 05/03/2017 is read as 5 March. The time of day
    // has to survive typing just as it survives setDate() and the calendar.
    QCOMPARE(m_window->toDateTime(), QDateTime(QDate::fromString(shown, QStringLiteral("dd/MM/yyyy")), QTime(15, 43, 53)));
    QVERIFY(control<QPushButton>("btnSearch")->hasFocus());
}

void tst_MainWindow::tabOrder()
{
    // Nothing is seeded, as the walk only moves the focus and presses no button.
    openWindow();
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // The focus starts on the first picker.
    auto focusName = [] {
        QWidget *focus = QApplication::focusWidget();
        // A picker's line editor stands for the picker.
        while (focus && focus->objectName().isEmpty())
            focus = focus->parentWidget();
        // Empty when nothing has the focus, which then appears as a gap in the walked list instead
        // of a crash.
        return focus ? focus->objectName() : QString();
    };
    QCOMPARE(focusName(), QStringLiteral("DateTimePicker1"));
    // Tab moves through the controls; inside the grid it moves between cells, so the rest
    // of the order is walked from the button after the grid.
    QStringList walked { focusName() };
    // With the starting name, five Tabs give six names and end on the grid. The button set by hand
    // and three more Tabs make ten, the last being the first picker again, which shows that the
    // order closes.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << focusName();
    }
    control<QPushButton>("btnPrint")->setFocus(Qt::TabFocusReason);
    walked << focusName();
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << focusName();
    }
    QCOMPARE(walked,
        (QStringList { "DateTimePicker1", "DateTimePicker2", "btnSearch", "chkNegativeBal", "chkSelectAll",
            "wwDBGrid2", "btnPrint", "btnDelete", "btnExit", "DateTimePicker1" }));
}

void tst_MainWindow::ctrlTabLeavesTheGrid_data()
{
    QTest::addColumn<bool>("editing"); // from a cell's open editor, else from the grid
    QTest::newRow("grid") << false;
    QTest::newRow("editor") << true;
}

void tst_MainWindow::ctrlTabLeavesTheGrid()
{
    // Tab stays in the grid; Ctrl+Tab and Ctrl+Shift+Tab take the focus to the controls after
    // and before it, so that the buttons can be reached without a mouse.
    QFETCH(bool, editing);
    seedItems({ QStringLiteral("A1"), QStringLiteral("A2") });
    openWindow();
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::mouseClick(control<QPushButton>("btnSearch"), Qt::LeftButton);
    QCOMPARE(m_window->tblTmpTable().visibleRowCount(), 2);
    brevane::DBGrid *grid = m_window->wwDBGrid2();
    const auto enterGrid = [&] {
        grid->setFocus(Qt::TabFocusReason);
        QVERIFY(grid->hasFocus());
        QTest::keyClick(grid, Qt::Key_Tab);
        QVERIFY(grid->hasFocus()); // Tab moved between cells
        if (editing) {
            QTest::keyClick(grid, Qt::Key_F2);
            QVERIFY(grid->isAncestorOf(QApplication::focusWidget()));
        }
    };
    enterGrid();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), control<QPushButton>("btnPrint"));
    enterGrid();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), control<QCheckBox>("chkSelectAll"));
    QCOMPARE(m_window->tblTmpTable().visibleRowCount(), 2);
}

namespace {
// Takes the URLs the program asks the system to open, so that no browser starts.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
    Q_INVOKABLE void open(const QUrl &url) { urls << url; }
};
} // namespace

void tst_MainWindow::howToTickAndTheGuide()
{
    // The SEL title and cells say how a row is ticked; F1 opens the guide shipped beside the
    // program, a local file, and a guide not found is said in the error box.
    seedItems({ QStringLiteral("A1") });
    openWindow();
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::mouseClick(control<QPushButton>("btnSearch"), Qt::LeftButton);
    brevane::DBGrid *grid = m_window->wwDBGrid2();
    const int sel = int(Field::Sel);
    const QString hint = QStringLiteral("Double-click the box, or press Space, to tick or untick the row.");

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    const auto unsetHandler = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
    for (QWidget *from : { static_cast<QWidget *>(grid), static_cast<QWidget *>(control<QPushButton>("btnSearch")) }) {
        from->setFocus();
        ModalAnswerer answerer;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        QVERIFY2(answerer.seen.isEmpty(), qPrintable(answerer.texts().join(QLatin1Char('\n'))));
    }
    QCOMPARE(catcher.urls.size(), 2);
    const QUrl guide = catcher.urls.first();
    QVERIFY(guide.isLocalFile());
    QCOMPARE(guide.toLocalFile(), Tfrm_Brevane::guidePlaces().first());
    QFile page(guide.toLocalFile());
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    page.close(); // Windows renames no open file (below)
    QVERIFY(text.contains(QStringLiteral("<title>Brevane: operator's guide</title>")));
    QVERIFY(text.contains(QStringLiteral("Ctrl</kbd>+<kbd>Tab")));
    QVERIFY(!text.contains(QStringLiteral("http")));

    // Without the guide, the error box says where it was looked for.
    const QString moved = guide.toLocalFile() + QStringLiteral(".away");
    QVERIFY(QFile::rename(guide.toLocalFile(), moved));
    const auto restore = qScopeGuard([&] { QFile::rename(moved, guide.toLocalFile()); });
    ModalAnswerer answerer;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().icon, QMessageBox::Critical);
    QCOMPARE(answerer.seen.first().text,
        QStringLiteral("The operator's guide was not found in %1 or %2.")
            .arg(QDir::toNativeSeparators(Tfrm_Brevane::guidePlaces().at(0)),
                QDir::toNativeSeparators(Tfrm_Brevane::guidePlaces().at(1))));
    QCOMPARE(catcher.urls.size(), 2);

    // The tips come last: Windows' minimal platform activates every window it shows, a tip's
    // too, and the main window is then no longer active. Qt hides a tip at once when the window
    // under it loses activation, so the tip checked is the text of the label the event made
    // or reused, which Qt names qtooltip_label (an older label's text is cleared first).
    const auto tipLabel = []() -> QLabel * {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *label = qobject_cast<QLabel *>(top);
                label && label->objectName() == QLatin1String("qtooltip_label"))
                return label;
        return nullptr;
    };
    const auto tipAt = [&tipLabel](QWidget *widget, QPoint at) {
        QToolTip::hideText();
        if (QLabel *label = tipLabel())
            label->clear();
        QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
        QCoreApplication::sendEvent(widget, &help);
#ifndef Q_OS_WIN
        if (!QToolTip::isVisible())
            return QString();
#endif
        QLabel *label = tipLabel();
        return label ? label->text() : QString();
    };
    QHeaderView *titles = grid->horizontalHeader();
    const int titleX = titles->sectionViewportPosition(sel) + titles->sectionSize(sel) / 2;
    QCOMPARE(tipAt(titles->viewport(), QPoint(titleX, titles->height() / 2)), hint);
    const QRect cell = grid->visualRect(grid->model()->index(0, sel));
    QCOMPARE(tipAt(grid->viewport(), cell.center()), hint);
    // Another column's cells and title say nothing.
    QVERIFY(grid->model()->index(0, int(Field::PluCode)).data(Qt::ToolTipRole).isNull());
    QVERIFY(grid->model()->headerData(int(Field::PluCode), Qt::Horizontal, Qt::ToolTipRole).isNull());
    QToolTip::hideText();
}

void tst_MainWindow::enterAndEscapePressNoButton()
{
    // One item that a search would list, so that a search set off by mistake would leave a row in
    // the table and be noticed below.
    seedItems({ QStringLiteral("A1") });
    openWindow();
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    ModalAnswerer answerer;
    // Each button would leave its own trace if a key pressed it: a search fills the table, a purge
    // raises a box, an exit hides the window. The check box would end up ticked.
    for (const char *name : { "chkNegativeBal", "btnSearch", "btnDelete", "btnExit" }) {
        control<QWidget>(name)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    }
    // Read only after all the keys, so one check covers the boxes of every control in the loop.
    QVERIFY(answerer.seen.isEmpty());
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_window->tblTmpTable().recordCount(), 0);
    QVERIFY(!control<QCheckBox>("chkNegativeBal")->isChecked());
}

void tst_MainWindow::startUpWithoutWorkingTable_data()
{
    QTest::addColumn<bool>("held"); // else missing
    QTest::newRow("file missing") << false;
    QTest::newRow("held by another program") << true;
}

void tst_MainWindow::startUpWithoutWorkingTable()
{
    QFETCH(bool, held);
    const QString file = QDir(m_db->directory()).filePath(QStringLiteral("TMP_TABLE.DB"));
    const auto otherRows = [&] {
        const QString name = QStringLiteral("other");
        int rows = -1;
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            other.setDatabaseName(file);
            if (other.open())
                rows = TestDatabases::scalar(other, QStringLiteral("SELECT COUNT(*) FROM TMP_TABLE")).toInt();
        }
        QSqlDatabase::removeDatabase(name);
        return rows;
    };
    // Another program's hold is its lock file beside the table.
    QLockFile otherProgram(file + QStringLiteral(".lock"));
    if (held) {
        QVERIFY(otherProgram.tryLock(0));
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
            other.setDatabaseName(file);
            QVERIFY(other.open());
            TestDatabases::exec(other, QStringLiteral("INSERT INTO TMP_TABLE (M_PLUCODE) VALUES ('OTHER')"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("seed"));
        QCOMPARE(otherRows(), 1);
    } else {
        QVERIFY(QFile::remove(file));
    }
    seedItems({ QStringLiteral("A1") });
    {
        ModalAnswerer answerer;
        openWindow();
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().title, brevane::ErrorBox::caption());
        QCOMPARE(answerer.seen.first().icon, QMessageBox::Critical);
        QVERIFY(!answerer.seen.first().text.isEmpty());
        if (held)
            QVERIFY2(answerer.seen.first().text.contains(
                         QStringLiteral("%1 is in use by another program (").arg(QDir::toNativeSeparators(file))),
                qPrintable(answerer.seen.first().text));
        else // how to make one
            QVERIFY2(answerer.seen.first().text.contains(
                         QStringLiteral("The table file %1 does not exist. To make an empty one, run "
                                        "brevane-make-table with that directory, then start Brevane again.")
                             .arg(QDir::toNativeSeparators(file))),
                qPrintable(answerer.seen.first().text));
    }
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_window->tblTmpTable().isActive());

    for (int attempt = 0; attempt < 2; ++attempt) {
        ModalAnswerer answerer;
        QTest::mouseClick(control<QPushButton>("btnSearch"), Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().icon, QMessageBox::Critical);
        QVERIFY(m_window->isVisible());
    }
    // The program never creates the file, nor empties one another program holds.
    QCOMPARE(QFile::exists(file), held);
    if (held)
        QCOMPARE(otherRows(), 1);
}

void tst_MainWindow::searchFillsGridAndCount()
{
    seedItems({ QStringLiteral("A1"), QStringLiteral("B2"), QStringLiteral("C3") });
    openWindow();
    ModalAnswerer answerer;
    QTest::mouseClick(control<QPushButton>("btnSearch"), Qt::LeftButton);
    QVERIFY(answerer.seen.isEmpty());

    QCOMPARE(m_window->wwDBGrid2()->model()->rowCount(), 3);
    // Freshly found rows start unticked, so a purge right after a search has nothing selected.
    QCOMPARE(flags(), (QStringList { "F", "F", "F" }));
    auto *count = control<QLabel>("lblDisplay");
    QVERIFY(count->isVisible());
    QCOMPARE(count->text(), QStringLiteral("Total Record : 3"));
    QCOMPARE(count->pos(), QPoint(8, 435));
    QCOMPARE(count->size(), count->sizeHint()); // sized to its text
    // The count is drawn in the palette's link colour, compared by role so that it holds under any
    // colour scheme.
    QCOMPARE(count->palette().color(QPalette::WindowText), count->palette().color(QPalette::Link));

    // A second search replaces the rows; the count label follows.
    TestDatabases::exec(
        m_db->stock(), QStringLiteral("UPDATE STK_MOVEMENT SET S_BALANCE = 5 WHERE S_PLUCODE = 'B2'"));
    // With a summed balance of 5, B2 no longer qualifies, so three rows become two. Rows added to
    // the old ones would have made five.
    QTest::mouseClick(control<QPushButton>("btnSearch"), Qt::LeftButton);
    QCOMPARE(m_window->wwDBGrid2()->model()->rowCount(), 2);
    QCOMPARE(count->text(), QStringLiteral("Total Record : 2"));
    QVERIFY(answerer.seen.isEmpty());
}

void tst_MainWindow::searchFindsNothing()
{
    seedItems({ QStringLiteral("A1") });
    openWindow();
    // This first search finds A1 and shows the label, so that its being hidden afterwards is a
    // change made by the second search and not just the starting state.
    QTest::mouseClick(control<QPushButton>("btnSearch"), Qt::LeftButton);
    QVERIFY(control<QLabel>("lblDisplay")->isVisible());

    TestDatabases::exec(m_db->stock(), QStringLiteral("UPDATE STK_MOVEMENT SET S_BALANCE = 1"));
    ModalAnswerer answerer;
    QTest::mouseClick(control<QPushButton>("btnSearch"), Qt::LeftButton);
    QCOMPARE(answerer.titles(), QStringList { QStringLiteral("Information") });
    QCOMPARE(answerer.texts(), QStringList { QStringLiteral("No data found !") });
    QVERIFY(control<QLabel>("lblDisplay")->isHidden());
    // The row of the first search is gone too: a search without result leaves the table empty and
    // not with old rows.
    QCOMPARE(m_window->tblTmpTable().recordCount(), 0);
}

void tst_MainWindow::searchLeavesOutCodesItCannotStore()
{
    if (m_db->server() != QLatin1String("sqlite"))
        QSKIP("the code columns hold 50 characters here"); // the data tests widen them per engine
    const QString tooLong(60, u'9');
    // The long code sits between two good ones, so the test also shows that filling goes on after
    // the row that was left out.
    seedItems({ QStringLiteral("A1"), tooLong, QStringLiteral("B2") });
    openWindow();
    ModalAnswerer answerer;
    QTest::mouseClick(control<QPushButton>("btnSearch"), Qt::LeftButton);
    QCOMPARE(answerer.titles(), QStringList { QStringLiteral("Information") });
    QVERIFY2(answerer.texts().first().startsWith(QStringLiteral("1 row was left out: its item code cannot be stored")),
        qPrintable(answerer.texts().first()));
    // The message shortens the code and gives its length instead, here the full 60 characters.
    QVERIFY(answerer.texts().first().contains(QStringLiteral("… (60 characters)")));
    auto *count = control<QLabel>("lblDisplay");
    QVERIFY(count->isVisible());
    // The count covers what was stored, two of the three items found.
    QCOMPARE(count->text(), QStringLiteral("Total Record : 2"));
    QCOMPARE(m_window->wwDBGrid2()->model()->rowCount(), 2);
    // The row that could not be stored must not leave the table in the middle of an edit.
    QCOMPARE(m_window->tblTmpTable().state(), DatasetState::Browse);
    // Nothing pending: Select All works at once.
    QTest::mouseClick(control<QCheckBox>("chkSelectAll"), Qt::LeftButton);
    QCOMPARE(flags(), (QStringList { "T", "T" }));
    // Still only the notice from the search, so Select All raised no box of its own.
    QCOMPARE(answerer.seen.size(), 1);
}

void tst_MainWindow::searchWithSelectAllTicked()
{
    seedItems({ QStringLiteral("A1"), QStringLiteral("B2") });
    openWindow();
    QTest::mouseClick(control<QPushButton>("btnSearch"), Qt::LeftButton);
    auto *selectAll = control<QCheckBox>("chkSelectAll");
    QTest::mouseClick(selectAll, Qt::LeftButton);
    QVERIFY(selectAll->isChecked());
    QCOMPARE(flags(), (QStringList { "T", "T" }));

    // The search clears the box first, whose click writes "F" into every row of the table
    // as it stands; only then is the table emptied.
    QStringList flagsWhenEmptied;
    // Starts as true, the value that fails the check below, so the test cannot pass if the signal
    // never comes.
    bool boxWhenEmptied = true;
    // The signal is sent before the rows go, so flags() can still read the old ones. Only the
    // first reset that finds rows is kept, as filling the table again may send more.
    const auto connection = connect(&m_window->tblTmpTable(), &WorkingTable::rowsAboutToBeReset, this, [&] {
        if (flagsWhenEmptied.isEmpty()) {
            flagsWhenEmptied = flags();
            boxWhenEmptied = selectAll->isChecked();
        }
    });
    ModalAnswerer answerer;
    QTest::mouseClick(control<QPushButton>("btnSearch"), Qt::LeftButton);
    // The lambda holds references to locals of this test, while the table lives on until
    // cleanup(). Left connected, a later reset would write to variables that no longer exist.
    disconnect(connection);
    QVERIFY(answerer.seen.isEmpty());
    QCOMPARE(flagsWhenEmptied, (QStringList { "F", "F" }));
    QVERIFY(!boxWhenEmptied);
    QVERIFY(!selectAll->isChecked());
    QCOMPARE(flags(), (QStringList { "F", "F" }));
}

void tst_MainWindow::selectAllAfterFlips()
{
    seedItems({ QStringLiteral("A1"), QStringLiteral("B2"), QStringLiteral("C3") });
    openWindow();
    QTest::mouseClick(control<QPushButton>("btnSearch"), Qt::LeftButton);
    WorkingTable &table = m_window->tblTmpTable();
    auto *selectAll = control<QCheckBox>("chkSelectAll");

    // One complete change of a single row: move there, edit, set, post. The window's check box is
    // not involved, as when an operator ticks a row.
    auto flip = [&](int row, const char *flag) {
        table.moveTo(row);
        table.edit();
        table.setValue(Field::Sel, QString::fromLatin1(flag));
        table.post();
    };
    flip(1, "T");
    QVERIFY(!selectAll->isChecked()); // single flags never touch the box
    // Ticking the box writes "T" into every row, including the one that already had it: F, T, F
    // becomes T, T, T.
    QTest::mouseClick(selectAll, Qt::LeftButton);
    QCOMPARE(flags(), (QStringList { "T", "T", "T" }));

    // Leaves F, T, T under a box that is still ticked, so the next click must write by the box's
    // new state and not by what the rows hold.
    flip(0, "F");
    // A flip still pending on its row is settled before every flag is written.
    table.moveTo(2);
    table.edit();
    table.setValue(Field::Sel, QStringLiteral("F"));
    // Neither the posted flip nor the pending one has changed the box, so the click that follows
    // clears it.
    QVERIFY(selectAll->isChecked());
    QTest::mouseClick(selectAll, Qt::LeftButton);
    QVERIFY(!selectAll->isChecked());
    // Back to browsing, so the edit of row 2 was ended and cannot be written later over the flags
    // just set.
    QCOMPARE(table.state(), DatasetState::Browse);
    QCOMPARE(flags(), (QStringList { "F", "F", "F" }));

    // The flags are in the file, not only on the screen.
    WorkingTable reread;
    // A separate table object on the same file. bind() tells it the directory and so comes before
    // open().
    reread.bind(m_db->directory());
    reread.open();
    QStringList stored;
    for (reread.first(); !reread.eof(); reread.next())
        stored << reread.asString(QStringLiteral("SEL"));
    QCOMPARE(stored, (QStringList { "F", "F", "F" }));
}

void tst_MainWindow::selectAllFailingInsideSearch()
{
    // The search raises the box's click handling as a direct call: when that fails, the
    // search stops there and the error is shown once.
    seedItems({ QStringLiteral("A1"), QStringLiteral("B2") });
    openWindow();
    QTest::mouseClick(control<QPushButton>("btnSearch"), Qt::LeftButton);
    auto *selectAll = control<QCheckBox>("chkSelectAll");
    // The box has to be ticked first, so that the search has a box to clear and flags to write
    // before it empties the table.
    QTest::mouseClick(selectAll, Qt::LeftButton);
    QCOMPARE(flags(), (QStringList { "T", "T" }));

    // Another process holds the working table's file.
    {
        QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        locker.setDatabaseName(QDir(m_db->directory()).filePath(QStringLiteral("TMP_TABLE.DB")));
        QVERIFY(locker.open());
        // An exclusive transaction keeps other connections from writing to the file, so writing
        // the flags fails while the window's table itself stays open.
        TestDatabases::exec(locker, QStringLiteral("BEGIN EXCLUSIVE"));
        ModalAnswerer answerer;
        QTest::mouseClick(control<QPushButton>("btnSearch"), Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().icon, QMessageBox::Critical);
        // The lock is released before the checks below look at the table, and the connection is
        // closed and out of scope before it is removed.
        TestDatabases::exec(locker, QStringLiteral("ROLLBACK"));
        locker.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    // The box was cleared before the write failed and is not ticked again.
    QVERIFY(!selectAll->isChecked());
    // The steps after the failing one did not run: the count still shows, the rows stay.
    QVERIFY(control<QLabel>("lblDisplay")->isVisible());
    QCOMPARE(m_window->tblTmpTable().recordCount(), 2);
}

void tst_MainWindow::purge_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("purged");
    // The answer is the button's text with its "&". Only Yes purges: Escape and the close box
    // count as No.
    QTest::newRow("Yes") << "&Yes" << true;
    QTest::newRow("No") << "&No" << false;
    QTest::newRow("Escape") << ModalAnswerer::escapeKey << false;
    QTest::newRow("close box") << ModalAnswerer::closeBox << false;
}

void tst_MainWindow::purge()
{
    QFETCH(QString, answer);
    QFETCH(bool, purged);
    seedItems({ QStringLiteral("A1"), QStringLiteral("B2"), QStringLiteral("C3") });
    openWindow();
    QTest::mouseClick(control<QPushButton>("btnSearch"), Qt::LeftButton);
    WorkingTable &table = m_window->tblTmpTable();
    // B2 ticked, and the tick not yet posted: the purge counts it.
    table.moveTo(1);
    table.edit();
    table.setValue(Field::Sel, QStringLiteral("T"));

    // Whenever the progress bar is painted, it shows the rows examined, the current one
    // included; the first row is painted at once, and the last.
    auto *progress = control<QProgressBar>("ProgressBar1");
    struct PaintWatch : QObject {
        QProgressBar *bar;
        WorkingTable &table;
        QList<QPair<int, int>> seen; // (position, current row)
        PaintWatch(QProgressBar *b, WorkingTable &t) : bar(b), table(t) { }
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && bar->value() > 0)
                seen << qMakePair(bar->value(), table.currentRow());
            return false;
        }
    } paints(progress, table);
    progress->installEventFilter(&paints);

    ModalAnswerer answerer({ answer });
    QTest::mouseClick(control<QPushButton>("btnDelete"), Qt::LeftButton);

    const QString confirmText = QString::fromLatin1(brevane::Purge::confirmText);
    auto stockRows = [&](const char *code) {
        return TestDatabases::scalar(m_db->stock(),
            QStringLiteral("SELECT COUNT(*) FROM STK_MOVEMENT WHERE S_PLUCODE = ?"),
            { QString::fromLatin1(code) })
            .toInt();
    };
    auto appRows = [&](const char *code) {
        return TestDatabases::scalar(m_db->app(),
            QStringLiteral("SELECT COUNT(*) FROM Mas_Stock WHERE M_PluCode = ?"),
            { QString::fromLatin1(code) })
            .toInt();
    };
    QCOMPARE(answerer.seen.first().title, QStringLiteral("Confirm"));
    QCOMPARE(answerer.seen.first().text, confirmText);
    if (purged) {
        QCOMPARE(answerer.texts(), (QStringList { confirmText, QStringLiteral("Operation Done") }));
        QCOMPARE(stockRows("B2"), 0);
        QCOMPARE(appRows("B2"), 0);
        QCOMPARE(progress->maximum(), 3);
        QVERIFY(!paints.seen.isEmpty());
        QCOMPARE(paints.seen.first(), qMakePair(1, 0));
        QVERIFY(paints.seen.contains(qMakePair(3, 2)));
        for (const auto &[position, row] : paints.seen)
            QCOMPARE(position, row + 1);
        QCOMPARE(progress->value(), 3);
        QVERIFY(progress->isHidden());
        // The search ran again with the window's settings and lists what is left.
        auto *count = control<QLabel>("lblDisplay");
        QVERIFY(count->isVisible());
        QCOMPARE(codes(), (QStringList { "A1", "C3" }));
        QCOMPARE(count->text(), QStringLiteral("Total Record : 2"));
        QCOMPARE(m_window->wwDBGrid2()->model()->rowCount(), 2);
        QVERIFY(!control<QCheckBox>("chkSelectAll")->isChecked());
    } else {
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(stockRows("B2"), 1);
        QCOMPARE(appRows("B2"), 1);
        QVERIFY(paints.seen.isEmpty());
        QVERIFY(progress->isHidden());
        QCOMPARE(table.recordCount(), 3);
    }
    QCOMPARE(stockRows("A1"), 1);
    QCOMPARE(appRows("A1"), 1);
    QCOMPARE(stockRows("C3"), 1);
}

void tst_MainWindow::purgePreviewFromTheGridMenu()
{
    seedItems({ QStringLiteral("A1"), QStringLiteral("B2"), QStringLiteral("C3") });
    for (const char *link : { "A1-1", "A1-2", "A1", "B2-1" })
        TestDatabases::exec(m_db->app(), QStringLiteral("INSERT INTO Mas_Stock_Barcode (M_PluLinkId) VALUES (?)"),
            { QString::fromLatin1(link) });
    openWindow();
    ModalAnswerer answerer;
    QTest::mouseClick(control<QPushButton>("btnSearch"), Qt::LeftButton);
    QCOMPARE(codes(), (QStringList { "A1", "B2", "C3" }));
    WorkingTable &table = m_window->tblTmpTable();
    for (int row : { 0, 2 }) {
        table.moveTo(row);
        table.edit();
        table.setAsString(QStringLiteral("SEL"), QStringLiteral("T"));
        table.post();
    }

    QString shown, title, copied;
    bool readOnly = false;
    Qt::WindowModality modality = Qt::NonModal;
    answerer.onOther = [&](QWidget *modal) {
        if (modal->objectName() != QLatin1String("TextViewDialog"))
            return false;
        auto *view = modal->findChild<QPlainTextEdit *>(QStringLiteral("view"));
        shown = view->toPlainText();
        readOnly = view->isReadOnly();
        title = modal->windowTitle();
        modality = modal->windowModality();
        for (QPushButton *button : modal->findChildren<QPushButton *>()) {
            if (button->text() == QLatin1String("&Copy"))
                button->click();
        }
        copied = QApplication::clipboard()->text();
        modal->close();
        return true;
    };
    // The right button on the grid opens its menu; the entry is chosen there with the keyboard.
    QStringList entries;
    QTimer::singleShot(50, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions()) {
            entries << action->text();
            if (action->text() == QLatin1String(Tfrm_Brevane::purgePreviewText))
                menu->setActiveAction(action);
        }
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QWidget *viewport = m_window->wwDBGrid2()->viewport();
    const QPoint at(40, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &event);
    QTRY_VERIFY(!shown.isEmpty());

    QCOMPARE(entries, QStringList { QString::fromLatin1(Tfrm_Brevane::purgePreviewText) });
    QCOMPARE(title, QStringLiteral("What would Delete remove"));
    QVERIFY(readOnly);
    QCOMPARE(modality, Qt::ApplicationModal);
    QCOMPARE(copied, shown);
    const QStringList lines = shown.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5); // titles, A1, C3, totals, the sentence
    QVERIFY(lines[1].startsWith(QStringLiteral("A1 ")));
    QVERIFY(lines[2].startsWith(QStringLiteral("C3 ")));
    // A1: Mas_Stock, its two barcodes (not the bare "A1"), one movement; C3: Mas_Stock, a movement.
    const QStringList a1 = lines[1].split(u' ', Qt::SkipEmptyParts);
    QCOMPARE(a1, (QStringList { "A1", "1", "0", "0", "0", "0", "0", "2", "0", "0", "1", "0", "4" }));
    QVERIFY(lines[3].endsWith(QStringLiteral(" 6")));
    QCOMPARE(lines[4], QStringLiteral("Delete would remove 2 items, 6 rows. Nothing was deleted."));
    // Nothing went, and nothing else was shown.
    QCOMPARE(TestDatabases::scalar(m_db->app(), QStringLiteral("SELECT COUNT(*) FROM Mas_Stock")).toInt(), 3);
    QCOMPARE(TestDatabases::scalar(m_db->app(), QStringLiteral("SELECT COUNT(*) FROM Mas_Stock_Barcode")).toInt(), 4);
    QVERIFY(answerer.seen.isEmpty());
    QCOMPARE(flags(), (QStringList { "T", "F", "T" }));
}

void tst_MainWindow::scrollPositionAfterSearch_data()
{
    QTest::addColumn<bool>("purge");
    QTest::newRow("search") << false;
    QTest::newRow("the search after a purge") << true;
}

void tst_MainWindow::scrollPositionAfterSearch()
{
    // More rows than the grid shows: after the search the grid shows whole rows from its top
    // edge, with the current row among them, so the operator keeps their place.
    QFETCH(bool, purge);
    QStringList codes;
    // Codes I001 to I060, padded with zeros so that sorting them as text gives the same order as
    // by number.
    for (int i = 1; i <= 60; ++i)
        codes << QStringLiteral("I%1").arg(i, 3, 10, QLatin1Char('0'));
    seedItems(codes);
    openWindow();
    brevane::DBGrid *grid = m_window->wwDBGrid2();
    ModalAnswerer answerer({ QStringLiteral("&Yes") });
    QTest::mouseClick(control<QPushButton>("btnSearch"), Qt::LeftButton);
    if (purge) {
        // Scrolled part way down by hand, a few rows ticked, then Delete.
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() / 2);
        WorkingTable &table = m_window->tblTmpTable();
        // Ticks spread over the list, so rows vanish in several places: 60 - 3 leaves the 57
        // checked below.
        for (int row : { 3, 20, 41 }) {
            table.moveTo(row);
            table.edit();
            table.setValue(Field::Sel, QStringLiteral("T"));
            table.post();
        }
        QTest::mouseClick(control<QPushButton>("btnDelete"), Qt::LeftButton);
        QCOMPARE(answerer.texts().last(), QStringLiteral("Operation Done"));
        QCOMPARE(grid->model()->rowCount(), 57);
    } else {
        QCOMPARE(grid->model()->rowCount(), 60);
    }
    QCoreApplication::processEvents(); // the grid scrolls once the handler is done
    // Without something to scroll, the checks below would hold for any grid.
    QVERIFY(grid->verticalScrollBar()->maximum() > 0);
    // The row at the top pixel of the viewport, or -1 if there is none.
    const int top = grid->rowAt(0);
    QVERIFY(top >= 0);
    QCOMPARE(grid->rowViewportPosition(top), 0); // no row cut at the top
    const QModelIndex current = grid->currentIndex();
    QVERIFY(current.isValid());
    QCOMPARE(current.row(), m_window->tblTmpTable().currentRow());
    const QRect shown = grid->visualRect(current);
    // A QRect's bottom is its last pixel row, top + height - 1, so it has to be strictly less than
    // the viewport's height for the row to be shown whole.
    QVERIFY2(shown.top() >= 0 && shown.bottom() < grid->viewport()->height(),
        qPrintable(QStringLiteral("row %1 at %2..%3 of %4")
                       .arg(current.row())
                       .arg(shown.top())
                       .arg(shown.bottom())
                       .arg(grid->viewport()->height())));
    saveScreenshot(QString::fromLatin1(purge ? "window-after-purge" : "window-after-search"));
}

void tst_MainWindow::progress()
{
    openWindow();
    auto *bar = control<QProgressBar>("ProgressBar1");
    m_window->startProgress(250);
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 250);
    QCOMPARE(bar->value(), 0);
    // The first step reaches the bar at once; the next, within the same frame, is counted
    // and reaches it with the step a frame later.
    m_window->advanceProgress();
    QCOMPARE(bar->value(), 1);
    m_window->advanceProgress();
    QTest::qSleep(Tfrm_Brevane::progressFrameMs + 10);
    m_window->advanceProgress();
    QCOMPARE(bar->value(), 3);

    // A visible step is painted at once, without a return to the event loop, once a frame has
    // passed since the last paint; steps within a frame are counted and painted with the next,
    // and the last step always is.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    m_window->endProgress();
    bar->installEventFilter(&counter);
    m_window->startProgress(4);
    // The bar is drawn as the walk starts, before any step and without the event loop.
    QCOMPARE(counter.paints, 1);
    counter.paints = 0;
    for (int step = 1; step <= 4; ++step) {
        m_window->advanceProgress();
        QCOMPARE(counter.paints, step);
        QCOMPARE(bar->value(), step);
        QTest::qSleep(Tfrm_Brevane::progressFrameMs + 10);
    }
    // A fast walk: a thousand steps paint at most once a frame, and the last step (100 %).
    m_window->startProgress(1000);
    counter.paints = 0;
    QElapsedTimer walk;
    walk.start();
    for (int step = 1; step <= 1000; ++step)
        m_window->advanceProgress();
    const qint64 frames = walk.elapsed() / Tfrm_Brevane::progressFrameMs;
    QCOMPARE(bar->value(), 1000);
    QVERIFY2(counter.paints >= 1 && counter.paints <= frames + 2, qPrintable(QString::number(counter.paints)));
    bar->removeEventFilter(&counter);
    m_window->endProgress();
    QVERIFY(bar->isHidden());
    // A new start begins again at zero.
    m_window->startProgress(1);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(bar->maximum(), 1);
}

void tst_MainWindow::purgeStoppedMidWalk()
{
    // A delete the database refuses stops the walk. While its error box is up, and after it,
    // the bar shows the rows examined, the failing one included, and the current row is the
    // failing one; the bar counts between its paints, so this is where a count not handed
    // to it would show.
    if (m_db->engine() != QLatin1String("sqlite"))
        QSKIP("the refusing trigger is written for SQLite");
    const QStringList items { "I1", "I2", "I3", "I4", "I5" };
    seedItems(items);
    openWindow();
    QTest::mouseClick(control<QPushButton>("btnSearch"), Qt::LeftButton);
    QCOMPARE(codes(), items);
    WorkingTable &table = m_window->tblTmpTable();
    for (const int row : { 1, 3 }) {
        table.moveTo(row);
        table.edit();
        table.setValue(Field::Sel, QStringLiteral("T"));
        table.post();
    }
    TestDatabases::exec(m_db->app(),
        QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON Mas_Stock WHEN OLD.M_PluCode = 'I4' "
                       "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"));

    auto *bar = control<QProgressBar>("ProgressBar1");
    int positionShown = -1;
    bool barShown = false;
    ModalAnswerer answerer({ QStringLiteral("&Yes"), QStringLiteral("OK") });
    answerer.onMessage = [&](QMessageBox *box) {
        if (box->text().contains(QLatin1String("refused by the test"))) {
            positionShown = bar->value();
            barShown = bar->isVisible();
        }
    };
    QTest::mouseClick(control<QPushButton>("btnDelete"), Qt::LeftButton);
    QCOMPARE(answerer.seen.size(), 2);
    QVERIFY2(answerer.seen.last().text.contains(QLatin1String("refused by the test")),
        qPrintable(answerer.seen.last().text));
    QVERIFY(barShown);
    QCOMPARE(positionShown, 4);
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->value(), 4);
    QCOMPARE(table.currentRow(), 3);
    QCOMPARE(codes(), items);
}

void tst_MainWindow::exitPaths_data()
{
    QTest::addColumn<int>("path");
    QTest::newRow("Exit button") << 0;
    QTest::newRow("close box / Alt+F4") << 1;
    QTest::newRow("close()") << 2;
}

void tst_MainWindow::exitPaths()
{
    QFETCH(int, path);
    seedItems({ QStringLiteral("A1"), QStringLiteral("B2") });
    openWindow();
    QTest::mouseClick(control<QPushButton>("btnSearch"), Qt::LeftButton);
    WorkingTable &table = m_window->tblTmpTable();
    // A change not yet posted is dropped on the way out.
    table.moveTo(0);
    table.edit();
    table.setValue(Field::Sel, QStringLiteral("T"));

    ModalAnswerer answerer;
    // The three ways must end alike. Case 1 closes the QWindow, the route a request from the
    // window system takes, while the last calls the widget directly.
    switch (path) {
    case 0:
        QTest::mouseClick(control<QPushButton>("btnExit"), Qt::LeftButton);
        break;
    case 1:
        m_window->windowHandle()->close();
        break; // the window system's close request
    default:
        m_window->close();
        break;
    }
    QVERIFY(answerer.seen.isEmpty());
    QVERIFY(!m_window->isVisible());
    // The reference is still good: closing hides the window and closes its table, but the object
    // lives until cleanup().
    QVERIFY(!table.isActive());

    // The rows of the last search stay in the file; the pending tick does not.
    WorkingTable reread;
    reread.bind(m_db->directory());
    reread.open();
    QCOMPARE(reread.recordCount(), 2);
    reread.first();
    // Row 0 is the one that had the pending tick, so "F" shows that closing did not post it.
    QCOMPARE(reread.asString(QStringLiteral("SEL")), QStringLiteral("F"));
}

void tst_MainWindow::closingEndsTheProgram_data()
{
    exitPaths_data();
}

// However the window is closed, the event loop that main() runs returns (the process ends),
// and the working table's lock is let go: a process left alive would keep another program
// from the table.
void tst_MainWindow::closingEndsTheProgram()
{
    QFETCH(int, path);
    seedItems({ QStringLiteral("A1") });
    openWindow();
    QTest::mouseClick(control<QPushButton>("btnSearch"), Qt::LeftButton);
    QTimer::singleShot(0, m_window.get(), [this, path] {
        switch (path) {
        case 0:
            QTest::mouseClick(control<QPushButton>("btnExit"), Qt::LeftButton);
            break;
        case 1:
            m_window->windowHandle()->close();
            break;
        default:
            m_window->close();
            break;
        }
    });
    // A program that keeps running: the loop is ended from outside, with another code.
    QTimer stillRunning;
    stillRunning.setSingleShot(true);
    connect(&stillRunning, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    stillRunning.start(5000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!m_window->isVisible());
    m_window.reset();
    QLockFile otherProgram(QDir(m_db->directory()).filePath(QStringLiteral("TMP_TABLE.DB.lock")));
    QVERIFY(otherProgram.tryLock(0));
    otherProgram.unlock();
}

// Both pickers keep Qt's range, as docs/window.md says: a step past either end stops there.
void tst_MainWindow::datePickersRange()
{
    openWindow();
    for (const char *name : { "DateTimePicker1", "DateTimePicker2" }) {
        auto *picker = control<QDateTimeEdit>(name);
        QCOMPARE(picker->minimumDate(), QDate(1752, 9, 14));
        QCOMPARE(picker->maximumDate(), QDate(9999, 12, 31));
        picker->setDate(QDate(9999, 12, 31));
        picker->setCurrentSection(QDateTimeEdit::YearSection);
        picker->stepBy(1);
        QCOMPARE(picker->date().year(), 9999);
    }
}

void tst_MainWindow::selectAllWithoutDataSource()
{
    // Without a data source the box's click stops quietly and touches no row.
    seedItems({ QStringLiteral("A1") });
    openWindow();
    QTest::mouseClick(control<QPushButton>("btnSearch"), Qt::LeftButton);
    m_window->wwDBGrid2()->setTable(nullptr);
    ModalAnswerer answerer;
    QTest::mouseClick(control<QCheckBox>("chkSelectAll"), Qt::LeftButton);
    // The box itself still changes; only the writing of flags is left out.
    QVERIFY(control<QCheckBox>("chkSelectAll")->isChecked());
    QVERIFY(answerer.seen.isEmpty());
    // Read from the table and not through the grid, which shows nothing at this point.
    QCOMPARE(flags(), QStringList { QStringLiteral("F") });
    // Joined up again, so that the window is closed and destroyed in its usual state.
    m_window->wwDBGrid2()->setTable(&m_window->tblTmpTable());
}

void tst_MainWindow::print()
{
    seedItems({ QStringLiteral("A1") });
    openWindow();
    QTest::mouseClick(control<QPushButton>("btnSearch"), Qt::LeftButton);
    // In native form because the error text shows it that way; the same string also serves as the
    // target of the copy below.
    const QString path = QDir::toNativeSeparators(QDir::current().filePath(QStringLiteral("PLU_Listing.rtm")));
    {
        // The template is read from the directory current at the press.
        ModalAnswerer answerer;
        QTest::mouseClick(control<QPushButton>("btnPrint"), Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().icon, QMessageBox::Critical);
        QVERIFY2(answerer.seen.first().text.contains(path), qPrintable(answerer.seen.first().text));
    }
    // Copied only after the failed press, with the window still open: the next press must find the
    // template without a restart.
    QVERIFY(QFile::copy(QStringLiteral(BREVANE_SOURCE_DIR "/resources/PLU_Listing.rtm"), path));
    {
        ModalAnswerer answerer;
        QTest::mouseClick(control<QPushButton>("btnPrint"), Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), 1);
        const ModalAnswerer::Seen &preview = answerer.seen.first();
        // The kind is the dialog's class name, which tells the preview from a message box.
        QCOMPARE(preview.kind, QStringLiteral("brevane::PreviewDialog"));
        QCOMPARE(preview.title, QStringLiteral("Print Preview"));
        QVERIFY(!m_window->ppListing().isPreviewOpen()); // closed again
    }
    // From the preview to a file: where the file cannot be made, the error box the window's
    // handlers use; where it can, the file and no word more.
    for (const QString &target : { QDir::current().filePath(QStringLiteral("missing/listing.txt")),
             QDir::current().filePath(QStringLiteral("listing.txt")) }) {
        ModalAnswerer answerer;
        // Handles dialogs that are not message boxes. Returning true marks one as dealt with and
        // keeps it out of seen, so what remains there are the boxes an operator would be bothered
        // with.
        answerer.onOther = [&](QWidget *modal) {
            if (modal->objectName() == QLatin1String("PreviewDialog")) {
                // Delayed until this callback has returned, since the click opens a second modal
                // dialog that comes through the same callback. The preview is closed after that
                // dialog is done.
                QTimer::singleShot(0, modal, [modal] {
                    modal->findChild<QPushButton *>(QStringLiteral("btnPrint"))->click();
                    modal->close();
                });
                return true;
            }
            if (modal->objectName() == QLatin1String("ReportPrintDialog")) {
                // The file name goes in before Ok is pressed. The "missing" folder is never made,
                // so that the first target cannot be created.
                modal->findChild<QLineEdit *>(QStringLiteral("edtFileName"))->setText(target);
                modal->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
                return true;
            }
            return false;
        };
        QTest::mouseClick(control<QPushButton>("btnPrint"), Qt::LeftButton);
        if (target.contains(QLatin1String("missing"))) {
            QCOMPARE(answerer.seen.size(), 1);
            const ModalAnswerer::Seen &box = answerer.seen.first();
            QCOMPARE(box.title, brevane::ErrorBox::caption());
            QCOMPARE(box.icon, QMessageBox::Critical);
            // The message begins with the full path and goes on with a reason, whose wording is
            // left open except that it ends in a full stop.
            QVERIFY2(box.text.startsWith(
                         QStringLiteral("Cannot create file \"%1\". ").arg(QDir::toNativeSeparators(target))),
                qPrintable(box.text));
            QVERIFY2(box.text.endsWith(QLatin1Char('.')), qPrintable(box.text));
        } else {
            // On failure the texts of the unexpected boxes are printed, joined by a bar.
            QVERIFY2(answerer.seen.isEmpty(), qPrintable(answerer.texts().join(u'|')));
            QVERIFY(QFile::exists(target));
        }
        QVERIFY(!m_window->ppListing().isPreviewOpen());
    }
    QVERIFY(m_window->isVisible());
}

// A broken template in the working directory: every box the operator sees about it names the
// file, the question at a setting as much as the error box; no preview opens.
void tst_MainWindow::printBrokenTemplate_data()
{
    // The template's bytes, the answers to give, and the titles and texts of the boxes expected,
    // in the order they appear.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("texts");
    const QString error = brevane::ErrorBox::caption();
    QTest::newRow("reading error")
        << QByteArray("object R: TppReport\n" + QByteArray("  A = 1\n").repeated(8) + " P 7\nend\n")
        << QStringList() << QStringList { error }
        << QStringList { "PLU_Listing.rtm, line 10, column 4: '=' expected after P." };
    const QString setting = QStringLiteral(
        "PLU_Listing.rtm: Error reading L.Font.Size: Invalid property value (an integer from -1000 "
        "to 1000 expected, found 'abc') at line 4, column 19");
    // Two boxes for one fault: the question, then, after Cancel, the error. Both are built on the
    // same text, the first ending in the question and the second in a full stop.
    QTest::newRow("setting cancelled")
        << QByteArray("object R: TppReport\n  object D: TppDetailBand\n    object L: TppLabel\n"
                      "      Font.Size = 'abc'\n    end\n  end\nend\n")
        << QStringList { "Cancel" } << QStringList { "Error Reading Template", error }
        << QStringList { setting + "\nIgnore the error and continue?", setting + "." };
    // This one can be read without error, but its outermost object is a form, so the fault is
    // found only when the report is looked for.
    QTest::newRow("not a report") << QByteArray("object Form1: TForm\nend\n") << QStringList()
                                  << QStringList { error }
                                  << QStringList {
                                         "PLU_Listing.rtm: The template holds no report: its root "
                                         "object is a TForm." };
}

void tst_MainWindow::printBrokenTemplate()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, texts);
    seedItems({ QStringLiteral("A1") });
    openWindow();
    QTest::mouseClick(control<QPushButton>("btnSearch"), Qt::LeftButton);
    QFile file(QDir::current().filePath(QStringLiteral("PLU_Listing.rtm")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
    // Closing writes the buffered bytes out, so that the template is complete on disk when Print
    // reads it.
    file.close();
    ModalAnswerer answerer(answers);
    QTest::mouseClick(control<QPushButton>("btnPrint"), Qt::LeftButton);
    // Whole lists are compared, so an extra box, a missing one or a change of order fails as well.
    QCOMPARE(answerer.titles(), titles);
    QCOMPARE(answerer.texts(), texts);
    QVERIFY(!m_window->ppListing().isPreviewOpen());
    QVERIFY(m_window->isVisible());
}

void tst_MainWindow::exitWithOpenEditor()
{
    // Text typed into a cell and not posted is dropped on the way out, editor and all.
    seedItems({ QStringLiteral("A1") });
    openWindow();
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::mouseClick(control<QPushButton>("btnSearch"), Qt::LeftButton);
    brevane::DBGrid *grid = m_window->wwDBGrid2();
    // Column 2 is DESC, counting from 0 after SEL and PLU.
    const QRect cell = grid->visualRect(grid->model()->index(0, 2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    // F2 opens the cell's editor with the old text in it, and the typed letters are added at its
    // end.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("XYZ"));
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    // Makes sure that the typing arrived. If it had gone elsewhere, the check of the file at the
    // end would pass without proving anything.
    QCOMPARE(editor->text(), QStringLiteral("Item A1XYZ"));
    ModalAnswerer answerer;
    m_window->windowHandle()->close();
    QVERIFY(answerer.seen.isEmpty());
    QVERIFY(!m_window->tblTmpTable().isActive());
    WorkingTable reread;
    reread.bind(m_db->directory());
    reread.open();
    reread.first();
    // The file still has the description from the search, without the three letters typed.
    QCOMPARE(reread.asString(QStringLiteral("M_DESC")), QStringLiteral("Item A1"));
}

// Creates the QApplication and runs the slots. The .moc file has to be included afterwards because
// the class with Q_OBJECT is declared in a .cpp file and not in a header.
QTEST_MAIN(tst_MainWindow)
#include "tst_MainWindow.moc"
