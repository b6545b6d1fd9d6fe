/*
 * Reads back from MariaDB's general log what one session sent while a given function ran. The
 * log's end is noted first, the function runs, and the lines added since are then filtered by the
 * ids of the session's two connections. Statements from other clients of the same server drop out
 * that way.
 */
#include "MariaDbGeneralLog.h"

#include "Error.h"
#include "Session.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using namespace brevane;

namespace {

QString connectionId(Session &session, const char *database)
{
    QSqlQuery query(session.database(QString::fromLatin1(database)));
    if (!query.exec(QStringLiteral("SELECT CONNECTION_ID()")))
        throw Error(query.lastError().text());
    if (!query.next())
        throw Error(QStringLiteral("no connection id"));
    return query.value(0).toString();
}

} // namespace

QString MariaDbGeneralLog::missing()
{
    // An unset variable and an empty one both count as no log.
    if (qEnvironmentVariableIsEmpty("BREVANE_TEST_MY_LOG"))
        return QStringLiteral("no BREVANE_TEST_MY_LOG: scripts/test.sh starts MariaDB with its general log");
    return QString();
}

QList<MariaDbGeneralLog::Entry> MariaDbGeneralLog::receivedDuring(
    Session &session, const std::function<void()> &run)
{
    QFile file(qEnvironmentVariable("BREVANE_TEST_MY_LOG"));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(file.fileName() + QStringLiteral(": ") + file.errorString());
    // Skips what earlier tests logged; it must come before run(), or the statements wanted would
    // be skipped too.
    file.seek(file.size());

    run();

    const QString app = connectionId(session, Session::appDatabaseName);
    const QString stock = connectionId(session, Session::stockDatabaseName);
    // "[time]\t<connection id> <command>\t<statement as executed, values in place>"; a statement
    // may run on over lines, and those that follow its first are no entry of their own.
    static const QRegularExpression line(QStringLiteral("^[^\t]*\t\\s*(\\d+) ([\\w ]+)\t(.*)$"));
    QList<Entry> received;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString &text : lines) {
        // "\t 12 Query\tSELECT 1" captures 12, Query and SELECT 1; the time before the first tab
        // may be empty.
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch() || (match.captured(1) != app && match.captured(1) != stock))
            continue;
        received.push_back({ match.captured(1) == app ? QStringLiteral("app") : QStringLiteral("stock"),
            match.captured(2), match.captured(3) });
    }
    return received;
}
