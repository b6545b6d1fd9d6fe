/*
 * Serialises a ComponentObject tree by walking it depth first and appending to one buffer, m_out.
 * write() starts that buffer with the signature, writeObject() then emits an object's header,
 * properties and children, and writeValue() recurses into nested values. Names carry a one-byte
 * length, numbers are little-endian and a zero byte ends each open-ended sequence, so the order of
 * the calls is the layout itself.
 */
#pragma once

// A small writer of the compact ("TPF0") form, so that tests can put the same tree through
// both readers and make binary fixtures of their own.

#include "ComponentStream.h"

#include <QtEndian>
#include <cmath>
#include <cstring>

namespace brevane::test {

class ComponentStreamTestWriter {
public:
    // stringTag: 6 (short), 12 (long), 18 (UTF-16) or 20 (UTF-8) for every string value.
    explicit ComponentStreamTestWriter(int stringTag = 12)
        : m_stringTag(stringTag)
    {
    }

    QByteArray write(const ComponentObject &root)
    {
        // Replaces whatever an earlier call left in the buffer, so one writer can serve several
        // trees in turn.
        m_out = QByteArray("TPF0");
        writeObject(root);
        return m_out;
    }

    // The x87 80-bit form of a double.
    static QByteArray extended(double value)
    {
        QByteArray b(10, '\0');
        // Zero has no normalised mantissa and would get the biased exponent 16382 below, so it is
        // returned as ten zero bytes; negative zero loses its sign here.
        if (value == 0)
            return b;
        int exponent = 0;
        // The fraction lies in [0.5, 1), so scaling by 2^64 sets the top bit, which this format
        // stores explicitly. For -2.5 it is 0.625 with exponent 2: mantissa 0xA000000000000000,
        // biased exponent 2 - 1 + 16383 = 0x4000, and 0xC000 with the sign.
        const double fraction = std::frexp(std::fabs(value), &exponent);
        const auto mantissa = static_cast<quint64>(std::ldexp(fraction, 64));
        quint16 signExponent = static_cast<quint16>(exponent - 1 + 16383);
        if (value < 0)
            signExponent |= 0x8000;
        qToLittleEndian(mantissa, b.data());
        qToLittleEndian(signExponent, b.data() + 8);
        return b;
    }

private:
    void byte(int b) { m_out.append(static_cast<char>(b)); }
    void shortString(const QString &s)
    {
        const QByteArray b = s.toUtf8();
        // Counts UTF-8 bytes, not characters, in a single byte, so a name must encode to at most
        // 255 bytes.
        byte(static_cast<int>(b.size()));
        m_out.append(b);
    }
    template <typename T> void raw(T v)
    {
        char b[sizeof(T)];
        qToLittleEndian(v, b);
        m_out.append(b, sizeof(T));
    }

    void writeObject(const ComponentObject &o)
    {
        const int flags = (o.inherited ? 1 : 0) | (o.hasIndex ? 2 : 0) | (o.isInline ? 4 : 0);
        // A plain object gets no prefix byte. Inherited with an index gives 0xF3, then the index
        // as a tagged 32-bit integer.
        if (flags) {
            byte(0xF0 | flags);
            if (o.hasIndex) {
                byte(4);
                raw<qint32>(static_cast<qint32>(o.index));
            }
        }
        shortString(o.className);
        shortString(o.name);
        writeProperties(o.properties);
        for (const ComponentObject &child : o.children)
            writeObject(child);
        // Stands where the next child's class name length would be, which ends the child list; a
        // leaf without properties therefore closes with two zeros.
        byte(0);
    }

    void writeProperties(const std::vector<ComponentProperty> &properties)
    {
        for (const ComponentProperty &p : properties) {
            shortString(p.name);
            writeValue(p.value);
        }
        byte(0);
    }

    void writeValue(const ComponentValue &v)
    {
        switch (v.type) {
        case ComponentValueType::Integer:
            // Picks the narrowest width that holds the value: 127 becomes 02 7F, while 128 needs
            // 03 80 00.
            if (v.integer >= -128 && v.integer <= 127) {
                byte(2);
                raw<qint8>(static_cast<qint8>(v.integer));
            } else if (v.integer >= -32768 && v.integer <= 32767) {
                byte(3);
                raw<qint16>(static_cast<qint16>(v.integer));
            } else if (v.integer >= std::numeric_limits<qint32>::min()
                && v.integer <= std::numeric_limits<qint32>::max()) {
                byte(4);
                raw<qint32>(static_cast<qint32>(v.integer));
            } else {
                byte(19);
                raw<qint64>(v.integer);
            }
            break;
        case ComponentValueType::Float:
            byte(5);
            m_out.append(extended(v.number));
            break;
        case ComponentValueType::Single: {
            byte(15);
            const float f = static_cast<float>(v.number);
            quint32 bits;
            std::memcpy(&bits, &f, 4);
            raw<quint32>(bits);
            break;
        }
        case ComponentValueType::Currency:
            byte(16);
            // Fixed point with four decimals, rounded so that binary fractions don't lose a unit:
            // 1.25 is stored as 12500.
            raw<qint64>(static_cast<qint64>(std::llround(v.number * 10000)));
            break;
        case ComponentValueType::Date: {
            byte(17);
            quint64 bits;
            std::memcpy(&bits, &v.number, 8);
            raw<quint64>(bits);
            break;
        }
        case ComponentValueType::String:
            // Raw bytes take precedence over both the text and m_stringTag; when they are empty or
            // longer than a one-byte length allows, the text is written instead.
            if (!v.bytes.isEmpty() && v.bytes.size() < 256) {
                // Code-page bytes as the text form held them: written as they are.
                byte(6);
                byte(static_cast<int>(v.bytes.size()));
                m_out.append(v.bytes);
            } else {
                writeString(v.text);
            }
            break;
        case ComponentValueType::Identifier:
            byte(7);
            shortString(v.text);
            break;
        case ComponentValueType::Boolean:
            byte(v.integer ? 9 : 8);
            break;
        case ComponentValueType::Nil:
            byte(13);
            break;
        case ComponentValueType::Set:
            byte(11);
            for (const QString &item : v.setItems)
                shortString(item);
            byte(0);
            break;
        case ComponentValueType::List:
            byte(1);
            for (const ComponentValue &item : v.items)
                writeValue(item);
            byte(0);
            break;
        case ComponentValueType::Binary:
            byte(10);
            raw<quint32>(static_cast<quint32>(v.bytes.size()));
            m_out.append(v.bytes);
            break;
        case ComponentValueType::Collection:
            byte(14);
            for (const ComponentCollectionItem &item : v.collection) {
                if (item.hasIndex) {
                    byte(4);
                    raw<qint32>(static_cast<qint32>(item.index));
                }
                // Opens an item, after its optional index; writeProperties() closes it with its
                // own zero, and the zero after the loop ends the collection.
                byte(1);
                writeProperties(item.properties);
            }
            byte(0);
            break;
        }
    }

    void writeString(const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        if (m_stringTag == 6 && utf8.size() < 256) {
            byte(6);
            byte(static_cast<int>(utf8.size()));
            m_out.append(utf8);
        } else if (m_stringTag == 18) {
            byte(18);
            // The length here is in UTF-16 units, so a surrogate pair counts as two; the other
            // tags count bytes.
            raw<quint32>(static_cast<quint32>(text.size()));
            for (QChar c : text)
                raw<quint16>(c.unicode());
        } else {
            byte(m_stringTag == 20 ? 20 : 12);
            raw<quint32>(static_cast<quint32>(utf8.size()));
            m_out.append(utf8);
        }
    }

    int m_stringTag;
    QByteArray m_out;
};

} // namespace brevane::test
