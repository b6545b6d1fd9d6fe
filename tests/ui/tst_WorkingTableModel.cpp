/*
 * Drives a working table through edits, deletions and reopening and checks that the Qt item model
 * over it reports the same rows, texts, flags and edit state. Each test builds its own fixture
 * from a list of selection flags, one per row, and attaches a model to the fixture's table. Three
 * tests change the table and read the result through the model; the last writes through the model
 * and reads the table. The model is declared after the fixture, so it is destroyed before the
 * table it points to.
 */
#include "Error.h"
#include "GridFixture.h"
#include "WorkingTableModel.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace brevane;

class tst_WorkingTableModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void passesTheModelTesterThroughEveryChange();
    void showsTheFieldsAndTheirTexts();
    void indicatorFollowsTheState();
    void editsGoThroughTheDataset();
};

void tst_WorkingTableModel::passesTheModelTesterThroughEveryChange()
{
    TableFixture f({ "F", "T", "F", "t" });
    WorkingTableModel model;
    // Checks the model's index and row count contracts whenever the model signals a change; a
    // violation fails the running test. It is created before setTable() so that attaching the
    // table is checked too.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setTable(&f.table);
    WorkingTable &t = f.table;
    // A failing QCOMPARE returns only from this lambda, so the test is marked as failed but the
    // steps after the call still run. A closed table has to appear as zero rows.
    const auto same = [&] {
        QCOMPARE(model.rowCount(), t.isActive() ? t.visibleRowCount() : 0);
        for (int r = 0; r < model.rowCount(); ++r)
            QCOMPARE(model.index(r, 2).data().toString(), t.visibleValue(r, Field::Desc).toString());
    };
    same();
    t.moveTo(1);
    t.insert(); // in the middle
    same();
    t.setValue(Field::Desc, QStringLiteral("typed"));
    t.post();
    same();
    t.insert();
    t.cancel();
    same();
    t.append();
    same();
    t.moveTo(0); // drops the untouched appended row
    same();
    t.edit();
    t.setValue(Field::Desc, QStringLiteral("changed"));
    // Compared while the edit is still open, so the model has to show the unposted text.
    same();
    t.cancel();
    t.moveTo(2);
    t.deleteRecord();
    same();
    t.setEverySelectionFlag(QStringLiteral("T"));
    same();
    t.refresh();
    t.close();
    same();
    t.open();
    same();
    t.reset();
    same();
    // The comparison above would also pass for a table that kept its rows; this pins that a reset
    // leaves none.
    QCOMPARE(model.rowCount(), 0);
    model.setTable(nullptr);
    QCOMPARE(model.rowCount(), 0);
}

void tst_WorkingTableModel::showsTheFieldsAndTheirTexts()
{
    TableFixture f({ "t", "F" });
    // Only row 1 gets a null balance, so row 0 still holds the fixture's value for the 0.5 check
    // below.
    f.table.moveTo(1);
    f.table.edit();
    f.table.setValue(Field::Balance, QVariant());
    f.table.post();
    WorkingTableModel model;
    model.setTable(&f.table);

    QCOMPARE(model.columnCount(), 5);
    QStringList titles;
    for (int c = 0; c < 5; ++c)
        titles << model.headerData(c, Qt::Horizontal).toString();
    QCOMPARE(titles, QStringList({ "SEL", "PLU", "DESC", "BALANCE", "LASTDATE" }));

    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("t"));
    // A lower-case "t" counts as checked, while the display text above keeps the stored letter.
    QCOMPARE(model.index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(model.index(1, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("P0"));
    QCOMPARE(model.index(0, 3).data().toString(), QStringLiteral("0.5"));
    QCOMPARE(model.index(1, 3).data().toString(), QString()); // null balance shows empty
    QCOMPARE(model.index(0, 4).data().toString(), QStringLiteral("01/02/2017"));
    const auto align
        = [&](int c) { return model.index(0, c).data(Qt::TextAlignmentRole).value<Qt::Alignment>(); };
    // Tested with a bit mask because the value may carry a vertical alignment flag as well.
    QVERIFY(align(3) & Qt::AlignRight);
    QVERIFY(align(2) & Qt::AlignLeft);
    QVERIFY(!(model.index(0, 0).flags() & Qt::ItemIsEditable));
    QVERIFY(model.index(0, 1).flags() & Qt::ItemIsEditable);
}

void tst_WorkingTableModel::indicatorFollowsTheState()
{
    TableFixture f({ "F", "F", "F" });
    WorkingTableModel model;
    model.setTable(&f.table);
    const auto indicator
        = [&](int row) { return model.headerData(row, Qt::Vertical, WorkingTableModel::IndicatorRole); };
    QCOMPARE(
        indicator(2).toInt(), int(WorkingTableModel::BrowseIndicator)); // the fill left the last row current
    f.table.moveTo(1);
    // Rows other than the current one give an invalid variant, not a neutral indicator value.
    QVERIFY(!indicator(2).isValid());
    QCOMPARE(indicator(1).toInt(), int(WorkingTableModel::BrowseIndicator));
    f.table.edit();
    QCOMPARE(indicator(1).toInt(), int(WorkingTableModel::EditIndicator));
    f.table.cancel();
    f.table.insert();
    // The inserted row takes index 1 and pushes the former row 1 down to index 2, which therefore
    // shows nothing.
    QCOMPARE(indicator(1).toInt(), int(WorkingTableModel::InsertIndicator));
    QVERIFY(!indicator(2).isValid());
}

void tst_WorkingTableModel::editsGoThroughTheDataset()
{
    TableFixture f({ "F", "F" });
    WorkingTableModel model;
    model.setTable(&f.table);
    f.table.moveTo(0);
    // Row 0 is current, so a write to row 1 is refused and must not start an edit either.
    QVERIFY(!model.setData(model.index(1, 2), QStringLiteral("not the current row")));
    QCOMPARE(f.table.state(), DatasetState::Browse);
    // Writing to the current row moves the table from Browse to Edit by itself, and the value can
    // be read before any post.
    QVERIFY(model.setData(model.index(0, 2), QStringLiteral("new text")));
    QCOMPARE(f.table.state(), DatasetState::Edit);
    QCOMPARE(f.table.value(Field::Desc).toString(), QStringLiteral("new text"));
    QVERIFY(!model.setData(model.index(0, 3), QStringLiteral("abc"))); // not a number
    // The same bad text is reported in two ways: setData() returns false, setCellText() throws.
    QVERIFY_THROWS_EXCEPTION(Error, model.setCellText(0, 3, QStringLiteral("abc")));
    model.setCellText(0, 3, QStringLiteral("12.25"));
    QCOMPARE(f.table.value(Field::Balance).toDouble(), 12.25);
    // Empty text clears the number to null instead of storing zero.
    model.setCellText(0, 3, QString());
    QVERIFY(f.table.value(Field::Balance).isNull());
}

QTEST_MAIN(tst_WorkingTableModel)
#include "tst_WorkingTableModel.moc"
