/*
 * Takes the resident memory at construction as a baseline; growth() later reads how far the peak
 * has risen above it, so construct it just before the work to be measured.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

// The process's peak resident memory from now on, in bytes (Linux: VmHWM reset to VmRSS).
class PeakMemory
{
public:
    PeakMemory()
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        m_start = status("VmRSS:");
    }
    qint64 growth() const { return status("VmHWM:") - m_start; }

private:
    static qint64 status(const char *key)
    {
        QFile file(QStringLiteral("/proc/self/status"));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // The kernel counts in kB: "VmRSS:  2048 kB" gives 2048 * 1024 = 2097152 bytes.
            if (line.startsWith(key))
                return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
        return 0;
    }
    qint64 m_start = 0;
};
