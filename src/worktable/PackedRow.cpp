#include "PackedRow.h"

#include "RowStore.h"

namespace brevane {

namespace {

constexpr int slotOf(Field field)
{
    for (int k = 0; k < int(PackedRow::textFields.size()); ++k)
        if (PackedRow::textFields[size_t(k)] == field)
            return k;
    return -1;
}

} // namespace

void PackedRow::addLength(qsizetype n)
{
    if (n < 0x80) {
        m_bytes.append(char(n));
    } else {
        m_bytes.append(char(0x80 | (n & 0x7f)));
        m_bytes.append(char((n >> 7) & 0xff));
        m_bytes.append(char((n >> 15) & 0xff));
    }
}

void PackedRow::addAscii(QLatin1StringView text)
{
    addLength(text.size());
    m_bytes.append(text.data(), text.size());
}

void PackedRow::addText(const QString &text)
{
    // Most texts are ASCII and short: written straight, without a converted copy.
    const auto *u = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    bool ascii = n < 0x80;
    for (qsizetype k = 0; ascii && k < n; ++k)
        ascii = u[k] < 0x80;
    if (ascii) {
        m_bytes.append(char(n));
        const qsizetype at = m_bytes.size();
        m_bytes.resize(at + n);
        char *out = m_bytes.data() + at;
        for (qsizetype k = 0; k < n; ++k)
            out[k] = char(u[k]);
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    addLength(utf8.size());
    m_bytes.append(utf8);
}

void PackedRow::pack(const TableRow &row)
{
    clear();
    for (Field f : textFields)
        addText(row.text[fieldIndex(f)]);
    rowid = row.rowid;
    balance = row.balance;
    hasBalance = row.hasBalance;
    refusedCode = false;
}

QByteArrayView PackedRow::text(const char *p, Field field)
{
    const int k = slotOf(field);
    for (int i = 0;; ++i) {
        const unsigned char b = static_cast<unsigned char>(*p);
        qsizetype n;
        if (b < 0x80) {
            n = b;
            ++p;
        } else {
            n = (b & 0x7f) | (qsizetype(static_cast<unsigned char>(p[1])) << 7)
                | (qsizetype(static_cast<unsigned char>(p[2])) << 15);
            p += 3;
        }
        if (i == k)
            return QByteArrayView(p, n);
        p += n;
    }
}

} // namespace brevane
