#pragma once

#include "WorkingTableSchema.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>
#include <QtGlobal>
#include <array>

namespace brevane {

struct TableRow;

// A row of the working table as RowStore keeps it: its four texts (SEL, M_PLUCODE, M_DESC,
// M_LASTDATE, in that order) packed back to back, each a length (one byte below 128, else
// three) and then its UTF-8, with its rowid and balance. The file binds a new row's texts
// from these very bytes and the store copies them as they are, so that a text is converted
// once on its way in; an ASCII text is packed without a QString at all.
class PackedRow
{
public:
    qint64 rowid = 0;
    double balance = 0;
    bool hasBalance = false;
    bool refusedCode = false; // a PLU that ItemCode refuses: a post of the row would fail

    // The texts, balance and rowid of row; refusedCode false.
    void pack(const TableRow &row);

    // The texts are added in field order, after clear().
    void clear() { m_bytes.resize(0); } // keeps the buffer, which every row reuses
    void addText(const QString &text);
    void addAscii(QLatin1StringView text);

    const QByteArray &bytes() const { return m_bytes; }
    // The text fields in the order they are packed.
    static constexpr std::array<Field, 4> textFields { Field::Sel, Field::PluCode, Field::Desc, Field::LastDate };
    // A text field of packed bytes as UTF-8.
    static QByteArrayView text(const char *packed, Field field);
    QByteArrayView text(Field field) const { return text(m_bytes.constData(), field); }

private:
    void addLength(qsizetype n);

    QByteArray m_bytes;
};

} // namespace brevane
