/*
 * Decodes the binary form by recursive descent over one cursor, m_pos. read() checks the size and
 * signature, then readObject() reads a header, a zero-terminated run of properties and a
 * zero-terminated run of children, calling itself for the children; readValue() does the same for
 * nested lists and collections. The small read functions at the bottom go through need() before
 * they touch the data, so a truncated file ends in an error with a byte offset. Depth and the
 * running m_values count bound the recursion and the size of the tree.
 */
#include "ComponentStreamBinaryReader.h"

#include "Error.h"

#include <QStringDecoder>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <limits>

namespace brevane {

namespace {

// The byte in front of a value, which says how the bytes after it are laid out. vaNull is not a
// value: it closes lists, collections, property runs and child runs.
enum Tag : quint8 {
    vaNull = 0,
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaExtended = 5,
    vaString = 6,
    vaIdent = 7,
    vaFalse = 8,
    vaTrue = 9,
    vaBinary = 10,
    vaSet = 11,
    vaLString = 12,
    vaNil = 13,
    vaCollection = 14,
    vaSingle = 15,
    vaCurrency = 16,
    vaDate = 17,
    vaWString = 18,
    vaInt64 = 19,
    vaUTF8String = 20,
    vaDouble = 21,
};

// The x87 80-bit extended: 64-bit mantissa with an explicit integer bit, then sign and a
// 15-bit exponent biased by 16383.
double fromExtended(const uchar *p)
{
    // Worked example: 1.0 is stored as mantissa 2^63 with exponent 16383, and 2^63 * 2^(16383 -
    // 16383 - 63) = 1. The extra 63 is there because the mantissa is taken as a whole number, not
    // as a fraction.
    const quint64 mantissa = qFromLittleEndian<quint64>(p);
    const quint16 signExponent = qFromLittleEndian<quint16>(p + 8);
    const bool negative = signExponent & 0x8000;
    const int exponent = signExponent & 0x7FFF;
    double result;
    if (exponent == 0x7FFF) {
        // The shift drops the explicit integer bit, so a mantissa of 0x8000000000000000 counts as
        // zero fraction and gives infinity; other fraction bits give NaN.
        result = (mantissa << 1) == 0 ? std::numeric_limits<double>::infinity()
                                      : std::numeric_limits<double>::quiet_NaN();
    } else if (exponent == 0) {
        // Zero and denormals: the stored exponent 0 stands for the same scale as 1, hence 1 and
        // not 0 in the formula.
        result = std::ldexp(static_cast<double>(mantissa), 1 - 16383 - 63);
    } else {
        // The double keeps 53 of the 64 mantissa bits, and a magnitude beyond its range becomes
        // infinity or zero rather than an error.
        result = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    }
    return negative ? -result : result;
}

} // namespace

ComponentStreamBinaryReader::ComponentStreamBinaryReader(const QByteArray &data)
    : m_data(data)
{
}

ComponentObject ComponentStreamBinaryReader::read()
{
    if (m_data.size() > ComponentStreamLimits::maxInputBytes)
        throw Error(QStringLiteral("The template file is too large"));
    if (!m_data.startsWith("TPF0"))
        failAt(QStringLiteral("'TPF0' expected"), 0);
    m_pos = 4;
    // Bytes after the root object (a closing 0 is common) are not part of the report.
    return readObject(0);
}

// Layout: optional prefix byte, class name, object name, properties up to a zero byte, children up
// to a zero byte. Throws on a fault, so a caller does not get a half-read object.
ComponentObject ComponentStreamBinaryReader::readObject(int depth)
{
    const qsizetype start = m_pos;
    if (depth > ComponentStreamLimits::maxDepth)
        failAt(QStringLiteral("Objects nested too deeply"), start);
    countValue();
    ComponentObject object;
    object.position = here();
    const quint8 first = peekByte();
    // The next byte is either a prefix or the class name's length. A high nibble of 0xF means a
    // prefix with flags in the low nibble: 0xF3 is 1 + 2, an inherited object followed by its
    // index.
    if ((first & 0xF0) == 0xF0) {
        ++m_pos;
        const int flags = first & 0x0F;
        object.inherited = flags & 1;
        object.isInline = flags & 4;
        if (flags & 2) {
            object.hasIndex = true;
            object.index = readTaggedInteger();
        }
    }
    const qsizetype classOffset = m_pos;
    object.className = readShortString();
    // An empty class name has to be refused: its length byte 0 is the same byte that ends a list
    // of children.
    if (object.className.isEmpty())
        failAt(QStringLiteral("Class name expected"), classOffset);
    object.name = readShortString();
    readProperties(object.properties, depth);
    for (;;) {
        // The properties' own zero has been consumed by readProperties(), so a zero here closes
        // the children. An object with neither properties nor children ends in two zeros.
        if (peekByte() == vaNull) {
            ++m_pos;
            break;
        }
        object.children.push_back(readObject(depth + 1));
    }
    return object;
}

// Reads name and value pairs until a zero byte where the next name's length would be, and consumes
// that zero. Serves objects and collection items alike; values are one level deeper than their
// owner.
void ComponentStreamBinaryReader::readProperties(std::vector<ComponentProperty> &properties, int depth)
{
    for (;;) {
        if (peekByte() == vaNull) {
            ++m_pos;
            return;
        }
        ComponentProperty property;
        property.name = readShortString();
        property.value = readValue(depth + 1);
        properties.push_back(std::move(property));
    }
}

// Consumes one tag and the data it calls for, leaving m_pos on the byte after the value. The
// containers recurse with depth + 1, so the depth check bounds the stack. Since one value may hold
// many others, countValue() runs once for the value itself and again for set elements and
// collection items.
ComponentValue ComponentStreamBinaryReader::readValue(int depth)
{
    const qsizetype start = m_pos;
    if (depth > ComponentStreamLimits::maxDepth)
        failAt(QStringLiteral("Values nested too deeply"), start);
    countValue();
    ComponentValue value;
    value.position = here();
    const quint8 tag = readByte();
    switch (tag) {
    case vaList:
        value.type = ComponentValueType::List;
        for (;;) {
            // The terminator stands where the next element's tag would be, which is why vaNull
            // cannot be an element.
            if (peekByte() == vaNull) {
                ++m_pos;
                break;
            }
            value.items.push_back(readValue(depth + 1));
        }
        break;
    case vaInt8:
    case vaInt16:
    case vaInt32:
    case vaInt64:
        value.type = ComponentValueType::Integer;
        value.integer = readSigned(tag == vaInt8 ? 1 : tag == vaInt16 ? 2 : tag == vaInt32 ? 4 : 8);
        break;
    case vaExtended: {
        value.type = ComponentValueType::Float;
        const QByteArray b = readBytes(10);
        value.number = fromExtended(reinterpret_cast<const uchar *>(b.constData()));
        break;
    }
    case vaString:
        value.type = ComponentValueType::String;
        ComponentStream::setCodePageText(value, readBytes(readByte()));
        break;
    case vaIdent:
        value.type = ComponentValueType::Identifier;
        value.text = readShortString();
        break;
    case vaFalse:
    case vaTrue:
        value.type = ComponentValueType::Boolean;
        value.integer = tag == vaTrue ? 1 : 0;
        break;
    case vaBinary:
        value.type = ComponentValueType::Binary;
        // Bounded by what is left of the file and not by maxStringBytes, as the bytes are kept
        // undecoded.
        value.bytes = readBytes(readLength());
        break;
    case vaSet:
        value.type = ComponentValueType::Set;
        for (;;) {
            const QString item = readShortString();
            // An empty name, a single zero length byte, ends the set; "[]" is therefore just the
            // tag and one zero.
            if (item.isEmpty())
                break;
            countValue();
            value.setItems.append(item);
        }
        break;
    case vaLString:
        value.type = ComponentValueType::String;
        ComponentStream::setCodePageText(value, readBytes(readStringLength(1)));
        break;
    case vaNil:
        value.type = ComponentValueType::Nil;
        break;
    case vaCollection:
        value.type = ComponentValueType::Collection;
        for (;;) {
            // Trace: the bytes 14 2 5 1 0 0 are a collection, an Int8 index of 5, the vaList that
            // opens the item, a zero ending its empty properties and a zero ending the collection.
            const quint8 next = peekByte();
            if (next == vaNull) {
                ++m_pos;
                break;
            }
            countValue();
            ComponentCollectionItem item;
            if (next == vaInt8 || next == vaInt16 || next == vaInt32) {
                item.hasIndex = true;
                item.index = readTaggedInteger();
            }
            // An item without an index starts directly with vaList, so this check serves both
            // shapes. The offset is taken first because readByte() moves past the wrong byte.
            const qsizetype listOffset = m_pos;
            if (readByte() != vaList)
                failAt(QStringLiteral("Collection item expected"), listOffset);
            readProperties(item.properties, depth + 1);
            value.collection.push_back(std::move(item));
        }
        break;
    case vaSingle: {
        value.type = ComponentValueType::Single;
        const QByteArray b = readBytes(4);
        const quint32 bits = qFromLittleEndian<quint32>(b.constData());
        float f;
        // The bits are put in host order as an integer and then copied, since reading a float
        // through a cast pointer would break the aliasing rules.
        std::memcpy(&f, &bits, sizeof f);
        value.number = f;
        break;
    }
    case vaCurrency:
        value.type = ComponentValueType::Currency;
        // Stored as a whole number of ten-thousandths: 12345 is 1.2345. The division is done in
        // double, so very large amounts lose their last digits.
        value.number = static_cast<double>(readSigned(8)) / 10000.0;
        break;
    case vaDate:
    case vaDouble: {
        value.type = tag == vaDate ? ComponentValueType::Date : ComponentValueType::Float;
        const QByteArray b = readBytes(8);
        const quint64 bits = qFromLittleEndian<quint64>(b.constData());
        double d;
        std::memcpy(&d, &bits, sizeof d);
        value.number = d;
        break;
    }
    case vaWString: {
        value.type = ComponentValueType::String;
        const qint64 units = readStringLength(2);
        // The length counts 16-bit units, not bytes: 3 units take 6 bytes.
        const QByteArray b = readBytes(units * 2);
        value.text.resize(units);
        // Units are copied one by one in little-endian order, so surrogate pairs stay as they were
        // on a host of either byte order.
        for (qint64 i = 0; i < units; ++i)
            value.text[i] = QChar(qFromLittleEndian<quint16>(b.constData() + 2 * i));
        break;
    }
    case vaUTF8String:
        value.type = ComponentValueType::String;
        // The encoding is known here, so `bytes` stays empty and a caller has nothing to decode
        // again.
        value.text = QString::fromUtf8(readBytes(readStringLength(1)));
        break;
    default:
        // vaNull in place of a value ends here too. The error points at the tag, not at m_pos,
        // which is already past it.
        failAt(QStringLiteral("Invalid value tag %1").arg(tag), start);
    }
    return value;
}

// For indexes, where an integer with its own tag is the one kind allowed. The default branch needs
// no return because failAt() is [[noreturn]].
qint64 ComponentStreamBinaryReader::readTaggedInteger()
{
    const qsizetype start = m_pos;
    switch (readByte()) {
    case vaInt8:
        return readSigned(1);
    case vaInt16:
        return readSigned(2);
    case vaInt32:
        return readSigned(4);
    case vaInt64:
        return readSigned(8);
    default:
        failAt(QStringLiteral("Integer expected"), start);
    }
}

// One length byte and then that many bytes, so the result comes from at most 255 bytes and needs
// no check against maxNameLength. Length 0 gives an empty string, which callers use as a
// terminator or reject.
QString ComponentStreamBinaryReader::readShortString()
{
    const quint8 length = readByte();
    return ComponentStream::decodeCodePage(readBytes(length));
}

QByteArray ComponentStreamBinaryReader::readBytes(qint64 count)
{
    need(count);
    QByteArray bytes = m_data.mid(m_pos, count);
    m_pos += count;
    return bytes;
}

quint8 ComponentStreamBinaryReader::readByte()
{
    need(1);
    return static_cast<quint8>(m_data[m_pos++]);
}

// Looks without moving. At the end of the data it throws, which is what stops the loops that wait
// for a zero byte when the file is cut short.
quint8 ComponentStreamBinaryReader::peekByte()
{
    need(1);
    return static_cast<quint8>(m_data[m_pos]);
}

// Sign-extends from the stored width: the single byte 0xFF gives -1, not 255. `size` must be 1, 2,
// 4 or 8; the default branch reads eight bytes.
qint64 ComponentStreamBinaryReader::readSigned(int size)
{
    need(size);
    const char *p = m_data.constData() + m_pos;
    m_pos += size;
    switch (size) {
    case 1:
        return static_cast<qint8>(*p);
    case 2:
        return qFromLittleEndian<qint16>(p);
    case 4:
        return qFromLittleEndian<qint32>(p);
    default:
        return qFromLittleEndian<qint64>(p);
    }
}

quint32 ComponentStreamBinaryReader::readLength()
{
    need(4);
    const quint32 length = qFromLittleEndian<quint32>(m_data.constData() + m_pos);
    m_pos += 4;
    return length;
}

// A string's length in units of unitBytes; a string is never longer than maxStringBytes, so
// that a length the file can hold still cannot cost unbounded memory once decoded.
quint32 ComponentStreamBinaryReader::readStringLength(int unitBytes)
{
    const qsizetype start = m_pos;
    const quint32 length = readLength();
    // Widened before multiplying: 0x80000000 units of 2 bytes would wrap to 0 in 32 bits and pass
    // the check.
    need(qint64(length) * unitBytes);
    // For two-byte units the limit of 16777216 bytes is 8388608 units. The error points at the
    // length field, saved before it was read.
    if (qint64(length) * unitBytes > ComponentStreamLimits::maxStringBytes)
        failAt(QStringLiteral("String too long (%1 bytes)").arg(qint64(length) * unitBytes), start);
    return length;
}

// Every length is checked against what is left before anything is allocated for it.
void ComponentStreamBinaryReader::need(qint64 count)
{
    // Compared with the remainder rather than by adding to m_pos, so a huge count cannot overflow
    // the sum.
    if (count < 0 || count > m_data.size() - m_pos)
        failAt(QStringLiteral("Unexpected end of file (%1 bytes wanted, %2 left)")
                   .arg(count)
                   .arg(m_data.size() - m_pos),
            m_pos);
}

void ComponentStreamBinaryReader::countValue()
{
    // Shared by objects, values, set elements and collection items, so that many tiny entries are
    // bounded as well as deep ones.
    if (++m_values > ComponentStreamLimits::maxValues)
        failAt(QStringLiteral("The template holds too many values"), m_pos);
}

ComponentSourcePosition ComponentStreamBinaryReader::here() const
{
    return { 0, m_pos };
}

void ComponentStreamBinaryReader::failAt(const QString &message, qsizetype offset) const
{
    throw ComponentStreamError(message, { 0, offset });
}

} // namespace brevane
