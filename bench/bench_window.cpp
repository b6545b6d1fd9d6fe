// What the operator does in the main window, measured from outside: Search pressed (the
// reset, the query, the fill, the grid bound and shown, the screen painted) and Select All
// ticked, at 10,000, 100,000 and 1,000,000 candidate rows, on SQLite and PostgreSQL stock
// databases, against a raw C baseline doing the same work in the same run:
//   search:     the table file emptied; the same query through the engine's C library
//               (sqlite3 / libpq, prepared, the dates bound as text); every row trimmed and
//               inserted as UTF-8 into a table file of the program's settings with one
//               prepared statement in one transaction;
//   Select All: every row's SEL updated by rowid with one prepared statement in one
//               transaction.
// Every raw call is checked. Rounds interleave the steps, each round in another of three
// orders; each figure is the median of the rounds with min and max. Then, in a fresh process
// of its own, the window's peak memory after a search, and at the largest size the listing's
// (Print pressed to the preview's first page, and the Text File of every page).
//
//   bench_window [sqlite] [postgres] [--sizes 10000,100000,1000000] [--rounds 9]
// PostgreSQL needs the server named by BREVANE_TEST_PG_* (scripts/bench.sh starts one).

#include "CandidateSearch.h"
#include "DemoData.h"
#include "Error.h"
#include "ListingPrint.h"
#include "RawSearch.h"
#include "RegionalSettings.h"
#include "Report.h"
#include "ReportLayout.h"
#include "Session.h"
#include "TestDatabases.h"
#include "TextFileWriter.h"
#include "Tfrm_Brevane.h"
#include "WorkingTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace brevane;
using namespace rawbench;

namespace {

double msSince(const QElapsedTimer &clock)
{
    return clock.nsecsElapsed() / 1e6;
}

struct Figure
{
    std::vector<double> runs;
    double median() const
    {
        std::vector<double> v = runs;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double min() const { return *std::min_element(runs.begin(), runs.end()); }
    double max() const { return *std::max_element(runs.begin(), runs.end()); }
};

// VmHWM and VmRSS of this process in MiB; writing 5 to clear_refs starts the peak afresh.
double statusMiB(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The window as the operator has it: shown, the grid painted.
struct Window
{
    explicit Window(const AliasConfig &config)
        : frm(config)
    {
        frm.show();
        settle();
        grid = frm.findChild<QTableView *>(QStringLiteral("wwDBGrid2"));
        search = frm.findChild<QPushButton *>(QStringLiteral("btnSearch"));
        selectAll = frm.findChild<QCheckBox *>(QStringLiteral("chkSelectAll"));
        if (!grid || !search || !selectAll)
            throw Error(QStringLiteral("the window's controls are not found"));
    }
    // The press and what it shows: the handler, then the events it left (the scroll to the
    // current row) and the painted screen.
    void press(QAbstractButton *button)
    {
        button->click();
        settle();
        grid->viewport()->repaint();
        grid->verticalHeader()->viewport()->repaint();
    }
    int rows() const { return frm.tblTmpTable().isActive() ? frm.tblTmpTable().recordCount() : -1; }

    Tfrm_Brevane frm;
    QTableView *grid = nullptr;
    QPushButton *search = nullptr;
    QCheckBox *selectAll = nullptr;
};

// The child process: one search in a fresh window, its peak; with listing, also the listing's.
int memoryChild(const QString &directory, bool listing)
{
    QDir::setCurrent(directory);
    const AliasConfig config = AliasConfig::fromFiles(QDir(directory).filePath(QStringLiteral("aliases.ini")),
        QDir(directory).filePath(QStringLiteral("credentials.ini")));
    Window w(config);
    // A message box here (the table held by another program, say) would wait for ever.
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            const QLabel *label = box->findChild<QLabel *>();
            std::printf("memory: the window showed a dialog: %s\n",
                qPrintable(label ? label->text() : box->windowTitle()));
            std::fflush(stdout);
            std::_Exit(1);
        }
    });
    watchdog.start(100);
    if (!w.frm.tblTmpTable().isActive()) {
        std::printf("memory: the window's table did not open\n");
        return 1;
    }
    const double before = statusMiB("VmRSS:");
    resetPeak();
    w.press(w.search);
    const double afterSearch = statusMiB("VmHWM:");
    watchdog.stop();
    const int rows = w.rows();
    const double tableBytes = double(w.frm.tblTmpTable().memoryBytes());
    std::printf("memory: window before the search %.1f MiB, peak after the search of %d rows %.1f MiB; "
                "working table %.1f MiB, %.1f bytes a row\n",
        before, rows, afterSearch, tableBytes / 1048576.0, rows > 0 ? tableBytes / rows : 0.0);
    if (listing) {
        QFile::copy(QStringLiteral(BREVANE_LISTING_TEMPLATE),
            QDir(directory).filePath(QStringLiteral("PLU_Listing.rtm")));
        resetPeak();
        // Print pressed: the first pass, the preview up with its first page; then closed.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (QWidget *dialog = QApplication::activeModalWidget())
                dialog->close();
        });
        closer.start(200);
        QElapsedTimer clock;
        clock.start();
        w.press(w.frm.findChild<QPushButton *>(QStringLiteral("btnPrint")));
        closer.stop();
        const double press = msSince(clock);
        const double afterPreview = statusMiB("VmHWM:");
        clock.restart();
        int pages = 0;
        {
            const ReportLayout layout(w.frm.ppListing().definition(), w.frm.tblTmpTable());
            pages = layout.pageCount();
            TextFileWriter::write(layout, QDir(directory).filePath(QStringLiteral("listing.txt")), 1, pages);
        }
        const double textFile = msSince(clock);
        std::printf(
            "memory: listing of %d rows: peak %.1f MiB with the preview up (%.0f ms), %.1f MiB through "
            "the Text File of all %d pages (%.0f ms)\n",
            rows, afterPreview, press, statusMiB("VmHWM:"), pages, textFile);
    }
    std::fflush(stdout);
    return 0;
}

void benchOne(const QString &engine, int candidates, int rounds, bool listing)
{
    qputenv("BREVANE_TEST_ENGINE", engine.toUtf8());
    QString why;
    if (!TestDatabases::available(&why)) {
        std::printf("%-8s %8d rows: skipped (%s)\n", qPrintable(engine), candidates, qPrintable(why));
        return;
    }
    TestDatabases dbs;
    DemoData::Options options;
    options.items = candidates + candidates / 4;
    options.candidates = candidates;
    options.application = false;
    QElapsedTimer clock;
    clock.start();
    DemoData::write(dbs.app(), dbs.stock(), options);
    if (engine == QLatin1String("postgres"))
        TestDatabases::exec(dbs.stock(), QStringLiteral("ANALYZE"));
    const double generated = msSince(clock) / 1000;

    QTemporaryDir rawDir(QDir::tempPath() + QStringLiteral("/bench-window-raw.XXXXXX"));
    QTemporaryDir chunkedDir(QDir::tempPath() + QStringLiteral("/bench-window-raw.XXXXXX"));
    RawTable rawTable(rawDir.path());
    // The same, committing in the chunks the working table commits a batch in (so that a
    // storage error loses no more than the last stretch): what those commits cost.
    RawTable chunkedTable(chunkedDir.path());
    chunkedTable.setChunks(20000, 80000, 500);
    std::unique_ptr<RawSearch> rawSearch;
    if (engine == QLatin1String("postgres"))
        rawSearch = std::make_unique<RawPostgresSearch>(dbs.stock().databaseName());
    else
        rawSearch = std::make_unique<RawSqliteSearch>(dbs.stock().databaseName());

    Figure rawFind, chunkedFind, find, rawFlags, chunkedFlags, flags;
    double reset = 0, handler = 0, after = 0;
    {
        QDir::setCurrent(dbs.directory());
        Window w(dbs.config());
        // The three searches of a round, then its three Select Alls, each set in an order
        // that turns with the round: a step that follows another's disk flushes is slower,
        // and each should take every place as often.
        const auto inTurn = [](int round, const std::function<void()> (&steps)[3]) {
            for (int k = 0; k < 3; ++k)
                steps[(round + k) % 3]();
        };
        const auto timed = [&](Figure &figure, const std::function<void()> &work) {
            clock.restart();
            work();
            figure.runs.push_back(msSince(clock));
        };
        for (int r = 0; r < rounds; ++r) {
            if (w.selectAll->isChecked())
                throw Error(QStringLiteral("Select All is ticked before the search"));
            const std::function<void()> searches[3] = {
                [&] { timed(rawFind, [&] { rawSearch->run(rawTable); }); },
                [&] { timed(chunkedFind, [&] { rawSearch->run(chunkedTable); }); },
                [&] { timed(find, [&] { w.press(w.search); }); },
            };
            inTurn(r, searches);
            if (w.rows() != int(rawTable.rows()) || w.rows() != candidates)
                throw Error(QStringLiteral("the window found %1 rows, the raw search %2, expected %3")
                                .arg(w.rows())
                                .arg(rawTable.rows())
                                .arg(candidates));

            const std::function<void()> selectAlls[3] = {
                [&] { timed(rawFlags, [&] { rawTable.flagAll("T"); }); },
                [&] { timed(chunkedFlags, [&] { chunkedTable.flagAll("T"); }); },
                [&] { timed(flags, [&] { w.press(w.selectAll); }); },
            };
            inTurn(r, selectAlls);
            if (w.frm.tblTmpTable().currentRow() != candidates - 1)
                throw Error(QStringLiteral("Select All did not end on the last row"));
            // Untimed: the box cleared again (its click writes "F" into every row), so that
            // the next search starts as the first did.
            w.selectAll->click();
            settle();
            rawTable.flagAll("F");
            chunkedTable.flagAll("F");
        }

        // Where the window's search goes, once: the reset (close, empty, open) on the full
        // table, the handler, and what comes after it (the events it left, the painting).
        clock.restart();
        w.frm.tblTmpTable().reset();
        reset = msSince(clock);
        clock.restart();
        w.search->click();
        handler = msSince(clock);
        clock.restart();
        settle();
        w.grid->viewport()->repaint();
        w.grid->verticalHeader()->viewport()->repaint();
        after = msSince(clock);
    } // the window goes, and with it its hold on the table, which the measuring process needs

    const auto ratio = [](const Figure &a, const Figure &b) { return a.median() / b.median(); };
    const auto row = [&](const char *what, const Figure &f) {
        std::printf("| %-8s | %9d | %-34s | %9.1f | %9.1f | %9.1f |\n", qPrintable(engine), candidates, what,
            f.median(), f.min(), f.max());
    };
    const auto verdict = [](double r) { return r <= 1.5 ? "goal met" : "GOAL MISSED"; };
    row("raw search, one transaction", rawFind);
    row("raw search, committed in chunks", chunkedFind);
    row("window Search", find);
    row("raw Select All, one transaction", rawFlags);
    row("raw Select All, committed in chunks", chunkedFlags);
    row("window Select All", flags);
    std::printf(
        "| %-8s | %9d | Search %.2f x raw (%s; %.2f x raw in chunks), Select All %.2f x raw (%s; %.2f x raw "
        "in "
        "chunks); %.2f us a row in Search; once: the reset %.1f ms, the handler %.1f ms, events and painting "
        "%.1f ms; data made in %.0f s |\n",
        qPrintable(engine), candidates, ratio(find, rawFind), verdict(ratio(find, rawFind)),
        ratio(find, chunkedFind), ratio(flags, rawFlags), verdict(ratio(flags, rawFlags)),
        ratio(flags, chunkedFlags), find.median() * 1000 / candidates, reset, handler, after, generated);
    std::fflush(stdout);

    // The memory of a window that did nothing else, in a process of its own.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList args { QStringLiteral("--memory-child"), dbs.directory() };
    if (listing)
        args << QStringLiteral("--listing");
    child.start(QCoreApplication::applicationFilePath(), args);
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        std::printf("memory: the measuring process failed\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        if (args.value(0) == QLatin1String("--memory-child"))
            return memoryChild(args.value(1), args.contains(QLatin1String("--listing")));

        QStringList engines;
        std::vector<int> sizes { 10000, 100000, 1000000 };
        int rounds = 9; // each order three times
        for (int i = 0; i < args.size(); ++i) {
            if (args[i] == QLatin1String("--sizes") && i + 1 < args.size()) {
                sizes.clear();
                for (const QString &s : args[++i].split(u','))
                    sizes.push_back(s.toInt());
            } else if (args[i] == QLatin1String("--rounds") && i + 1 < args.size()) {
                rounds = std::max(3, args[++i].toInt());
            } else {
                engines << args[i];
            }
        }
        if (engines.isEmpty())
            engines = { QStringLiteral("sqlite"), QStringLiteral("postgres") };
        std::printf("bench_window: median of %d interleaved rounds, min and max, in ms; goals: Search and "
                    "Select All at most 1.5 x raw\n",
            rounds);
        std::printf(
            "| engine   | rows      | step                     | median    | min       | max       |\n"
            "|---|---|---|---|---|---|\n");
        const int largest = *std::max_element(sizes.begin(), sizes.end());
        for (const QString &engine : engines)
            for (int size : sizes)
                benchOne(engine, size, rounds, size == largest && engine == engines.first());
    } catch (const Error &e) {
        std::fprintf(stderr, "bench_window: %s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
