// brevane-purge: the program's search and purge from the command line, for one store at a
// time and for schedules. It never uses a TMP_TABLE.DB: the candidates are kept in memory.
//   brevane-purge [--aliases FILE] --from DATE --to DATE [--negative] (--all | --items FILE)
//                 [--dry-run] [--csv FILE] [--yes]
// Exit status: 0 all done, 1 a failure, 2 bad usage or configuration, 3 no candidates,
// 130 stopped by Ctrl+C or SIGTERM.
#include "Abort.h"
#include "AliasConfig.h"
#include "CandidateSearch.h"
#include "ConfigFiles.h"
#include "Error.h"
#include "Purge.h"
#include "PurgeArchiver.h"
#include "PurgeOutcomes.h"
#include "PurgePreview.h"
#include "PurgeTerminal.h"
#include "Session.h"
#include "StatementQuery.h"
#include "Text.h"
#include "WorkingTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSaveFile>
#include <QTextStream>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>

#ifdef Q_OS_WIN
#include <io.h>
// The Windows C runtime spells these two calls with a leading underscore; with the macros, run can
// use the POSIX names on both platforms.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

using namespace brevane;

namespace {

// Unscoped, so that run and main can return the values as int without a cast. 130 is the shell's
// convention for an end by SIGINT, 128 + 2, and is used for SIGTERM as well.
enum Status { done = 0, failure = 1, badUsage = 2, noCandidates = 3, stopped = 130 };

// Goes to stdout with status 0 for --help, and to stderr after the problem when parse refuses the
// options.
const char usage[]
    = "Usage: brevane-purge [--aliases FILE] --from DATE --to DATE [--negative]\n"
      "                     (--all | --items FILE) [--dry-run] [--csv FILE] [--yes]\n"
      "Searches the period as the program's Search does and deletes the items found (--all) or\n"
      "those of FILE among them (one code a line, UTF-8), from the eleven tables, leaving the purge\n"
      "archive. DATE is yyyy-MM-dd or the regional short date. --dry-run counts the rows each delete\n"
      "would remove and changes nothing. Without a terminal to ask on, --yes is needed to delete.\n"
      "Exit status: 0 done, 1 a failure, 2 bad usage or configuration, 3 no candidates, 130 stopped.\n";

// Written by the signal handler and handed to the port by address. It has static lifetime, so it
// outlives the port, and nothing sets it back to false: a process runs one purge.
std::atomic<bool> stopRequest { false };

// Runs in signal context, where output, allocation and exceptions are not allowed, so it does no
// more than store the flag. The purge ends later, when the flag is noticed through the port.
extern "C" void requestStop(int)
{
    stopRequest.store(true);
}

// Filled by parse and read by run. Once parse has returned an empty string, both dates are valid,
// from is not after to, and exactly one of all and a non-empty itemsFile is given. An empty
// aliases means the program's own configuration, an empty csv no CSV file.
struct Options
{
    QString aliases;
    QDate from;
    QDate to;
    bool negative = false;
    bool all = false;
    QString itemsFile;
    bool dryRun = false;
    QString csv;
    bool yes = false;
};

// yyyy-MM-dd, else the regional short form (its two-digit year taken as this century's).
QDate parseDate(const QString &text)
{
    // The ISO form comes first, so a schedule written with it reads the same under any regional
    // settings.
    QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid())
        return date;
    const QLocale locale = QLocale::system();
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // A regional form with a two-digit year is first tried with four digits: M/d/yy becomes
    // M/d/yyyy, so that 3/5/2024 is accepted. Only when that does not fit is the text read with
    // the form as it stands.
    if (!format.contains(QLatin1String("yyyy"))) {
        date = locale.toDate(text, QString(format).replace(QLatin1String("yy"), QLatin1String("yyyy")));
        if (date.isValid())
            return date;
    }
    date = locale.toDate(text, format);
    // Qt reads a two-digit year as 19yy, so 3/5/24 arrives as 1924 and the added 100 years make it
    // 2024. A form that has yyyy is left alone, because there the year was written out in full.
    if (date.isValid() && !format.contains(QLatin1String("yyyy")) && date.year() < 2000)
        date = date.addYears(100);
    return date;
}

// Empty when the options can be used, else what is wrong with them.
QString parse(const QStringList &args, Options &o)
{
    // The dates stay text until all arguments are read, so that a missing option and an unreadable
    // date get different messages.
    QString fromText, toText;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        // Takes the next argument as the value, whatever it looks like, and moves i past it so
        // that the loop does not read it as an option. It returns false when the option is the
        // last argument. arg still refers to the option itself afterwards, which the message about
        // a missing value needs.
        const auto value = [&](QString &into) {
            if (i + 1 >= args.size())
                return false;
            into = args.at(++i);
            return true;
        };
        bool ok = true;
        if (arg == QLatin1String("--aliases"))
            ok = value(o.aliases);
        else if (arg == QLatin1String("--from"))
            ok = value(fromText);
        else if (arg == QLatin1String("--to"))
            ok = value(toText);
        else if (arg == QLatin1String("--negative"))
            o.negative = true;
        else if (arg == QLatin1String("--all"))
            o.all = true;
        else if (arg == QLatin1String("--items"))
            ok = value(o.itemsFile);
        else if (arg == QLatin1String("--dry-run"))
            o.dryRun = true;
        else if (arg == QLatin1String("--csv"))
            ok = value(o.csv);
        else if (arg == QLatin1String("--yes"))
            o.yes = true;
        else
            return QStringLiteral("Unknown option: %1").arg(arg);
        if (!ok)
            return QStringLiteral("%1 needs a value").arg(arg);
    }
    if (fromText.isEmpty() || toText.isEmpty())
        return QStringLiteral("--from and --to are both needed");
    o.from = parseDate(fromText);
    if (!o.from.isValid())
        return QStringLiteral("Not a date: --from %1 (write yyyy-MM-dd or %2)")
            .arg(fromText, QLocale::system().dateFormat(QLocale::ShortFormat));
    o.to = parseDate(toText);
    if (!o.to.isValid())
        return QStringLiteral("Not a date: --to %1 (write yyyy-MM-dd or %2)")
            .arg(toText, QLocale::system().dateFormat(QLocale::ShortFormat));
    // Equal dates pass and give a period of one day.
    if (o.to < o.from)
        return QStringLiteral("--to %1 is before --from %2")
            .arg(o.to.toString(Qt::ISODate), o.from.toString(Qt::ISODate));
    // The two sides are equal in both wrong cases: true == true when --all and --items are both
    // given, false == false when neither is. An empty file name counts as not given.
    if (o.all == !o.itemsFile.isEmpty())
        return QStringLiteral("Give either --all or --items FILE");
    return {};
}

// The configuration named by --aliases, or the program's own; raises what makes it unusable.
AliasConfig loadConfig(const QString &aliases)
{
    AliasConfig config;
    if (aliases.isEmpty()) {
        config = AliasConfig::load();
    } else {
        // Checked here so that the message can say the path came from --aliases.
        if (!QFileInfo(aliases).isFile())
            throw Error(QStringLiteral("Alias file not found: %1 (named by --aliases)")
                            .arg(QDir::toNativeSeparators(QFileInfo(aliases).absoluteFilePath())));
        // A non-empty BREVANE_CREDENTIALS makes the credentials file required; unset or empty, the
        // file is optional.
        const auto credentials = qEnvironmentVariableIsEmpty("BREVANE_CREDENTIALS")
            ? AliasConfig::Credentials::Optional
            : AliasConfig::Credentials::Required;
        config = AliasConfig::fromFiles(aliases, ConfigFiles::credentialsFile(aliases), credentials);
    }
    // Both aliases now, so that a configuration problem is told as one before any database.
    config.alias(QString::fromLatin1(Session::appAlias));
    // The results of both calls are dropped; they are made for the Error they may raise, which run
    // turns into status 2 instead of the 1 of a failed search.
    config.alias(QString::fromLatin1(Session::stockAlias));
    return config;
}

// The program's messages end by asking for a restart of the window; a command has none.
QString withoutRestartNote(QString message)
{
    // Has to match the end of the message exactly, with its leading space. If the wording of the
    // configuration messages changes, this has to change with it, or the note stays in.
    const QString note = QStringLiteral(" Restart Brevane after changing it.");
    if (message.endsWith(note))
        message.chop(note.size());
    return message;
}

// The codes of FILE: trimmed as the search trims, blank lines skipped.
QStringList readItems(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read the items file %1: %2")
                        .arg(QDir::toNativeSeparators(path), file.errorString()));
    QStringList codes;
    QString text = QString::fromUtf8(file.readAll());
    // A byte order mark left in place would be part of the first code, which would then match no
    // candidate.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // The file is opened without text translation, so Windows line ends are taken off by hand:
    // "A1\r\nB2" splits into "A1\r" and "B2". Order and repeated codes are kept, because tick
    // reports the repeats.
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString code = Text::trimmed(line);
        if (!code.isEmpty())
            codes << code;
    }
    return codes;
}

// Ticks the rows of the codes given (every row when all); returns the ticked codes in the
// table's order and reports on err the codes that are not candidates or listed twice.
QStringList tick(WorkingTable &table, bool all, const QStringList &listed, QTextStream &err)
{
    // With all set, listed is not looked at and nothing is reported.
    if (all) {
        table.setEverySelectionFlag(QStringLiteral("T"));
    } else {
        // The message comes when the count reaches exactly 2, so a code listed five times is still
        // reported once.
        QHash<QString, int> wanted;
        for (const QString &code : listed) {
            if (++wanted[code] == 2)
                err << "Listed more than once, taken once: " << code << '\n';
        }
        QHash<QString, bool> found;
        {
            // The inner braces end the batch before the visible rows are read back below. The loop
            // does not stop at a match, so every row that carries a wanted code is ticked.
            WorkingTable::Batch batch(table);
            for (table.first(); !table.eof(); table.next()) {
                const QString code = Text::trimmed(table.asString(QStringLiteral("M_PLUCODE")));
                if (!wanted.contains(code))
                    continue;
                found.insert(code, true);
                table.edit();
                table.setAsString(QStringLiteral("SEL"), QStringLiteral("T"));
                table.post();
            }
        }
        // Keeps a code that is both repeated and missing from being reported as missing twice.
        QSet<QString> reported;
        for (const QString &code : listed) {
            if (!found.contains(code) && !reported.contains(code)) {
                reported.insert(code);
                err << "Not among the candidates, skipped: " << code << '\n';
            }
        }
    }
    // The codes are read back from the flagged rows, not taken from listed. That gives the table's
    // order and leaves out codes that matched no row, and it serves --all in the same way.
    QStringList ticked;
    for (int row = 0; row < table.visibleRowCount(); ++row) {
        if (Text::trimmed(table.visibleValue(row, Field::Sel).toString()) == QLatin1String("T"))
            ticked << Text::trimmed(table.visibleValue(row, Field::PluCode).toString());
    }
    err.flush();
    return ticked;
}

// QSaveFile writes to a temporary file and puts it in place at commit, so a failed write leaves an
// earlier file at the path as it was. The conditions run in order, and commit is reached only
// after a successful write.
void writeCsv(const QString &path, const std::vector<PurgePreview::Item> &items)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(PurgePreview::csv(items)) < 0 || !file.commit())
        throw Error(
            QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
}

// Only y or yes, in any case, counts as consent; an empty line or the end of the input is a no.
// The flush is needed because the question has no line end and would otherwise wait in the buffer
// while the read blocks.
bool askOnTerminal(const QString &question, QTextStream &out)
{
    out << question << ' ';
    out.flush();
    QTextStream in(stdin);
    const QString answer = in.readLine().trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

// Works in fixed stages: configuration and items file, search, ticking, counting, CSV and table,
// question, purge, summary. Each stage before the purge returns its own status when it cannot go
// on, so Purge starts only when the rows have been counted and either --yes or the answer allows
// it.
int run(const Options &o, QTextStream &out, QTextStream &err)
{
    AliasConfig config;
    QStringList listed;
    try {
        config = loadConfig(o.aliases);
        if (!o.all)
            listed = readItems(o.itemsFile);
    } catch (const Error &error) {
        err << withoutRestartNote(error.message()) << '\n';
        return badUsage;
    }
    // Judged by stdout alone, for the progress display. The question further down also needs stdin
    // to be a terminal.
    const bool terminal = isatty(fileno(stdout)) != 0;
    Session session(std::move(config));
    WorkingTable table;
    table.bindInMemory();
    table.open();
    // Both bounds are passed with the time 00:00: --to 2024-03-31 reaches the port as midnight at
    // the start of that day.
    PurgeTerminal port(
        QDateTime(o.from, QTime(0, 0)), QDateTime(o.to, QTime(0, 0)), o.negative, out, terminal);

    // The search, the very one of the window's Search button.
    try {
        CandidateSearch(session, table, port).run();
    } catch (const Abort &) {
        // An Abort out of the search is taken to mean that it found no candidates, while an Error
        // is a real failure with status 1.
        return noCandidates;
    } catch (const Error &error) {
        err << error.message() << '\n';
        return failure;
    }
    const QStringList ticked = tick(table, o.all, listed, err);
    if (ticked.isEmpty()) {
        err << "None of the items listed is among the candidates; nothing to do.\n";
        return noCandidates;
    }

    // Counted while the rows still exist. The same numbers serve the table, the question, the
    // progress and the summary.
    std::vector<PurgePreview::Item> preview;
    try {
        preview = PurgePreview(session).count(ticked);
    } catch (const Error &error) {
        err << "Nothing was deleted: the rows to delete could not be counted: " << error.message() << '\n';
        return failure;
    }
    // Written before the dry run returns and before the question, so a dry run produces the file
    // too, and a file that cannot be written ends the run with nothing deleted.
    try {
        if (!o.csv.isEmpty())
            writeCsv(o.csv, preview);
    } catch (const Error &error) {
        err << error.message() << '\n';
        return failure;
    }
    qint64 rows = 0;
    for (const PurgePreview::Item &item : preview)
        rows += item.total();
    out << PurgePreview::table(preview);
    // Returns before the question, the archiver and the purge, so --yes changes nothing in a dry
    // run.
    if (o.dryRun) {
        out << "Dry run: " << preview.size() << " items, " << rows
            << " rows would be deleted. Nothing was deleted";
        if (o.csv.isEmpty())
            out << ", and nothing written.\n";
        else
            out << ", and nothing written but " << QDir::toNativeSeparators(o.csv) << ".\n";
        return done;
    }

    const QString question = QStringLiteral("Delete %1 items, %2 rows? [y/N]").arg(preview.size()).arg(rows);
    if (!o.yes) {
        // The question needs stdout to be seen and stdin to be answered. With either one
        // redirected, as in a scheduled job, the run ends here with status 2 instead of waiting
        // for an answer.
        if (!terminal || isatty(fileno(stdin)) == 0) {
            err << "Nothing was deleted: without a terminal to ask on (\"" << question
                << "\"), give --yes to delete.\n";
            return badUsage;
        }
        if (!askOnTerminal(question, out)) {
            out << "Nothing was deleted.\n";
            // A refusal is status 1, so that a calling script does not take it for a finished
            // purge.
            return failure;
        }
    }

    // The rows each item had when counted, for the progress and the summary.
    QHash<QString, const PurgePreview::Item *> counted;
    // The map holds pointers into preview, so preview must not be changed or moved from here on.
    for (const PurgePreview::Item &item : preview)
        counted.insert(item.code, &item);

    // Read through the session, because the local config was moved into it.
    const AliasConfig &settings = session.config();
    // Stays empty when the archive is switched off; outcomes then gets a null pointer, and the
    // summary says that there is none.
    std::optional<PurgeArchiver> archiver;
    if (settings.purgeArchiveEnabled()) {
        archiver.emplace(session, Purge::targets(), PurgeArchiver::Period { o.from, o.to, o.negative },
            settings.purgeArchiveDirectory());
    }
    qint64 rowsDone = 0;
    std::optional<PurgeOutcomes> outcomes;
    // The callback captures outcomes by reference and reads it when called, so it must not be
    // called before emplace has returned, and outcomes has to stay in place until the purge is
    // over.
    outcomes.emplace(ticked, archiver ? &*archiver : nullptr, [&](const QString &code) {
        const PurgePreview::Item *item = counted.value(code);
        // An item counts as purged when it is the latest in the purged list, which relies on the
        // list being extended before the callback runs. If A2 was purged and A3 then fails, the
        // last entry is still A2, so A3 is shown as failed with 0 rows.
        const bool purged = !outcomes->purgedItems().isEmpty() && outcomes->purgedItems().last() == code;
        if (purged && item)
            rowsDone += item->total();
        if (!terminal)
            port.say(QStringLiteral("%1 %2 (%3 rows)")
                         .arg(purged ? QStringLiteral("purged") : QStringLiteral("failed"), code)
                         .arg(purged && item ? item->total() : 0));
    });
    port.setProgressSource([&] {
        return PurgeTerminal::Progress { outcomes->itemsDone(), outcomes->itemsTicked(), rowsDone };
    });
    // Flag and handlers are set only now. Until here Ctrl+C ends the process in the default way,
    // which is enough while no delete has begun.
    port.setStopFlag(&stopRequest);
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);

    StatementQuery app(session, QString::fromLatin1(Session::appDatabaseName));
    StatementQuery stock(session, QString::fromLatin1(Session::stockDatabaseName));
    int status = done;
    QString failureText;
    try {
        Purge(app, stock, table, port, {}, &*outcomes).run();
    } catch (const Abort &) {
        // Abort has two meanings here: with a stop requested the status is 130, otherwise the
        // purge gave up by itself and it is 1.
        status = port.stopRequested() ? stopped : failure;
    } catch (const Error &error) {
        status = failure;
        failureText = error.message();
    }
    // The default handling returns before the summary, where nobody reads the flag any more and
    // Ctrl+C would have no effect.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    port.finishLine();

    // The summary.
    std::vector<PurgePreview::Item> purged;
    for (const QString &code : outcomes->purgedItems()) {
        if (const PurgePreview::Item *item = counted.value(code))
            purged.push_back(*item);
    }
    if (status == stopped)
        out << "Stopped on request after the statements of the item in progress.\n";
    out << "Purged " << outcomes->purgedItems().size() << " items, failed " << outcomes->failures().size()
        << ", not reached " << outcomes->notReachedItems().size() << ".\n";
    out << "Rows per table (as counted before the deletes):\n";
    const PurgeTargets targets = Purge::targets();
    // totals[i] is printed beside targets[i], so tableTotals has to give one value for each
    // target, in the same order.
    const std::vector<qint64> totals = PurgePreview::tableTotals(purged);
    qint64 sum = 0;
    for (size_t i = 0; i < targets.size(); ++i) {
        out << "  " << targets[i].table.leftJustified(20) << ' '
            << QString::number(totals[i]).rightJustified(10) << '\n';
        sum += totals[i];
    }
    out << "  " << QStringLiteral("Total").leftJustified(20) << ' ' << QString::number(sum).rightJustified(10)
        << '\n';
    // Three cases: the archive is switched off, it is on but no file came about, or there is a
    // file to name.
    if (!archiver)
        out << "Archive: none ([Purge] Archive=off).\n";
    else if (archiver->archivePath().isEmpty())
        out << "Archive: none made.\n";
    else
        out << "Archive: " << QDir::toNativeSeparators(archiver->archivePath()) << '\n';
    // Flushed before err is written, so that the summary stands above the failures when both
    // streams go to the same place.
    out.flush();
    for (const PurgeOutcomes::Failure &f : outcomes->failures()) {
        err << "Failed: " << f.code;
        if (!f.table.isEmpty())
            err << " at " << f.table;
        err << ": " << f.message << '\n';
    }
    // A failure not tied to an item's delete (the archive, a lost connection before the first).
    if (!failureText.isEmpty()
        && std::none_of(outcomes->failures().begin(), outcomes->failures().end(),
            [&](const PurgeOutcomes::Failure &f) { return f.message == failureText; }))
        err << failureText << '\n';
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments();
    args.removeFirst();
    // Looked for anywhere on the line and before parse, so help is given even when the other
    // options are wrong.
    if (args.contains(QLatin1String("--help"))) {
        out << usage;
        return done;
    }
    Options options;
    const QString problem = parse(args, options);
    if (!problem.isEmpty()) {
        err << problem << '\n' << usage;
        return badUsage;
    }
    return run(options, out, err);
}
