#pragma once

#include "Error.h"
#include "PurgeArchive.h"
#include "PurgeTarget.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

namespace brevane {

class Session;
class StatementQuery;

// Puts an archive's rows back, item by item, through the session's aliases: each database's
// part of one item in one transaction, the parent table (Mas_Stock) first as the purge's order
// has it, every column as archived (identity and auto-increment columns too) as bound values.
// Only the tables whose deletes ran are put back (an item that failed half-way keeps the rest).
// An item is refused whole when one of those tables holds a row of it again, when a table's
// columns no longer match the archived ones, or when a restore put it back before.
//
// What does not change from one item to the next is worked out once a run, at its first use:
// the archive's tables, each table's columns as the database has them (a table altered during
// a run is seen by the next run), the statements (prepared once a run on each connection,
// through the engine's own library where the build has it), the sequences behind integer
// columns and the items restored before.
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
    ~ArchiveRestore();

    // codes empty: every item whose rows went. A dry run writes nothing anywhere.
    std::vector<Result> run(const QStringList &codes, bool dryRun, const Progress &progress = {});

private:
    struct Table;
    struct Part;
    struct Question;
    struct Run;
    // following: the item after, whose questions may go while this one is put back.
    Result restoreItem(Run &run, const PurgeArchive::Item &item, const PurgeArchive::Item *following, bool dryRun);
    // The item's tables to put back; false with the refusal where it is refused before any
    // database is asked.
    bool tablesOf(Run &run, const PurgeArchive::Item &item, std::vector<Table *> *tables, QString *refusal);
    // Asks each database (or databaseName only) not asked yet whether one of the item's
    // tables there holds a row of it again, sending each question without waiting where the
    // engine's library can; answers() reads what they tell (per database: 1, 0, or -1 where
    // it was not asked).
    void ask(Run &run, const PurgeArchive::Item &item, const std::vector<Table *> &tables,
        std::vector<Question> &questions, const QString &databaseName);
    // ask() for the next item, its questions kept in the run for its turn; drop() reads and
    // forgets what was asked ahead.
    void askAhead(Run &run, const PurgeArchive::Item &item, const QString &databaseName);
    void drop(Run &run);
    std::map<QString, qint64> answers(Run &run, std::vector<Question> &questions);
    // Why the item is refused (empty: it is not), after the answers.
    QString check(const PurgeArchive::Item &item, const std::vector<Part> &parts, const std::map<QString, qint64> &again);
    // Why table's columns now refuse the archived ones (empty: they match), read once a run.
    QString columnsRefusal(Table &table, const PurgeArchive::TableRows &rows);
    void insert(Run &run, const std::vector<Part> &parts, const QString &databaseName);
    // The sequences behind table's integer columns (PostgreSQL) or its identities' generators
    // (Firebird), and the statements that move each past the values put back.
    void readSequences(Table &table, const PurgeArchive::TableRows &rows);

    Session &m_session;
    PurgeArchive &m_archive;
    PurgeTargets m_known;
};

} // namespace brevane
