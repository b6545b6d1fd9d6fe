#pragma once

#include "Error.h"
#include "PurgeArchive.h"
#include "PurgeTarget.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace brevane {

class Session;

// Puts an archive's rows back, item by item, through the session's aliases: each database's
// part of one item in one transaction, the parent table (Mas_Stock) first as the purge's order
// has it, every column as archived (identity and auto-increment columns too) as bound values.
// Only the tables whose deletes ran are put back (an item that failed half-way keeps the rest).
// An item is refused whole when one of those tables holds a row of it again, when a table's
// columns no longer match the archived ones, or when a restore put it back before.
class ArchiveRestore
{
public:
    struct Result
    {
        QString code;
        QString outcome; // restored, refused, failed; on a dry run "would restore" or refused
        QString message;
        int rows = 0;
    };
    using Progress = std::function<void(const Result &result, int done, int total)>;

    // known: the program's own deletes; a table of the archive not among them is refused, so
    // that no name from the file reaches a statement unchecked.
    ArchiveRestore(Session &session, PurgeArchive &archive, PurgeTargets known);

    // codes empty: every item whose rows went. A dry run writes nothing anywhere.
    std::vector<Result> run(const QStringList &codes, bool dryRun, const Progress &progress = {});

private:
    struct Part;
    Result restoreItem(const PurgeArchive::Item &item, bool dryRun);
    QString check(const PurgeArchive::Item &item, const std::vector<Part> &parts);
    void insert(const std::vector<Part> &parts, const QString &databaseName);
    // PostgreSQL: the sequences behind part's columns moved past the values put back.
    static void advanceSequences(QSqlDatabase db, const Part &part,
        const std::function<Error(const QSqlError &, const QString &)> &failure);

    Session &m_session;
    PurgeArchive &m_archive;
    PurgeTargets m_known;
};

} // namespace brevane
