#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace brevane {

class Session;
class StatementQuery;
class WindowPort;
class WorkingTable;

// btnDeleteClick's work: after confirmation, the eleven deletes for every selected item,
// then "Operation Done" and the search again (given as a callable so that the window runs it
// exactly as its Search button does).
//
// Each statement commits on its own, in order, and a failure stops the walk where it is:
// what ran before stays deleted, and a second run completes the item.
class Purge {
public:
    static constexpr const char *confirmText
        = "You will lose all the selected items in master table !\r\nAre you sure you want to delete ?";
    static constexpr const char *doneText = "Operation Done";

    Purge(StatementQuery &appQuery, StatementQuery &stockQuery, WorkingTable &table, WindowPort &window,
        std::function<void()> search);

    void run();

    // The tables of the application database keyed by the item code, in the order of deletion
    // (the master row first), those keyed by the link id "<code>-...", and those of the stock
    // database.
    static const QStringList &appCodeTables();
    static const QStringList &appLinkTables();
    static const QStringList &stockCodeTables();

private:
    struct Statements;
    void purgeItem(const QString &code, Statements &statements);
    // Raises an Error, before anything of the item is deleted, where a key column's character
    // set has no place for some character of code.
    void refuseCodeNoColumnCanHold(const QString &code, const Statements &statements);

    StatementQuery &m_app;
    StatementQuery &m_stock;
    WorkingTable &m_table;
    WindowPort &m_window;
    std::function<void()> m_search;
};

} // namespace brevane
