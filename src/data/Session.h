#pragma once

#include "AliasConfig.h"

#include <QSqlDatabase>
#include <QString>
#include <memory>

namespace brevane {

// The two named connections: "VkApp" on the alias "VeskApp" (application database) and
// "VkStk" on "VeskStk" (stock database). A connection is found by its name without regard to
// case, opens at its first use with the configured user name and password, and then stays
// open until the session ends. A failed open raises the driver's own message, leaves the
// connection closed and is tried again at the next use.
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

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace brevane
