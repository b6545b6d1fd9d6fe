#pragma once

#include "RowStore.h"

#include <QString>
#include <memory>

namespace brevane {

// The storage of the working table: one connection to the SQLite file TMP_TABLE.DB, its
// prepared writes and its transactions. It checks the file's columns when it opens and never
// creates the file (createFile() is for the make-table tool and tests).
//
// Rows keep their order through explicit rowids with gaps; insertRow() picks the rowid for a
// place among the rows of a RowStore and renumbers them when the gap has run out.
//
// Errors are brevane::Error with the operator's texts, prefixed with the table's component
// name, e.g. "tblTmpTable: Cannot open ...".
class WorkingTableFile
{
public:
    [[noreturn]] static void fail(const QString &text);

    // An empty file with the six columns in the directory; refuses to overwrite one.
    static void createFile(const QString &directory, const QString &fileName);
    // Deletes every row of the file at path without keeping a connection open.
    static void emptyFile(const QString &path, const QString &connectionName);

    // Opens the file at path on a connection of that name; fails now, not at the first post,
    // when the file is missing, has other columns, is read-only or held by another process.
    WorkingTableFile(const QString &path, const QString &connectionName);
    // The same table in a private in-memory database, for a caller that must not touch any
    // file (the command-line purge); its rows go with the object.
    struct InMemory { };
    WorkingTableFile(InMemory, const QString &connectionName);
    ~WorkingTableFile();
    WorkingTableFile(const WorkingTableFile &) = delete;
    WorkingTableFile &operator=(const WorkingTableFile &) = delete;

    const QString &path() const;

    // Every row in rowid order.
    RowStore readRows();

    bool inTransaction() const;
    void begin();
    // Commits the open transaction (true when there is none); rolls back and returns false
    // when the commit fails.
    bool commit();

    // The plain writes return false with errorText() when the engine refuses them.
    bool deleteAll();
    // Gives row the rowid for position pos among rows and inserts it. A failed renumbering
    // raises and leaves the file and the rowids in rows as they were.
    bool insertRow(RowStore &rows, int pos, PackedRow &row);
    // Writes the fields whose bits (1 << Field) are set in written; all of them for any
    // combination but SEL alone.
    bool updateRow(const TableRow &row, unsigned written);
    bool deleteRow(qint64 rowid);
    QString errorText() const;

private:
    void prepareWrites(const QString &context);

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace brevane
