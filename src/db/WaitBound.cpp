#include "WaitBound.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace brevane {

namespace {

// The type of error no driver reports, so that a timeout is told apart from the driver's own
// failures (a lost link among them).
constexpr const char *timeoutCode = "brevane-read-timeout";

// Wakes a few times a second while a bound is armed, sleeps otherwise.
class Watchdog
{
public:
    using Clock = std::chrono::steady_clock;

    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    quint64 arm(int seconds, WaitBound::Breaker breaker)
    {
        quint64 id = 0;
        bool wake = false;
        {
            std::lock_guard lock(m_mutex);
            if (!m_thread.joinable())
                m_thread = std::thread([this] { watch(); });
            id = ++m_last;
            m_armed.emplace(id, Entry { Clock::now() + std::chrono::seconds(seconds), std::move(breaker) });
            // A watchdog that looks every 100 ms sees the new deadline soon enough; only an idle
            // one is woken, and outside the lock, so that it does not wait for it at once. Woken
            // at every statement, it cost each a context switch or two.
            wake = m_idle;
            m_idle = false;
        }
        if (wake)
            m_changed.notify_one();
        return id;
    }

    // Whether the entry's breaker ran; waits for one that runs now to end.
    bool disarm(quint64 id)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_armed.find(id);
        if (found != m_armed.end()) {
            m_armed.erase(found);
            return false;
        }
        return true;
    }

private:
    struct Entry
    {
        Clock::time_point deadline;
        WaitBound::Breaker breaker;
    };

    void watch()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            if (m_armed.empty()) {
                m_idle = true;
                m_changed.wait(lock);
                m_idle = false;
                continue;
            }
            m_changed.wait_for(lock, std::chrono::milliseconds(100));
            const Clock::time_point now = Clock::now();
            for (auto entry = m_armed.begin(); entry != m_armed.end();) {
                if (entry->second.deadline > now) {
                    ++entry;
                    continue;
                }
                // Run under the lock: the waiting thread's disarm then sees it done.
                entry->second.breaker();
                entry = m_armed.erase(entry);
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<quint64, Entry> m_armed;
    quint64 m_last = 0;
    bool m_idle = false; // waiting without a bound, for an entry to be armed
    bool m_stop = false;
    std::thread m_thread;
};

Watchdog &watchdog()
{
    static Watchdog instance;
    return instance;
}

} // namespace

WaitBound::WaitBound(int seconds, Breaker breaker)
    : m_seconds(seconds)
{
    m_clock.start();
    if (breaker)
        m_id = watchdog().arm(seconds, std::move(breaker));
}

WaitBound::~WaitBound()
{
    disarm();
}

void WaitBound::disarm()
{
    if (m_id == 0)
        return;
    m_broken = watchdog().disarm(m_id);
    m_id = 0;
}

bool WaitBound::ranOut()
{
    disarm();
    // A client library's own timeout ends the wait at the bound, give or take its clock.
    return m_broken || m_clock.elapsed() >= qint64(m_seconds) * 1000 - 250;
}

QSqlError WaitBound::timeoutError(int seconds)
{
    return QSqlError(QString(),
        QStringLiteral("no answer from the server in %1 s; the connection was closed. "
                       "ReadTimeout in the alias file sets this wait.")
            .arg(seconds),
        QSqlError::ConnectionError, QString::fromLatin1(timeoutCode));
}

bool WaitBound::isTimeout(const QSqlError &error)
{
    return error.nativeErrorCode() == QLatin1String(timeoutCode);
}

} // namespace brevane
