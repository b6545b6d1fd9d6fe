#pragma once

// What the purge, preview and restore benchmarks share: the spread of interleaved turns, and
// where SQLite's durable files go.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <algorithm>
#include <sys/vfs.h>
#include <vector>

namespace benchstats {

struct Spread
{
    double median = 0, min = 0, max = 0;
};

inline Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return { n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back() };
}

// A directory on a real disk for SQLite's durable files: TMPDIR unless it is in memory, else
// beside the benchmark.
inline QString diskDirectory()
{
    struct statfs fs
    {
    };
    const QString temp = QDir::tempPath();
    constexpr long tmpfsMagic = 0x01021994;
    if (statfs(QFile::encodeName(temp).constData(), &fs) == 0 && long(fs.f_type) != tmpfsMagic)
        return temp;
    return QCoreApplication::applicationDirPath();
}

} // namespace benchstats
