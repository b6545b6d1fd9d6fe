#pragma once

#include <functional>

namespace brevane {

class Session;
class StatementQuery;
class WindowPort;
class WorkingTable;

// btnDeleteClick's work: after confirmation, the eleven deletes for every selected item,
// then "Operation Done" and the search again (given as a callable so that the window runs it
// exactly as its Search button does).
class Purge
{
public:
    Purge(StatementQuery &appQuery, StatementQuery &stockQuery, WorkingTable &table,
          WindowPort &window, std::function<void()> search);

    void run();

private:
    StatementQuery &m_app;
    StatementQuery &m_stock;
    WorkingTable &m_table;
    WindowPort &m_window;
    std::function<void()> m_search;
};

} // namespace brevane
