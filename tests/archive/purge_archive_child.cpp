// A purge with its archive in a process of its own, for the test that kills it mid-walk:
// the aliases and credentials come from BREVANE_ALIASES / BREVANE_CREDENTIALS as the
// program reads them, the working table from the directory given, the items to tick from the
// other arguments. It prints "archived <code>" once an item's rows are committed to the
// archive, just before its first delete, and "path <file>" with the first.

#include "AliasConfig.h"
#include "Error.h"
#include "Purge.h"
#include "PurgeArchiver.h"
#include "RecordingWindow.h"
#include "Session.h"
#include "StatementQuery.h"
#include "WorkingTable.h"

#include <QCoreApplication>
#include <cstdio>

using namespace brevane;

namespace {

struct AnnouncingArchiver : PurgeArchiver
{
    using PurgeArchiver::PurgeArchiver;
    void beforeItem(const QString &code, const QStringList &ahead) override
    {
        PurgeArchiver::beforeItem(code, ahead);
        if (!announced)
            std::printf("path %s\n", archivePath().toUtf8().constData());
        announced = true;
        std::printf("archived %s\n", code.toUtf8().constData());
        std::fflush(stdout);
    }
    bool announced = false;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: purge_archive_child TABLE_DIR CODE...\n");
        return 2;
    }
    try {
        const AliasConfig config = AliasConfig::load();
        Session session(config);
        StatementQuery appQuery(session, QString::fromLatin1(Session::appDatabaseName));
        StatementQuery stockQuery(session, QString::fromLatin1(Session::stockDatabaseName));
        WorkingTable table;
        table.bind(args.at(0));
        table.open();
        for (const QString &code : args.mid(1)) {
            table.append();
            table.setAsString(QStringLiteral("SEL"), QStringLiteral("T"));
            table.setAsString(QStringLiteral("M_PLUCODE"), code);
            table.post();
        }
        RecordingWindow window;
        AnnouncingArchiver archiver(session, Purge::targets(),
            PurgeArchiver::Period { QDate(2017, 1, 1), QDate(2017, 1, 31), false },
            config.purgeArchiveDirectory());
        Purge purge(appQuery, stockQuery, table, window, {}, &archiver);
        purge.run();
        std::printf("done\n");
    } catch (const Error &error) {
        std::fprintf(stderr, "%s\n", error.message().toUtf8().constData());
        return 1;
    }
    return 0;
}
