// brevane-demo-data --dir D [--items N] [--candidates K] [--seed S] [--force]
// Writes generated SQLite databases app.db and stock.db into D and an aliases.ini that points
// VeskApp and VeskStk at them. The window's first search (2017/01/05, box cleared) finds K
// items. Existing files are left alone unless --force is given.
#include "DatabaseSchema.h"
#include "DemoData.h"
#include "Error.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTextStream>

namespace {

// SQLite creates the file if it does not exist. The connection stays registered under the given
// name until run() removes it, so the two names must differ.
QSqlDatabase createSqlite(const QString &path, const QString &connection)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(path);
    if (!db.open())
        throw brevane::Error(QStringLiteral("Cannot create %1: %2").arg(path, db.lastError().text()));
    return db;
}

void writeAliases(const QString &path)
{
    QFile file(path);
    // Truncate replaces earlier content, and Text writes the platform's line ends.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw brevane::Error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    // Relative paths: the demo directory can be moved as a whole. SQLite needs no credentials.
    file.write("; Brevane database aliases (see docs/configuration.md)\n"
               "[VeskApp]\nDriver=QSQLITE\nDatabaseName=app.db\n\n"
               "[VeskStk]\nDriver=QSQLITE\nDatabaseName=stock.db\n");
}

// Returns 0 on success, 1 if an existing file is in the way and 2 for wrong arguments; other
// failures are thrown for main() to print. The number options and the directory name are checked
// before anything on disk is touched.
int run(const QCommandLineParser &args)
{
    QTextStream err(stderr);
    bool ok = true;
    DemoData::Options options;
    // Without the option the parser supplies its default of 2000; text that is not a number clears
    // ok.
    options.items = args.value(QStringLiteral("items")).toInt(&ok);
    if (!ok || options.items < 0) {
        err << "--items wants a number of items\n";
        return 2;
    }
    // If the option is absent the count stays -1, which DemoData::write() takes as a quarter. A
    // typed -1 is refused.
    if (args.isSet(QStringLiteral("candidates"))) {
        options.candidates = args.value(QStringLiteral("candidates")).toInt(&ok);
        if (!ok || options.candidates < 0 || options.candidates > options.items) {
            err << "--candidates wants a number from 0 to the number of items\n";
            return 2;
        }
    }
    // Without the option the fixed default seed stands, so repeated plain runs of one build give
    // the same data.
    if (args.isSet(QStringLiteral("seed")))
        options.seed = args.value(QStringLiteral("seed")).toUInt();
    const QString dirName = args.value(QStringLiteral("dir"));
    if (dirName.isEmpty()) {
        err << "--dir is required\n";
        return 2;
    }
    QDir dir(dirName);
    // Creates the directory itself with any missing parents, and succeeds if it already exists.
    if (!dir.mkpath(QStringLiteral(".")))
        throw brevane::Error(QStringLiteral("Cannot create the directory %1").arg(dirName));
    const QStringList outputs { QStringLiteral("app.db"), QStringLiteral("stock.db"),
        QStringLiteral("aliases.ini") };
    for (const QString &name : outputs) {
        if (!QFileInfo::exists(dir.filePath(name)))
            continue;
        // Files are removed only with --force, so stopping here has deleted nothing.
        if (!args.isSet(QStringLiteral("force"))) {
            err << dir.filePath(name) << " exists; remove it or pass --force\n";
            return 1;
        }
        // Opening an existing SQLite file would keep its tables, and the schema has to be created
        // in an empty database.
        if (!QFile::remove(dir.filePath(name)))
            throw brevane::Error(QStringLiteral("Cannot remove %1").arg(dir.filePath(name)));
    }

    {
        // The handles are confined to this block because removeDatabase() must not run while a
        // QSqlDatabase for the connection still exists.
        QSqlDatabase app = createSqlite(dir.filePath(QStringLiteral("app.db")), QStringLiteral("demo-app"));
        QSqlDatabase stock
            = createSqlite(dir.filePath(QStringLiteral("stock.db")), QStringLiteral("demo-stock"));
        DatabaseSchema::create(app, DatabaseSchema::appStatements(QStringLiteral("QSQLITE")));
        DatabaseSchema::create(stock, DatabaseSchema::stockStatements(QStringLiteral("QSQLITE")));
        // Inserts only, so both schemas have to be in place first.
        DemoData::write(app, stock, options);
        app.close();
        stock.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("demo-app"));
    QSqlDatabase::removeDatabase(QStringLiteral("demo-stock"));
    // Written last, so a run that fails in the databases leaves no alias file pointing at
    // incomplete ones.
    writeAliases(dir.filePath(QStringLiteral("aliases.ini")));

    // Repeats the rule of DemoData::write() for the message; the two must change together.
    const int candidates = options.candidates < 0 ? options.items / 4 : options.candidates;
    QTextStream(stdout) << "Wrote " << options.items << " items (" << candidates
                        << " found by a search of 2017/01/05) to "
                        << QDir::toNativeSeparators(dir.absolutePath())
                        << ": app.db, stock.db, aliases.ini\n";
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Generated point-of-sale databases for the Brevane demo."));
    parser.addHelpOption();
    parser.addOption(
        { QStringLiteral("dir"), QStringLiteral("Directory to write into."), QStringLiteral("dir") });
    parser.addOption({ QStringLiteral("items"), QStringLiteral("Number of items (default 2000)."),
        QStringLiteral("n"), QStringLiteral("2000") });
    parser.addOption({ QStringLiteral("candidates"),
        QStringLiteral("Items a search of 2017/01/05 finds (default a quarter)."), QStringLiteral("k") });
    parser.addOption(
        { QStringLiteral("seed"), QStringLiteral("Seed of the generator."), QStringLiteral("s") });
    parser.addOption({ QStringLiteral("force"), QStringLiteral("Replace existing files.") });
    // Prints a message and exits by itself for --help or an unknown option, so run() sees only
    // options declared above.
    parser.process(app);
    try {
        return run(parser);
    } catch (const brevane::Error &e) {
        QTextStream(stderr) << e.message() << '\n';
        return 1;
    }
}
