#pragma once

#include <QList>
#include <QString>
#include <functional>

namespace brevane {
class Session;
}

// The throwaway MariaDB's general query log, which scripts/test.sh starts the single server
// with and names in BREVANE_TEST_MY_LOG (the Galera nodes keep none): the server's own account
// of what a session sent it, each statement as executed, its values in place.
class MariaDbGeneralLog
{
public:
    struct Entry
    {
        QString database; // "app" or "stock": the session's connection that sent it
        QString command; // "Prepare", "Execute", "Query", "Reset stmt", ...
        QString statement; // as executed, values in place
    };

    // Why a test finds no log to read here; empty where there is one.
    static QString missing();

    // What the log holds of the session's two connections from the call until run returns.
    // Their ids are asked for afterwards, so that run may be what opens them.
    static QList<Entry> receivedDuring(brevane::Session &session, const std::function<void()> &run);
};

// Skips a test that reads the log where there is none, except in CI (CI=true), where
// scripts/test.sh always keeps one and its absence is a failure.
#define BREVANE_REQUIRE_MARIADB_GENERAL_LOG()                                                            \
    do {                                                                                                \
        const QString why_ = MariaDbGeneralLog::missing();                                              \
        if (!why_.isEmpty()) {                                                                          \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))                                   \
                QFAIL(qPrintable(why_));                                                                \
            QSKIP(qPrintable(why_));                                                                    \
        }                                                                                               \
    } while (false)
