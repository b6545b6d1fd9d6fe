// brevane-make-table <directory>: creates an empty working table file (TMP_TABLE.DB) for a
// deployment or the demo. An existing file is left alone.
#include "Error.h"
#include "WorkingTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 2 || args.at(1).startsWith(QLatin1Char('-'))) {
        err << "Usage: brevane-make-table <directory>\n"
               "Creates an empty TMP_TABLE.DB in the directory; refuses to overwrite one.\n";
        return 2;
    }
    try {
        brevane::WorkingTable::createFile(args.at(1));
    } catch (const brevane::Error &e) {
        err << e.message() << '\n';
        return 1;
    }
    QTextStream(stdout) << "Created "
                        << QDir::toNativeSeparators(QDir(args.at(1)).absoluteFilePath(
                               QLatin1String(brevane::WorkingTable::fileName)))
                        << '\n';
    return 0;
}
