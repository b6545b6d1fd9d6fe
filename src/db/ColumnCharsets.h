#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QString>

namespace brevane {

// The character sets of the item-code columns of one database, as its server's catalogue
// tells them. On MariaDB/MySQL and Firebird each column may have its own: an exact comparison
// needs to know it (Firebird's binary collation is named after it), and a code some character
// of which the column's set has no place for can name no row there, yet the server would
// quietly turn that character into another one.
class ColumnCharsets
{
public:
    enum class Server { MySql, Firebird };

    // The columns M_PluCode, M_PluLinkId, S_PluCode and SDTL_PLUNO of every table of db.
    // A catalogue that cannot be read leaves the sets unknown.
    static ColumnCharsets read(QSqlDatabase db, Server server);

    ColumnCharsets() = default;

    // The character set of table.column in the server's spelling (upper case), or empty when
    // it is not known.
    QString charset(const QString &table, const QString &column) const;
    // Whether every character of code has a place in table.column's character set; true
    // where the set is not known or this system cannot encode it.
    bool canHold(const QString &table, const QString &column, const QString &code) const;

private:
    Server m_server = Server::MySql;
    QHash<QString, QString> m_charsets; // "TABLE.COLUMN" -> charset, both upper case
};

} // namespace brevane
