#pragma once

#include "ColumnCharsets.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

namespace brevane {

// The per-engine SQL of the search and of the purge's deletes: the eight deletes by item code
// and the three of the rows whose link id begins with an item code followed by "-". An item
// is its code exactly: every form matches the code character for character (letter case,
// accents, width, composed or not; no character of it acts as a wildcard), whatever the
// columns' character set and collation, trailing blanks as the engine's own equality treats
// them under a binary comparison. The engine's own comparison comes first, so that the index
// a deployment has on the key column finds the candidates and the cost per item does not grow
// with the table; the exact test then keeps only the item's own rows.
class SqlDialect {
public:
    enum class Kind { Sqlite, Postgres, MySql, Firebird, Generic };

    // QSQLITE, QPSQL, QMYSQL / QMARIADB, QIBASE; anything else (QODBC...) gets the generic form.
    static SqlDialect forDriver(const QString &driverName);
    // Whether driverName is Qt's MariaDB/MySQL driver, under either of its names.
    static bool isMySqlDriver(const QString &driverName);
    // The form for an open connection: through ODBC, that of the server behind it (PostgreSQL,
    // MariaDB/MySQL) where it can be told, else the generic one. Raises an Error when a
    // MariaDB/MySQL server resolves table names by letter case (lower_case_table_names=0),
    // which the program's statements cannot work with.
    static SqlDialect forDatabase(QSqlDatabase db);

    Kind kind() const { return m_kind; }

    // The search: the items sold in the period (:from, :to) grouped by their exact code, with
    // their summed balance (zero, or zero or below when includeNegativeBalance).
    QString searchQuery(bool includeNegativeBalance) const;

    // "Delete From <table> Where <column> = ?" with the exact test added, and its values, in order.
    QString codeDelete(const QString &table, const QString &column) const;
    QVariantList codeValues(const QString &code) const;
    // codeDelete's condition alone, with the same placeholders: what reads the rows that
    // delete would remove.
    QString codeCondition(const QString &table, const QString &column) const;

    // "Delete From <table> Where <condition on column>" with positional placeholders.
    QString prefixDelete(const QString &table, const QString &column) const;
    // The values for prefixDelete's placeholders, in order.
    QVariantList prefixValues(const QString &code) const;
    // prefixDelete's condition alone, with the same placeholders.
    QString prefixCondition(const QString &table, const QString &column) const;

    // Whether a delete here can return the rows it removed (PostgreSQL, MariaDB 10.5 and later,
    // SQLite 3.35 and later); told by forDatabase() only.
    bool deletesReturnRows() const { return m_returning; }
    // deleteSql returning every column of each row it removes, in the table's order.
    QString returningAll(const QString &deleteSql) const;

    // The character set of table.column where the server gives each column its own and code
    // has a character that set has no place for (no row there can hold the code, and the
    // server would compare a changed one); empty when the code fits.
    QString charsetLacking(const QString &table, const QString &column, const QString &code) const;

    // A text value as it is to be bound on this connection (see m_textAsBytes).
    QVariant text(const QString &value) const;

    // A query of one row whose one column is expression: "Select <expression>", on Firebird
    // from its one-row table (the generic form is the plain one, which not every server takes).
    QString valueQuery(const QString &expression) const;

    // Whether a text read on this connection ends at its first NUL (Qt's ODBC driver with
    // MariaDB Connector/ODBC): "12<NUL>34" arrives as "12", the code of another item.
    bool readsTextUpToNul() const { return m_textAsBytes; }
    // Where readsTextUpToNul(): the codes sold in the period (:from, :to) that hold a NUL, as
    // HEX() passes them whole. The period alone bounds it, not the balance: finding more codes
    // can only leave out more rows.
    QString nulCodesQuery() const;

    // The index a deployment wants on the link id column so that prefixDelete does not scan.
    QString prefixIndex(const QString &indexName, const QString &table, const QString &column) const;

    // text with every character of wildcards and the escape character itself preceded by escape.
    static QString escapePattern(const QString &text, QChar escape, const QString &wildcards);

private:
    explicit SqlDialect(Kind kind, bool textAsBytes = false)
        : m_kind(kind)
        , m_textAsBytes(textAsBytes)
    {
    }

    // MariaDB/MySQL: the placeholder of a text the engine compares in the column's collation.
    QString mySqlText() const;
    // Firebird: the binary collation of table.column's character set, named after it.
    QString binaryCollation(const QString &table, const QString &column) const;

    Kind m_kind;
    ColumnCharsets m_charsets;
    // Qt's ODBC driver hands every bound string to MariaDB Connector/ODBC with its terminating
    // NUL counted in, so that the server compares 'AB1\0' (and finds nothing) and stores it.
    // A byte array goes with its exact length: text is bound as UTF-8 bytes there.
    bool m_textAsBytes;
    bool m_returning = false;
};

} // namespace brevane
