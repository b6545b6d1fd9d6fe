/*
 * Runs one SQL statement as a server-side prepared statement on the connection a Qt driver already
 * holds. create takes the MYSQL pointer out of the driver, prepare makes the statement and one
 * Parameter and one MYSQL_BIND for each placeholder, and exec fills, binds and executes them, as
 * often as wanted with new values. A failure is kept as a QSqlError for lastError until another
 * error, a new prepare or a successful exec replaces it. Without BREVANE_HAVE_MARIADB, create
 * gives nullptr and the other methods do nothing.
 */
#include "MariaDbStatement.h"

#include <QCoreApplication>
#include <QSqlDriver>
#include <QStringEncoder>
#include <QVariant>
#include <vector>

#ifdef BREVANE_HAVE_MARIADB
#include <mysql.h>
#endif

namespace brevane {

#ifdef BREVANE_HAVE_MARIADB

namespace {

// What Qt's driver takes for NULL: a null variant, or a null text or byte array in one.
bool boundAsNull(const QVariant &value)
{
    if (value.isNull())
        return true;
    // The variant's own isNull does not look at the value it holds, so a null QString inside it is
    // found only here. An empty but non-null text is not NULL and is sent as an empty string.
    switch (value.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString *>(value.constData())->isNull();
    case QMetaType::QByteArray:
        return static_cast<const QByteArray *>(value.constData())->isNull();
    default:
        return false;
    }
}

} // namespace

// mysql is borrowed from the Qt driver and is not closed here; stmt is owned and ends in close().
// The entries of binds hold addresses inside parameters, so neither vector may be resized between
// binding and executing.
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

    MYSQL *mysql = nullptr;
    MYSQL_STMT *stmt = nullptr;
    std::vector<Parameter> parameters;
    std::vector<MYSQL_BIND> binds;
    QStringEncoder utf8 { QStringEncoder::Utf8, QStringConverter::Flag::Stateless };
    QSqlError error;

    // The failure as Qt's driver words it: its own text, the server's (or the client
    // library's) message and the error number. The message is UTF-8, the connection's
    // character set.
    void fail(const char *what, const char *message, unsigned int number)
    {
        // The number becomes the native error code, in the form EngineSession::linkLost compares,
        // such as "2006" for a server gone away.
        error = QSqlError(QStringLiteral("QMYSQL: ") + QCoreApplication::translate("QMYSQLResult", what),
            QString::fromUtf8(message), QSqlError::StatementError, QString::number(number));
    }
    // Reads the error out of stmt, so it has to run before close() frees the statement.
    void failStatement(const char *what) { fail(what, mysql_stmt_error(stmt), mysql_stmt_errno(stmt)); }

    // May be called repeatedly, also with nothing prepared: stmt is null after the first call.
    void close()
    {
        if (stmt)
            mysql_stmt_close(stmt);
        stmt = nullptr;
        parameters.clear();
        binds.clear();
    }

    void bind(MYSQL_BIND &bind, Parameter &parameter, const QVariant &value)
    {
        // Starts from zero at each execution, so that nothing of the previous value, such as
        // is_unsigned or a buffer address, carries over.
        bind = MYSQL_BIND {};
        bind.is_null = &parameter.null;
        parameter.null = boundAsNull(value);
        if (parameter.null) {
            // A NULL needs no buffer; the flag behind is_null tells the library to ignore the
            // rest.
            bind.buffer_type = MYSQL_TYPE_STRING;
            return;
        }
        switch (value.typeId()) {
        case QMetaType::QByteArray:
            // Held in the parameter because the library reads the bytes only at execute, when a
            // temporary would be gone.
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
            // A quint64 above the signed range keeps its bits but turns negative:
            // 18446744073709551615 is stored as -1, and this flag makes it read as the large
            // number again. A UInt always fits the signed 64 bits and needs no flag.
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
        // Sizes the buffer for the worst case, encodes, then cuts it to what was written: "é" is
        // one UTF-16 unit and ends as two bytes. The address is taken after the last resize, since
        // a resize may move the data.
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
    // Needs the connection handle still valid, so the statement has to go before its connection is
    // closed.
    d->close();
}

std::unique_ptr<NativeStatement> MariaDbStatement::create(const QSqlDatabase &db, const Options &)
{
    const QSqlDriver *driver = db.driver();
    // The handle is checked by type name before the cast, as a driver of another kind would hold a
    // different pointer type in it.
    const QVariant handle = driver ? driver->handle() : QVariant();
    // MYSQL is a typedef of struct st_mysql; the type is registered under either name.
    if (!handle.isValid()
        || (qstrcmp(handle.typeName(), "MYSQL*") != 0 && qstrcmp(handle.typeName(), "st_mysql*") != 0))
        return nullptr;
    // constData() points at the stored pointer, not at the MYSQL itself, hence the dereference.
    MYSQL *mysql = *static_cast<MYSQL *const *>(handle.constData());
    if (!mysql)
        return nullptr;
    auto d = std::make_unique<Private>();
    d->mysql = mysql;
    return std::unique_ptr<NativeStatement>(new MariaDbStatement(std::move(d)));
}

bool MariaDbStatement::prepare(const QString &sql)
{
    // Drops the previous statement with its parameters first, so a failed prepare leaves nothing
    // that exec could run by mistake.
    d->close();
    d->error = QSqlError();
    d->stmt = mysql_stmt_init(d->mysql);
    if (!d->stmt) {
        // There is no statement to ask yet, so the error comes from the connection.
        d->fail("Unable to prepare statement", mysql_error(d->mysql), mysql_errno(d->mysql));
        return false;
    }
    const QByteArray text = sql.toUtf8();
    if (mysql_stmt_prepare(d->stmt, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
        d->failStatement("Unable to prepare statement");
        // The message has been copied into error by now, so the statement can go; exec then fails
        // at its first check.
        d->close();
        return false;
    }
    // Both vectors get their final size here, before any address into them is taken. A statement
    // without placeholders leaves them empty.
    const unsigned long count = mysql_stmt_param_count(d->stmt);
    d->parameters.resize(count);
    d->binds.resize(count);
    return true;
}

bool MariaDbStatement::exec(const QVariantList &values)
{
    if (!d->stmt) {
        d->error = QSqlError(QStringLiteral("QMYSQL: ")
                + QCoreApplication::translate("QMYSQLResult", "Unable to execute statement"),
            QString(), QSqlError::StatementError);
        return false;
    }
    // Checked before the loop, which indexes values by the number of placeholders. Two values for
    // three placeholders fail here with "2 values for 3 parameters", before the server is asked.
    if (size_t(values.size()) != d->binds.size()) {
        d->error = QSqlError(QStringLiteral("QMYSQL: ")
                + QCoreApplication::translate("QMYSQLResult", "Unable to bind value"),
            QStringLiteral("%1 values for %2 parameters").arg(values.size()).arg(d->binds.size()),
            QSqlError::StatementError);
        return false;
    }
    // Binds anew each time, since a value's type and buffer address may differ from the last
    // execution.
    for (size_t i = 0; i < d->binds.size(); ++i)
        d->bind(d->binds[i], d->parameters[i], values.at(qsizetype(i)));
    // Skipped without placeholders, where there is no array to pass.
    if (!d->binds.empty() && mysql_stmt_bind_param(d->stmt, d->binds.data())) {
        d->failStatement("Unable to bind value");
        return false;
    }
    if (mysql_stmt_execute(d->stmt) != 0) {
        d->failStatement("Unable to execute statement");
        return false;
    }
    // Rows a statement may give are read and dropped: the connection takes no other command
    // while they are pending.
    if (mysql_stmt_field_count(d->stmt) > 0) {
        if (mysql_stmt_store_result(d->stmt) != 0) {
            d->failStatement("Unable to store statement results");
            return false;
        }
        mysql_stmt_free_result(d->stmt);
    }
    // Clears what an earlier failed exec left, so lastError speaks of this execution.
    d->error = QSqlError();
    return true;
}

QSqlError MariaDbStatement::lastError() const
{
    return d->error;
}

#else

// Empty, but defined so that the unique_ptr holding it can be destroyed.
struct MariaDbStatement::Private
{
};

MariaDbStatement::MariaDbStatement(std::unique_ptr<Private> d)
    : d(std::move(d))
{
}

MariaDbStatement::~MariaDbStatement() = default;

// With no object handed out, callers see the absence of the client library as a nullptr.
std::unique_ptr<NativeStatement> MariaDbStatement::create(const QSqlDatabase &, const Options &)
{
    return nullptr;
}

bool MariaDbStatement::prepare(const QString &)
{
    return false;
}

bool MariaDbStatement::exec(const QVariantList &)
{
    return false;
}

QSqlError MariaDbStatement::lastError() const
{
    return {};
}

#endif

} // namespace brevane
