#pragma once

#include "AliasConfig.h"
#include "SqlDialect.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <memory>

namespace brevane {

class StatementQuery;

// The two named connections: "VkApp" on the alias "VeskApp" (application database) and
// "VkStk" on "VeskStk" (stock database). A connection is found by its name without regard to
// case, opens at its first use with the configured user name and password, and then stays
// open until the session ends. A failed open raises the driver's own message, leaves the
// connection closed and is tried again at the next use. A statement that fails because the
// link to the server is gone closes the connection with every statement prepared on it, and
// the next use opens it again, the same rule as a failed open. The carriers and the search
// run such a statement once more at once, on a new connection: a server restarted while the
// program was idle costs no failed click.
//
// Each open sets the alias's bounded lock wait (LockTimeout), so that a lock held elsewhere
// ends in the database's own error and not in a wait without end, and every wait for the
// server is bounded by the alias's ReadTimeout: past it the connection is closed as on a
// lost link, but the statement is not run again (a stalled network would only stall it
// again), and its message says so.
class Session
{
public:
    static constexpr const char *appDatabaseName = "VkApp";
    static constexpr const char *stockDatabaseName = "VkStk";
    static constexpr const char *appAlias = "VeskApp";
    static constexpr const char *stockAlias = "VeskStk";

    explicit Session(AliasConfig config);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // The open connection named databaseName; opens it now if it is closed.
    QSqlDatabase database(const QString &databaseName);
    bool isOpen(const QString &databaseName) const;
    // The SQL forms of databaseName's server, as told when its connection last opened (opens
    // it now if it is closed; see SqlDialect::forDatabase).
    SqlDialect dialect(const QString &databaseName);
    // The alias's bounded lock wait in seconds (LockTimeout), for what sets it per statement.
    int lockWaitSeconds(const QString &databaseName) const;
    // The alias's bound on a wait for the server in seconds (ReadTimeout), for WaitBound.
    int readTimeoutSeconds(const QString &databaseName) const;

    // What a message says the database is: the alias, and for SQLite its file, e.g.
    // "VeskStk (/srv/pos/stock.db)".
    QString describe(const QString &databaseName) const;
    // A statement on databaseName failed with error: when the link is gone, the connection
    // is closed with everything prepared on it, and the result is true (the statement may
    // run once more on a new connection). A wait that ran out (WaitBound::isTimeout) closes
    // every connection of the session (a stalled network takes both links), and the result
    // is false.
    bool statementFailed(const QString &databaseName, const QSqlError &error);
    // Closes the connection now; every carrier drops what it prepared on it first.
    void close(const QString &databaseName);

    // The configuration the session was made with, and the alias behind databaseName.
    const AliasConfig &config() const;
    QString aliasName(const QString &databaseName) const;

    // Carriers register so that a closed connection takes their prepared statements along.
    void attach(StatementQuery *carrier);
    void detach(StatementQuery *carrier);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace brevane
