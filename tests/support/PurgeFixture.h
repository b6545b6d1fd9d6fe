#pragma once

#include "AliasConfig.h"
#include "CandidateSearch.h"
#include "Purge.h"
#include "RecordingWindow.h"
#include "Session.h"
#include "StatementQuery.h"
#include "TestDatabases.h"
#include "WorkingTable.h"

#include <QDateTime>
#include <functional>

// The program's objects over one pair of test databases, wired as the window wires them: the
// search and the purge (which runs the search again), over a working table that is open, for
// the period of January 2017, with the one item KEEP that the repeated search finds.
struct PurgeFixture
{
    explicit PurgeFixture(const std::function<void(brevane::AliasConfig &)> &adjust = {})
        : session(adjusted(dbs.config(), adjust))
        , app(session, QString::fromLatin1(brevane::Session::appDatabaseName))
        , stock(session, QString::fromLatin1(brevane::Session::stockDatabaseName))
        , search(session, table, window)
        , purge(app, stock, table, window, [this] { search.run(); })
    {
        table.bind(dbs.directory());
        table.open();
        window.from = QDateTime(QDate(2017, 1, 1), QTime(9, 0));
        window.to = QDateTime(QDate(2017, 1, 31), QTime(9, 0));
        dbs.addSale(QStringLiteral("KEEP"), QStringLiteral("kept"), QStringLiteral("2017/01/10"));
        dbs.addMovement(QStringLiteral("KEEP"), 0);
    }

    static brevane::AliasConfig adjusted(
        brevane::AliasConfig config, const std::function<void(brevane::AliasConfig &)> &adjust)
    {
        if (adjust)
            adjust(config);
        return config;
    }

    // A row of the working table with its selection flag and item code, posted.
    void addRow(const QString &sel, const QString &code)
    {
        table.append();
        table.setAsString(QStringLiteral("SEL"), sel);
        table.setAsString(QStringLiteral("M_PLUCODE"), code);
        table.post();
    }

    // Rows of the items (each with one link id "<code>-1") left in the eleven tables.
    static int remainingRows(TestDatabases &dbs, const QStringList &codes)
    {
        int rows = 0;
        const auto count
            = [&](QSqlDatabase db, const QString &table, const QString &column, const QString &value) {
                  rows += TestDatabases::scalar(
                      db, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(table, column), { value })
                              .toInt();
              };
        for (const QString &code : codes) {
            for (const QString &table : brevane::Purge::appCodeTables())
                count(dbs.app(), table, QStringLiteral("M_PluCode"), code);
            for (const QString &table : brevane::Purge::appLinkTables())
                count(dbs.app(), table, QStringLiteral("M_PluLinkId"), code + QStringLiteral("-1"));
            for (const QString &table : brevane::Purge::stockCodeTables())
                count(dbs.stock(), table, QStringLiteral("S_PluCode"), code);
        }
        return rows;
    }

    TestDatabases dbs;
    brevane::Session session;
    brevane::StatementQuery app;
    brevane::StatementQuery stock;
    brevane::WorkingTable table;
    RecordingWindow window;
    brevane::CandidateSearch search;
    brevane::Purge purge;
};
