#include "FirebirdStatement.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QMetaType>
#include <QSqlDriver>
#include <QVariant>
#include <algorithm>
#include <climits>
#include <cstring>
#include <ibase.h>
#include <vector>

namespace brevane {

namespace {

// The character sets of a text parameter: Qt's driver attaches with UTF8, and a QByteArray
// goes as it is.
constexpr short utf8CharacterSet = 4;
constexpr short unicodeFssCharacterSet = 3;
constexpr short noCharacterSet = 0;

// As Qt's driver reports a failure: the legacy SQLCODE as the native code (none for -1), the
// server's messages joined as the database text.
QSqlError errorOf(const ISC_STATUS *status, const char *what, QSqlError::ErrorType type)
{
    const ISC_LONG sqlcode = isc_sqlcode(status);
    QString message;
    char buffer[512];
    const ISC_STATUS *cursor = status;
    while (fb_interpret(buffer, sizeof buffer, &cursor)) {
        if (!message.isEmpty())
            message += QLatin1String(" - ");
        message += QString::fromUtf8(buffer);
    }
    return QSqlError(
        QString::fromLatin1(what), message, type, sqlcode != -1 ? QString::number(sqlcode) : QString());
}

// Read committed with record versions, for writing, waiting for a row lock a bounded time: a
// lock held elsewhere ends in the server's update conflict instead of a wait without end. The
// server counts the wait in whole seconds of its clock, so that a wait of n ends anywhere in
// the n-th second: one more makes it at least the seconds asked for.
QByteArray transactionParameters(int seconds)
{
    const ISC_LONG wait = qBound(1, seconds + 1, FirebirdStatement::maxLockWaitSeconds);
    QByteArray tpb;
    for (const char item : { char(isc_tpb_version3), char(isc_tpb_write), char(isc_tpb_read_committed),
             char(isc_tpb_rec_version), char(isc_tpb_wait), char(isc_tpb_lock_timeout), char(sizeof wait) })
        tpb.append(item);
    // Little-endian, as the server reads every number of a parameter block.
    for (std::size_t i = 0; i < sizeof wait; ++i)
        tpb.append(char((wait >> (8 * i)) & 0xff));
    return tpb;
}

// Read committed with record versions, read only: the server starts it committed already,
// with no write to its transaction inventory (a disk flush each under forced writes), and it
// waits for no lock.
QByteArray readOnlyParameters()
{
    static const char tpb[] = { isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version };
    return QByteArray(tpb, sizeof tpb);
}

// Whether the statement failed on a row that another transaction deleted, and committed,
// while this one waited for it: Firebird 3 does not run the statement again over what is
// committed then (as PostgreSQL and MariaDB do), but fails with a bare text of its own.
bool rowErasedMeanwhile(const ISC_STATUS *status)
{
    return status[0] == isc_arg_gds && status[1] == isc_random && status[2] == isc_arg_string
        && std::strcmp(reinterpret_cast<const char *>(status[3]), "cannot update erased record") == 0;
}

// How often a statement runs again after rowErasedMeanwhile: each run may meet another row
// that the other program deletes meanwhile, but not without end.
constexpr int erasedRowRetries = 5;

// Qt's driver's encoding of dates and times: days since the Modified Julian Day's origin, and
// ten-thousandths of a second since midnight.
ISC_DATE dateOf(const QDate &date)
{
    static const QDate origin(1858, 11, 17);
    return ISC_DATE(origin.daysTo(date));
}

ISC_TIME timeOf(const QTime &time)
{
    return ISC_TIME(QTime(0, 0).msecsTo(time) * 10);
}

// A transaction several statements share (NativeTransaction); rolled back when it goes unended.
class FirebirdTransaction : public NativeTransaction
{
public:
    isc_db_handle attachment = 0;
    isc_tr_handle handle = 0;

    ~FirebirdTransaction() override { rollback(); }

    bool commit() override
    {
        if (isc_commit_transaction(status, &handle)) {
            error = errorOf(status, "Unable to commit transaction", QSqlError::TransactionError);
            ISC_STATUS_ARRAY ignored;
            isc_rollback_transaction(ignored, &handle);
            handle = 0;
            return false;
        }
        return true;
    }

    bool rollback() override
    {
        if (!handle)
            return true;
        const bool ok = !isc_rollback_transaction(status, &handle);
        if (!ok)
            error = errorOf(status, "Unable to rollback transaction", QSqlError::TransactionError);
        // On an attachment that is gone there is nothing left to end.
        handle = 0;
        return ok;
    }

    QSqlError lastError() const override { return error; }

    ISC_STATUS_ARRAY status {};
    QSqlError error;
};

} // namespace

struct FirebirdStatement::Private
{
    isc_db_handle attachment = 0;
    isc_stmt_handle statement = 0;
    QByteArray tpb;
    short parameterCount = 0;
    bool select = false; // leaves a cursor open at execution, to close before the commit
    ISC_STATUS_ARRAY status {};
    QSqlError error;

    // The parameters of an execution: the descriptor, each value as a VARCHAR (its length,
    // then its bytes) and its null indicator; kept from one execution to the next.
    std::vector<char> input;
    std::vector<QByteArray> data;
    std::vector<short> nulls;
    // Each parameter as the server describes it, for the values bound by their types.
    std::vector<XSQLVAR> described;
    // The transaction exec() runs in, where one is shared (runIn); else one of its own each.
    FirebirdTransaction *shared = nullptr;

    XSQLDA *inputArea() { return reinterpret_cast<XSQLDA *>(input.data()); }

    // A query's columns: the descriptor, each column's buffer and null indicator; and the
    // rows of the last execution, read whole (see readRows).
    std::vector<char> output;
    std::vector<std::vector<char>> columns;
    std::vector<short> columnNulls;
    std::vector<QVariantList> rows;
    qsizetype at = -1;
    // The read-only transaction a query's executions share: read committed, each sees what
    // is committed when it starts; the server starts it committed already, so that it holds
    // back no garbage collection however long it stays. Ended with the statement.
    isc_tr_handle readTransaction = 0;

    void endReadTransaction()
    {
        if (!readTransaction)
            return;
        // On an attachment that has gone already this fails, and there is nothing to end.
        ISC_STATUS_ARRAY ignored;
        if (isc_commit_transaction(ignored, &readTransaction))
            isc_rollback_transaction(ignored, &readTransaction);
        readTransaction = 0;
    }

    XSQLDA *outputArea() { return reinterpret_cast<XSQLDA *>(output.data()); }

    bool fail(const char *what, QSqlError::ErrorType type)
    {
        error = errorOf(status, what, type);
        return false;
    }

    // Ends a failed transaction; the failure already told is the one to report.
    static void rollBack(isc_tr_handle &transaction)
    {
        ISC_STATUS_ARRAY ignored;
        if (transaction)
            isc_rollback_transaction(ignored, &transaction);
    }

    void freeStatement()
    {
        endReadTransaction();
        if (!statement)
            return;
        // On an attachment that has gone already this fails, and there is nothing to free.
        ISC_STATUS_ARRAY ignored;
        isc_dsql_free_statement(ignored, &statement, DSQL_drop);
        statement = 0;
    }

    // Whether the prepared statement is a query, and how many parameters it takes.
    bool describe()
    {
        const char items[] = { isc_info_sql_stmt_type };
        char answer[16] {};
        if (isc_dsql_sql_info(status, &statement, sizeof items, items, sizeof answer, answer))
            return fail("Could not describe statement", QSqlError::StatementError);
        if (answer[0] == isc_info_sql_stmt_type) {
            const short length = short(isc_vax_integer(answer + 1, 2));
            select = isc_vax_integer(answer + 3, length) == isc_info_sql_stmt_select;
        }
        // A descriptor of one variable tells the number of parameters, and is not filled.
        std::vector<char> probe(XSQLDA_LENGTH(1));
        XSQLDA *area = reinterpret_cast<XSQLDA *>(probe.data());
        area->version = SQLDA_VERSION1;
        area->sqln = 1;
        if (isc_dsql_describe_bind(status, &statement, SQL_DIALECT_V6, area))
            return fail("Could not describe input statement", QSqlError::StatementError);
        parameterCount = area->sqld;
        input.assign(XSQLDA_LENGTH(std::max<short>(parameterCount, 1)), 0);
        inputArea()->version = SQLDA_VERSION1;
        inputArea()->sqln = std::max<short>(parameterCount, 1);
        inputArea()->sqld = parameterCount;
        data.resize(parameterCount);
        nulls.assign(parameterCount, 0);
        described.clear();
        if (parameterCount > 0) {
            if (isc_dsql_describe_bind(status, &statement, SQL_DIALECT_V6, inputArea()))
                return fail("Could not describe input statement", QSqlError::StatementError);
            described.assign(inputArea()->sqlvar, inputArea()->sqlvar + parameterCount);
        }
        return !select || describeColumns();
    }

    // Buffers for a query's columns, each in the type the server sends it.
    bool describeColumns()
    {
        output.assign(XSQLDA_LENGTH(1), 0);
        outputArea()->version = SQLDA_VERSION1;
        outputArea()->sqln = 1;
        if (isc_dsql_describe(status, &statement, SQL_DIALECT_V6, outputArea()))
            return fail("Could not describe statement", QSqlError::StatementError);
        const short count = outputArea()->sqld;
        if (count > 1) {
            output.assign(XSQLDA_LENGTH(count), 0);
            outputArea()->version = SQLDA_VERSION1;
            outputArea()->sqln = count;
            if (isc_dsql_describe(status, &statement, SQL_DIALECT_V6, outputArea()))
                return fail("Could not describe statement", QSqlError::StatementError);
        }
        columns.assign(size_t(count), {});
        columnNulls.assign(size_t(count), 0);
        for (short i = 0; i < count; ++i) {
            XSQLVAR &var = outputArea()->sqlvar[i];
            const short type = var.sqltype & ~1;
            // A VARCHAR comes with its length first.
            columns[size_t(i)].assign(size_t(var.sqllen) + (type == SQL_VARYING ? 2 : 0) + 1, 0);
            var.sqldata = columns[size_t(i)].data();
            var.sqlind = &columnNulls[size_t(i)];
            var.sqltype = short(var.sqltype | 1);
        }
        return true;
    }

    // A blob's bytes, read in the transaction that fetched its id.
    bool readBlob(isc_tr_handle &transaction, ISC_QUAD id, QByteArray *bytes)
    {
        isc_blob_handle blob = 0;
        if (isc_open_blob2(status, &attachment, &transaction, &blob, &id, 0, nullptr))
            return fail("Unable to open BLOB", QSqlError::UnknownError);
        char segment[32768];
        for (;;) {
            unsigned short length = 0;
            const ISC_STATUS result = isc_get_segment(status, &blob, &length, sizeof segment, segment);
            if (result != 0 && result != isc_segment) {
                if (result == isc_segstr_eof)
                    break;
                fail("Unable to read BLOB", QSqlError::UnknownError);
                ISC_STATUS_ARRAY ignored;
                isc_close_blob(ignored, &blob);
                return false;
            }
            bytes->append(segment, length);
        }
        if (isc_close_blob(status, &blob))
            return fail("Unable to close BLOB", QSqlError::UnknownError);
        return true;
    }

    // The current row's column as Qt's driver reads it at high precision: text decoded from
    // UTF-8 (the connection's character set) but binary text (OCTETS) and binary blobs as
    // bytes, a scaled number as its exact text, dates and times as Qt's types.
    bool columnValue(isc_tr_handle &transaction, short i, QVariant *value)
    {
        const XSQLVAR &var = outputArea()->sqlvar[i];
        if (columnNulls[size_t(i)] < 0) {
            *value = QVariant();
            return true;
        }
        const char *data = var.sqldata;
        const bool octets = (var.sqlsubtype & 0xff) == 1;
        const auto scaled = [&](qint64 number) -> QVariant {
            if (var.sqlscale >= 0)
                return QVariant(qlonglong(number));
            // Every digit, as the server writes the number.
            const bool negative = number < 0;
            QString digits = QString::number(negative ? -(unsigned long long)(number) : (unsigned long long)(number));
            const int scale = -var.sqlscale;
            if (digits.size() <= scale)
                digits.prepend(QString(scale - digits.size() + 1, u'0'));
            digits.insert(digits.size() - scale, u'.');
            return QVariant(negative ? QLatin1Char('-') + digits : digits);
        };
        switch (var.sqltype & ~1) {
        case SQL_TEXT: {
            if (octets) {
                *value = QVariant(QByteArray(data, var.sqllen));
                return true;
            }
            // A CHAR(n) comes as n characters padded with blanks to n times the character
            // set's widest character; the n characters are the value.
            QString text = QString::fromUtf8(data, var.sqllen);
            const int widest = (var.sqlsubtype & 0xff) == utf8CharacterSet ? 4
                : (var.sqlsubtype & 0xff) == unicodeFssCharacterSet        ? 3
                                                                            : 1;
            if (widest > 1)
                text.truncate(var.sqllen / widest);
            *value = QVariant(text);
            return true;
        }
        case SQL_VARYING: {
            short length = 0;
            std::memcpy(&length, data, 2);
            *value = octets ? QVariant(QByteArray(data + 2, length)) : QVariant(QString::fromUtf8(data + 2, length));
            return true;
        }
        case SQL_SHORT:
            *value = var.sqlscale < 0 ? scaled(as<short>(data)) : QVariant(int(as<short>(data)));
            return true;
        case SQL_LONG:
            *value = var.sqlscale < 0 ? scaled(as<ISC_LONG>(data)) : QVariant(int(as<ISC_LONG>(data)));
            return true;
        case SQL_INT64:
            *value = scaled(as<ISC_INT64>(data));
            return true;
        case SQL_FLOAT:
            *value = QVariant(double(as<float>(data)));
            return true;
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            *value = QVariant(as<double>(data));
            return true;
        case SQL_TYPE_DATE:
            *value = QVariant(dateFrom(as<ISC_DATE>(data)));
            return true;
        case SQL_TYPE_TIME:
            *value = QVariant(timeFrom(as<ISC_TIME>(data)));
            return true;
        case SQL_TIMESTAMP: {
            const auto stamp = as<ISC_TIMESTAMP>(data);
            *value = QVariant(QDateTime(dateFrom(stamp.timestamp_date), timeFrom(stamp.timestamp_time)));
            return true;
        }
        case SQL_BOOLEAN:
            *value = QVariant(*reinterpret_cast<const unsigned char *>(data) != 0);
            return true;
        case SQL_NULL:
            *value = QVariant();
            return true;
        case SQL_BLOB: {
            QByteArray bytes;
            if (!readBlob(transaction, as<ISC_QUAD>(data), &bytes))
                return false;
            *value = var.sqlsubtype == isc_blob_text ? QVariant(QString::fromUtf8(bytes)) : QVariant(bytes);
            return true;
        }
        default:
            error = QSqlError(QStringLiteral("Unable to fetch row"),
                QStringLiteral("A column of type %1 is not read here").arg(var.sqltype & ~1), QSqlError::UnknownError);
            return false;
        }
    }

    // A column's value of type T from its buffer, which need not be aligned for it.
    template <typename T> static T as(const char *data)
    {
        T value;
        std::memcpy(&value, data, sizeof value);
        return value;
    }

    // Days since 1858-11-17, as the server counts them.
    static QDate dateFrom(ISC_DATE date) { return QDate::fromJulianDay(qint64(date) + 2400001); }
    // Tenths of milliseconds since midnight; Qt's types keep milliseconds.
    static QTime timeFrom(ISC_TIME time) { return QTime::fromMSecsSinceStartOfDay(int(time / 10)); }

    // Executes a query in the read-only transaction (or the shared one, runIn) and reads
    // every row of it.
    bool readRows(const QVariantList &values)
    {
        static const QByteArray readOnly = readOnlyParameters();
        rows.clear();
        at = -1;
        if (!bind(values))
            return false;
        const bool own = !shared;
        isc_tr_handle &transaction = own ? readTransaction : shared->handle;
        if (own && !transaction
            && isc_start_transaction(status, &transaction, 1, &attachment, short(readOnly.size()), readOnly.constData())) {
            transaction = 0;
            return fail("Could not start transaction", QSqlError::TransactionError);
        }
        // After a failure our own transaction goes too: the next execution starts a new one.
        const auto endOwn = [&] {
            if (own) {
                rollBack(transaction);
                transaction = 0;
            }
        };
        const auto abandon = [&](bool result) {
            ISC_STATUS_ARRAY ignored;
            isc_dsql_free_statement(ignored, &statement, DSQL_close);
            endOwn();
            rows.clear();
            return result;
        };
        if (isc_dsql_execute(
                status, &transaction, &statement, SQL_DIALECT_V6, parameterCount > 0 ? inputArea() : nullptr)) {
            const bool result = fail("Unable to execute query", QSqlError::UnknownError);
            endOwn();
            return result;
        }
        const short count = outputArea()->sqld;
        for (;;) {
            const ISC_STATUS fetched = isc_dsql_fetch(status, &statement, SQL_DIALECT_V6, outputArea());
            if (fetched == 100)
                break;
            if (fetched != 0)
                return abandon(fail("Could not fetch next item", QSqlError::StatementError));
            QVariantList row;
            row.reserve(count);
            for (short i = 0; i < count; ++i) {
                QVariant value;
                if (!columnValue(transaction, i, &value))
                    return abandon(false);
                row << value;
            }
            rows.push_back(std::move(row));
        }
        if (isc_dsql_free_statement(status, &statement, DSQL_close))
            return abandon(fail("Unable to close statement", QSqlError::UnknownError));
        error = QSqlError();
        return true;
    }

    // The value as text, a VARCHAR: UTF-8, or a byte array's bytes as they are; false when it
    // is longer than a parameter may be.
    bool bindText(short i, const QVariant &value)
    {
        XSQLVAR &var = inputArea()->sqlvar[i];
        var.sqltype = SQL_VARYING | 1;
        const bool bytes = value.metaType() == QMetaType::fromType<QByteArray>();
        const QByteArray text = value.isNull() ? QByteArray()
            : bytes                            ? value.toByteArray()
                                               : value.toString().toUtf8();
        // A VARCHAR's length is a short.
        if (text.size() > 32765) {
            error = QSqlError(QStringLiteral("Unable to execute query"),
                QStringLiteral("A value of %1 bytes is longer than a parameter may be").arg(text.size()),
                QSqlError::StatementError);
            return false;
        }
        var.sqlsubtype = bytes ? noCharacterSet : utf8CharacterSet;
        var.sqllen = short(text.size());
        QByteArray &buffer = data[i];
        buffer.resize(2 + text.size());
        const short length = short(text.size());
        std::memcpy(buffer.data(), &length, 2);
        std::memcpy(buffer.data() + 2, text.constData(), text.size());
        var.sqldata = buffer.data();
        return true;
    }

    // The value's bytes in the variable, of sqltype (nullable).
    template <typename T> void bindAs(short i, short sqltype, const T &value)
    {
        XSQLVAR &var = inputArea()->sqlvar[i];
        var.sqltype = short(sqltype | 1);
        var.sqllen = short(sizeof value);
        QByteArray &buffer = data[i];
        buffer.resize(sizeof value);
        std::memcpy(buffer.data(), &value, sizeof value);
        var.sqldata = buffer.data();
    }

    // A new blob holding bytes, in the transaction; its id in *id.
    bool writeBlob(isc_tr_handle *transaction, const QByteArray &bytes, ISC_QUAD *id)
    {
        isc_blob_handle blob = 0;
        *id = ISC_QUAD {};
        if (isc_create_blob2(status, &attachment, transaction, &blob, id, 0, nullptr))
            return fail("Unable to create BLOB", QSqlError::StatementError);
        constexpr qsizetype segment = 32000;
        for (qsizetype at = 0; at < bytes.size(); at += segment) {
            const unsigned short length = static_cast<unsigned short>(std::min(segment, bytes.size() - at));
            if (isc_put_segment(status, &blob, length, bytes.constData() + at)) {
                const bool result = fail("Unable to write BLOB", QSqlError::StatementError);
                ISC_STATUS_ARRAY ignored;
                isc_cancel_blob(ignored, &blob);
                return result;
            }
        }
        if (isc_close_blob(status, &blob))
            return fail("Unable to close BLOB", QSqlError::StatementError);
        return true;
    }

    // Binds the values as the parameters' types take them, as Qt's driver binds them: whole
    // numbers as 64-bit integers, floating point as doubles, dates and times in the server's
    // encoding, booleans as such, a blob's bytes written to a new blob in transaction; text,
    // and whatever does not fit its parameter's type, as text for the server to convert (a
    // decimal's digits among them).
    bool bindTyped(const QVariantList &values, isc_tr_handle *transaction)
    {
        if (!takes(values))
            return false;
        for (short i = 0; i < parameterCount; ++i) {
            const QVariant &value = values.at(i);
            XSQLVAR &var = inputArea()->sqlvar[i];
            var = XSQLVAR {};
            var.sqlind = &nulls[i];
            if (boundAsNull(value)) {
                nulls[i] = -1;
                if (!bindText(i, QVariant()))
                    return false;
                continue;
            }
            nulls[i] = 0;
            const int id = value.typeId();
            const bool integral = id == QMetaType::Int || id == QMetaType::UInt || id == QMetaType::LongLong
                || id == QMetaType::Short || id == QMetaType::UShort || id == QMetaType::Bool
                || (id == QMetaType::ULongLong && value.toULongLong() <= quint64(LLONG_MAX));
            const bool real = id == QMetaType::Double || id == QMetaType::Float;
            const XSQLVAR &parameter = described.at(size_t(i));
            switch (parameter.sqltype & ~1) {
            case SQL_BLOB: {
                ISC_QUAD blob;
                if (!writeBlob(transaction, id == QMetaType::QByteArray ? value.toByteArray() : value.toString().toUtf8(),
                        &blob))
                    return false;
                bindAs(i, SQL_BLOB, blob);
                var.sqlsubtype = parameter.sqlsubtype;
                continue;
            }
            case SQL_DOUBLE:
            case SQL_FLOAT:
            case SQL_D_FLOAT:
                if (integral || real) {
                    bindAs(i, SQL_DOUBLE, value.toDouble());
                    continue;
                }
                break;
            case SQL_SHORT:
            case SQL_LONG:
            case SQL_INT64:
                if (integral && parameter.sqlscale == 0) {
                    bindAs(i, SQL_INT64, ISC_INT64(value.toLongLong()));
                    continue;
                }
                if (real) {
                    bindAs(i, SQL_DOUBLE, value.toDouble());
                    continue;
                }
                break;
            case SQL_TYPE_DATE:
                if (id == QMetaType::QDate || id == QMetaType::QDateTime) {
                    bindAs(i, SQL_TYPE_DATE, dateOf(value.toDate()));
                    continue;
                }
                break;
            case SQL_TYPE_TIME:
                if (id == QMetaType::QTime) {
                    bindAs(i, SQL_TYPE_TIME, timeOf(value.toTime()));
                    continue;
                }
                break;
            case SQL_TIMESTAMP:
                if (id == QMetaType::QDateTime || id == QMetaType::QDate) {
                    const QDateTime time = value.toDateTime();
                    bindAs(i, SQL_TIMESTAMP, ISC_TIMESTAMP { dateOf(time.date()), timeOf(time.time()) });
                    continue;
                }
                break;
            case SQL_BOOLEAN:
                if (id == QMetaType::Bool || integral) {
                    bindAs(i, SQL_BOOLEAN, FB_BOOLEAN(value.toLongLong() != 0 ? 1 : 0));
                    continue;
                }
                break;
            default:
                break;
            }
            if (!bindText(i, value))
                return false;
        }
        return true;
    }

    // Whether the statement takes as many values as given; lastError() says so where not.
    bool takes(const QVariantList &values)
    {
        if (values.size() == parameterCount)
            return true;
        error = QSqlError(QStringLiteral("Parameter count mismatch"),
            QStringLiteral("The statement takes %1 values, %2 were given").arg(parameterCount).arg(values.size()),
            QSqlError::StatementError);
        return false;
    }

    // Binds the values as text in the statement's order; false when one cannot go.
    bool bind(const QVariantList &values)
    {
        if (!takes(values))
            return false;
        for (short i = 0; i < parameterCount; ++i) {
            const QVariant &value = values.at(i);
            XSQLVAR &var = inputArea()->sqlvar[i];
            var = XSQLVAR {};
            var.sqlind = &nulls[i];
            nulls[i] = value.isNull() ? -1 : 0;
            if (!bindText(i, value))
                return false;
        }
        return true;
    }

    // Binds values and executes the statement in a transaction of its own, committed at once;
    // output, when given, takes the one row of a query, which runs read only: the server starts
    // such a transaction committed already, with no write to its transaction inventory (a disk
    // flush each under forced writes), and it waits for no lock.
    bool run(const QVariantList &values, XSQLDA *output)
    {
        if (shared) {
            // In the shared transaction, which its owner ends.
            if (!statement) {
                error = QSqlError(QStringLiteral("Unable to execute query"),
                    QStringLiteral("The statement is not prepared"), QSqlError::StatementError);
                return false;
            }
            if (!bindTyped(values, &shared->handle))
                return false;
            if (isc_dsql_execute2(
                    status, &shared->handle, &statement, SQL_DIALECT_V6, parameterCount > 0 ? inputArea() : nullptr, output))
                return fail("Unable to execute query", QSqlError::UnknownError);
            if (select && !output && isc_dsql_free_statement(status, &statement, DSQL_close))
                return fail("Unable to close statement", QSqlError::UnknownError);
            error = QSqlError();
            return true;
        }
        static const QByteArray readOnly = readOnlyParameters();
        const QByteArray &parameters = output ? readOnly : tpb;
        if (!statement) {
            error = QSqlError(QStringLiteral("Unable to execute query"),
                QStringLiteral("The statement is not prepared"), QSqlError::StatementError);
            return false;
        }
        if (!bind(values))
            return false;
        isc_tr_handle transaction = 0;
        XSQLDA *input = parameterCount > 0 ? inputArea() : nullptr;
        for (int attempt = 0;; ++attempt) {
            if (isc_start_transaction(
                    status, &transaction, 1, &attachment, short(parameters.size()), parameters.constData()))
                return fail("Could not start transaction", QSqlError::TransactionError);
            if (!isc_dsql_execute2(status, &transaction, &statement, SQL_DIALECT_V6, input, output))
                break;
            // The row is gone as the purge means it to be: the statement runs again in a new
            // transaction, which sees the other's delete and has nothing left to wait for there.
            const bool again = rowErasedMeanwhile(status) && attempt < erasedRowRetries;
            const bool result = fail("Unable to execute query", QSqlError::UnknownError);
            rollBack(transaction);
            if (!again)
                return result;
        }
        if (select && !output && isc_dsql_free_statement(status, &statement, DSQL_close)) {
            const bool result = fail("Unable to close statement", QSqlError::UnknownError);
            rollBack(transaction);
            return result;
        }
        if (isc_commit_transaction(status, &transaction)) {
            const bool result = fail("Unable to commit transaction", QSqlError::TransactionError);
            rollBack(transaction);
            return result;
        }
        error = QSqlError();
        return true;
    }
};

FirebirdStatement::FirebirdStatement(std::unique_ptr<Private> d)
    : d(std::move(d))
{ }

FirebirdStatement::~FirebirdStatement()
{
    d->freeStatement();
}

std::function<void()> FirebirdStatement::connectionBreaker(const QSqlDatabase &db)
{
    if (db.driverName() != QLatin1String("QIBASE") || !db.driver() || !db.isOpen())
        return {};
    const QVariant handle = db.driver()->handle();
    if (handle.metaType() != QMetaType::fromType<isc_db_handle>())
        return {};
    const isc_db_handle attachment = handle.value<isc_db_handle>();
    if (!attachment)
        return {};
    // The client waits for the server without a bound; aborting the attachment from another
    // thread closes its side of the connection, and the blocked call returns with a network
    // error (the server rolls the attachment's transactions back).
    return [attachment] {
        isc_db_handle handle = attachment;
        ISC_STATUS_ARRAY status;
        fb_cancel_operation(status, &handle, fb_cancel_abort);
    };
}

std::unique_ptr<NativeStatement> FirebirdStatement::create(const QSqlDatabase &db, const Options &options)
{
    if (db.driverName() != QLatin1String("QIBASE") || !db.driver() || !db.isOpen())
        return nullptr;
    // Qt's driver gives its attachment handle as a QVariant of the client's handle type.
    const QVariant handle = db.driver()->handle();
    if (handle.metaType() != QMetaType::fromType<isc_db_handle>())
        return nullptr;
    auto d = std::make_unique<Private>();
    d->attachment = handle.value<isc_db_handle>();
    if (!d->attachment)
        return nullptr;
    d->tpb = transactionParameters(options.lockWaitSeconds);
    return std::unique_ptr<NativeStatement>(new FirebirdStatement(std::move(d)));
}

bool FirebirdStatement::prepare(const QString &sql)
{
    d->freeStatement();
    if (isc_dsql_allocate_statement(d->status, &d->attachment, &d->statement))
        return d->fail("Could not allocate statement", QSqlError::StatementError);
    // Preparing reads the metadata in a transaction: a short one of its own.
    isc_tr_handle transaction = 0;
    if (isc_start_transaction(
            d->status, &transaction, 1, &d->attachment, short(d->tpb.size()), d->tpb.constData()))
        return d->fail("Could not start transaction", QSqlError::TransactionError);
    const QByteArray text = sql.toUtf8();
    if (isc_dsql_prepare(
            d->status, &transaction, &d->statement, 0, text.constData(), SQL_DIALECT_V6, nullptr)) {
        const bool result = d->fail("Could not prepare statement", QSqlError::StatementError);
        Private::rollBack(transaction);
        d->freeStatement();
        return result;
    }
    if (isc_commit_transaction(d->status, &transaction)) {
        const bool result = d->fail("Unable to commit transaction", QSqlError::TransactionError);
        Private::rollBack(transaction);
        d->freeStatement();
        return result;
    }
    if (!d->describe()) {
        d->freeStatement();
        return false;
    }
    d->error = QSqlError();
    return true;
}

bool FirebirdStatement::exec(const QVariantList &values)
{
    if (d->select) {
        if (!d->statement) {
            d->error = QSqlError(QStringLiteral("Unable to execute query"),
                QStringLiteral("The statement is not prepared"), QSqlError::StatementError);
            return false;
        }
        return d->readRows(values);
    }
    return d->run(values, nullptr);
}

bool FirebirdStatement::next()
{
    if (d->at + 1 >= qsizetype(d->rows.size()))
        return false;
    ++d->at;
    return true;
}

bool FirebirdStatement::isNull(int column) const
{
    return value(column).isNull();
}

QString FirebirdStatement::text(int column) const
{
    return value(column).toString();
}

double FirebirdStatement::number(int column) const
{
    return value(column).toDouble();
}

QVariant FirebirdStatement::value(int column) const
{
    if (d->at < 0 || d->at >= qsizetype(d->rows.size()))
        return {};
    return d->rows[size_t(d->at)].value(column);
}

int FirebirdStatement::columnCount() const
{
    return d->select && !d->output.empty() ? d->outputArea()->sqld : 0;
}

void FirebirdStatement::finish()
{
    d->rows.clear();
    d->at = -1;
}

bool FirebirdStatement::counts() const
{
    return true;
}

bool FirebirdStatement::runIn(NativeTransaction *transaction)
{
    if (!transaction) {
        d->shared = nullptr;
        return true;
    }
    auto *shared = dynamic_cast<FirebirdTransaction *>(transaction);
    if (!shared || shared->attachment != d->attachment)
        return false;
    d->shared = shared;
    return true;
}

std::unique_ptr<NativeTransaction> FirebirdStatement::beginTransaction(
    const QSqlDatabase &db, const Options &options, QSqlError *error, bool readOnly)
{
    if (db.driverName() != QLatin1String("QIBASE") || !db.driver() || !db.isOpen())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (handle.metaType() != QMetaType::fromType<isc_db_handle>() || !handle.value<isc_db_handle>())
        return nullptr;
    auto transaction = std::make_unique<FirebirdTransaction>();
    transaction->attachment = handle.value<isc_db_handle>();
    const QByteArray tpb = readOnly ? readOnlyParameters() : transactionParameters(options.lockWaitSeconds);
    if (isc_start_transaction(
            transaction->status, &transaction->handle, 1, &transaction->attachment, short(tpb.size()), tpb.constData())) {
        *error = errorOf(transaction->status, "Could not start transaction", QSqlError::TransactionError);
        transaction->handle = 0;
        return nullptr;
    }
    return transaction;
}

bool FirebirdStatement::count(const QVariantList &values, qint64 *found)
{
    *found = 0;
    // The one row comes back with the execution (a singleton select): no cursor, no fetch.
    std::vector<char> storage(XSQLDA_LENGTH(1), 0);
    XSQLDA *output = reinterpret_cast<XSQLDA *>(storage.data());
    output->version = SQLDA_VERSION1;
    output->sqln = 1;
    output->sqld = 1;
    ISC_INT64 number = 0;
    short null = 0;
    XSQLVAR &var = output->sqlvar[0];
    var.sqltype = SQL_INT64 | 1;
    var.sqllen = sizeof number;
    var.sqldata = reinterpret_cast<char *>(&number);
    var.sqlind = &null;
    if (!d->run(values, output))
        return false;
    *found = null ? 0 : number;
    return true;
}

QSqlError FirebirdStatement::lastError() const
{
    return d->error;
}

} // namespace brevane
