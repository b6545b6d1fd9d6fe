#pragma once

#include <QSqlField>
#include <QString>
#include <QVariant>

namespace brevane {

class SqlDialect;

// How a column's values are kept in the archive and bound again on restore. Each value is
// kept exactly: numbers as the engine wrote them (read with Qt's high precision, so decimals
// arrive as text and never pass through a double), integers as 64-bit integers, dates and
// times as ISO text, binary as a blob, text as text with every blank, NULL as NULL.
class ArchiveValue
{
public:
    // The kind of a column as read: integer, number (exact text, or a floating-point value),
    // text, binary, date, time, timestamp, boolean; "stored" on SQLite, whose values carry
    // their own storage class whatever the column declares, and are kept as they are; and
    // "decimal" for a scaled number its reader took as text (PurgeArchiver, on Firebird).
    static QString kindOf(const QSqlField &field, bool sqliteSource);

    // The value to write into the archive's SQLite column.
    static QVariant toArchive(const QVariant &value, const QString &kind);
    // The value to bind on restore, from what the archive holds. qtType is the column's Qt
    // type name as read, for a NULL of that type.
    static QVariant fromArchive(
        const QVariant &stored, const QString &kind, const QString &qtType, const SqlDialect &dialect);
    // A short text of a value for messages (a row that exists again).
    static QString describe(const QVariant &value);
};

} // namespace brevane
