/*
 * Converts column values between what a database driver delivers and what the archive holds, and
 * back into values to bind on a restore. A column's kind, a short word such as "integer" or
 * "timestamp", steers both directions: toArchive() picks the stored form by it, and fromArchive()
 * must be given the same kind to undo that form. Where one kind has two stored forms, the stored
 * value's own type tells them apart, so it has to survive storage. Nulls are settled before the
 * kind is looked at.
 */
#include "ArchiveValue.h"

#include "SqlDialect.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace brevane {

namespace {

// Shared by the writing and the reading of timestamps, which must agree; milliseconds are kept,
// finer fractions are not.
const Qt::DateFormat timestampFormat = Qt::ISODateWithMs;

} // namespace

QString ArchiveValue::kindOf(const QSqlField &field, bool sqliteSource)
{
    // SQLite types each value rather than the column, so no single kind would fit all its rows;
    // each value keeps the type it has.
    if (sqliteSource)
        return QStringLiteral("stored");
    switch (field.metaType().id()) {
    case QMetaType::Bool:
        return QStringLiteral("boolean");
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QStringLiteral("integer");
    case QMetaType::Float:
    case QMetaType::Double:
        return QStringLiteral("number");
    case QMetaType::QByteArray:
        return QStringLiteral("binary");
    case QMetaType::QDate:
        return QStringLiteral("date");
    case QMetaType::QTime:
        return QStringLiteral("time");
    case QMetaType::QDateTime:
        return QStringLiteral("timestamp");
    // Includes numerics the driver hands over as QString. "decimal" is never returned here, so a
    // caller wanting that kind has to name it itself.
    default:
        return QStringLiteral("text");
    }
}

QVariant ArchiveValue::toArchive(const QVariant &value, const QString &kind)
{
    // Must come first: the conversions below would turn a null into 0 or an empty string.
    if (!value.isValid() || value.isNull())
        return QVariant();
    if (kind == QLatin1String("stored"))
        return value;
    if (kind == QLatin1String("integer")) {
        // An unsigned value past the signed range keeps its digits as text.
        if (value.typeId() == QMetaType::ULongLong && value.toULongLong() > quint64(LLONG_MAX))
            return value.toString();
        // Digits that fit become a number ("42" gives 42); text that does not parse or overflows
        // 64 signed bits stays as it came, and fromArchive() binds it as text.
        if (value.typeId() == QMetaType::QString) {
            bool ok = false;
            const qlonglong number = value.toString().toLongLong(&ok);
            return ok ? QVariant(number) : value;
        }
        return value.toLongLong();
    }
    if (kind == QLatin1String("number")) {
        // Text as the engine wrote it (high precision), else the double itself.
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
            return value.toDouble();
        return value.toString();
    }
    if (kind == QLatin1String("decimal"))
        return value.toString();
    if (kind == QLatin1String("binary"))
        return value.toByteArray();
    if (kind == QLatin1String("date"))
        return value.toDate().toString(Qt::ISODate);
    if (kind == QLatin1String("time"))
        return value.toTime().toString(Qt::ISODateWithMs);
    if (kind == QLatin1String("timestamp"))
        return value.toDateTime().toString(timestampFormat);
    if (kind == QLatin1String("boolean"))
        return value.toBool() ? 1 : 0;
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

QVariant ArchiveValue::fromArchive(
    const QVariant &stored, const QString &kind, const QString &qtType, const SqlDialect &dialect)
{
    // The null carries the column's Qt type, so that the driver can bind it as that type; a name
    // Qt does not know gives an untyped null.
    if (!stored.isValid() || stored.isNull()) {
        const QMetaType type = QMetaType::fromName(qtType.toLatin1());
        return type.isValid() ? QVariant(type) : QVariant();
    }
    if (kind == QLatin1String("stored")) {
        if (stored.typeId() == QMetaType::QString)
            return dialect.text(stored.toString());
        return stored;
    }
    // A number kept as text goes back as text, bound as this connection binds text (through
    // Qt's ODBC driver to MariaDB a string would arrive with its terminating NUL, and the row
    // would not be stored).
    if (kind == QLatin1String("integer")) {
        // For example 18446744073709551615, above the signed maximum, was archived as a string;
        // toLongLong() would fail on it and give 0.
        if (stored.typeId() == QMetaType::QString)
            return dialect.text(stored.toString());
        return stored.toLongLong();
    }
    if (kind == QLatin1String("number")) {
        // Only a stored double goes back as a double; any other stored type is bound as its text,
        // which keeps digits a double would round away.
        if (stored.typeId() == QMetaType::Double)
            return stored.toDouble();
        return dialect.text(stored.toString());
    }
    if (kind == QLatin1String("decimal"))
        return dialect.text(stored.toString());
    if (kind == QLatin1String("binary"))
        return stored.toByteArray();
    if (kind == QLatin1String("date"))
        return QDate::fromString(stored.toString(), Qt::ISODate);
    if (kind == QLatin1String("time"))
        return QTime::fromString(stored.toString(), Qt::ISODateWithMs);
    if (kind == QLatin1String("timestamp"))
        return QDateTime::fromString(stored.toString(), timestampFormat);
    // Reads back the 1 or 0 that toArchive() wrote.
    if (kind == QLatin1String("boolean"))
        return stored.toLongLong() != 0;
    return dialect.text(stored.toString());
}

// Gives a short form for people to read, not for SQL: quotes inside the text are not doubled.
// Binary shows at most its first 32 bytes, as 64 hex digits, and text over 60 characters is cut
// there and marked with dots.
QString ArchiveValue::describe(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("NULL");
    if (value.typeId() == QMetaType::QByteArray)
        return QStringLiteral("x'%1'").arg(QString::fromLatin1(value.toByteArray().left(32).toHex()));
    QString text = value.toString();
    if (text.size() > 60)
        text = text.left(60) + QStringLiteral("...");
    return QStringLiteral("'%1'").arg(text);
}

} // namespace brevane
