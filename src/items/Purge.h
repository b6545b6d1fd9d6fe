#pragma once

#include "PurgeTarget.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace brevane {

class PurgeRecorder;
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
//
// A recorder, when given, hears of each ticked item before its first delete (and may stop
// the purge there) and of each outcome; the purge's statements and order do not change, but
// for a RETURNING clause where the recorder wants the rows removed and the engine can.
class Purge {
public:
    static constexpr const char *confirmText
        = "You will lose all the selected items in master table !\r\nAre you sure you want to delete ?";
    static constexpr const char *doneText = "Operation Done";

    Purge(StatementQuery &appQuery, StatementQuery &stockQuery, WorkingTable &table, WindowPort &window,
        std::function<void()> search, PurgeRecorder *recorder = nullptr);

    void run();

    // The tables of the application database keyed by the item code, in the order of deletion
    // (the master row first), those keyed by the link id "<code>-...", and those of the stock
    // database.
    static const QStringList &appCodeTables();
    static const QStringList &appLinkTables();
    static const QStringList &stockCodeTables();
    // The eleven deletes in their order, as a recorder reads their rows.
    static PurgeTargets targets();

private:
    struct Statements;
    void purgeItem(const QString &code, Statements &statements);
    // The codes of the ticked rows after the current one, as many as the recorder looks ahead.
    QStringList tickedAhead(Statements &statements) const;
    // After a stop: every ticked row after the current one is an item not reached.
    void recordNotReached();
    // Raises an Error, before anything of the item is deleted, where a key column's character
    // set has no place for some character of code.
    void refuseCodeNoColumnCanHold(const QString &code, const Statements &statements);

    StatementQuery &m_app;
    StatementQuery &m_stock;
    WorkingTable &m_table;
    WindowPort &m_window;
    std::function<void()> m_search;
    PurgeRecorder *m_recorder;
};

} // namespace brevane
