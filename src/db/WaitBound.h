#pragma once

#include <QElapsedTimer>
#include <QSqlError>
#include <QString>
#include <functional>

namespace brevane {

// A bound on one wait for a server's answer (the alias's ReadTimeout): a stalled network
// must end in a message, not in a window that never paints again. Where the client library
// has no read timeout of its own (libpq, the Firebird client), a watchdog thread breaks the
// connection once the bound has passed (breaker), which makes the blocked call return with
// an error; MariaDB's client ends such a wait itself (its read and write timeouts, set at the
// open), and the bound only tells afterwards that the wait was that long. One watchdog thread
// serves every bound; arming one costs a lock, not a thread.
class WaitBound
{
public:
    using Breaker = std::function<void()>;

    // Starts the bound now; without a breaker nothing is broken and ranOut() tells only by
    // the time waited.
    WaitBound(int seconds, Breaker breaker);
    ~WaitBound();
    WaitBound(const WaitBound &) = delete;
    WaitBound &operator=(const WaitBound &) = delete;

    int seconds() const { return m_seconds; }
    // Ends the bound; whether the breaker broke the connection or the wait lasted the whole
    // bound (a client library's own timeout ended it).
    bool ranOut();
    // Whether the breaker broke the connection (after ranOut()).
    bool broke() const { return m_broken; }

    // The failure of a wait that ran out, as the operator reads it after the alias's name.
    // Session::statementFailed closes the connection on it and lets nothing run it again.
    static QSqlError timeoutError(int seconds);
    static bool isTimeout(const QSqlError &error);

private:
    void disarm();

    int m_seconds;
    quint64 m_id = 0; // the watchdog's entry; 0 when none is armed
    bool m_broken = false;
    QElapsedTimer m_clock;
};

} // namespace brevane
