#include "FirebirdStatement.h"

#include <QByteArray>
#include <QDateTime>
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
        if (values.size() != parameterCount) {
            error = QSqlError(QStringLiteral("Parameter count mismatch"),
                QStringLiteral("The statement takes %1 values, %2 were given")
                    .arg(parameterCount)
                    .arg(values.size()),
                QSqlError::StatementError);
            return false;
        }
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

    // Binds the values as text in the statement's order; false when one cannot go.
    bool bind(const QVariantList &values)
    {
        if (values.size() != parameterCount) {
            error = QSqlError(QStringLiteral("Parameter count mismatch"),
                QStringLiteral("The statement takes %1 values, %2 were given")
                    .arg(parameterCount)
                    .arg(values.size()),
                QSqlError::StatementError);
            return false;
        }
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
    return d->run(values, nullptr);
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
