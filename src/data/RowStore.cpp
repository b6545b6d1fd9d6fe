/*
 * Keeps table rows compactly: encode packs a row's four texts as length-prefixed UTF-8 into
 * m_scratch, store copies them into a large block, and a Slot keeps the numbers and a pointer to
 * the texts. Readers decode on demand. m_live counts the bytes that rows use and m_waste those
 * left behind by replace and erase; once the waste is large enough, compactIfWasteful copies the
 * live texts into new blocks.
 */
#include "RowStore.h"

#include "ItemCode.h"

#include <cstring>

namespace brevane {

namespace {

constexpr std::size_t blockSize = std::size_t(1) << 20;

// The text fields in the order they are kept.
constexpr std::array<Field, 4> textFields { Field::Sel, Field::PluCode, Field::Desc, Field::LastDate };

// Must agree with the order of textFields. Balance has no text here; value() answers it before
// coming this far.
constexpr int slotOf(Field field)
{
    switch (field) {
    case Field::Sel:
        return 0;
    case Field::PluCode:
        return 1;
    case Field::Desc:
        return 2;
    default:
        return 3;
    }
}

// Below 128 the length is one byte. Otherwise three bytes carry 7, 8 and 8 bits, lowest first,
// with the top bit of the first as the mark: 300 becomes AC 02 00, read back as 44 + (2 << 7).
void putLength(QByteArray &out, qsizetype n)
{
    if (n < 0x80) {
        out.append(char(n));
    } else {
        out.append(char(0x80 | (n & 0x7f)));
        out.append(char((n >> 7) & 0xff));
        out.append(char((n >> 15) & 0xff));
    }
}

// The field at index k of an encoded row: its bytes and length.
const char *fieldAt(const char *p, int k, qsizetype &length)
{
    // Walks over k fields by their lengths. Nothing marks the end of a row, so k must stay below
    // the number of fields encoded.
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
        if (i == k) {
            length = n;
            return p;
        }
        p += n;
    }
}

} // namespace

RowStore::RowStore() = default;
RowStore::~RowStore() = default;
RowStore::RowStore(RowStore &&) noexcept = default;
RowStore &RowStore::operator=(RowStore &&) noexcept = default;

const char *RowStore::store(const char *bytes, std::size_t length)
{
    // Only the last block is filled, and a row's texts are never split. A row longer than
    // blockSize gets a block of its own size.
    if (m_blocks.empty() || m_blocks.back().capacity - m_blocks.back().size < length) {
        Block b;
        b.capacity = std::max(blockSize, length);
        // The characters stay put when m_blocks grows or is moved, so the pointers in the slots
        // remain valid.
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

RowStore::Slot RowStore::encode(const TableRow &row)
{
    // resize keeps the buffer (clear would free it and every row would allocate it again).
    m_scratch.resize(0);
    for (Field f : textFields) {
        const QString &t = row.text[fieldIndex(f)];
        const qsizetype start = m_scratch.size();
        // One byte held for the length, which is all an empty text needs.
        putLength(m_scratch, 0);
        if (t.isEmpty())
            continue;
        // Most texts are ASCII and short: written straight, without a converted copy.
        const auto *u = reinterpret_cast<const char16_t *>(t.constData());
        const qsizetype n = t.size();
        // The limit is what the single length byte can hold.
        bool ascii = n < 0x80;
        for (qsizetype k = 0; ascii && k < n; ++k)
            ascii = u[k] < 0x80;
        if (ascii) {
            m_scratch[start] = char(n);
            const qsizetype at = m_scratch.size();
            m_scratch.resize(at + n);
            char *out = m_scratch.data() + at;
            for (qsizetype k = 0; k < n; ++k)
                out[k] = char(u[k]);
            continue;
        }
        const QByteArray utf8 = t.toUtf8();
        // Takes the held byte back, as the UTF-8 length may need three: 100 letters "é" make 200
        // bytes.
        m_scratch.resize(start);
        putLength(m_scratch, utf8.size());
        m_scratch.append(utf8);
    }
    Slot s;
    s.rowid = row.rowid;
    s.balance = row.balance;
    s.hasBalance = row.hasBalance;
    s.refusedCode = !ItemCode::fault(row.text[fieldIndex(Field::PluCode)]).isEmpty();
    s.length = quint32(m_scratch.size());
    s.text = store(m_scratch.constData(), std::size_t(m_scratch.size()));
    return s;
}

TableRow RowStore::row(int i) const
{
    const Slot &s = m_slots[size_t(i)];
    TableRow r;
    r.rowid = s.rowid;
    r.balance = s.balance;
    r.hasBalance = s.hasBalance;
    const char *p = s.text;
    for (Field f : textFields) {
        qsizetype n;
        p = fieldAt(p, 0, n);
        // Null and empty texts are stored alike, and both come back as a null QString.
        if (n > 0)
            r.text[fieldIndex(f)] = QString::fromUtf8(p, n);
        p += n;
    }
    return r;
}

QString RowStore::text(int i, Field field) const
{
    const Slot &s = m_slots[size_t(i)];
    qsizetype n;
    const char *p = fieldAt(s.text, slotOf(field), n);
    return n > 0 ? QString::fromUtf8(p, n) : QString();
}

QVariant RowStore::value(int i, Field field) const
{
    if (field == Field::Balance) {
        const Slot &s = m_slots[size_t(i)];
        // A missing balance is a null variant, distinct from a balance of 0.
        return s.hasBalance ? QVariant(s.balance) : QVariant();
    }
    return text(i, field);
}

int RowStore::find(qint64 rowid) const
{
    // A linear search; the rows are in display order, not by rowid.
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i].rowid == rowid)
            return int(i);
    return -1;
}

void RowStore::append(const TableRow &row)
{
    m_slots.push_back(encode(row));
}

void RowStore::insert(int pos, const TableRow &row)
{
    m_slots.insert(m_slots.begin() + pos, encode(row));
}

void RowStore::replace(int i, const TableRow &row)
{
    Slot &old = m_slots[size_t(i)];
    // encode adds the new texts to the last block and to m_live, but leaves m_slots alone, so old
    // stays valid.
    const Slot fresh = encode(row);
    // A change of the same size (a flag "F" to "T") goes back where the old text was.
    if (fresh.length == old.length) {
        std::memcpy(const_cast<char *>(old.text), fresh.text, fresh.length);
        Block &b = m_blocks.back();
        // Takes back the copy encode just made; it is the last thing in the last block, so
        // shortening the block is enough.
        b.size -= fresh.length;
        m_live -= fresh.length;
        old.rowid = fresh.rowid;
        old.balance = fresh.balance;
        old.hasBalance = fresh.hasBalance;
        old.refusedCode = fresh.refusedCode;
        return;
    }
    m_live -= old.length;
    // The old bytes stay in their block, unused, until a compaction.
    m_waste += old.length;
    old = fresh;
    compactIfWasteful();
}

void RowStore::setText(int i, Field field, const QString &text)
{
    Slot &s = m_slots[size_t(i)];
    qsizetype n;
    char *p = const_cast<char *>(fieldAt(s.text, slotOf(field), n));
    // The usual case, a flag for a flag: ASCII of the same length, written over the old.
    bool same = text.size() == n && n < 0x80;
    // n counts bytes and size() UTF-16 units; they mean the same only if the new text is all
    // ASCII. "F" to "T" passes, "é" over two bytes does not.
    for (qsizetype k = 0; same && k < n; ++k)
        same = text.at(k).unicode() < 0x80;
    if (same) {
        for (qsizetype k = 0; k < n; ++k)
            p[k] = char(text.at(k).unicode());
        return;
    }
    // Any other length shifts the fields behind it, so the whole row is decoded and encoded again.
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
    // Both limits must be reached: with 3 MiB live, 2 MiB of waste is left alone and 3 MiB is
    // rewritten. The fixed minimum spares small tables constant copying.
    if (m_waste < blockSize || m_waste < m_live)
        return;
    // Keeps the old blocks alive through the loop, since the slots still point into them; store
    // counts m_live up again from zero.
    std::vector<Block> old = std::move(m_blocks);
    m_blocks.clear();
    m_live = 0;
    m_waste = 0;
    for (Slot &s : m_slots)
        s.text = store(s.text, s.length);
}

void RowStore::clear()
{
    // Swapping with an empty deque releases its memory, which clear() need not do.
    std::deque<Slot>().swap(m_slots);
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_live = 0;
    m_waste = 0;
    m_scratch = QByteArray();
}

std::size_t RowStore::bytes() const
{
    std::size_t n = m_slots.size() * sizeof(Slot);
    // Counts whole blocks, filled or not, so waste and unused tails are included; m_scratch is
    // not.
    for (const Block &b : m_blocks)
        n += b.capacity;
    return n;
}

} // namespace brevane
