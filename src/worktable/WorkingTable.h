#pragma once

#include "WorkingTableSchema.h"

#include <QLatin1StringView>
#include <QObject>
#include <QString>
#include <QVariant>
#include <array>
#include <cstddef>
#include <memory>

namespace brevane {

// The states of the working table as a dataset.
enum class DatasetState { Inactive, Browse, Edit, Insert };

// The working table "TMP_TABLE.DB": an SQLite file with one table, TMP_TABLE, of the
// columns SEL, M_PLUCODE, M_DESC, M_BALANCE, M_LASTDATE, M_BARCODE (file order). The
// program never creates or deletes the file.
//
// It behaves as a dataset: a current row, browse/edit/insert states with an edit buffer,
// and rows kept in the order they were added or inserted. This class is the dataset's state;
// the rows are kept in memory by a RowStore so that views and the report read them without
// touching the file, and every post writes through to the file by a WorkingTableFile.
//
// Errors are brevane::Error with the texts the operator sees, e.g.
// "tblTmpTable: Cannot perform this operation on a closed dataset".
class WorkingTable : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *componentName = "tblTmpTable";
    static constexpr const char *fileName = "TMP_TABLE.DB";
    static constexpr const char *tableName = "TMP_TABLE";

    static const std::array<FieldInfo, 5> &fields();
    static const FieldInfo &info(Field field);
    // Field by column name, without regard to case; raises "Field 'X' not found".
    static Field fieldByName(const QString &name);

    // Creates an empty TMP_TABLE.DB with the six columns in the directory, for the make-table
    // tool and tests (the program itself never creates the file); refuses to overwrite one.
    static void createFile(const QString &directory);

    explicit WorkingTable(QObject *parent = nullptr);
    ~WorkingTable() override;

    // DatabaseName and TableName: the directory is not read again afterwards.
    void bind(const QString &directory);
    // Instead of a directory: the table lives in memory, on no file at all, and is empty at
    // each open (the command-line purge, which must leave every TMP_TABLE.DB alone).
    void bindInMemory();
    QString filePath() const; // empty when in memory

    void open();
    void close(); // drops an unposted row
    bool isActive() const;
    void emptyTable(); // on the closed table
    void reset(); // close, empty, open

    DatasetState state() const;
    bool isModified() const; // a field was written since the row went into edit or insert state

    // RecordCount: stored rows; raises the closed-dataset error when inactive.
    int recordCount() const;

    // Cursor. currentRow() is the index in rows() order (-1 when there is none).
    int currentRow() const;
    bool eof() const;
    bool bof() const;
    void first();
    void next();
    void prior();
    void last();
    void moveTo(int row); // settles a pending edit or insert first, as every move does

    void append(); // new empty row at the end, insert state
    void insert(); // new empty row at the current row, insert state
    void edit(); // current row into edit state (no-op when already editing)
    // Refuses (raises, the row stays unsaved) an item code that ItemCode::fault() refuses:
    // longer than the column's 50 characters, or with a control character inside.
    void post();
    void cancel();
    // append(), setValue() of every field and post() in one step, as a fill writes its rows;
    // a value either would refuse raises the same error and leaves no new row.
    void appendRow(const QString &sel, const QString &pluCode, const QString &desc, double balance,
        const QString &lastDate);
    // The same for texts that are ASCII, which go in without a QString; false, with nothing
    // done, for a row left to appendRow(): a balance that is not a number or a code that
    // ItemCode::isPlainAscii() does not pass.
    bool appendAsciiRow(QLatin1StringView sel, QLatin1StringView pluCode, QLatin1StringView desc, double balance,
        QLatin1StringView lastDate);
    void deleteRecord(); // deletes the current row (cancels an insert)
    void refresh(); // settles a pending edit (post if modified, else cancel), re-reads

    // Field values of the current row (the edit buffer while editing or inserting).
    // An empty text field reads as ""; an empty float field as a null QVariant.
    QVariant value(Field field) const;
    void setValue(Field field, const QVariant &value); // needs edit or insert state

    // FieldByName(...).AsString / AsFloat.
    QString asString(const QString &fieldName) const;
    double asFloat(const QString &fieldName) const;
    void setAsString(const QString &fieldName, const QString &value);
    void setAsFloat(const QString &fieldName, double value);

    // Every selection flag set to the value, one edit and post per row; the last row ends
    // current. Settles a pending edit first; nothing happens on an empty table.
    void setEverySelectionFlag(const QString &flag);

    // Whether a Batch is open: the row signals are then left out, and a view catches up on
    // batchEnded(), since nothing is painted before the operation returns.
    bool inBatch() const;

    // Bytes the stored rows take in memory.
    std::size_t memoryBytes() const;

    // What a view shows: the stored rows plus a pending inserted row at its place.
    int visibleRowCount() const;
    QVariant visibleValue(int row, Field field) const;

    // Groups the posts of one operation (a fill, Select All) into one storage transaction.
    // The transaction is committed when the scope ends, normally or by an exception, so that
    // every row posted before that point is in the file.
    class Batch
    {
    public:
        explicit Batch(WorkingTable &table);
        // Raises when the commit fails on the normal path; swallowed while unwinding.
        ~Batch() noexcept(false);
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        WorkingTable &m_table;
        int m_uncaught;
    };

Q_SIGNALS:
    // Emitted before a post or settle reads the edit buffer: an open cell editor writes its
    // text into the field now (the data source's update-record event).
    void updateRecord();
    void stateChanged(brevane::DatasetState state);
    void currentRowChanged(int row);
    // The "about to" signals come before the rows change, so that a Qt item model can call
    // its begin...() functions at the right moment; the others come after.
    void rowsAboutToBeReset();
    void rowsReset(); // opened, closed, emptied or re-read
    void rowAboutToBeInserted(int row);
    void rowInserted(int row); // a visible row appeared at that index
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void rowChanged(int row); // values of that visible row changed
    // The outermost Batch began or ended (normally or by an exception). In between, only
    // updateRecord() comes: at the end, rows, state and current row may all have changed.
    void batchStarted();
    void batchEnded();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace brevane
