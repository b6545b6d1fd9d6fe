#include "MariaDbStatement.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlDriver>
#include <QStringEncoder>
#include <QVariant>
#include <charconv>
#include <vector>

#include <mysql.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <cerrno>
#include <poll.h>
#endif

namespace brevane {

struct MariaDbStatement::Private
{
    // One bound value; its buffers stay from one execution to the next, so that a text no
    // longer than the one before is converted without allocating.
    struct Parameter
    {
        QByteArray utf8;
        QByteArray bytes;
        union {
            long long integer;
            double real;
        } number {};
        my_bool null = 0;
    };

    // One column of a query's rows, read as Qt's driver reads it: whole numbers as such, dates
    // as dates, floating point as doubles (every bit of it), everything else (decimals too) as
    // the client library's text.
    struct Column
    {
        enum class Kind { Text, Integer, Real, Double, Date, DateTime };
        Kind kind = Kind::Text;
        bool isUnsigned = false;
        bool binary = false; // of the binary character set: bytes, not text
        bool isFloat = false; // a FLOAT read as text
        double real = 0;
        std::vector<char> text;
        long long integer = 0;
        MYSQL_TIME time {};
        unsigned long length = 0;
        my_bool null = 0;
        my_bool truncated = 0;
    };

    MYSQL *mysql = nullptr;
    MYSQL_STMT *stmt = nullptr;
    std::vector<Parameter> parameters;
    std::vector<MYSQL_BIND> binds;
    MYSQL_RES *meta = nullptr; // the columns of a query; null for a statement without rows
    // A count sent by sendCount(): what the client library waits for before it goes on
    // (MYSQL_WAIT_*), 0 once the execution is done, and then its result.
    bool sent = false;
    int waitingFor = 0;
    int executed = 0;
    std::vector<Column> columns;
    std::vector<MYSQL_BIND> results;
    bool rowsHeld = false; // a query's rows are pending on the connection, or some of them
    QStringEncoder utf8 { QStringEncoder::Utf8, QStringConverter::Flag::Stateless };
    QSqlError error;

    // The failure as Qt's driver words it: its own text, the server's (or the client
    // library's) message and the error number. The message is UTF-8, the connection's
    // character set.
    void fail(const char *what, const char *message, unsigned int number)
    {
        error = QSqlError(QStringLiteral("QMYSQL: ") + QCoreApplication::translate("QMYSQLResult", what),
            QString::fromUtf8(message), QSqlError::StatementError, QString::number(number));
    }
    // A fetch that loses the link (a read timeout among the causes) leaves the error on the
    // connection, not on the statement.
    void failStatement(const char *what)
    {
        if (mysql_stmt_errno(stmt) == 0 && mysql_errno(mysql) != 0)
            fail(what, mysql_error(mysql), mysql_errno(mysql));
        else
            fail(what, mysql_stmt_error(stmt), mysql_stmt_errno(stmt));
    }

    void close()
    {
        freeRows();
        if (meta)
            mysql_free_result(meta);
        meta = nullptr;
        if (stmt)
            mysql_stmt_close(stmt);
        stmt = nullptr;
        parameters.clear();
        binds.clear();
        columns.clear();
        results.clear();
    }

    // Reads and drops the rows not read yet, so that the connection takes commands again.
    void freeRows()
    {
        if (rowsHeld)
            mysql_stmt_free_result(stmt);
        rowsHeld = false;
    }

    // The columns' kinds and buffers, after the statement is prepared.
    void describeColumns()
    {
        meta = mysql_stmt_result_metadata(stmt);
        if (!meta)
            return;
        const unsigned int count = mysql_num_fields(meta);
        const MYSQL_FIELD *fields = mysql_fetch_fields(meta);
        columns.resize(count);
        results.resize(count);
        for (unsigned int i = 0; i < count; ++i) {
            Column &column = columns[i];
            MYSQL_BIND &bind = results[i];
            bind = MYSQL_BIND {};
            bind.is_null = &column.null;
            bind.length = &column.length;
            bind.error = &column.truncated;
            switch (fields[i].type) {
            case MYSQL_TYPE_TINY:
            case MYSQL_TYPE_SHORT:
            case MYSQL_TYPE_LONG:
            case MYSQL_TYPE_INT24:
            case MYSQL_TYPE_LONGLONG:
            case MYSQL_TYPE_YEAR:
                column.kind = Column::Kind::Integer;
                column.isUnsigned = fields[i].flags & UNSIGNED_FLAG;
                bind.buffer_type = MYSQL_TYPE_LONGLONG;
                bind.is_unsigned = column.isUnsigned;
                bind.buffer = &column.integer;
                bind.buffer_length = sizeof column.integer;
                continue;
            case MYSQL_TYPE_DATE:
            case MYSQL_TYPE_NEWDATE:
            case MYSQL_TYPE_DATETIME:
            case MYSQL_TYPE_TIMESTAMP:
                column.kind = fields[i].type == MYSQL_TYPE_DATE || fields[i].type == MYSQL_TYPE_NEWDATE
                    ? Column::Kind::Date
                    : Column::Kind::DateTime;
                bind.buffer_type = column.kind == Column::Kind::Date ? MYSQL_TYPE_DATE : MYSQL_TYPE_DATETIME;
                bind.buffer = &column.time;
                bind.buffer_length = sizeof column.time;
                continue;
            case MYSQL_TYPE_DOUBLE:
                column.kind = Column::Kind::Double;
                bind.buffer_type = MYSQL_TYPE_DOUBLE;
                bind.buffer = &column.real;
                bind.buffer_length = sizeof column.real;
                continue;
            case MYSQL_TYPE_FLOAT: // its text is the float's shortest, as Qt's driver gives it
            case MYSQL_TYPE_DECIMAL:
            case MYSQL_TYPE_NEWDECIMAL:
                column.kind = Column::Kind::Real;
                column.isFloat = fields[i].type == MYSQL_TYPE_FLOAT;
                break;
            default:
                column.kind = Column::Kind::Text;
                column.binary = fields[i].charsetnr == 63;
                break;
            }
            // Sized for the column's width, up to a bound: a longer value (a TEXT column's)
            // makes its buffer grow when it comes.
            column.text.resize(std::min<unsigned long>(fields[i].length, 4096) + 1);
            bind.buffer_type = MYSQL_TYPE_STRING;
            bind.buffer = column.text.data();
            bind.buffer_length = static_cast<unsigned long>(column.text.size());
        }
    }

    // Reads again, into a buffer that holds them, the texts of the current row that did not
    // fit their buffer; false on a failure.
    bool fetchLongTexts()
    {
        bool rebind = false;
        for (unsigned int i = 0; i < columns.size(); ++i) {
            Column &column = columns[i];
            MYSQL_BIND &bind = results[i];
            if (bind.buffer_type != MYSQL_TYPE_STRING || column.null || column.length <= column.text.size())
                continue;
            column.text.resize(size_t(column.length) + 1);
            bind.buffer = column.text.data();
            bind.buffer_length = static_cast<unsigned long>(column.text.size());
            if (mysql_stmt_fetch_column(stmt, &bind, i, 0) != 0)
                return false;
            rebind = true;
        }
        return !rebind || mysql_stmt_bind_result(stmt, results.data()) == 0;
    }

    double real(const Column &column) const
    {
        double value = 0;
        std::from_chars(column.text.data(), column.text.data() + column.length, value);
        return value;
    }

    QDate date(const Column &column) const
    {
        const MYSQL_TIME &t = column.time;
        return QDate(int(t.year), int(t.month), int(t.day));
    }

    void bind(MYSQL_BIND &bind, Parameter &parameter, const QVariant &value)
    {
        bind = MYSQL_BIND {};
        bind.is_null = &parameter.null;
        parameter.null = boundAsNull(value);
        if (parameter.null) {
            bind.buffer_type = MYSQL_TYPE_STRING;
            return;
        }
        switch (value.typeId()) {
        case QMetaType::QByteArray:
            parameter.bytes = value.toByteArray(); // shared, not copied
            bind.buffer_type = MYSQL_TYPE_BLOB;
            bind.buffer = const_cast<char *>(parameter.bytes.constData());
            bind.buffer_length = static_cast<unsigned long>(parameter.bytes.size());
            return;
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            parameter.number.integer = value.toLongLong();
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.is_unsigned = value.typeId() == QMetaType::ULongLong;
            bind.buffer = &parameter.number.integer;
            bind.buffer_length = sizeof parameter.number.integer;
            return;
        case QMetaType::Double:
            parameter.number.real = value.toDouble();
            bind.buffer_type = MYSQL_TYPE_DOUBLE;
            bind.buffer = &parameter.number.real;
            bind.buffer_length = sizeof parameter.number.real;
            return;
        default:
            break;
        }
        // Text, and whatever else as its text, as Qt's driver sends it.
        if (value.typeId() == QMetaType::QString)
            bindText(bind, parameter, *static_cast<const QString *>(value.constData()));
        else
            bindText(bind, parameter, value.toString());
    }

    void bindText(MYSQL_BIND &bind, Parameter &parameter, QStringView text)
    {
        parameter.utf8.resize(utf8.requiredSpace(text.size()));
        const char *end = utf8.appendToBuffer(parameter.utf8.data(), text);
        parameter.utf8.resize(end - parameter.utf8.constData());
        bind.buffer_type = MYSQL_TYPE_STRING;
        bind.buffer = parameter.utf8.data();
        bind.buffer_length = static_cast<unsigned long>(parameter.utf8.size());
    }
};

MariaDbStatement::MariaDbStatement(std::unique_ptr<Private> d)
    : d(std::move(d))
{
}

MariaDbStatement::~MariaDbStatement()
{
    // A count sent and not read is read first: the library's call is suspended until then.
    if (d->sent) {
        qint64 ignored = 0;
        sentCount(&ignored);
    }
    d->close();
}

std::unique_ptr<NativeStatement> MariaDbStatement::create(const QSqlDatabase &db, const Options &)
{
    const QSqlDriver *driver = db.driver();
    const QVariant handle = driver ? driver->handle() : QVariant();
    // MYSQL is a typedef of struct st_mysql; the type is registered under either name.
    if (!handle.isValid()
        || (qstrcmp(handle.typeName(), "MYSQL*") != 0 && qstrcmp(handle.typeName(), "st_mysql*") != 0))
        return nullptr;
    MYSQL *mysql = *static_cast<MYSQL *const *>(handle.constData());
    if (!mysql)
        return nullptr;
    auto d = std::make_unique<Private>();
    d->mysql = mysql;
    return std::unique_ptr<NativeStatement>(new MariaDbStatement(std::move(d)));
}

bool MariaDbStatement::prepare(const QString &sql)
{
    if (d->sent) {
        qint64 ignored = 0;
        sentCount(&ignored);
    }
    d->close();
    d->error = QSqlError();
    d->stmt = mysql_stmt_init(d->mysql);
    if (!d->stmt) {
        d->fail("Unable to prepare statement", mysql_error(d->mysql), mysql_errno(d->mysql));
        return false;
    }
    const QByteArray text = sql.toUtf8();
    if (mysql_stmt_prepare(d->stmt, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
        d->failStatement("Unable to prepare statement");
        d->close();
        return false;
    }
    const unsigned long count = mysql_stmt_param_count(d->stmt);
    d->parameters.resize(count);
    d->binds.resize(count);
    d->describeColumns();
    return true;
}

bool MariaDbStatement::exec(const QVariantList &values)
{
    if (!bindValues(values))
        return false;
    if (mysql_stmt_execute(d->stmt) != 0) {
        d->failStatement("Unable to execute statement");
        return false;
    }
    return executed();
}

bool MariaDbStatement::sendCount(const QVariantList &values)
{
    d->sent = false;
    // The client library's non-blocking calls, asked for on the connection Qt's driver opened:
    // its blocking calls, Qt's among them, go on as before.
    my_bool nonBlocking = 0;
    if (mysql_get_option(d->mysql, MYSQL_OPT_NONBLOCK, &nonBlocking) != 0
        || (!nonBlocking && mysql_options(d->mysql, MYSQL_OPT_NONBLOCK, nullptr) != 0))
        return false; // no error: count() serves
    if (!bindValues(values))
        return false;
    d->executed = 0;
    d->waitingFor = mysql_stmt_execute_start(&d->executed, d->stmt);
    d->sent = true;
    return true;
}

bool MariaDbStatement::sentCount(qint64 *found)
{
    *found = 0;
    if (!d->sent) {
        d->error = QSqlError(QStringLiteral("QMYSQL: ")
                + QCoreApplication::translate("QMYSQLResult", "Unable to execute statement"),
            QString(), QSqlError::StatementError);
        return false;
    }
    d->sent = false;
    // Waits on the connection's socket for what the library waits for, its read timeout
    // among it, as its blocking calls would.
    while (d->waitingFor != 0) {
        const int waiting = d->waitingFor;
#ifdef _WIN32
        WSAPOLLFD descriptor {};
        descriptor.fd = mysql_get_socket(d->mysql);
#else
        pollfd descriptor {};
        descriptor.fd = int(mysql_get_socket(d->mysql));
#endif
        if (waiting & MYSQL_WAIT_READ)
            descriptor.events |= POLLIN;
        if (waiting & MYSQL_WAIT_WRITE)
            descriptor.events |= POLLOUT;
        if (waiting & MYSQL_WAIT_EXCEPT)
            descriptor.events |= POLLPRI;
        const int timeout = (waiting & MYSQL_WAIT_TIMEOUT) ? int(mysql_get_timeout_value_ms(d->mysql)) : -1;
#ifdef _WIN32
        const int ready = WSAPoll(&descriptor, 1, timeout);
#else
        int ready;
        do
            ready = poll(&descriptor, 1, timeout);
        while (ready < 0 && errno == EINTR);
#endif
        int happened = 0;
        if (ready == 0) {
            happened = MYSQL_WAIT_TIMEOUT;
        } else if (ready > 0) {
            if (descriptor.revents & (POLLIN | POLLHUP | POLLERR))
                happened |= MYSQL_WAIT_READ;
            if (descriptor.revents & POLLOUT)
                happened |= MYSQL_WAIT_WRITE;
            if (descriptor.revents & POLLPRI)
                happened |= MYSQL_WAIT_EXCEPT;
        } else {
            happened = waiting & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE); // the library finds the failure
        }
        d->waitingFor = mysql_stmt_execute_cont(&d->executed, d->stmt, happened);
    }
    if (d->executed != 0) {
        d->failStatement("Unable to execute statement");
        return false;
    }
    if (!executed())
        return false;
    if (next())
        *found = isNull(0) ? 0 : text(0).toLongLong();
    const bool ok = !d->error.isValid();
    finish();
    return ok;
}

bool MariaDbStatement::bindValues(const QVariantList &values)
{
    if (!d->stmt) {
        d->error = QSqlError(QStringLiteral("QMYSQL: ")
                + QCoreApplication::translate("QMYSQLResult", "Unable to execute statement"),
            QString(), QSqlError::StatementError);
        return false;
    }
    if (size_t(values.size()) != d->binds.size()) {
        d->error = QSqlError(QStringLiteral("QMYSQL: ")
                + QCoreApplication::translate("QMYSQLResult", "Unable to bind value"),
            QStringLiteral("%1 values for %2 parameters").arg(values.size()).arg(d->binds.size()),
            QSqlError::StatementError);
        return false;
    }
    d->freeRows();
    for (size_t i = 0; i < d->binds.size(); ++i)
        d->bind(d->binds[i], d->parameters[i], values.at(qsizetype(i)));
    if (!d->binds.empty() && mysql_stmt_bind_param(d->stmt, d->binds.data())) {
        d->failStatement("Unable to bind value");
        return false;
    }
    return true;
}

bool MariaDbStatement::executed()
{
    // A query's rows are read as the server sends them, not gathered in the client first (as
    // Qt's driver does): the caller's work on each row overlaps the server's on the next. Until
    // finish() the connection takes no other command.
    if (!d->meta && mysql_stmt_field_count(d->stmt) > 0)
        d->describeColumns();
    if (d->meta) {
        d->rowsHeld = true;
        if (mysql_stmt_bind_result(d->stmt, d->results.data()) != 0) {
            d->failStatement("Unable to bind outvalues");
            return false;
        }
    }
    d->error = QSqlError();
    return true;
}

bool MariaDbStatement::readsRows() const
{
    return true;
}

bool MariaDbStatement::next()
{
    if (!d->rowsHeld)
        return false;
    const int rc = mysql_stmt_fetch(d->stmt);
    if (rc == MYSQL_NO_DATA)
        return false;
    if (rc == 1 || ((rc == 0 || rc == MYSQL_DATA_TRUNCATED) && !d->fetchLongTexts())) {
        d->failStatement("Unable to fetch data");
        return false;
    }
    return true;
}

bool MariaDbStatement::isNull(int column) const
{
    return d->columns.at(size_t(column)).null;
}

QString MariaDbStatement::text(int column) const
{
    using Kind = Private::Column::Kind;
    const Private::Column &c = d->columns.at(size_t(column));
    if (c.null)
        return {};
    switch (c.kind) {
    case Kind::Text:
        return QString::fromUtf8(c.text.data(), qsizetype(c.length));
    case Kind::Integer:
        return c.isUnsigned ? QString::number(static_cast<unsigned long long>(c.integer)) : QString::number(c.integer);
    case Kind::Real:
        return QVariant(d->real(c)).toString();
    case Kind::Double:
        return QVariant(c.real).toString();
    case Kind::Date: {
        // yyyy-MM-dd, as QDate gives it; a date QDate does not take (the zero date) reads empty.
        const QDate date = d->date(c);
        if (!date.isValid())
            return QString();
        char text[10];
        const auto put = [&text](int at, unsigned int value, int width) {
            for (int i = width - 1; i >= 0; --i, value /= 10)
                text[at + i] = char('0' + value % 10);
        };
        put(0, c.time.year, 4);
        text[4] = '-';
        put(5, c.time.month, 2);
        text[7] = '-';
        put(8, c.time.day, 2);
        return QString::fromLatin1(text, 10);
    }
    case Kind::DateTime:
        return QVariant(QDateTime(d->date(c),
                            QTime(int(c.time.hour), int(c.time.minute), int(c.time.second),
                                int(c.time.second_part / 1000))))
            .toString();
    }
    return {};
}

double MariaDbStatement::number(int column) const
{
    using Kind = Private::Column::Kind;
    const Private::Column &c = d->columns.at(size_t(column));
    if (c.null)
        return 0.0;
    switch (c.kind) {
    case Kind::Integer:
        return c.isUnsigned ? double(static_cast<unsigned long long>(c.integer)) : double(c.integer);
    case Kind::Real:
        return d->real(c);
    case Kind::Double:
        return c.real;
    case Kind::Text:
        return text(column).toDouble();
    case Kind::Date:
    case Kind::DateTime:
        return 0.0;
    }
    return 0.0;
}

QVariant MariaDbStatement::value(int column) const
{
    using Kind = Private::Column::Kind;
    const Private::Column &c = d->columns.at(size_t(column));
    if (c.null)
        return {};
    switch (c.kind) {
    case Kind::Text:
        if (c.binary)
            return QByteArray(c.text.data(), qsizetype(c.length));
        return QString::fromUtf8(c.text.data(), qsizetype(c.length));
    case Kind::Integer:
        if (c.isUnsigned)
            return QVariant(static_cast<qulonglong>(c.integer));
        return QVariant(qlonglong(c.integer));
    case Kind::Real:
        if (c.isFloat)
            return d->real(c);
        return QString::fromLatin1(c.text.data(), qsizetype(c.length)); // a decimal, every digit
    case Kind::Double:
        return c.real;
    case Kind::Date:
        return d->date(c);
    case Kind::DateTime:
        return QDateTime(d->date(c),
            QTime(int(c.time.hour), int(c.time.minute), int(c.time.second), int(c.time.second_part / 1000)));
    }
    return {};
}

int MariaDbStatement::columnCount() const
{
    return int(d->columns.size());
}

void MariaDbStatement::finish()
{
    d->freeRows();
}

QSqlError MariaDbStatement::lastError() const
{
    return d->error;
}

// Qt's driver begins a transaction with BEGIN WORK on the connection and ends it there: the
// server holds every statement between in it, prepared ones too.
bool MariaDbStatement::joinsTransaction() const
{
    return true;
}

} // namespace brevane
