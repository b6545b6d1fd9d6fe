#include "ArchiveRestore.h"

#include "ArchiveValue.h"
#include "Error.h"
#include "PurgeArchiver.h"
#include "Session.h"
#include "SourceRows.h"
#include "SqlDialect.h"
#include "StatementQuery.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QSysInfo>
#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace brevane {

// One table of the archive as a run finds it.
struct ArchiveRestore::Table
{
    PurgeTarget target; // as the archive names it
    const PurgeTarget *known = nullptr; // the program's own delete of it; none: refused
    bool columnsChecked = false;
    QString columnsRefusal;
    QString insertSql; // built at its first insert
    bool sequencesRead = false;
    // For each sequence behind an integer column (PostgreSQL) or identity's generator
    // (Firebird), the statement that moves it and its bound values.
    std::vector<std::pair<QString, QVariantList>> advances;
};

// One table of one item to put back.
struct ArchiveRestore::Part
{
    Table *table;
    PurgeArchive::TableRows rows;
};

// One database's question whether a table holds a row of an item again.
struct ArchiveRestore::Question
{
    QString databaseName;
    QString sql; // empty: not asked (each table is then)
    QVariantList values;
    bool sent = false; // its answer is still to be read
};

// What one run works out once.
struct ArchiveRestore::Run
{
    std::vector<Table> tables; // the archive's, in the purge's order
    std::set<qint64> restored; // put back by a restore before this run
    // Per database: the checks, each statement on its own; the inserts, inside the item's
    // transaction. Both keep their statements prepared to the end of the run.
    std::map<QString, std::unique_ptr<StatementQuery>> checks;
    std::map<QString, std::unique_ptr<StatementQuery>> inserts;
    // Whether one of an item's tables holds a row of it again, per database and number of
    // its tables.
    std::map<std::pair<QString, size_t>, QString> againSql;
    // The questions sent for the next item while this one was put back.
    struct Ahead
    {
        qint64 item;
        std::vector<Question> questions;
    };
    std::optional<Ahead> ahead;

    StatementQuery &carrier(Session &session, const QString &databaseName, bool inTransaction)
    {
        auto &carriers = inTransaction ? inserts : checks;
        std::unique_ptr<StatementQuery> &carrier = carriers[databaseName];
        if (!carrier) {
            carrier = std::make_unique<StatementQuery>(session, databaseName,
                inTransaction ? StatementQuery::Commit::CallersTransaction : StatementQuery::Commit::EachStatement);
            // The checks are counts only.
            if (!inTransaction)
                carrier->shareReads();
        }
        return *carrier;
    }
};

ArchiveRestore::ArchiveRestore(Session &session, PurgeArchive &archive, PurgeTargets known)
    : m_session(session)
    , m_archive(archive)
    , m_known(std::move(known))
{
}

ArchiveRestore::~ArchiveRestore() = default;

std::vector<ArchiveRestore::Result> ArchiveRestore::run(const QStringList &codes, bool dryRun, const Progress &progress)
{
    const std::vector<PurgeArchive::Item> all = m_archive.items();
    std::vector<PurgeArchive::Item> chosen;
    std::vector<Result> results;
    if (codes.isEmpty()) {
        for (const PurgeArchive::Item &item : all) {
            if (item.outcome != QLatin1String("not reached"))
                chosen.push_back(item);
        }
    } else {
        for (const QString &code : codes) {
            bool found = false;
            for (const PurgeArchive::Item &item : all) {
                if (item.code == code && item.outcome != QLatin1String("not reached")) {
                    // A code named twice: its items once (the record holds an item once a run).
                    if (std::none_of(chosen.cbegin(), chosen.cend(),
                            [&](const PurgeArchive::Item &taken) { return taken.id == item.id; }))
                        chosen.push_back(item);
                    found = true;
                }
            }
            if (!found)
                results.push_back({ code, QStringLiteral("refused"),
                    QStringLiteral("no rows of item %1 in this archive").arg(code), 0 });
        }
    }
    const int total = int(chosen.size() + results.size());
    for (const Result &result : results) {
        if (progress)
            progress(result, int(&result - results.data()) + 1, total);
    }

    Run run;
    for (const PurgeTarget &target : m_archive.targets()) {
        Table table;
        table.target = target;
        const auto known = std::find_if(m_known.cbegin(), m_known.cend(), [&](const PurgeTarget &k) {
            return k.table == target.table && k.databaseName == target.databaseName && k.column == target.column
                && k.byPrefix == target.byPrefix;
        });
        if (known != m_known.cend())
            table.known = &*known;
        run.tables.push_back(std::move(table));
    }
    run.restored = m_archive.restoredItems();

    qint64 restore = 0;
    if (!dryRun) {
        restore = m_archive.beginRestore(QDateTime::currentDateTime(), PurgeArchiver::osUser(),
            QSysInfo::machineHostName(), m_session.config().userName(), false);
    }
    for (size_t i = 0; i < chosen.size(); ++i) {
        const PurgeArchive::Item &item = chosen[i];
        const PurgeArchive::Item *following = !dryRun && i + 1 < chosen.size() ? &chosen[i + 1] : nullptr;
        Result result = restoreItem(run, item, following, dryRun);
        // The next item's questions go before this one's record is written: the servers look
        // while the archive writes.
        if (following)
            askAhead(run, *following, {});
        if (!dryRun)
            m_archive.recordRestore(restore, item.id, result.outcome, result.message);
        results.push_back(result);
        if (progress)
            progress(result, int(results.size()), total);
    }
    if (!dryRun)
        m_archive.endRestore(restore, QDateTime::currentDateTime());
    return results;
}

bool ArchiveRestore::tablesOf(Run &run, const PurgeArchive::Item &item, std::vector<Table *> *tables, QString *refusal)
{
    if (run.restored.count(item.id)) {
        *refusal = QStringLiteral("item %1 was restored from this archive before").arg(item.code);
        return false;
    }
    for (Table &table : run.tables) {
        // A failed item: the failing delete and those after it did not run; their rows are there.
        if (item.outcome != QLatin1String("purged") && !item.failedTable.isEmpty()
            && table.target.table == item.failedTable)
            break;
        if (!table.known) {
            *refusal = QStringLiteral("the archive names a table this program does not purge: %1").arg(table.target.table);
            return false;
        }
        tables->push_back(&table);
    }
    return true;
}

void ArchiveRestore::askAhead(Run &run, const PurgeArchive::Item &item, const QString &databaseName)
{
    std::vector<Table *> tables;
    QString refusal;
    if (!tablesOf(run, item, &tables, &refusal))
        return;
    if (!run.ahead || run.ahead->item != item.id) {
        drop(run);
        run.ahead = Run::Ahead { item.id, {} };
    }
    try {
        ask(run, item, tables, run.ahead->questions, databaseName);
    } catch (const Error &) {
        // Asked again in the item's turn, which tells the failure.
        drop(run);
    }
}

void ArchiveRestore::drop(Run &run)
{
    if (!run.ahead)
        return;
    try {
        answers(run, run.ahead->questions);
    } catch (const Error &) {
    }
    run.ahead.reset();
}

ArchiveRestore::Result ArchiveRestore::restoreItem(
    Run &run, const PurgeArchive::Item &item, const PurgeArchive::Item *following, bool dryRun)
{
    Result result { item.code, QStringLiteral("refused"), {}, 0 };
    std::vector<Table *> tables;
    if (!tablesOf(run, item, &tables, &result.message)) {
        drop(run);
        return result;
    }
    const auto failed = [&](const Error &error) {
        result.outcome = QStringLiteral("failed");
        result.message = error.message();
        return result;
    };
    // Asked before the archive's rows are read (some during the item before): the servers
    // look while the file is read.
    std::vector<Question> questions;
    if (run.ahead && run.ahead->item == item.id) {
        questions = std::move(run.ahead->questions);
        run.ahead.reset();
    }
    drop(run);
    try {
        ask(run, item, tables, questions, {});
    } catch (const Error &error) {
        return failed(error);
    }
    std::vector<Part> parts;
    std::exception_ptr unread;
    try {
        for (Table *table : tables) {
            parts.push_back({ table, m_archive.rows(item.id, table->target.table) });
            result.rows += int(parts.back().rows.rows.size());
        }
    } catch (...) {
        unread = std::current_exception();
    }
    std::map<QString, qint64> again;
    std::optional<Error> unanswered;
    try {
        again = answers(run, questions);
    } catch (const Error &error) {
        unanswered = error;
    }
    // The archive's failure ends the run, as it always has; the answers were read first.
    if (unread)
        std::rethrow_exception(unread);
    if (unanswered)
        return failed(*unanswered);
    try {
        result.message = check(item, parts, again);
        if (!result.message.isEmpty())
            return result;
        if (dryRun) {
            result.outcome = QStringLiteral("would restore");
            return result;
        }
        insert(run, parts, QString::fromLatin1(Session::appDatabaseName));
        // Done with the application's database: the next item's question to it is answered
        // while this item's stock part is written.
        if (following)
            askAhead(run, *following, QString::fromLatin1(Session::appDatabaseName));
        insert(run, parts, QString::fromLatin1(Session::stockDatabaseName));
        result.outcome = QStringLiteral("restored");
    } catch (const Error &error) {
        return failed(error);
    }
    return result;
}

QString ArchiveRestore::columnsRefusal(Table &table, const PurgeArchive::TableRows &rows)
{
    if (table.columnsChecked)
        return table.columnsRefusal;
    const PurgeTarget &target = *table.known;
    // The columns as the table has them now. A failure is raised, and asked again at the
    // next item.
    QStringList current;
    // Qt's Firebird driver describes a query's every column with a query of the catalogue of
    // its own (some 14 ms a table); the table's record is one such query. A table it does not
    // find goes the other way, which tells the server's message.
    QSqlDatabase db = m_session.database(target.databaseName);
    if (db.driverName() == QLatin1String("QIBASE")) {
        const QSqlRecord record = db.record(target.table);
        for (int i = 0; i < record.count(); ++i)
            current << record.fieldName(i);
    }
    if (current.isEmpty()) {
        const SourceRows now = SourceRows::read(m_session, target.databaseName,
            QStringLiteral("Select * From %1 Where 1 = 0").arg(target.table), {});
        for (int i = 0; i < now.columns.count(); ++i)
            current << now.columns.fieldName(i);
    }
    // The archive's columns of a table are the same for every item of it.
    QStringList archived;
    for (const PurgeArchive::Column &column : rows.columns)
        archived << column.name;
    QString refusal;
    if (!archived.isEmpty()) {
        for (const QString &name : archived) {
            if (refusal.isEmpty() && !current.contains(name, Qt::CaseInsensitive))
                refusal = QStringLiteral("table %1 has no column %2 any more").arg(target.table, name);
        }
        for (const QString &name : current) {
            if (refusal.isEmpty() && !archived.contains(name, Qt::CaseInsensitive))
                refusal = QStringLiteral("table %1 has a column %2 the archive does not hold").arg(target.table, name);
        }
    }
    table.columnsRefusal = refusal;
    table.columnsChecked = true;
    return refusal;
}

void ArchiveRestore::ask(Run &run, const PurgeArchive::Item &item, const std::vector<Table *> &tables,
    std::vector<Question> &questions, const QString &databaseName)
{
    // Per database, in the order of its first table: whether one of its tables holds a row of
    // the item again, in one query over them all. One Exists over a Union All: PostgreSQL
    // runs it in a quarter of the time that a sum of an Exists (or a Count) per table takes,
    // and settles on one plan for it.
    const size_t asked = questions.size();
    for (const Table *table : tables) {
        const QString &name = table->known->databaseName;
        if ((!databaseName.isEmpty() && name != databaseName)
            || std::any_of(questions.cbegin(), questions.cend(), [&](const Question &q) { return q.databaseName == name; }))
            continue;
        Question question { name, {}, {}, false };
        const SqlDialect forms = m_session.dialect(name);
        // The generic form has no query of one value that every server takes: each table is
        // asked then.
        if (forms.kind() != SqlDialect::Kind::Generic) {
            size_t count = 0;
            for (const Table *each : tables) {
                const PurgeTarget &target = *each->known;
                if (target.databaseName != name)
                    continue;
                ++count;
                question.values << (target.byPrefix ? forms.prefixValues(item.code) : forms.codeValues(item.code));
            }
            QString &sql = run.againSql[{ name, count }];
            if (sql.isEmpty()) {
                QStringList selects;
                for (const Table *each : tables) {
                    const PurgeTarget &target = *each->known;
                    if (target.databaseName != name)
                        continue;
                    const QString condition = target.byPrefix ? forms.prefixCondition(target.table, target.column)
                                                              : forms.codeCondition(target.table, target.column);
                    selects << QStringLiteral("Select 1 From %1 Where %2").arg(target.table, condition);
                }
                sql = forms.valueQuery(QStringLiteral("Case When Exists (%1) Then 1 Else 0 End")
                                           .arg(selects.join(QStringLiteral(" Union All "))));
            }
            question.sql = sql;
        }
        questions.push_back(std::move(question));
    }
    // Each sent without waiting where the engine's library can: the servers look at once.
    try {
        for (size_t i = asked; i < questions.size(); ++i) {
            Question &question = questions[i];
            if (question.sql.isEmpty())
                continue;
            run.carrier(m_session, question.databaseName, false).sendCount(question.sql, question.values);
            question.sent = true;
        }
    } catch (...) {
        try {
            answers(run, questions);
        } catch (const Error &) {
        }
        throw;
    }
}

std::map<QString, qint64> ArchiveRestore::answers(Run &run, std::vector<Question> &questions)
{
    // Every answer read, even after a failure: none may be left on its connection.
    std::map<QString, qint64> again;
    std::optional<Error> failure;
    for (Question &question : questions) {
        again[question.databaseName] = -1;
        if (!question.sent)
            continue;
        question.sent = false;
        try {
            again[question.databaseName] = run.carrier(m_session, question.databaseName, false).sentCount();
        } catch (const Error &error) {
            if (!failure)
                failure = error;
        }
    }
    if (failure)
        throw *failure;
    return again;
}

QString ArchiveRestore::check(
    const PurgeArchive::Item &item, const std::vector<Part> &parts, const std::map<QString, qint64> &again)
{
    // Where a database told that none of its tables holds a row of the item, as for nearly
    // every item, nothing more is asked of it. Where one does (or the database was not
    // asked), each table is asked in turn, so that the message names the first, as it
    // always has.
    for (const Part &part : parts) {
        const PurgeTarget &target = *part.table->known;
        const QString refusal = columnsRefusal(*part.table, part.rows);
        if (!refusal.isEmpty())
            return refusal;
        const auto told = again.find(target.databaseName);
        if (told != again.end() && told->second == 0)
            continue;
        // A row of the item there again: the same condition and values as the purge's delete.
        const SqlDialect forms = m_session.dialect(target.databaseName);
        const QString condition
            = target.byPrefix ? forms.prefixCondition(target.table, target.column) : forms.codeCondition(target.table, target.column);
        const QVariantList values = target.byPrefix ? forms.prefixValues(item.code) : forms.codeValues(item.code);
        const SourceRows found = SourceRows::read(m_session, target.databaseName,
            QStringLiteral("Select %1 From %2 Where %3").arg(target.column, target.table, condition), values, 1);
        if (!found.rows.empty()) {
            return QStringLiteral("item %1 exists again: table %2 holds the row %3 = %4")
                .arg(item.code, target.table, target.column, ArchiveValue::describe(found.rows.front().value(0)));
        }
    }
    return {};
}

void ArchiveRestore::readSequences(Table &table, const PurgeArchive::TableRows &rows)
{
    // A column of a sequence (identity or serial) that gets archived values back: the sequence
    // moves past the largest of them, so that the next row it numbers does not meet one put
    // back. It never moves back (a sequence that is ahead stays).
    const PurgeTarget &target = *table.known;
    const QSqlDatabase db = m_session.database(target.databaseName);
    if (m_session.dialect(target.databaseName).kind() == SqlDialect::Kind::Firebird) {
        // An identity column's generator, from the catalogue (a generator that a trigger of
        // the shop's own uses is not known here). Gen_Id moves it at once, whatever becomes of
        // the transaction: a restore rolled back leaves a gap, never a number to meet again.
        const SourceRows identities = SourceRows::read(m_session, target.databaseName,
            QStringLiteral("Select Trim(RDB$FIELD_NAME), Trim(RDB$GENERATOR_NAME) From RDB$RELATION_FIELDS "
                           "Where RDB$RELATION_NAME = ? And RDB$GENERATOR_NAME Is Not Null"),
            { target.table.toUpper() });
        for (const QVariantList &identity : identities.rows) {
            const QString column = db.driver()->escapeIdentifier(identity.value(0).toString(), QSqlDriver::FieldName);
            const QString generator = db.driver()->escapeIdentifier(identity.value(1).toString(), QSqlDriver::TableName);
            table.advances.push_back(
                { QStringLiteral("Select Gen_Id(%1, m - Gen_Id(%1, 0)) From (Select Max(%2) As m From %3) "
                                 "Where m > Gen_Id(%1, 0)")
                        .arg(generator, column, target.table),
                    {} });
        }
        table.sequencesRead = true;
        return;
    }
    for (const PurgeArchive::Column &column : rows.columns) {
        if (column.kind != QLatin1String("integer"))
            continue;
        const SourceRows sequence = SourceRows::read(m_session, target.databaseName,
            QStringLiteral("Select pg_get_serial_sequence(?, ?)"), { target.table, column.name }, 1);
        if (sequence.rows.empty() || sequence.rows.front().value(0).isNull())
            continue;
        table.advances.push_back(
            { QStringLiteral("Select setval(s, m) From (Select ?::regclass As s, (Select Max(%1) From %2) "
                             "As m) x Where m > Coalesce(pg_sequence_last_value(s), 0)")
                    .arg(db.driver()->escapeIdentifier(column.name, QSqlDriver::FieldName), target.table),
                { sequence.rows.front().value(0).toString() } });
    }
    table.sequencesRead = true;
}

void ArchiveRestore::insert(Run &run, const std::vector<Part> &parts, const QString &databaseName)
{
    bool any = false;
    for (const Part &part : parts)
        any = any || (part.table->known->databaseName == databaseName && !part.rows.rows.empty());
    if (!any)
        return;
    const SqlDialect forms = m_session.dialect(databaseName);
    // Read before the transaction begins: a query that found the link lost would run again on
    // a new connection, and the statements after it outside the transaction.
    if (forms.kind() == SqlDialect::Kind::Postgres || forms.kind() == SqlDialect::Kind::Firebird) {
        for (const Part &part : parts) {
            if (part.table->known->databaseName == databaseName && !part.rows.rows.empty()
                && !part.table->sequencesRead)
                readSequences(*part.table, part.rows);
        }
    }
    QSqlDatabase db = m_session.database(databaseName);
    StatementQuery &statements = run.carrier(m_session, databaseName, true);
    const auto failure = [&](const QSqlError &error, const QString &table) {
        QString text = error.databaseText().trimmed();
        if (text.isEmpty())
            text = error.driverText().trimmed();
        return Error(QStringLiteral("%1, table %2: %3").arg(m_session.describe(databaseName), table, text));
    };
    // The carrier's failure, told with the table it was on.
    const auto told = [&](const QString &table, const auto &step) {
        try {
            step();
        } catch (const Error &) {
            if (statements.lastError().isValid())
                throw failure(statements.lastError(), table);
            throw;
        }
    };
    const auto exec = [&](const QString &sql, const QVariantList &values, const QString &table) {
        told(table, [&] {
            std::vector<QVariantList> rows;
            statements.exec(sql, values, &rows);
        });
    };
    told(QString(), [&] { statements.begin(); });
    try {
        QVariantList values;
        for (const Part &part : parts) {
            Table &table = *part.table;
            const PurgeTarget &target = *table.known;
            if (target.databaseName != databaseName || part.rows.rows.empty())
                continue;
            if (table.insertSql.isEmpty()) {
                QStringList names;
                for (const PurgeArchive::Column &column : part.rows.columns)
                    names << db.driver()->escapeIdentifier(column.name, QSqlDriver::FieldName);
                // Identity columns take the archived values; PostgreSQL wants that said for the
                // columns GENERATED ALWAYS (and ignores it elsewhere).
                const QString overriding
                    = forms.kind() == SqlDialect::Kind::Postgres ? QStringLiteral(" Overriding System Value") : QString();
                // A decimal read as text goes back as text, which the server converts exactly (a
                // bound number would pass through the driver's double).
                QStringList placeholders;
                for (const PurgeArchive::Column &column : part.rows.columns)
                    placeholders << (column.kind == QLatin1String("decimal") ? QStringLiteral("Cast(? As Varchar(40))")
                                                                             : QStringLiteral("?"));
                table.insertSql = QStringLiteral("Insert Into %1 (%2)%3 Values (%4)")
                                      .arg(target.table, names.join(QStringLiteral(", ")), overriding,
                                          placeholders.join(QStringLiteral(", ")));
            }
            for (const QVariantList &row : part.rows.rows) {
                values.clear();
                for (qsizetype i = 0; i < row.size(); ++i) {
                    const PurgeArchive::Column &column = part.rows.columns.at(size_t(i));
                    values << ArchiveValue::fromArchive(row.at(i), column.kind, column.qtType, forms);
                }
                exec(table.insertSql, values, target.table);
            }
            for (const auto &[sql, bound] : table.advances)
                exec(sql, bound, target.table);
        }
        told(QString(), [&] { statements.commit(); });
    } catch (...) {
        statements.rollback();
        throw;
    }
}

} // namespace brevane
