/*
 * Drives a DBGrid bound to a real WorkingTable with simulated mouse and key events, and checks
 * that the grid's current cell, the table's cursor and state, and the rows in the file agree.
 * GridWindow builds on TableFixture: the base fills and posts the rows, then the window, the grid
 * and a second control are put over them. The tests build their own GridWindow, so no rows or
 * edits pass from one to the next. Values read through the table include unposted changes, while
 * fileValue() reads what has been posted; comparing the two shows when a row is written. Keys go
 * to whatever has the focus, so the order of clicks, focus changes and keys is part of what is
 * tested.
 */
#include "DBGrid.h"
#include "GridFixture.h"
#include "ModalAnswerer.h"
#include "WorkingTableModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>

using namespace brevane;

namespace {

// The values are the model's column numbers, in the order of the labels that
// columnsFollowTheWidthRule() checks. The enum is unscoped so that it passes as an int column, but
// QCOMPARE wants one type on both sides, hence int(Sel) in the tests.
enum Column { Sel = 0, Plu, Desc, Balance, LastDate };

// The grid on a window of its own, bound to a fixture table, with a second control to take
// the focus away.
class GridWindow : public TableFixture {
public:
    // The rows are already in the table when this body runs, because the base class is constructed
    // first. The grid is bound before first(), so it also has to follow that move of the cursor.
    explicit GridWindow(const QStringList &flags)
        : TableFixture(flags)
    {
        window.resize(560, 360);
        grid = new DBGrid(&window);
        grid->setGeometry(8, 38, 537, 283);
        other = new QLineEdit(&window);
        other->setGeometry(8, 330, 100, 20);
        grid->setTable(&table);
        table.first();
        window.show();
        window.activateWindow();
        // Only a warning, so that tests still run on a platform that activates no window;
        // textInBalanceFailsToPost() skips itself on such a one.
        if (!QTest::qWaitForWindowActive(&window))
            qWarning("window not active");
        // key() and type() send to the application's focus widget, so the grid must have the focus
        // before a test presses its first key.
        grid->setFocus();
    }

    // The offscreen platform does not give the window back its activation after a modal box.
    void reactivate()
    {
        window.activateWindow();
        // QVERIFY returns from this helper only: the test is marked as failed, but its remaining
        // lines still run.
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    QModelIndex index(int row, int column) const { return grid->model()->index(row, column); }
    // In viewport coordinates. For a cell scrolled out of sight the point lies outside the
    // viewport's rectangle, which is how the scrolling tests tell whether a row shows.
    QPoint centre(int row, int column) const { return grid->visualRect(index(row, column)).center(); }
    void click(int row, int column)
    {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centre(row, column));
    }
    void doubleClick(int row, int column)
    {
        // The point is worked out once, before the press. If the press makes a row disappear, the
        // later events still land on the old spot, where another row may lie by then.
        const QPoint p = centre(row, column);
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, p);
    }
    void key(int k, Qt::KeyboardModifiers m = {})
    {
        // With a cell editor open the key goes to the editor first, so the same call tests both
        // the grid's own keys and the keys it takes over from an editor.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(k), m);
    }
    // Character by character to whatever has the focus, as a keyboard does (the editor once open).
    void type(const QString &text)
    {
        // The focus is looked up again for each character: of "X12", the X goes to the grid and
        // opens the editor, and the 1 and the 2 go to that editor.
        for (const QChar c : text)
            QTest::keyClicks(QApplication::focusWidget(), QString(c));
    }
    int row() const { return grid->currentIndex().row(); }
    int column() const { return grid->currentIndex().column(); }
    // The value as the table shows it, with a flip that has not been posted yet; fileValue() gives
    // the posted one.
    QString sel(int r) const { return table.visibleValue(r, Field::Sel).toString(); }
    // Null when the focus is not on a line edit. The control named other is a QLineEdit too, so
    // the result means a cell editor only while the focus is inside the grid.
    QLineEdit *editor() const { return qobject_cast<QLineEdit *>(QApplication::focusWidget()); }
    // Makes a cell current by keys from the first cell, without clicking.
    void goTo(int r, int c)
    {
        key(Qt::Key_Home, Qt::ControlModifier);
        key(Qt::Key_Home);
        for (int i = 0; i < r; ++i)
            key(Qt::Key_Down);
        for (int i = 0; i < c; ++i)
            key(Qt::Key_Right);
    }

    // Owns the grid and the line edit as its children. Members of this class are destroyed before
    // the base class, so the grid is gone before the table it is bound to.
    QWidget window;
    DBGrid *grid = nullptr;
    QLineEdit *other = nullptr;
};

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test: it fills the rows with which the slot of the same name without the ending is run,
// once per row.
class tst_DBGrid : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void columnsFollowTheWidthRule();
    void indicatorMarksTheCurrentRow();
    void singleClickOnSelOnlyMakesItCurrent();
    void doubleClickAndSpaceFlip();
    void flipTable_data();
    void flipTable();
    void typingIntoSelIsIgnored();
    void doubleClickOnAnotherRowPostsTheRowLeft();
    void doubleClickBelowAnUntouchedNewRowFlipsTheRowClicked();
    void titleClickRunsNothing();
    void titlesShowWholeUnderEveryStyle_data();
    void titlesShowWholeUnderEveryStyle();
    void ctrlDelete_data();
    void ctrlDelete();
    void plainDeleteDeletesNoRow();
    void insAndDownAddRowsThatVanishUntouched();
    void downFromAnAppendedRowWithTextPostsAndAppends();
    void untouchedNewRowVanishesWhenTheFocusLeaves();
    void escapeOnAChangedRow_data();
    void escapeOnAChangedRow();
    void escapeRestoresTypedTextThenLeavesEditState();
    void escapeOnAnUntouchedNewRowRemovesIt();
    void textCellsEditInPlace();
    void tabAndEnterWrapAndAppend_data();
    void tabAndEnterWrapAndAppend();
    void textInBalanceFailsToPost();
    void typedTextCountsForOperationsThatPost();
    void homeEndAndPageKeys();
    void followsTheTableCursor();
    void followsALongFillAndShowsItsLastRow();
    void aStripBelowTheLastRowPaintsNoRow();
};

void tst_DBGrid::initTestCase()
{
    QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
}

void tst_DBGrid::columnsFollowTheWidthRule()
{
    GridWindow w({ "F" });
    const QFontMetrics cells(w.grid->font());
    const QFontMetrics titles(w.grid->horizontalHeader()->font());
    const int chars[] = { 3, 18, 34, 12, 12 };
    const char *labels[] = { "SEL", "PLU", "DESC", "BALANCE", "LASTDATE" };
    for (int c = 0; c < 5; ++c) {
        // The cell text and the title are measured in their own fonts and the wider one wins, with
        // 4 px added. If a "0" is 7 px wide, SEL needs 3 * 7 + 4 = 25 px for its cells, and a
        // title of 24 px raises that to 28.
        const int expected = std::max(chars[c] * cells.horizontalAdvance(QLatin1Char('0')) + 4,
            titles.horizontalAdvance(QLatin1String(labels[c])) + 4);
        QCOMPARE(w.grid->columnWidth(c), expected);
        QCOMPARE(w.grid->model()->headerData(c, Qt::Horizontal).toString(), QLatin1String(labels[c]));
    }
    // Uniform rows that hold the check box; cells on the tooltip background.
    QVERIFY(w.grid->rowHeight(0) >= 13);
    // Fixed sections cannot be dragged to another height, which keeps the rows uniform.
    QCOMPARE(w.grid->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    QCOMPARE(w.grid->palette().color(QPalette::Base), w.grid->palette().color(QPalette::ToolTipBase));
}

// A row's indicator section as painted.
static QImage indicatorOf(DBGrid *grid, int row)
{
    // The vertical header serves as the indicator column. sectionViewportPosition() already allows
    // for scrolling, so the rectangle is in the coordinates that grab() expects.
    QHeaderView *h = grid->verticalHeader();
    const QRect section(0, h->sectionViewportPosition(row), h->width(), h->sectionSize(row));
    return h->viewport()->grab(section).toImage();
}

// Dark pixels inside a section, away from its bevel.
static int ink(const QImage &image)
{
    // The margins are 3 px at the top, bottom and right and 2 px at the left: of a 20 x 17 image,
    // x 2 to 16 and y 3 to 13 are counted. An image of 6 rows or fewer gives 0.
    int n = 0;
    for (int y = 3; y < image.height() - 3; ++y)
        for (int x = 2; x < image.width() - 3; ++x)
            if (qGray(image.pixel(x, y)) < 100)
                ++n;
    return n;
}

void tst_DBGrid::indicatorMarksTheCurrentRow()
{
    GridWindow w({ "F", "F", "F" });
    w.click(1, Desc);
    const QImage browse = indicatorOf(w.grid, 1);
    QVERIFY(ink(browse) > 0);
    QCOMPARE(ink(indicatorOf(w.grid, 0)), 0);
    QCOMPARE(ink(indicatorOf(w.grid, 2)), 0);
    w.type(QStringLiteral("x"));
    const QImage edit = indicatorOf(w.grid, 1);
    QVERIFY(ink(edit) > 0);
    // The new row takes place 1 and pushes the edited one down, so all three pictures are of the
    // same section and differ by the mark alone.
    w.key(Qt::Key_Insert);
    const QImage insert = indicatorOf(w.grid, 1);
    QVERIFY(ink(insert) > 0);
    QCOMPARE(ink(indicatorOf(w.grid, 2)), 0);
    // The ink counts only prove that something dark is drawn; comparing the pictures in pairs
    // proves that browse, edit and insert have marks of their own.
    QVERIFY(browse != edit && edit != insert && insert != browse);
}

void tst_DBGrid::singleClickOnSelOnlyMakesItCurrent()
{
    GridWindow w({ "F", "T", "F" });
    w.click(1, Sel);
    QCOMPARE(w.table.currentRow(), 1);
    QCOMPARE(w.row(), 1);
    QCOMPARE(w.column(), int(Sel));
    QCOMPARE(w.sel(1), QStringLiteral("T"));
    QCOMPARE(w.table.state(), DatasetState::Browse);
    // On a text cell a second click opens the editor, as textCellsEditInPlace() shows. On SEL it
    // must neither open one nor flip the flag.
    w.click(1, Sel); // again, on the current cell
    QCOMPARE(w.sel(1), QStringLiteral("T"));
    QCOMPARE(w.table.state(), DatasetState::Browse);
    QCOMPARE(QApplication::focusWidget(), w.grid); // no editor
}

// Follows one flag through F, T, F and T. The table shows each flip at once, while the file still
// holds F after the first one and has T after the cursor has moved to another row.
void tst_DBGrid::doubleClickAndSpaceFlip()
{
    GridWindow w({ "F", "F", "F" });
    w.doubleClick(2, Sel);
    QCOMPARE(w.table.currentRow(), 2);
    QCOMPARE(w.sel(2), QStringLiteral("T"));
    QCOMPARE(w.table.state(), DatasetState::Edit); // not posted
    QCOMPARE(w.fileValue(2, "SEL").toString(), QStringLiteral("F"));
    w.key(Qt::Key_Space);
    QCOMPARE(w.sel(2), QStringLiteral("F"));
    w.key(Qt::Key_Space);
    QCOMPARE(w.sel(2), QStringLiteral("T"));
    QCOMPARE(w.table.state(), DatasetState::Edit);
    w.key(Qt::Key_Up); // moving off the row posts it
    QCOMPARE(w.table.state(), DatasetState::Browse);
    QCOMPARE(w.fileValue(2, "SEL").toString(), QStringLiteral("T"));
    QCOMPARE(w.table.currentRow(), 1);
}

// A "T" in either case counts as set and flips to "F"; anything else, the empty text included,
// counts as not set and flips to "T". The flip writes capitals.
void tst_DBGrid::flipTable_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("T") << "T"
                       << "F";
    QTest::newRow("t") << "t"
                       << "F";
    QTest::newRow("F") << "F"
                       << "T";
    QTest::newRow("empty") << ""
                           << "T";
    QTest::newRow("other") << "x"
                           << "T";
}

void tst_DBGrid::flipTable()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    GridWindow w({ "F", before });
    w.click(1, Sel);
    QCOMPARE(w.index(1, Sel).data(Qt::CheckStateRole).toInt(),
        before.compare("T", Qt::CaseInsensitive) == 0 ? int(Qt::Checked) : int(Qt::Unchecked));
    w.key(Qt::Key_Space);
    QCOMPARE(w.sel(1), after);
    // The second flip starts from what the first one wrote, not from the original text: "x"
    // becomes "T" and then "F", and "t" becomes "F" and then "T".
    w.doubleClick(1, Sel);
    QCOMPARE(w.sel(1), after == "T" ? QStringLiteral("F") : QStringLiteral("T"));
}

void tst_DBGrid::typingIntoSelIsIgnored()
{
    GridWindow w({ "F", "T" });
    w.click(0, Sel);
    // The letters include both flag values, so a SEL cell that took typed text would change or
    // leave Browse. F2 opens an editor on a text cell and must not do so here.
    w.type(QStringLiteral("TtFx1"));
    w.key(Qt::Key_F2);
    QCOMPARE(w.sel(0), QStringLiteral("F"));
    QCOMPARE(w.table.state(), DatasetState::Browse);
    QCOMPARE(QApplication::focusWidget(), w.grid);
}

void tst_DBGrid::doubleClickOnAnotherRowPostsTheRowLeft()
{
    GridWindow w({ "F", "F", "F" });
    w.click(0, Sel);
    w.key(Qt::Key_Space);
    QCOMPARE(w.table.state(), DatasetState::Edit);
    // The press moves the cursor, which posts row 0, and the double click then flips row 2. The
    // Edit state checked below therefore belongs to row 2, whose flag in the file is still F.
    w.doubleClick(2, Sel);
    QCOMPARE(w.fileValue(0, "SEL").toString(), QStringLiteral("T")); // posted on leaving
    QCOMPARE(w.table.currentRow(), 2);
    QCOMPARE(w.sel(2), QStringLiteral("T"));
    QCOMPARE(w.table.state(), DatasetState::Edit);
    QCOMPARE(w.fileValue(2, "SEL").toString(), QStringLiteral("F"));
}

void tst_DBGrid::doubleClickBelowAnUntouchedNewRowFlipsTheRowClicked()
{
    GridWindow w({ "F", "F", "F" });
    w.click(0, Sel);
    w.key(Qt::Key_Insert); // rows: new, P0, P1, P2
    // Once the new row is gone the rows are P0, P1, P2, and the fixed mouse point, taken for row
    // 2, lies over P2. The flip has to go to P1, the row that was pressed, which is now row 1.
    w.doubleClick(2, Sel); // P1: the press drops the new row, P1 moves up under the mouse
    QCOMPARE(w.table.visibleRowCount(), 3);
    QCOMPARE(w.table.value(Field::PluCode).toString(), QStringLiteral("P1"));
    QCOMPARE(w.sel(1), QStringLiteral("T"));
    QCOMPARE(w.sel(0), QStringLiteral("F"));
    QCOMPARE(w.sel(2), QStringLiteral("F"));
}

void tst_DBGrid::titleClickRunsNothing()
{
    GridWindow w({ "B", "A", "C" });
    w.click(1, Desc);
    QHeaderView *h = w.grid->horizontalHeader();
    const QPoint title(h->sectionViewportPosition(Plu) + 5, h->height() / 2);
    const QRect section(h->sectionViewportPosition(Plu), 0, h->sectionSize(Plu), h->height());
    // The picture before the press serves twice: the held title must differ from it, and the
    // released one must match it again.
    const QImage before = h->viewport()->grab(section).toImage();
    QTest::mousePress(h->viewport(), Qt::LeftButton, {}, title);
    QVERIFY(h->viewport()->grab(section).toImage() != before); // looks pressed while held
    QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, title);
    QCOMPARE(h->viewport()->grab(section).toImage(), before);
    QCOMPARE(w.row(), 1);
    QCOMPARE(w.column(), int(Desc));
    // A plain QTableView selects the whole column when its header is clicked; here the selection
    // has to stay on the current cell alone.
    QCOMPARE(w.grid->selectionModel()->selectedIndexes(), QModelIndexList { w.index(1, Desc) });
    QCOMPARE(w.sel(0), QStringLiteral("B")); // order unchanged: no sorting
    QCOMPARE(w.table.state(), DatasetState::Browse);
}

// Columns of pixels holding the title's red ink (text antialiased onto any background; the
// styles' bevels and frames are grey or tinted, never this red).
static std::pair<int, int> redInk(const QImage &image)
{
    // Start values for an image without red ink: left is the width and right is -1, so right -
    // left is negative and fails the width check in the caller.
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Red must exceed both green and blue by more than 90. Red blended half and half with
            // white (255, 128, 128) has a lead of 127 and counts; at a quarter (255, 191, 191) the
            // lead is 64 and it does not. Greys have no lead at all.
            if (c.red() - c.green() > 90 && c.red() - c.blue() > 90) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    return { left, right };
}

void tst_DBGrid::titlesShowWholeUnderEveryStyle_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("pressed");
    const QStringList keys = QStyleFactory::keys();
    // Each style gives two rows, one with the title at rest and one with it held down, since a
    // style may draw the two differently.
    for (const QString &key : keys) {
        QTest::addRow("%s", qPrintable(key)) << key << false;
        QTest::addRow("%s pressed", qPrintable(key)) << key << true;
    }
#ifdef Q_OS_WIN
    if (!keys.contains(QLatin1String("windowsvista"), Qt::CaseInsensitive))
        qWarning("the windowsvista style did not load here: its titles are not checked");
#endif
}

void tst_DBGrid::titlesShowWholeUnderEveryStyle()
{
    QFETCH(QString, style);
    QFETCH(bool, pressed);
    // setStyle() does not take ownership of a style. This pointer is declared before the window,
    // so the style outlives the header that uses it.
    std::unique_ptr<QStyle> s(QStyleFactory::create(style));
    QVERIFY(s);
    GridWindow w({ "F" });
    QHeaderView *h = w.grid->horizontalHeader();
    h->setStyle(s.get());
    QPalette red = h->palette();
    // Three palette roles are set, so that a title drawn with any of them comes out red and
    // redInk() can find it.
    red.setColor(QPalette::ButtonText, Qt::red);
    red.setColor(QPalette::WindowText, Qt::red);
    red.setColor(QPalette::Text, Qt::red);
    h->setPalette(red);
    const char *labels[] = { "SEL", "PLU", "DESC", "BALANCE", "LASTDATE" };
    for (int c = Sel; c <= LastDate; ++c) {
        const QString label = QLatin1String(labels[c]);
        // The same text, drawn alone with the header's font: the whole title's ink.
        QImage alone(h->fontMetrics().horizontalAdvance(label) + 20, h->height(), QImage::Format_RGB32);
        alone.fill(Qt::white);
        {
            // The inner block ends the painter before the image is read. The image is 20 px wider
            // than the text and the text is centred, which leaves about 10 px on either side, so
            // nothing is cut from the reference.
            QPainter p(&alone);
            p.setFont(h->font());
            p.setPen(Qt::red);
            p.drawText(alone.rect(), Qt::AlignCenter, label);
        }
        const auto [wholeLeft, wholeRight] = redInk(alone);
        QVERIFY(wholeRight > wholeLeft);

        const QRect section(h->sectionViewportPosition(c), 0, h->sectionSize(c), h->height());
        // A section that runs past the viewport's edge would be grabbed with part of its title
        // missing, through scrolling and not through the style, so it is passed over.
        if (!h->viewport()->rect().contains(section)) {
            QVERIFY(c > Plu); // the narrow columns always show
            continue;
        }
        const QPoint middle = section.center();
        if (pressed)
            QTest::mousePress(h->viewport(), Qt::LeftButton, {}, middle);
        const auto [left, right] = redInk(h->viewport()->grab(section).toImage());
        if (pressed)
            QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, middle);
        // Widths are compared, not positions, because a style may align or shift the title. If the
        // whole title's ink spans 10 to 33, ink from 5 to 28 passes with 23 against 23, while 5 to
        // 26 gives 21 and fails: the title was cut.
        QVERIFY2(right - left >= wholeRight - wholeLeft,
            qPrintable(QStringLiteral("%1: ink %2..%3 of a %4 px section, the whole title is %5 px wide")
                           .arg(label)
                           .arg(left)
                           .arg(right)
                           .arg(section.width())
                           .arg(wholeRight - wholeLeft + 1)));
    }
}

void tst_DBGrid::ctrlDelete_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("OK") << "OK" << true;
    QTest::newRow("Cancel") << "Cancel" << false;
    // Closing the box without a choice has to count as Cancel.
    QTest::newRow("close box") << ModalAnswerer::closeBox << false;
}

void tst_DBGrid::ctrlDelete()
{
    QFETCH(QString, answer);
    QFETCH(bool, deleted);
    GridWindow w({ "F", "T", "F" });
    w.click(1, Desc);
    // The answerer must exist before the key is sent: the box is opened and answered within key(),
    // and the next line already reads its text.
    ModalAnswerer answerer({ answer });
    w.key(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(answerer.texts(), QStringList { "Delete record?" });
    QCOMPARE(answerer.seen.value(0).buttons, QStringList({ "OK", "Cancel" }));
    QCOMPARE(w.table.visibleRowCount(), deleted ? 2 : 3);
    QCOMPARE(w.fileRowCount(), deleted ? 2 : 3);
    // Row 1 tells which record went: with P1 deleted the file holds P0 and P2, so P2 is now
    // second.
    QCOMPARE(w.fileValue(1, "M_PLUCODE").toString(), deleted ? QStringLiteral("P2") : QStringLiteral("P1"));
    QCOMPARE(w.row(), w.table.currentRow());
}

void tst_DBGrid::plainDeleteDeletesNoRow()
{
    GridWindow w({ "F", "T" });
    w.click(1, Plu);
    ModalAnswerer answerer;
    w.key(Qt::Key_Delete);
    // Lets the event loop run for a moment, so that a box opened with a delay would be seen too.
    QTest::qWait(30);
    QVERIFY(answerer.seen.isEmpty());
    QCOMPARE(w.table.visibleRowCount(), 2);
    QCOMPARE(w.fileRowCount(), 2);
    QCOMPARE(w.table.value(Field::PluCode).toString(), QStringLiteral("P1"));
}

void tst_DBGrid::insAndDownAddRowsThatVanishUntouched()
{
    GridWindow w({ "F", "F", "F" });
    w.click(1, Desc);
    w.key(Qt::Key_Insert);
    QCOMPARE(w.table.state(), DatasetState::Insert);
    QCOMPARE(w.table.visibleRowCount(), 4);
    QCOMPARE(w.row(), 1);
    QCOMPARE(w.sel(1), QString());
    QCOMPARE(w.index(1, Sel).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    w.key(Qt::Key_Up); // untouched: dropped
    QCOMPARE(w.table.visibleRowCount(), 3);
    QCOMPARE(w.table.currentRow(), 0);
    QCOMPARE(w.row(), 0);

    w.key(Qt::Key_Insert);
    // The new row stands at 0 with P0 below it. Down steps to P0, which becomes row 0 again when
    // the new row goes; dropping the row first and then stepping down would end on P1.
    w.key(Qt::Key_Down); // an inserted row is dropped by Down as well
    QCOMPARE(w.table.visibleRowCount(), 3);
    QCOMPARE(w.table.value(Field::PluCode).toString(), QStringLiteral("P0"));
    QCOMPARE(w.table.state(), DatasetState::Browse);

    w.key(Qt::Key_End, Qt::ControlModifier);
    w.key(Qt::Key_Down); // past the last row: appends
    QCOMPARE(w.table.state(), DatasetState::Insert);
    QCOMPARE(w.table.visibleRowCount(), 4);
    QCOMPARE(w.table.currentRow(), 3);
    QCOMPARE(w.row(), 3);
    w.key(Qt::Key_Down); // keeps the untouched appended row, no second one
    QCOMPARE(w.table.visibleRowCount(), 4);
    QCOMPARE(w.table.currentRow(), 3);
    w.key(Qt::Key_Up);
    QCOMPARE(w.table.visibleRowCount(), 3);
    QCOMPARE(w.table.currentRow(), 2);
    // None of the untouched rows may have reached the file, neither the inserted ones nor the
    // appended one.
    QCOMPARE(w.fileRowCount(), 3);
}

void tst_DBGrid::downFromAnAppendedRowWithTextPostsAndAppends()
{
    GridWindow w({ "F" });
    w.click(0, Plu);
    w.key(Qt::Key_Down);
    QCOMPARE(w.table.state(), DatasetState::Insert);
    w.type(QStringLiteral("NEW1"));
    QVERIFY(w.editor());
    // One key does three things in order: the editor's text goes into the field, the row is
    // posted, and a fresh row is appended. The table then shows three rows while the file has two,
    // as the fresh one is unposted.
    w.key(Qt::Key_Down);
    QCOMPARE(w.fileRowCount(), 2);
    QCOMPARE(w.fileValue(1, "M_PLUCODE").toString(), QStringLiteral("NEW1"));
    QCOMPARE(w.table.visibleRowCount(), 3);
    QCOMPARE(w.table.state(), DatasetState::Insert);
    QCOMPARE(w.row(), 2);
}

void tst_DBGrid::untouchedNewRowVanishesWhenTheFocusLeaves()
{
    GridWindow w({ "F", "F" });
    w.click(0, Desc);
    w.key(Qt::Key_Insert);
    QCOMPARE(w.table.visibleRowCount(), 3);
    w.other->setFocus(Qt::MouseFocusReason);
    QCOMPARE(w.table.visibleRowCount(), 2);
    QCOMPARE(w.table.state(), DatasetState::Browse);

    // A new row with a flip is kept (and posted when left).
    w.grid->setFocus();
    w.key(Qt::Key_Insert);
    // Home without Ctrl moves to SEL within the same row. A move to another row would drop the new
    // row before Space could flip its flag.
    w.key(Qt::Key_Home);
    w.key(Qt::Key_Space);
    w.other->setFocus(Qt::MouseFocusReason);
    QCOMPARE(w.table.visibleRowCount(), 3);
    QCOMPARE(w.table.state(), DatasetState::Insert);
}

void tst_DBGrid::escapeOnAChangedRow_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("flag");
    QTest::addColumn<DatasetState>("state");
    QTest::newRow("Yes") << "&Yes"
                         << "F" << DatasetState::Browse;
    QTest::newRow("No") << "&No"
                        << "T" << DatasetState::Edit;
}

// Space writes the flag into the row at once, so Escape has a change to ask about. Yes brings back
// F and Browse, No keeps T and Edit, and in both cases the file still holds F because nothing was
// posted.
void tst_DBGrid::escapeOnAChangedRow()
{
    QFETCH(QString, answer);
    QFETCH(QString, flag);
    QFETCH(DatasetState, state);
    GridWindow w({ "F", "F" });
    w.click(1, Sel);
    w.key(Qt::Key_Space);
    ModalAnswerer answerer({ answer });
    w.key(Qt::Key_Escape);
    QCOMPARE(answerer.texts(), QStringList { "Discard changes to this record?" });
    QCOMPARE(answerer.seen.value(0).buttons, QStringList({ "&Yes", "&No" }));
    QCOMPARE(w.sel(1), flag);
    QCOMPARE(w.table.state(), state);
    QCOMPARE(w.fileValue(1, "SEL").toString(), QStringLiteral("F"));
}

void tst_DBGrid::escapeRestoresTypedTextThenLeavesEditState()
{
    GridWindow w({ "F" });
    w.click(0, Desc);
    ModalAnswerer answerer;
    w.type(QStringLiteral("abc"));
    QVERIFY(w.editor());
    QCOMPARE(w.editor()->text(), QStringLiteral("abc"));
    QCOMPARE(w.table.state(), DatasetState::Edit);
    // The typed text exists only in the editor at this point, so the first Escape just closes the
    // editor. The field was never written, and that is why the second Escape asks nothing, unlike
    // after a flip with Space.
    w.key(Qt::Key_Escape); // restores the cell's text
    QCOMPARE(QApplication::focusWidget(), w.grid);
    QCOMPARE(w.index(0, Desc).data().toString(), QStringLiteral("Item 0"));
    QCOMPARE(w.table.state(), DatasetState::Edit);
    w.key(Qt::Key_Escape); // nothing written: leaves edit state at once
    QCOMPARE(w.table.state(), DatasetState::Browse);
    QTest::qWait(30);
    QVERIFY(answerer.seen.isEmpty());
    QCOMPARE(w.fileValue(0, "M_DESC").toString(), QStringLiteral("Item 0"));
}

void tst_DBGrid::escapeOnAnUntouchedNewRowRemovesIt()
{
    GridWindow w({ "F", "F" });
    w.click(1, Plu);
    ModalAnswerer answerer;
    w.key(Qt::Key_Insert);
    w.key(Qt::Key_Escape);
    QCOMPARE(w.table.visibleRowCount(), 2);
    QCOMPARE(w.table.state(), DatasetState::Browse);
    // Removing the row shifts the rows below it, so the grid's current row is checked against the
    // table's cursor again.
    QCOMPARE(w.row(), w.table.currentRow());
    QTest::qWait(30);
    QVERIFY(answerer.seen.isEmpty());
}

void tst_DBGrid::textCellsEditInPlace()
{
    GridWindow w({ "F", "F" });
    w.click(0, Plu);
    w.type(QStringLiteral("X12")); // a typed character replaces the text
    QVERIFY(w.editor());
    QCOMPARE(w.editor()->text(), QStringLiteral("X12"));
    // If Right moved the grid's cell instead of the text cursor, the Tab after it would end on
    // BALANCE and not on DESC.
    w.key(Qt::Key_Right); // within the editor
    w.key(Qt::Key_Tab); // the text goes into the field, the row stays unposted
    QCOMPARE(w.table.value(Field::PluCode).toString(), QStringLiteral("X12"));
    QCOMPARE(w.table.state(), DatasetState::Edit);
    QCOMPARE(w.column(), int(Desc));
    QCOMPARE(w.fileValue(0, "M_PLUCODE").toString(), QStringLiteral("P0"));
    w.key(Qt::Key_F2); // opens on the current text
    QVERIFY(w.editor());
    w.type(QStringLiteral("!"));
    QCOMPARE(w.editor()->text(), QStringLiteral("Item 0!"));
    // Down takes the editor's text into the field and then posts the row, so the PLU changed
    // earlier and the DESC changed just now reach the file together.
    w.key(Qt::Key_Down);
    QCOMPARE(w.fileValue(0, "M_PLUCODE").toString(), QStringLiteral("X12"));
    QCOMPARE(w.fileValue(0, "M_DESC").toString(), QStringLiteral("Item 0!"));
    QCOMPARE(w.table.currentRow(), 1);

    // A click on the current text cell opens its editor; BALANCE takes the regional form.
    w.click(1, Balance);
    // The first click posts nothing new and only makes the cell current; this second one opens the
    // editor on 1 + 0.5 from the fixture, shown as "1.5".
    w.click(1, Balance);
    QVERIFY(w.editor());
    QCOMPARE(w.editor()->text(), QStringLiteral("1.5"));
    // The editor opened on the old text, so that text is selected for the typing to replace it.
    w.editor()->selectAll();
    w.type(QStringLiteral("-7.25"));
    w.key(Qt::Key_Up);
    QCOMPARE(w.fileValue(1, "M_BALANCE").toDouble(), -7.25);
    QCOMPARE(w.index(1, Balance).data().toString(), QStringLiteral("-7.25"));
}

void tst_DBGrid::tabAndEnterWrapAndAppend_data()
{
    QTest::addColumn<int>("forward");
    QTest::addColumn<int>("backward");
    QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::Key_Backtab);
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::Key_Return);
}

void tst_DBGrid::tabAndEnterWrapAndAppend()
{
    QFETCH(int, forward);
    QFETCH(int, backward);
    // Backtab is a key of its own and needs no modifier, whereas going back with Enter is the same
    // Return key with Shift held.
    const Qt::KeyboardModifiers back = backward == Qt::Key_Return ? Qt::ShiftModifier : Qt::NoModifier;
    GridWindow w({ "F", "F" });
    w.click(0, Sel);
    for (int c = 1; c < 5; ++c) {
        w.key(forward);
        QCOMPARE(w.column(), c);
    }
    // The fifth step from column 0 leaves the last column and wraps to SEL of the next row; the
    // step back must undo exactly that.
    w.key(forward);
    QCOMPARE(w.row(), 1);
    QCOMPARE(w.column(), int(Sel));
    w.key(backward, back);
    QCOMPARE(w.row(), 0);
    QCOMPARE(w.column(), int(LastDate));
    QCOMPARE(QApplication::focusWidget(), w.grid);

    // From the last cell of the last row: a new row.
    w.key(Qt::Key_End, Qt::ControlModifier);
    w.key(Qt::Key_End);
    w.key(forward);
    QCOMPARE(w.table.visibleRowCount(), 3);
    QCOMPARE(w.table.state(), DatasetState::Insert);
    QCOMPARE(w.row(), 2);
    QCOMPARE(w.column(), int(Sel));
    // Typing then Enter/Tab moves on in the new row; the focus stays in the grid throughout.
    w.key(forward);
    w.type(QStringLiteral("P9"));
    w.key(forward);
    QCOMPARE(w.table.value(Field::PluCode).toString(), QStringLiteral("P9"));
    QCOMPARE(w.column(), int(Desc));
    QCOMPARE(QApplication::focusWidget(), w.grid);
    // Backwards from the first cell of the first row stays on it, at the last column.
    w.key(Qt::Key_Home, Qt::ControlModifier);
    // Leaving the new row for the first one posted it because it held typed text: two fixture rows
    // and P9 make three.
    QCOMPARE(w.fileRowCount(), 3);
    w.key(Qt::Key_Home);
    w.key(backward, back);
    QCOMPARE(w.row(), 0);
    QCOMPARE(w.column(), int(LastDate));
    QCOMPARE(QApplication::focusWidget(), w.grid);
}

void tst_DBGrid::textInBalanceFailsToPost()
{
    if (QGuiApplication::platformName() == QLatin1String("minimal"))
        QSKIP("the minimal platform (the Windows build's tests under Wine) activates no window");
    GridWindow w({ "F", "F" });
    w.click(0, Balance);
    w.type(QStringLiteral("abc"));
    ModalAnswerer answerer;
    // The text cannot be turned into a number, so the post fails, and the cursor must stay on the
    // row: moving on would lose the operator's text.
    w.key(Qt::Key_Down);
    QCOMPARE(answerer.texts(), QStringList { "'abc' is not a valid floating point value." });
    QCOMPARE(w.table.currentRow(), 0);
    QCOMPARE(w.row(), 0);
    QCOMPARE(w.table.state(), DatasetState::Edit);
    // The text stays in the open editor for the operator to correct.
    auto *editor = qobject_cast<QLineEdit *>(w.grid->indexWidget(w.index(0, Balance)));
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("abc"));
    // Asks the window and not the application: a window remembers its focus child even while it is
    // not active, as may be the case after the message box.
    QCOMPARE(w.window.focusWidget(), editor);
    w.reactivate();
    // A click on another row fails the same way.
    w.click(1, Desc);
    // The click tries the same post again and gets the same message, the second in all.
    QCOMPARE(answerer.texts().size(), 2);
    w.reactivate();
    QCOMPARE(w.table.currentRow(), 0);
    QCOMPARE(w.row(), 0);
    // The first Escape drops the text and closes the editor, the second leaves Edit. With the bad
    // text gone, the Down that follows moves on as usual and the file keeps 0.5.
    w.key(Qt::Key_Escape);
    w.key(Qt::Key_Escape);
    QCOMPARE(w.table.state(), DatasetState::Browse);
    w.key(Qt::Key_Down);
    QCOMPARE(w.table.currentRow(), 1);
    QCOMPARE(w.fileValue(0, "M_BALANCE").toDouble(), 0.5);
}

void tst_DBGrid::typedTextCountsForOperationsThatPost()
{
    GridWindow w({ "F", "F" });
    w.click(0, Plu);
    w.type(QStringLiteral("Z9"));
    // The focus leaving the grid writes the text into the field; the row stays unposted.
    w.other->setFocus(Qt::MouseFocusReason);
    QCOMPARE(w.table.value(Field::PluCode).toString(), QStringLiteral("Z9"));
    QCOMPARE(w.table.state(), DatasetState::Edit);
    QCOMPARE(w.fileValue(0, "M_PLUCODE").toString(), QStringLiteral("P0"));

    // An operation that posts (Select All, the purge's walk) takes text still in the editor.
    w.grid->setFocus();
    w.click(1, Desc);
    w.type(QStringLiteral("typed"));
    QVERIFY(w.editor());
    // Called on the table itself, so no key, click or focus change closes the editor beforehand;
    // the table has to get the pending text from the grid before it posts row 1.
    w.table.setEverySelectionFlag(QStringLiteral("T"));
    QCOMPARE(w.fileValue(0, "M_PLUCODE").toString(), QStringLiteral("Z9"));
    QCOMPARE(w.fileValue(1, "M_DESC").toString(), QStringLiteral("typed"));
    QCOMPARE(w.fileValue(1, "SEL").toString(), QStringLiteral("T"));
    QVERIFY(!w.grid->indexWidget(w.index(1, Desc))); // the editor is gone with the re-read rows
}

void tst_DBGrid::homeEndAndPageKeys()
{
    QStringList flags;
    for (int i = 0; i < 60; ++i)
        flags << "F";
    // Sixty rows are more than the grid can show at once, so the jumps to either end and the page
    // keys have to scroll.
    GridWindow w(flags);
    w.click(0, Desc);
    w.key(Qt::Key_End);
    QCOMPARE(w.column(), int(LastDate));
    w.key(Qt::Key_Home);
    QCOMPARE(w.column(), int(Sel));
    w.key(Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(w.table.currentRow(), 59);
    QCOMPARE(w.row(), 59);
    QCOMPARE(w.column(), int(Sel));
    QVERIFY(w.grid->viewport()->rect().contains(w.centre(59, Sel)));
    w.key(Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(w.table.currentRow(), 0);
    // Whole rows that fit in the viewport: 260 px with rows of 17 px gives 15, and PageDown from
    // row 0 then goes to row 15.
    const int page = w.grid->viewport()->height() / w.grid->rowHeight(0);
    QVERIFY(page > 1);
    w.key(Qt::Key_PageDown);
    QCOMPARE(w.table.currentRow(), page);
    w.key(Qt::Key_PageUp);
    QCOMPARE(w.table.currentRow(), 0);
    w.key(Qt::Key_Right);
    w.key(Qt::Key_Right);
    QCOMPARE(w.column(), int(Desc));
    w.key(Qt::Key_Left);
    QCOMPARE(w.column(), int(Plu));
    // The moves to the last row and back must not have appended anything.
    QCOMPARE(w.table.visibleRowCount(), 60);
}

void tst_DBGrid::followsTheTableCursor()
{
    GridWindow w({ "F", "F", "F", "F" });
    w.click(1, Sel);
    w.key(Qt::Key_Space); // a pending flip, posted by the walk
    w.table.setEverySelectionFlag(QStringLiteral("F"));
    // The walk leaves the table's cursor on the last row, and the grid must follow although no key
    // or click moved it. The pending T of row 1 is overwritten by the F given to all rows.
    QCOMPARE(w.table.currentRow(), 3);
    QCOMPARE(w.row(), 3);
    QCOMPARE(w.fileValue(1, "SEL").toString(), QStringLiteral("F"));
    // The cursor is moved from the table's side; the grid takes over the row and keeps its own
    // column.
    w.table.moveTo(2);
    QCOMPARE(w.row(), 2);
    QCOMPARE(w.column(), int(Sel));
    w.table.reset();
    QCOMPARE(w.grid->model()->rowCount(), 0);
    QVERIFY(!w.grid->currentIndex().isValid());
    // After the reset there is no current cell, so the first new row has to give the grid one
    // again, at row 0.
    w.table.append();
    w.table.setValue(Field::PluCode, QStringLiteral("A"));
    w.table.post();
    QCOMPARE(w.row(), 0);
    w.table.close();
    QCOMPARE(w.grid->model()->rowCount(), 0);
    w.key(Qt::Key_Down); // nothing on a closed table, and no error
    w.type(QStringLiteral("x"));
}

void tst_DBGrid::followsALongFillAndShowsItsLastRow()
{
    GridWindow w({});
    {
        // As the search fills the table: no return to the event loop in between.
        WorkingTable::Batch batch(w.table);
        for (int i = 0; i < 3000; ++i) {
            w.table.append();
            w.table.setAsString(QStringLiteral("SEL"), QStringLiteral("F"));
            w.table.setAsString(QStringLiteral("M_PLUCODE"), QStringLiteral("C%1").arg(i));
            w.table.post();
        }
    }
    // Checked as soon as the batch has ended, before any events are handled: the row count and the
    // current row must be right by then, and only the scrolling may come later.
    QCOMPARE(w.grid->model()->rowCount(), 3000);
    QCOMPARE(w.row(), 2999);
    QCOMPARE(w.index(2999, Plu).data().toString(), QStringLiteral("C2999"));
    QTRY_VERIFY(w.grid->viewport()->rect().contains(w.centre(2999, Plu))); // scrolled once the loop runs
    w.table.setEverySelectionFlag(QStringLiteral("T"));
    QCOMPARE(w.row(), 2999);
    QCOMPARE(w.index(0, Sel).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // The operator's keys work on the new rows at once.
    w.key(Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(w.row(), 0);
    QVERIFY(w.grid->viewport()->rect().contains(w.centre(0, Plu)));
    // All flags were just set to T, so an F in row 0 shows that the key reached the row that
    // Ctrl+Home made current.
    w.key(Qt::Key_Space);
    QCOMPARE(w.sel(0), QStringLiteral("F"));
}

// The indicator column scrolled to its end, its last row half way down: painting the space
// below the last row paints that space, not every row of the table (Qt's header, finding no
// row at the top of the area, would start from the first).
void tst_DBGrid::aStripBelowTheLastRowPaintsNoRow()
{
    // Counts what the header asks the style to draw and then lets the base class draw it.
    // CE_Header comes with a section and CE_HeaderEmptyArea with the space that has none.
    class CountingStyle : public QProxyStyle
    {
    public:
        void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
            const QWidget *widget) const override
        {
            if (element == CE_Header)
                ++sections;
            else if (element == CE_HeaderEmptyArea)
                ++emptyAreas;
            QProxyStyle::drawControl(element, option, painter, widget);
        }
        // The counters are mutable because drawControl() is const.
        mutable int sections = 0;
        mutable int emptyAreas = 0;
    };
    GridWindow w({});
    {
        WorkingTable::Batch batch(w.table);
        for (int i = 0; i < 3000; ++i) {
            w.table.append();
            w.table.setAsString(QStringLiteral("M_PLUCODE"), QStringLiteral("C%1").arg(i));
            w.table.post();
        }
    }
    QHeaderView *rows = w.grid->verticalHeader();
    // Waits until the grid has scrolled to its last row by itself; a scroll still pending would
    // move the header again after the offset is set below.
    QTRY_VERIFY(w.grid->viewport()->rect().contains(w.centre(2999, Plu)));
    auto *style = new CountingStyle;
    // setStyle() does not take ownership, so the header is made the parent and deletes the style
    // with itself.
    style->setParent(rows);
    rows->setStyle(style);
    const int height = rows->viewport()->height();
    // Puts the end of the last row at half the header's height. With 3000 rows of 17 px (51000 px)
    // and a height of 260, the offset is 50870 and the rows end at y 130, well above the strip
    // that starts at 250.
    rows->setOffset(rows->length() - height / 2);
    const QRect below(0, height - 10, rows->viewport()->width(), 10);
    QVERIFY(below.top() >= rows->length() - rows->offset());
    rows->viewport()->repaint(); // what the new offset left to paint
    // Cleared after the full repaint, so that the counts below come from the strip alone.
    style->sections = style->emptyAreas = 0;
    // repaint() paints before it returns and limits the paint event to the given rectangle, so the
    // counters can be read on the next line.
    rows->viewport()->repaint(below);
    QCOMPARE(style->sections, 0);
    QCOMPARE(style->emptyAreas, 1);
    // An area with rows in it paints those rows only.
    style->sections = 0;
    rows->viewport()->repaint(QRect(0, 0, rows->viewport()->width(), height / 2));
    // The 2 allows for rows cut at the edges of the area and for the rounding down. In the example
    // above 130 / 17 gives 7, so up to 9 is accepted; rows 2992 to 2999, the first of them cut,
    // make 8.
    QVERIFY2(style->sections > 0 && style->sections <= height / 2 / rows->defaultSectionSize() + 2,
        qPrintable(QString::number(style->sections)));
}

// Supplies main() with a QApplication, which the widgets need. The class with Q_OBJECT is defined
// in a .cpp, so its moc output has to be included after it.
QTEST_MAIN(tst_DBGrid)
#include "tst_DBGrid.moc"
