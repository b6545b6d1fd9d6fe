#pragma once

#include <QChar>
#include <QDate>
#include <QString>

namespace brevane {

class Session;
class WindowPort;
class WorkingTable;

// btnSearchClick's work: one aggregate query on the stock database, whose result replaces
// the working table, every row unselected.
class CandidateSearch
{
public:
    CandidateSearch(Session &session, WorkingTable &table, WindowPort &window);

    // Ends normally, by Abort ("No data found !" shown) or with an Error.
    void run();

    // "yyyy/MM/dd" with the given separator.
    static QString dateText(const QDate &date, QChar separator);
    // The query with the two dates as the bound parameters :from and :to, as an engine whose
    // comparison is not known gets it (each engine's own: SqlDialect::searchQuery).
    static QString queryText(bool includeNegativeBalance);

private:
    Session &m_session;
    WorkingTable &m_table;
    WindowPort &m_window;
};

} // namespace brevane
