#include "CandidateSearch.h"

#include "Abort.h"
#include "Error.h"
#include "ItemCode.h"
#include "RegionalSettings.h"
#include "SearchRows.h"
#include "Session.h"
#include "SqlDialect.h"
#include "Text.h"
#include "WindowPort.h"
#include "WorkingTable.h"

#include <QHash>
#include <QSqlError>
#include <QStringList>
#include <optional>

namespace brevane {

namespace {

// The driver's message, prefixed with the database it concerns; a lost link closes the
// connection so that the next search opens it again.
[[noreturn]] void raise(Session &session, const QSqlError &error)
{
    const QString stock = QString::fromLatin1(Session::stockDatabaseName);
    session.statementFailed(stock, error);
    throw Error(QStringLiteral("%1: %2").arg(session.describe(stock), error.text().trimmed()));
}

// How many of the codes left out a message quotes.
constexpr int quotedCodes = 5;

QString leftOutText(int count, const QStringList &codes, int sharedPrefix)
{
    QString text = count == 1 ? QStringLiteral("1 row was left out: its item code")
                              : QStringLiteral("%1 rows were left out: their item codes").arg(count);
    text += QStringLiteral(" cannot be stored (longer than %1 characters, or a control character inside):")
                .arg(ItemCode::maxLength);
    for (const QString &code : codes)
        text += u'\n' + code;
    if (count > codes.size())
        text += QStringLiteral("\nand %1 more").arg(count - codes.size());
    if (sharedPrefix > 0)
        text += QStringLiteral(
            "\nThis database driver reads an item code only up to a NUL inside it, so a code "
            "equal to the part before the NUL is left out too.");
    return text;
}

// The rows of SqlDialect::nulCodesQuery, keyed by what a driver that ends a text at its first
// NUL makes of each code once trimmed.
bool readCutCodes(SearchRows &rows, QHash<QString, QStringList> *cut)
{
    cut->clear();
    while (rows.next()) {
        const QString code = QString::fromUtf8(QByteArray::fromHex(rows.trimmedText(0).toLatin1()));
        const QString whole = Text::trimmed(code);
        const QString read = Text::trimmed(code.left(code.indexOf(QChar(0))));
        // A NUL among the characters the trimming drops leaves the code read as it is.
        if (read != whole)
            (*cut)[read] << whole;
    }
    return !rows.lastError().isValid();
}

} // namespace

CandidateSearch::CandidateSearch(Session &session, WorkingTable &table, WindowPort &window)
    : m_session(session)
    , m_table(table)
    , m_window(window)
{ }

QString CandidateSearch::dateText(const QDate &date, QChar separator)
{
    const auto digits
        = [](int value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); };
    return digits(date.year(), 4) + separator + digits(date.month(), 2) + separator + digits(date.day(), 2);
}

QString CandidateSearch::queryText(bool includeNegativeBalance)
{
    return SqlDialect::forDriver(QStringLiteral("QODBC")).searchQuery(includeNegativeBalance);
}

void CandidateSearch::run()
{
    // A tick made in the grid and not yet saved is saved (or dropped) first.
    if (m_table.state() == DatasetState::Edit)
        m_table.refresh();
    m_window.clearSelectAll();
    m_window.hideCount();
    m_table.reset();

    const QChar separator = RegionalSettings::dateSeparator();
    const QString from = dateText(m_window.fromDateTime().date(), separator);
    const QString to = dateText(m_window.toDateTime().date(), separator);
    const bool includeNegativeBalance = m_window.includeNegativeBalance();

    const QString stock = QString::fromLatin1(Session::stockDatabaseName);
    std::optional<SearchRows> rows;
    // Where the driver reads a text only up to its first NUL, the codes that hold one, keyed
    // by the code they would be read as: a listed row with that code may be one of them cut
    // short, and its purge would delete the other item. Every such row is left out, a real
    // item with that very code too: not listing an item is the safe direction.
    QHash<QString, QStringList> cutCodes;
    // A link found lost (a server restarted since the last search) is tried once more on a
    // new connection: the search only reads.
    for (int attempt = 0;; ++attempt) {
        QSqlDatabase db = m_session.database(stock);
        const SqlDialect dialect = m_session.dialect(stock);
        rows.emplace(db, m_session.readTimeoutSeconds(stock));
        // The dates go as text, so the stock database compares them as it would the literals.
        const auto run
            = [&](const QString &text) { return rows->run(text, dialect.text(from), dialect.text(to)); };
        if (dialect.readsTextUpToNul()) {
            if (!run(dialect.nulCodesQuery()) || !readCutCodes(*rows, &cutCodes)) {
                const QSqlError error = rows->lastError();
                rows.reset();
                if (attempt > 0 || !m_session.statementFailed(stock, error))
                    raise(m_session, error);
                continue;
            }
        }
        if (run(dialect.searchQuery(includeNegativeBalance)))
            break;
        const QSqlError error = rows->lastError();
        rows.reset();
        if (attempt > 0 || !m_session.statementFailed(stock, error))
            raise(m_session, error);
    }

    if (!rows->next()) {
        const QSqlError error = rows->lastError();
        rows.reset();
        if (error.isValid())
            raise(m_session, error);
        m_window.information(QStringLiteral("No data found !"));
        throw Abort();
    }

    // Rows whose code cannot be stored are left out, and said once at the end, so that one bad
    // item neither hides the rows after it nor leaves a row pending in the grid.
    const QString selectionFlag = QStringLiteral("F");
    int leftOut = 0;
    int sharedPrefix = 0;
    QStringList leftOutCodes;
    {
        // Rows posted before an error stay: the batch commits on the way out too.
        WorkingTable::Batch batch(m_table);
        do {
            // The usual row, all ASCII, goes in without a QString; any other the long way.
            QLatin1StringView asciiCode, asciiDesc, asciiDate;
            if (cutCodes.isEmpty() && rows->asciiText(0, &asciiCode) && rows->asciiText(1, &asciiDesc)
                && rows->asciiText(3, &asciiDate)
                && m_table.appendAsciiRow(QLatin1StringView("F"), asciiCode, asciiDesc, rows->number(2), asciiDate))
                continue;
            const QString pluCode = rows->trimmedText(0);
            if (!ItemCode::fault(pluCode).isEmpty()) {
                if (++leftOut <= quotedCodes)
                    leftOutCodes << ItemCode::quoted(pluCode);
                continue;
            }
            if (const auto cut = cutCodes.find(pluCode); cut != cutCodes.end()) {
                // Each code with the NUL is quoted whole once; a further row is the real item.
                QString shown;
                if (!cut->isEmpty())
                    shown = ItemCode::quoted(cut->takeFirst());
                else {
                    shown = ItemCode::quoted(pluCode);
                    ++sharedPrefix;
                }
                if (++leftOut <= quotedCodes)
                    leftOutCodes << shown;
                continue;
            }
            const QString description = rows->trimmedText(1);
            const double balance = rows->number(2);
            const QString lastDate = rows->trimmedText(3);
            m_table.appendRow(selectionFlag, pluCode, description, balance, lastDate);
        } while (rows->next());
        const QSqlError error = rows->lastError();
        rows.reset();
        if (error.isValid())
            raise(m_session, error);
    }

    m_window.showCount(QStringLiteral("Total Record : %1").arg(m_table.recordCount()));
    if (leftOut > 0)
        m_window.information(leftOutText(leftOut, leftOutCodes, sharedPrefix));
}

} // namespace brevane
