/*
 * Keeps each row as a small slot whose pointer leads to its packed texts in shared blocks, and
 * makes QStrings again on reading. New rows pass through place(), with encode() packing them first
 * when they come as a TableRow, and store() copies the bytes to the end of the last block.
 * Replaced and erased texts stay behind as waste; m_live and m_waste let compactIfWasteful() tell
 * when a rewrite pays. Row indexes are not checked, so callers must pass ones below size().
 */
#include "RowStore.h"

#include "ItemCode.h"

#include <cstring>

namespace brevane {

namespace {

// One MiB, both the usual size of a block and the least waste that starts a rewrite.
constexpr std::size_t blockSize = std::size_t(1) << 20;

} // namespace

RowStore::RowStore() = default;
RowStore::~RowStore() = default;
RowStore::RowStore(RowStore &&) noexcept = default;
RowStore &RowStore::operator=(RowStore &&) noexcept = default;

const char *RowStore::store(const char *bytes, std::size_t length)
{
    if (m_blocks.empty() || m_blocks.back().capacity - m_blocks.back().size < length) {
        Block b;
        // A text longer than a block gets one of its own size. The free tail of the block before
        // is not used again, as only the last block is filled.
        b.capacity = std::max(blockSize, length);
        b.data = std::make_unique<char[]>(b.capacity);
        m_blocks.push_back(std::move(b));
    }
    Block &b = m_blocks.back();
    char *at = b.data.get() + b.size;
    std::memcpy(at, bytes, length);
    b.size += length;
    m_live += length;
    return at;
}

RowStore::Slot RowStore::place(const PackedRow &row)
{
    Slot s;
    s.rowid = row.rowid;
    s.balance = row.balance;
    s.hasBalance = row.hasBalance;
    s.refusedCode = row.refusedCode;
    s.length = quint32(row.bytes().size());
    s.text = store(row.bytes().constData(), std::size_t(row.bytes().size()));
    return s;
}

RowStore::Slot RowStore::encode(const TableRow &row)
{
    m_scratch.pack(row);
    // Set after pack(), which resets the flag to false.
    m_scratch.refusedCode = !ItemCode::fault(row.text[fieldIndex(Field::PluCode)]).isEmpty();
    return place(m_scratch);
}

TableRow RowStore::row(int i) const
{
    const Slot &s = m_slots[size_t(i)];
    TableRow r;
    r.rowid = s.rowid;
    r.balance = s.balance;
    r.hasBalance = s.hasBalance;
    for (Field f : PackedRow::textFields) {
        const QByteArrayView t = PackedRow::text(s.text, f);
        if (!t.isEmpty())
            r.text[fieldIndex(f)] = QString::fromUtf8(t);
    }
    return r;
}

QString RowStore::text(int i, Field field) const
{
    const QByteArrayView t = PackedRow::text(m_slots[size_t(i)].text, field);
    return t.isEmpty() ? QString() : QString::fromUtf8(t);
}

QVariant RowStore::value(int i, Field field) const
{
    if (field == Field::Balance) {
        const Slot &s = m_slots[size_t(i)];
        return s.hasBalance ? QVariant(s.balance) : QVariant();
    }
    return text(i, field);
}

int RowStore::find(qint64 rowid) const
{
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i].rowid == rowid)
            return int(i);
    return -1;
}

void RowStore::append(const TableRow &row)
{
    m_slots.push_back(encode(row));
}

void RowStore::insert(int pos, const PackedRow &row)
{
    if (pos == size())
        m_slots.push_back(place(row));
    else
        m_slots.insert(m_slots.begin() + pos, place(row));
}

void RowStore::replace(int i, const TableRow &row)
{
    Slot &old = m_slots[size_t(i)];
    const Slot fresh = encode(row);
    // A change of the same size (a flag "F" to "T") goes back where the old text was.
    if (fresh.length == old.length) {
        std::memcpy(const_cast<char *>(old.text), fresh.text, fresh.length);
        // Takes back the copy encode() has just appended: with 1000 live bytes and a row of 40,
        // m_live went to 1040 and returns to 1000, and the next store() reuses the space.
        Block &b = m_blocks.back();
        b.size -= fresh.length;
        m_live -= fresh.length;
        old.rowid = fresh.rowid;
        old.balance = fresh.balance;
        old.hasBalance = fresh.hasBalance;
        old.refusedCode = fresh.refusedCode;
        return;
    }
    m_live -= old.length;
    m_waste += old.length;
    old = fresh;
    compactIfWasteful();
}

void RowStore::setText(int i, Field field, const QString &text)
{
    Slot &s = m_slots[size_t(i)];
    const QByteArrayView old = PackedRow::text(s.text, field);
    const qsizetype n = old.size();
    char *p = const_cast<char *>(old.data());
    // The usual case, a flag for a flag: ASCII of the same length, written over the old.
    bool same = text.size() == n && n < 0x80;
    // n counts UTF-8 bytes but text.size() UTF-16 units, so only an all-ASCII text is sure to fit:
    // "AB" can overwrite a two-byte "é", but "é" cannot overwrite "A".
    for (qsizetype k = 0; same && k < n; ++k)
        same = text.at(k).unicode() < 0x80;
    if (same) {
        for (qsizetype k = 0; k < n; ++k)
            p[k] = char(text.at(k).unicode());
        return;
    }
    TableRow r = row(i);
    r.text[fieldIndex(field)] = text;
    replace(i, r);
}

void RowStore::erase(int i)
{
    m_live -= m_slots[size_t(i)].length;
    m_waste += m_slots[size_t(i)].length;
    m_slots.erase(m_slots.begin() + i);
    compactIfWasteful();
}

// Rewrites the texts into fresh blocks once more than half of what is held is no row's.
void RowStore::compactIfWasteful()
{
    // With 3 MiB live, 2 MiB of waste is left alone and 3 MiB starts the rewrite.
    if (m_waste < blockSize || m_waste < m_live)
        return;
    // The old blocks live until the return, because store() still copies from them. The counters
    // start at zero since store() adds each text to m_live again.
    std::vector<Block> old = std::move(m_blocks);
    m_blocks.clear();
    m_live = 0;
    m_waste = 0;
    for (Slot &s : m_slots)
        s.text = store(s.text, s.length);
}

void RowStore::clear()
{
    std::deque<Slot>().swap(m_slots);
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_live = 0;
    m_waste = 0;
    m_scratch = PackedRow();
}

std::size_t RowStore::bytes() const
{
    // Blocks count by capacity, so waste and unused tails are included; m_scratch is not.
    std::size_t n = m_slots.size() * sizeof(Slot);
    for (const Block &b : m_blocks)
        n += b.capacity;
    return n;
}

} // namespace brevane
