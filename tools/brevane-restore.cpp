// brevane-restore: the purge archives, listed, and put back.
//   brevane-restore --list [DIR]
//   brevane-restore FILE [--item CODE ...] [--dry-run]
// Through the program's alias and credentials files. Exit status: 0 every item put back (or
// listed), 1 some refused or failed, 2 bad usage or an archive that cannot be read.
#include "AliasConfig.h"
#include "ArchiveRestore.h"
#include "Error.h"
#include "Purge.h"
#include "PurgeArchive.h"
#include "Session.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>
#include <cstdio>
#include <map>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

using namespace brevane;

namespace {

const char usage[] = "Usage: brevane-restore --list [DIR]\n"
                     "       brevane-restore FILE [--item CODE ...] [--dry-run]\n"
                     "Lists the purge archives (in DIR, else the configured [Purge] ArchiveDirectory),\n"
                     "or puts the rows of an archive back: every item whose rows went, or the items named.\n"
                     "--dry-run says what would be put back and what would be refused, and changes nothing.\n";

// Each archive is read in its own try, so one that cannot be read is reported, makes the status 1,
// and does not keep the others from being listed. A directory without archives is not an error.
int list(const QString &directory, QTextStream &out, QTextStream &err)
{
    const QStringList files = PurgeArchive::filesIn(directory);
    if (files.isEmpty()) {
        out << "No purge archives in " << QDir::toNativeSeparators(directory) << '\n';
        return 0;
    }
    int status = 0;
    for (const QString &file : files) {
        try {
            const std::unique_ptr<PurgeArchive> archive = PurgeArchive::open(file);
            const PurgeArchive::Header header = archive->header();
            // A sorted map, so the counts appear in the same order for each archive. A new outcome
            // starts from 0 at its first increment.
            std::map<QString, int> outcomes;
            int rows = 0;
            const std::vector<PurgeArchive::Item> items = archive->items();
            for (const PurgeArchive::Item &item : items) {
                ++outcomes[item.outcome];
                rows += archive->rowCount(item.id);
            }
            QStringList aliases;
            // All three values go into one arg call, which replaces the markers in a single pass;
            // a percent sign in a database name is then not taken for a marker.
            for (const PurgeArchive::AliasLine &alias : header.aliases)
                aliases << QStringLiteral("%1=%2:%3").arg(alias.alias, alias.driver, alias.database);
            QStringList counts;
            for (const auto &[outcome, count] : outcomes)
                counts << QStringLiteral("%1 %2").arg(count).arg(outcome);
            QStringList restored;
            for (const PurgeArchive::Restore &restore : archive->restores()) {
                restored << QStringLiteral("%1 by %2: %3 restored, %4 refused")
                                .arg(restore.started.toString(Qt::ISODate), restore.osUser)
                                .arg(restore.restored)
                                .arg(restore.refused);
            }
            // Printed only after everything has been read from the archive, so an Error halfway
            // leaves no partial entry. An end time that is not valid marks a purge that did not
            // finish.
            out << QDir::toNativeSeparators(file) << '\n'
                << "  " << header.started.toString(Qt::ISODate) << " by " << header.osUser << '@' << header.host
                << " (database user " << header.dbUser << ")"
                << (header.ended.isValid() ? QString() : QStringLiteral(", did not finish")) << '\n'
                << "  " << aliases.join(QStringLiteral(", ")) << '\n'
                << "  " << items.size() << " items, " << rows << " rows: " << counts.join(QStringLiteral(", "))
                << '\n'
                << "  restored since: " << (restored.isEmpty() ? QStringLiteral("nothing") : restored.join(QStringLiteral("; ")))
                << '\n';
        } catch (const Error &error) {
            err << error.message() << '\n';
            status = 1;
        }
    }
    return status;
}

QString duration(double seconds)
{
    const qint64 s = qint64(seconds + 0.5);
    return s >= 60 ? QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60) : QStringLiteral("%1 s").arg(s);
}

// The archive is opened before the session is made, so an unreadable file gives status 2 without
// the databases being involved.
int restore(const QString &file, const QStringList &codes, bool dryRun, QTextStream &out, QTextStream &err)
{
    std::unique_ptr<PurgeArchive> archive;
    try {
        archive = PurgeArchive::open(file);
    } catch (const Error &error) {
        err << error.message() << '\n';
        return 2;
    }
    Session session(AliasConfig::load());
    ArchiveRestore restore(session, *archive, Purge::targets());
    const bool terminal = isatty(fileno(stdout));
    QElapsedTimer clock;
    clock.start();
    // Lies far enough back for the first call to be drawn at once: at 0 ms the difference is
    // already 1000, above the 200 required.
    qint64 lastDraw = -1000;
    // Called with each result. On a terminal it keeps redrawing one line and lets only refused and
    // failed items stay above it; elsewhere it writes a plain line for each item, without control
    // codes.
    const auto progress = [&](const ArchiveRestore::Result &result, int done, int total) {
        const bool problem = result.outcome == QLatin1String("refused") || result.outcome == QLatin1String("failed");
        if (terminal) {
            // The carriage return and the erase sequence clear the progress line, and the problem
            // takes its place. Its line end moves the cursor down, where the progress line is then
            // redrawn at once.
            if (problem)
                out << "\r\033[K" << result.outcome << ' ' << result.code << ": " << result.message << '\n';
            const qint64 now = clock.elapsed();
            // At most about five redraws a second, except that a problem and the last item are
            // drawn regardless of the time.
            if (problem || done == total || now - lastDraw >= 200) {
                lastDraw = now;
                // With 50 of 200 items done after 10000 ms the rate is 5.0 items a second, and the
                // remaining 150 give 30 s. At 0 ms the rate is set to 0, and so is the time left,
                // which avoids both divisions by zero.
                const double rate = now > 0 ? done * 1000.0 / now : 0;
                const double left = rate > 0 ? (total - done) / rate : 0;
                out << "\r\033[K" << done << '/' << total << " items, " << QString::number(rate, 'f', 1)
                    << " items/s, " << duration(left) << " left";
                if (done == total)
                    out << '\n';
            }
            out.flush();
        } else {
            out << result.outcome << ' ' << result.code << " (" << result.rows << " rows)";
            if (!result.message.isEmpty())
                out << ": " << result.message;
            out << '\n';
        }
    };
    std::vector<ArchiveRestore::Result> results;
    try {
        // Refused and failed items come back as results. An Error thrown from here concerns the
        // run as a whole and ends it with status 1 and without the closing count.
        results = restore.run(codes, dryRun, progress);
    } catch (const Error &error) {
        err << error.message() << '\n';
        return 1;
    }
    int done = 0;
    int rows = 0;
    int refused = 0;
    int failed = 0;
    // Any outcome other than refused and failed counts as done, in a dry run too; only the wording
    // of the closing line tells the two apart.
    for (const ArchiveRestore::Result &result : results) {
        if (result.outcome == QLatin1String("refused"))
            ++refused;
        else if (result.outcome == QLatin1String("failed"))
            ++failed;
        else {
            ++done;
            rows += result.rows;
        }
    }
    out << (dryRun ? "Would restore " : "Restored ") << done << " items (" << rows << " rows), refused " << refused
        << ", failed " << failed << (dryRun ? "; nothing was changed" : "") << ".\n";
    return refused + failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments();
    args.removeFirst();

    // Recognised only as the first argument. Later on the line it falls through to the usage
    // message like any unknown option.
    if (!args.isEmpty() && args.first() == QLatin1String("--list")) {
        if (args.size() > 2 || (args.size() == 2 && args.at(1).startsWith(u'-'))) {
            err << usage;
            return 2;
        }
        // The configuration is loaded only when no directory is named, so archives elsewhere can
        // be listed without alias files.
        const QString directory
            = args.size() == 2 ? args.at(1) : AliasConfig::load().purgeArchiveDirectory();
        return list(directory, out, err);
    }
    QString file;
    QStringList codes;
    bool dryRun = false;
    // An --item without a value and a second file name match none of the branches before the last
    // and end in the usage message. Without any --item, codes stays empty, which stands for every
    // item whose rows went.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--dry-run")) {
            dryRun = true;
        } else if (arg == QLatin1String("--item") && i + 1 < args.size()) {
            codes << args.at(++i);
        } else if (!arg.startsWith(u'-') && file.isEmpty()) {
            file = arg;
        } else {
            err << usage;
            return 2;
        }
    }
    if (file.isEmpty()) {
        err << usage;
        return 2;
    }
    return restore(file, codes, dryRun, out, err);
}
