#pragma once

#include "PurgeArchive.h"
#include "PurgeRecorder.h"
#include "PurgeTarget.h"
#include "SourceRows.h"
#include "SqlDialect.h"

#include <QDate>
#include <QSet>
#include <QSqlQuery>
#include <map>
#include <memory>
#include <optional>

namespace brevane {

class Session;

// The purge's recorder that keeps its archive: before an item's first delete it reads, on the
// purge's own connections, the rows each delete will remove (the same table, the same
// condition from SqlDialect and the same bound values, so the same rows) and commits them to
// the archive; then it records each outcome. The archive file is made at the first item, in
// the configured directory; a purge with nothing ticked leaves none.
class PurgeArchiver : public PurgeRecorder
{
public:
    struct Period
    {
        QDate from;
        QDate to;
        bool negativeBalance = false;
    };

    PurgeArchiver(Session &session, PurgeTargets targets, Period period, QString directory);
    ~PurgeArchiver() override;

    void beforeItem(const QString &code) override;
    bool wantsRemovedRows() const override { return true; }
    // Adds to the archive at once the rows the delete removed that the read did not find
    // (another program wrote them in between).
    void removed(const QString &code, const QString &table, const std::vector<QVariantList> &rows) override;
    void purged(const QString &code) override;
    void failed(const QString &code, const QString &table, const QString &message) override;
    void notReached(const QString &code) override;
    void finished() override;

    // The archive's file once made, else empty.
    QString archivePath() const;

    // What the record says of the configured aliases, with no password in it.
    static std::vector<PurgeArchive::AliasLine> aliasLines(Session &session);
    static QString osUser();
    // An ODBC connection string with its PWD / PASSWORD parts left out.
    static QString withoutPassword(const QString &connection);

private:
    PurgeArchive &archive();
    const SqlDialect &dialect(const QString &databaseName);
    // What the read of target selects: "*", or on Firebird its columns with the scaled
    // numbers as text.
    QString selectList(const PurgeTarget &target, const SqlDialect &forms);
    // SourceRows::read, through a statement prepared once per text and kept while its
    // connection stays; after any failure the read goes the way SourceRows::read goes.
    SourceRows read(const QString &databaseName, const QString &sql, const QVariantList &values);

    Session &m_session;
    PurgeTargets m_targets;
    Period m_period;
    QString m_directory;
    std::unique_ptr<PurgeArchive> m_archive;
    std::map<QString, SqlDialect> m_dialects;
    std::map<QString, QString> m_selects; // table -> select list
    std::map<QString, QSet<QString>> m_decimals; // table -> the columns read as exact text
    std::map<QString, qint64> m_items; // code -> the archive's item, while its deletes run
    std::map<QString, PurgeArchive::TableRows> m_read; // table -> the current item's rows as read
    std::map<QString, std::unique_ptr<QSqlQuery>> m_reads; // sql -> its statement, prepared
};

} // namespace brevane
