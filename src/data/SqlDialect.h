#pragma once

#include <QString>
#include <QVariantList>

namespace brevane {

// The per-driver SQL of the one statement whose form differs between engines: the delete of
// the rows whose link id begins with an item code followed by "-". The code is matched
// character for character and case-sensitively (no character of it acts as a wildcard), and
// the form lets the engine use an index on the link id column, so that the cost per item
// does not grow with the table.
class SqlDialect {
public:
    enum class Kind { Sqlite, Postgres, MySql, Firebird, Generic };

    // QSQLITE, QPSQL, QMYSQL / QMARIADB, QIBASE; anything else (QODBC...) gets the generic form.
    static SqlDialect forDriver(const QString &driverName);

    Kind kind() const { return m_kind; }

    // "Delete From <table> Where <condition on column>" with positional placeholders.
    QString prefixDelete(const QString &table, const QString &column) const;
    // The values for prefixDelete's placeholders, in order.
    QVariantList prefixValues(const QString &code) const;

    // The index a deployment wants on the link id column so that prefixDelete does not scan.
    QString prefixIndex(const QString &indexName, const QString &table, const QString &column) const;

    // text with every character of wildcards and the escape character itself preceded by escape.
    static QString escapePattern(const QString &text, QChar escape, const QString &wildcards);

private:
    explicit SqlDialect(Kind kind)
        : m_kind(kind)
    {
    }

    Kind m_kind;
};

} // namespace brevane
