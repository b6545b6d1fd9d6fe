#pragma once

#include "CommitChunks.h"
#include "PackedRow.h"
#include "RowStore.h"
#include "TableLock.h"
#include "WorkingTable.h"
#include "WorkingTableFile.h"

#include <QDir>
#include <QString>
#include <memory>
#include <optional>

namespace brevane {

// The state behind a WorkingTable, shared by the files that implement it (WorkingTable*.cpp)
// and by no one else.
struct WorkingTable::Private
{
    explicit Private(WorkingTable *table);

    [[noreturn]] static void fail(const QString &text) { WorkingTableFile::fail(text); }

    [[noreturn]] static void failClosed()
    {
        fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
    }

    WorkingTable *q;
    QString directory;
    bool bound = false;
    bool inMemory = false;
    QString connectionName;

    std::shared_ptr<TableLock> lock; // from the first use of the file until the object dies
    QString lockedPath;
    std::unique_ptr<WorkingTableFile> file;

    DatasetState state = DatasetState::Inactive;
    RowStore rows;
    int current = -1; // visible index; the pending row's while inserting
    bool eof = true;
    bool bof = true;

    TableRow buffer;
    bool modified = false;
    unsigned dirty = 0; // bit per Field written since edit()
    int insertPos = -1;
    PackedRow packed; // a new row on its way into the file and the store, reused row to row

    int batchDepth = 0;
    CommitChunks chunks;

    QString path() const { return QDir(directory).filePath(QLatin1String(WorkingTable::fileName)); }

    void checkActive() const
    {
        if (state == DatasetState::Inactive)
            failClosed();
    }

    bool editing() const { return state == DatasetState::Edit || state == DatasetState::Insert; }

    void setState(DatasetState s)
    {
        if (state == s)
            return;
        state = s;
        notify(&WorkingTable::stateChanged, s);
    }

    void setCurrent(int row)
    {
        if (current == row)
            return;
        current = row;
        notify(&WorkingTable::currentRowChanged, row);
    }

    void flushEditor() { Q_EMIT q->updateRecord(); }

    // The row signals, left out inside a batch: a view catches up on batchEnded(), and a
    // fill of a million rows would otherwise pay for ten signals a row that nothing shows.
    template <typename... Params, typename... Args>
    void notify(void (WorkingTable::*signal)(Params...), Args... args)
    {
        if (batchDepth == 0)
            (q->*signal)(args...);
    }

    // --- the file (WorkingTableStorage.cpp) -----------------------------------------------

    // Replaces the cache by what the file holds, keeping the current row where it can.
    void reload();

    // Takes the table's lock before anything touches the file, so that a second program
    // fails here and leaves the first one's rows alone. A missing file is left to the file's
    // own error.
    void hold();

    // Before each write of a batch: a transaction open, committed first when its chunk is full.
    void beginIfBatched();

    // The operator's text of a storage error: what the engine said, naming the file, and
    // what the table holds now.
    QString withRowCount(const QString &text) const;

    // After a failed commit the file holds what the last good commit left; the cache is
    // re-read so that the grid shows that.
    [[noreturn]] void storageFailed(const QString &text);

    // A failed write inside a batch commits what came before it (an error mid-fill keeps the
    // rows before it); should the engine have rolled the transaction back itself, the commit
    // fails too and the cache is re-read so that it shows what the file holds.
    [[noreturn]] void writeFailed(const QString &text);

    void disconnect() { file.reset(); }

    // The pending new row, packed, into the file and the store: posted.
    void insertPacked();

    void posted();

    void writeUpdate(const TableRow &row, unsigned written);

    // --- the dataset (WorkingTableEditing.cpp) --------------------------------------------

    void postBuffer();

    void cancelBuffer();

    // Every move and every operation that reads the rows first settles a pending change:
    // saved if a field was written, dropped otherwise.
    void settle();

    void beginNewRow(int pos);

    // --- the fields (WorkingTableFields.cpp) ----------------------------------------------

    void checkWritable() const;

    void written(Field field);

    void writeText(Field field, const QString &text);

    void writeBalance(std::optional<double> value);
};

} // namespace brevane
