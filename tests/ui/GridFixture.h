#pragma once

#include "WorkingTable.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

// A TMP_TABLE.DB of its own in a temporary directory, opened, with one row per given flag
// (PLU "P<n>", DESC "Item <n>", BALANCE n + 0.5, LASTDATE "01/02/2017").
class TableFixture {
public:
    explicit TableFixture(const QStringList &flags = {})
    {
        QVERIFY(m_dir.isValid());
        brevane::WorkingTable::createFile(m_dir.path());
        table.bind(m_dir.path());
        table.open();
        brevane::WorkingTable::Batch batch(table);
        for (int i = 0; i < flags.size(); ++i) {
            table.append();
            table.setAsString(QStringLiteral("SEL"), flags.at(i));
            table.setAsString(QStringLiteral("M_PLUCODE"), QStringLiteral("P%1").arg(i));
            table.setAsString(QStringLiteral("M_DESC"), QStringLiteral("Item %1").arg(i));
            table.setAsFloat(QStringLiteral("M_BALANCE"), i + 0.5);
            table.setAsString(QStringLiteral("M_LASTDATE"), QStringLiteral("01/02/2017"));
            table.post();
        }
    }

    ~TableFixture()
    {
        if (!m_connection.isEmpty())
            QSqlDatabase::removeDatabase(m_connection);
    }

    // What the file holds for a row (in the table's order), read past the table's cache.
    QVariant fileValue(int row, const char *column)
    {
        if (m_connection.isEmpty()) {
            m_connection = QStringLiteral("grid-fixture-%1").arg(quintptr(this));
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
            db.setDatabaseName(table.filePath());
            db.open();
        }
        QSqlQuery q(QSqlDatabase::database(m_connection));
        q.prepare(QStringLiteral("SELECT %1 FROM TMP_TABLE ORDER BY rowid LIMIT 1 OFFSET ?")
                      .arg(QLatin1String(column)));
        q.addBindValue(row);
        if (!q.exec() || !q.next())
            return QVariant();
        return q.value(0);
    }

    int fileRowCount()
    {
        fileValue(0, "SEL");
        QSqlQuery q(QSqlDatabase::database(m_connection));
        return q.exec(QStringLiteral("SELECT COUNT(*) FROM TMP_TABLE")) && q.next() ? q.value(0).toInt() : -1;
    }

private:
    QTemporaryDir m_dir; // outlives the table, which closes first

public:
    brevane::WorkingTable table;

private:
    QString m_connection;
};
