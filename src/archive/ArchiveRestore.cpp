#include "ArchiveRestore.h"

#include "ArchiveValue.h"
#include "Error.h"
#include "PurgeArchiver.h"
#include "Session.h"
#include "SourceRows.h"
#include "SqlDialect.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>

namespace brevane {

// One table of one item to put back.
struct ArchiveRestore::Part
{
    PurgeTarget target;
    PurgeArchive::TableRows rows;
};

ArchiveRestore::ArchiveRestore(Session &session, PurgeArchive &archive, PurgeTargets known)
    : m_session(session)
    , m_archive(archive)
    , m_known(std::move(known))
{
}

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

    qint64 restore = 0;
    if (!dryRun) {
        restore = m_archive.beginRestore(QDateTime::currentDateTime(), PurgeArchiver::osUser(),
            QSysInfo::machineHostName(), m_session.config().userName(), false);
    }
    for (const PurgeArchive::Item &item : chosen) {
        Result result = restoreItem(item, dryRun);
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

ArchiveRestore::Result ArchiveRestore::restoreItem(const PurgeArchive::Item &item, bool dryRun)
{
    Result result { item.code, QStringLiteral("refused"), {}, 0 };
    if (m_archive.wasRestored(item.id)) {
        result.message = QStringLiteral("item %1 was restored from this archive before").arg(item.code);
        return result;
    }
    std::vector<Part> parts;
    for (const PurgeTarget &target : m_archive.targets()) {
        // A failed item: the failing delete and those after it did not run; their rows are there.
        if (item.outcome != QLatin1String("purged") && !item.failedTable.isEmpty()
            && target.table == item.failedTable)
            break;
        const auto known = std::find_if(m_known.cbegin(), m_known.cend(), [&](const PurgeTarget &k) {
            return k.table == target.table && k.databaseName == target.databaseName && k.column == target.column
                && k.byPrefix == target.byPrefix;
        });
        if (known == m_known.cend()) {
            result.message = QStringLiteral("the archive names a table this program does not purge: %1").arg(target.table);
            return result;
        }
        parts.push_back({ *known, m_archive.rows(item.id, target.table) });
        result.rows += int(parts.back().rows.rows.size());
    }
    try {
        result.message = check(item, parts);
        if (!result.message.isEmpty())
            return result;
        if (dryRun) {
            result.outcome = QStringLiteral("would restore");
            return result;
        }
        insert(parts, QString::fromLatin1(Session::appDatabaseName));
        insert(parts, QString::fromLatin1(Session::stockDatabaseName));
        result.outcome = QStringLiteral("restored");
    } catch (const Error &error) {
        result.outcome = QStringLiteral("failed");
        result.message = error.message();
    }
    return result;
}

QString ArchiveRestore::check(const PurgeArchive::Item &item, const std::vector<Part> &parts)
{
    for (const Part &part : parts) {
        const PurgeTarget &target = part.target;
        const SqlDialect forms = m_session.dialect(target.databaseName);
        // The columns as the table has them now.
        const SourceRows now = SourceRows::read(m_session, target.databaseName,
            QStringLiteral("Select * From %1 Where 1 = 0").arg(target.table), {});
        QStringList current;
        for (int i = 0; i < now.columns.count(); ++i)
            current << now.columns.fieldName(i);
        QStringList archived;
        for (const PurgeArchive::Column &column : part.rows.columns)
            archived << column.name;
        if (!archived.isEmpty()) {
            for (const QString &name : archived) {
                if (!current.contains(name, Qt::CaseInsensitive))
                    return QStringLiteral("table %1 has no column %2 any more").arg(target.table, name);
            }
            for (const QString &name : current) {
                if (!archived.contains(name, Qt::CaseInsensitive))
                    return QStringLiteral("table %1 has a column %2 the archive does not hold").arg(target.table, name);
            }
        }
        // A row of the item there again: the same condition and values as the purge's delete.
        const QString condition
            = target.byPrefix ? forms.prefixCondition(target.table, target.column) : forms.codeCondition(target.table, target.column);
        const QVariantList values = target.byPrefix ? forms.prefixValues(item.code) : forms.codeValues(item.code);
        const SourceRows again = SourceRows::read(m_session, target.databaseName,
            QStringLiteral("Select %1 From %2 Where %3").arg(target.column, target.table, condition), values, 1);
        if (!again.rows.empty()) {
            return QStringLiteral("item %1 exists again: table %2 holds the row %3 = %4")
                .arg(item.code, target.table, target.column, ArchiveValue::describe(again.rows.front().value(0)));
        }
    }
    return {};
}

void ArchiveRestore::advanceSequences(QSqlDatabase db, const Part &part,
    const std::function<Error(const QSqlError &, const QString &)> &failure)
{
    // A column of a sequence (identity or serial) that got archived values back: the sequence
    // moves past the largest of them, so that the next row it numbers does not meet one put
    // back. It never moves back (a sequence that is ahead stays).
    for (const PurgeArchive::Column &column : part.rows.columns) {
        if (column.kind != QLatin1String("integer"))
            continue;
        QSqlQuery sequence(db);
        sequence.prepare(QStringLiteral("Select pg_get_serial_sequence(?, ?)"));
        sequence.bindValue(0, part.target.table);
        sequence.bindValue(1, column.name);
        if (!sequence.exec())
            throw failure(sequence.lastError(), part.target.table);
        if (!sequence.next() || sequence.value(0).isNull())
            continue;
        const QString name = sequence.value(0).toString();
        sequence.finish();
        QSqlQuery advance(db);
        advance.prepare(
            QStringLiteral("Select setval(s, m) From (Select ?::regclass As s, (Select Max(%1) From %2) "
                           "As m) x Where m > Coalesce(pg_sequence_last_value(s), 0)")
                .arg(db.driver()->escapeIdentifier(column.name, QSqlDriver::FieldName), part.target.table));
        advance.bindValue(0, name);
        if (!advance.exec())
            throw failure(advance.lastError(), part.target.table);
    }
}

void ArchiveRestore::insert(const std::vector<Part> &parts, const QString &databaseName)
{
    bool any = false;
    for (const Part &part : parts)
        any = any || (part.target.databaseName == databaseName && !part.rows.rows.empty());
    if (!any)
        return;
    QSqlDatabase db = m_session.database(databaseName);
    const SqlDialect forms = m_session.dialect(databaseName);
    const auto failure = [&](const QSqlError &error, const QString &table) {
        QString text = error.databaseText().trimmed();
        if (text.isEmpty())
            text = error.driverText().trimmed();
        return Error(QStringLiteral("%1, table %2: %3").arg(m_session.describe(databaseName), table, text));
    };
    if (!db.transaction())
        throw failure(db.lastError(), QString());
    try {
        for (const Part &part : parts) {
            if (part.target.databaseName != databaseName || part.rows.rows.empty())
                continue;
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
            const QString sql = QStringLiteral("Insert Into %1 (%2)%3 Values (%4)")
                                    .arg(part.target.table, names.join(QStringLiteral(", ")), overriding,
                                        placeholders.join(QStringLiteral(", ")));
            QSqlQuery query(db);
            if (!query.prepare(sql))
                throw failure(query.lastError(), part.target.table);
            for (const QVariantList &row : part.rows.rows) {
                for (qsizetype i = 0; i < row.size(); ++i) {
                    const PurgeArchive::Column &column = part.rows.columns.at(i);
                    query.bindValue(int(i), ArchiveValue::fromArchive(row.at(i), column.kind, column.qtType, forms));
                }
                if (!query.exec())
                    throw failure(query.lastError(), part.target.table);
            }
            if (forms.kind() == SqlDialect::Kind::Postgres)
                advanceSequences(db, part, failure);
        }
        if (!db.commit())
            throw failure(db.lastError(), QString());
    } catch (...) {
        db.rollback();
        throw;
    }
}

} // namespace brevane
