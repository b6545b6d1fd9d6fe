/*
 * Reads the text form with a hand-written recursive parser whose methods share one cursor over
 * m_data, so the order of the calls decides which bytes each of them sees. The object, property
 * and value readers pass a nesting depth down. The fail methods do not return, so a caller needs
 * no path after them.
 */
#pragma once

#include "ComponentStream.h"

namespace brevane {

// The text form: "object Name: Class ... end" blocks of "Name = value" properties.
class ComponentStreamTextReader {
public:
    explicit ComponentStreamTextReader(const QByteArray &data);
    ComponentObject read();

private:
    ComponentObject readObjectBody(
        const QString &keyword, const ComponentSourcePosition &position, int depth);
    ComponentValue readValue(int depth);
    void readProperties(std::vector<ComponentProperty> &properties, int depth, const char *what);
    void readString(ComponentValue &value);
    void readNumber(ComponentValue &value);
    void readSet(ComponentValue &value);
    void readBinary(ComponentValue &value);
    qint64 readIndex();
    QString readIdentifier(const char *expected);
    bool isKeyword(const QString &word) const;

    // At the end this gives NUL, the same as a NUL byte in the data; atEnd tells the two apart.
    char peek() const { return m_pos < m_data.size() ? m_data[m_pos] : '\0'; }
    char peekAt(qsizetype ahead) const
    {
        return m_pos + ahead < m_data.size() ? m_data[m_pos + ahead] : '\0';
    }
    bool atEnd() const { return m_pos >= m_data.size(); }
    void advance();
    void skipSpace();
    void countValue();
    ComponentSourcePosition here() const;
    [[noreturn]] void fail(const QString &message) const;
    [[noreturn]] void failAt(const QString &message, const ComponentSourcePosition &position) const;

    const QByteArray m_data;
    qsizetype m_pos = 0;
    int m_line = 1;
    qsizetype m_lineStart = 0;
    qint64 m_values = 0;
};

} // namespace brevane
