#include "Purge.h"

#include "Abort.h"
#include "Error.h"
#include "ItemCode.h"
#include "PurgeRecorder.h"
#include "Session.h"
#include "SqlDialect.h"
#include "StatementQuery.h"
#include "Text.h"
#include "WindowPort.h"
#include "WorkingTable.h"

#include <algorithm>
#include <deque>
#include <optional>

namespace brevane {

// Built at the first selected row: the prefix form needs the application database's driver,
// and that database is not to be contacted before then.
struct Purge::Statements {
    std::optional<SqlDialect> dialect; // of the application database
    std::optional<SqlDialect> stockDialect;
    QStringList appCode;
    QStringList appLink;
    QStringList stockCode;
    // Whether each database's deletes return what they remove, for the recorder.
    bool appReturns = false;
    bool stockReturns = false;
    // The ticked rows found after the current one for the recorder (row, code), and the last
    // row looked at for them: each row is read once, however far ahead the recorder looks.
    std::deque<std::pair<int, QString>> ahead;
    int scanned = -1;
};

const QStringList &Purge::appCodeTables()
{
    static const QStringList tables { QStringLiteral("Mas_Stock"), QStringLiteral("Mas_Stock_Price"),
        QStringLiteral("Mas_Stock_Supp"), QStringLiteral("Mas_Stock_HM"), QStringLiteral("Mas_Stock_CS"),
        QStringLiteral("Mas_Stock_Purc_Amt") };
    return tables;
}

const QStringList &Purge::appLinkTables()
{
    static const QStringList tables { QStringLiteral("Mas_Stock_Barcode"), QStringLiteral("Mas_Stock_Weight"),
        QStringLiteral("Mas_Stock_Reord") };
    return tables;
}

const QStringList &Purge::stockCodeTables()
{
    static const QStringList tables { QStringLiteral("Stk_Movement"), QStringLiteral("Stk_Stock_Supp") };
    return tables;
}

Purge::Purge(StatementQuery &appQuery, StatementQuery &stockQuery, WorkingTable &table, WindowPort &window,
    std::function<void()> search, PurgeRecorder *recorder)
    : m_app(appQuery)
    , m_stock(stockQuery)
    , m_table(table)
    , m_window(window)
    , m_search(std::move(search))
    , m_recorder(recorder)
{
}

PurgeTargets Purge::targets()
{
    const QString app = QString::fromLatin1(Session::appDatabaseName);
    const QString stock = QString::fromLatin1(Session::stockDatabaseName);
    PurgeTargets targets;
    for (const QString &table : appCodeTables())
        targets.push_back({ app, table, QStringLiteral("M_PluCode"), false });
    for (const QString &table : appLinkTables())
        targets.push_back({ app, table, QStringLiteral("M_PluLinkId"), true });
    for (const QString &table : stockCodeTables())
        targets.push_back({ stock, table, QStringLiteral("S_PluCode"), false });
    return targets;
}

void Purge::run()
{
    if (m_window.confirm(QString::fromLatin1(confirmText)) != DialogAnswer::Yes)
        throw Abort();

    if (m_table.recordCount() <= 0) {
        m_window.endProgress();
        return;
    }
    m_window.startProgress(m_table.recordCount());

    // Moving to the first row settles a pending grid edit, so a tick just made counts.
    m_table.first();
    Statements statements;
    {
        // The walk writes nothing to the table; as one batch, the grid follows it once, at
        // its end, rather than row by row (nothing of the grid is painted in between).
        WorkingTable::Batch walk(m_table);
        try {
            while (!m_table.eof()) {
                m_window.advanceProgress();
                if (Text::trimmed(m_table.asString(QStringLiteral("SEL"))) == QLatin1String("T"))
                    purgeItem(Text::trimmed(m_table.asString(QStringLiteral("M_PLUCODE"))), statements);
                m_table.next();
            }
        } catch (...) {
            if (m_recorder) {
                // The record is kept as far as it can be; the purge's own error is what stops it.
                try {
                    recordNotReached();
                    m_recorder->finished();
                } catch (const Error &) {
                }
            }
            throw;
        }
    }
    if (m_recorder)
        m_recorder->finished();

    m_window.information(QString::fromLatin1(doneText));
    if (m_search)
        m_search();
    m_window.endProgress();
}

void Purge::refuseCodeNoColumnCanHold(const QString &code, const Statements &statements)
{
    if (std::all_of(code.cbegin(), code.cend(), [](QChar c) { return c.unicode() < 0x80; }))
        return;
    const auto check = [&](const SqlDialect &dialect, const QStringList &tables, const QString &column) {
        for (const QString &table : tables) {
            const QString charset = dialect.charsetLacking(table, column, code);
            if (!charset.isEmpty()) {
                throw Error(QStringLiteral("The item %1 was not deleted: the column %2 of %3 keeps its text in the "
                                           "character set %4, which has no place for every character of this code, "
                                           "so the database cannot compare it. Nothing of the item was deleted.")
                                .arg(ItemCode::quoted(code), column, table, charset));
            }
        }
    };
    check(*statements.dialect, appCodeTables(), QStringLiteral("M_PluCode"));
    check(*statements.dialect, appLinkTables(), QStringLiteral("M_PluLinkId"));
    check(*statements.stockDialect, stockCodeTables(), QStringLiteral("S_PluCode"));
}

void Purge::purgeItem(const QString &code, Statements &statements)
{
    if (!statements.dialect) {
        // Both before the first delete: a server the statements cannot work with is refused
        // while nothing is deleted yet.
        statements.dialect = m_app.dialect();
        statements.stockDialect = m_stock.dialect();
        // A row another program writes between the recorder's read and the delete comes back
        // with the delete, where the engine can return what it removed.
        const bool wanted = m_recorder && m_recorder->wantsRemovedRows();
        statements.appReturns = wanted && statements.dialect->deletesReturnRows();
        statements.stockReturns = wanted && statements.stockDialect->deletesReturnRows();
        const auto form = [](const SqlDialect &dialect, bool returns, const QString &sql) {
            return returns ? dialect.returningAll(sql) : sql;
        };
        for (const QString &table : appCodeTables())
            statements.appCode << form(*statements.dialect, statements.appReturns,
                statements.dialect->codeDelete(table, QStringLiteral("M_PluCode")));
        for (const QString &table : appLinkTables())
            statements.appLink << form(*statements.dialect, statements.appReturns,
                statements.dialect->prefixDelete(table, QStringLiteral("M_PluLinkId")));
        for (const QString &table : stockCodeTables())
            statements.stockCode << form(*statements.stockDialect, statements.stockReturns,
                statements.stockDialect->codeDelete(table, QStringLiteral("S_PluCode")));
    }

    try {
        refuseCodeNoColumnCanHold(code, statements);
    } catch (const Error &error) {
        if (m_recorder) {
            try {
                m_recorder->failed(code, QString(), error.message());
            } catch (const Error &) {
            }
        }
        throw;
    }

    if (m_recorder) {
        try {
            m_recorder->beforeItem(code, tickedAhead(statements));
        } catch (const Error &) {
            try {
                m_recorder->notReached(code);
            } catch (const Error &) {
            }
            throw;
        }
    }
    // Which table's delete is running, for the record of a failure.
    const QString *table = nullptr;
    std::vector<QVariantList> removed;
    const auto exec
        = [&](StatementQuery &query, const QString &sql, const QVariantList &values, bool returns) {
              if (!returns) {
                  query.exec(sql, values);
                  return;
              }
              query.exec(sql, values, &removed);
              m_recorder->removed(code, *table, removed);
          };
    try {
        const QVariantList byCode = statements.dialect->codeValues(code);
        for (qsizetype i = 0; i < statements.appCode.size(); ++i) {
            table = &appCodeTables().at(i);
            exec(m_app, statements.appCode.at(i), byCode, statements.appReturns);
        }
        const QVariantList byLink = statements.dialect->prefixValues(code);
        for (qsizetype i = 0; i < statements.appLink.size(); ++i) {
            table = &appLinkTables().at(i);
            exec(m_app, statements.appLink.at(i), byLink, statements.appReturns);
        }
        const QVariantList stockByCode = statements.stockDialect->codeValues(code);
        for (qsizetype i = 0; i < statements.stockCode.size(); ++i) {
            table = &stockCodeTables().at(i);
            exec(m_stock, statements.stockCode.at(i), stockByCode, statements.stockReturns);
        }
    } catch (const Error &error) {
        if (m_recorder) {
            try {
                m_recorder->failed(code, *table, error.message());
            } catch (const Error &) {
            }
        }
        throw;
    }
    if (m_recorder)
        m_recorder->purged(code);
}

QStringList Purge::tickedAhead(Statements &statements) const
{
    const int wanted = m_recorder->itemsAhead();
    const int row = m_table.currentRow();
    while (!statements.ahead.empty() && statements.ahead.front().first <= row)
        statements.ahead.pop_front();
    statements.scanned = std::max(statements.scanned, row);
    // Read in place: the walk's cursor stays where it is.
    const int rows = m_table.visibleRowCount();
    while (int(statements.ahead.size()) < wanted && statements.scanned + 1 < rows) {
        ++statements.scanned;
        if (Text::trimmed(m_table.visibleValue(statements.scanned, Field::Sel).toString()) == QLatin1String("T"))
            statements.ahead.emplace_back(statements.scanned,
                Text::trimmed(m_table.visibleValue(statements.scanned, Field::PluCode).toString()));
    }
    QStringList codes;
    for (const auto &[at, code] : statements.ahead) {
        if (codes.size() == wanted)
            break;
        codes << code;
    }
    return codes;
}

void Purge::recordNotReached()
{
    // The current row is the one that stopped the walk; it stays current for the window.
    const int stoppedAt = m_table.currentRow();
    m_table.next();
    while (!m_table.eof()) {
        if (Text::trimmed(m_table.asString(QStringLiteral("SEL"))) == QLatin1String("T"))
            m_recorder->notReached(Text::trimmed(m_table.asString(QStringLiteral("M_PLUCODE"))));
        m_table.next();
    }
    m_table.moveTo(stoppedAt);
}

} // namespace brevane
