/*
 * Declares a one-pass recursive reader that moves a cursor through the data and returns the
 * finished tree or throws.
 */
#pragma once

#include "ComponentStream.h"

namespace brevane {

// The binary form: "TPF0", then the root object with tagged values.
class ComponentStreamBinaryReader {
public:
    explicit ComponentStreamBinaryReader(const QByteArray &data);
    ComponentObject read();

private:
    // `depth` is 0 for the root and grows by one per nesting level.
    ComponentObject readObject(int depth);
    ComponentValue readValue(int depth);
    void readProperties(std::vector<ComponentProperty> &properties, int depth);
    qint64 readTaggedInteger();
    QString readShortString();
    QByteArray readBytes(qint64 count);
    quint8 readByte();
    quint8 peekByte();
    qint64 readSigned(int size);
    quint32 readLength();
    quint32 readStringLength(int unitBytes);
    void need(qint64 count);
    void countValue();
    ComponentSourcePosition here() const;
    [[noreturn]] void failAt(const QString &message, qsizetype offset) const;

    // Qt shares the buffer, so this copy does not duplicate the file.
    const QByteArray m_data;
    qsizetype m_pos = 0;
    // Not reset by read(), so use a fresh reader for another parse.
    qint64 m_values = 0;
};

} // namespace brevane
