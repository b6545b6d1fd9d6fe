/*
 * Turns a template file's bytes into a ComponentObject tree and gives that tree its lookup and
 * comparison. parse() picks the binary or the text reader by the first bytes, and the chosen
 * reader walks the data once and returns the root object. A fault in the content leaves as a
 * ComponentStreamError, which keeps the bare reason and the position apart. Both readers decode
 * code-page strings through the helpers here, so that such a string gets the same text from either
 * form.
 */
#include "ComponentStream.h"

#include "ComponentStreamBinaryReader.h"
#include "ComponentStreamTextReader.h"
#include "CodePages.h"

#include <QStringDecoder>

namespace brevane {

QString ComponentSourcePosition::text() const
{
    if (line == 0)
        return QStringLiteral("byte offset %1").arg(column);
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

// The base is built before the members, so the joined message is made from the parameters and not
// from m_reason and m_position.
ComponentStreamError::ComponentStreamError(const QString &reason, const ComponentSourcePosition &position)
    : Error(QStringLiteral("%1 at %2").arg(reason, position.text()))
    , m_reason(reason)
    , m_position(position)
{ }

bool ComponentValue::isFloatKind() const
{
    return type == ComponentValueType::Float || type == ComponentValueType::Single
        || type == ComponentValueType::Currency || type == ComponentValueType::Date;
}

// True for an Integer too, whose value is in `integer` and not in `number`; check isFloatKind()
// before choosing the field to read.
bool ComponentValue::isNumber() const
{
    return type == ComponentValueType::Integer || isFloatKind();
}

QString ComponentValue::typeName() const
{
    switch (type) {
    case ComponentValueType::Integer:
        return QStringLiteral("integer");
    case ComponentValueType::Float:
        return QStringLiteral("float");
    case ComponentValueType::Single:
        return QStringLiteral("single");
    case ComponentValueType::Currency:
        return QStringLiteral("currency");
    case ComponentValueType::Date:
        return QStringLiteral("date");
    case ComponentValueType::String:
        return QStringLiteral("string");
    case ComponentValueType::Identifier:
        return QStringLiteral("identifier");
    case ComponentValueType::Boolean:
        return QStringLiteral("boolean");
    case ComponentValueType::Nil:
        return QStringLiteral("nil");
    case ComponentValueType::Set:
        return QStringLiteral("set");
    case ComponentValueType::List:
        return QStringLiteral("list");
    case ComponentValueType::Binary:
        return QStringLiteral("binary data");
    case ComponentValueType::Collection:
        return QStringLiteral("collection");
    }
    return QString();
}

bool operator==(const ComponentValue &a, const ComponentValue &b)
{
    if (a.type != b.type)
        return false;
    switch (a.type) {
    case ComponentValueType::Integer:
    case ComponentValueType::Boolean:
        return a.integer == b.integer;
    case ComponentValueType::Float:
    case ComponentValueType::Single:
    case ComponentValueType::Currency:
    case ComponentValueType::Date:
        // Exact comparison: a NaN read from a file makes a value unequal to itself.
        return a.number == b.number;
    case ComponentValueType::String:
        return a.text == b.text;
    case ComponentValueType::Identifier:
        return a.text.compare(b.text, Qt::CaseInsensitive) == 0;
    case ComponentValueType::Nil:
        return true;
    case ComponentValueType::Set:
        // Order and letter case count here, unlike the case-insensitive Identifier.
        return a.setItems == b.setItems;
    case ComponentValueType::List:
        return a.items == b.items;
    case ComponentValueType::Binary:
        return a.bytes == b.bytes;
    case ComponentValueType::Collection:
        return a.collection == b.collection;
    }
    return false;
}

// The index is compared when both sides have one; without hasIndex its number means nothing. Class
// and object names are compared with their case, though property() ignores case.
bool operator==(const ComponentObject &a, const ComponentObject &b)
{
    return a.className == b.className && a.name == b.name && a.inherited == b.inherited
        && a.isInline == b.isInline && a.hasIndex == b.hasIndex && (!a.hasIndex || a.index == b.index)
        && a.properties == b.properties && a.children == b.children;
}

// With duplicate names the first one wins. The pointer goes into `properties`, so it is invalid
// once that vector is changed or destroyed; null means the property is absent.
const ComponentProperty *ComponentObject::property(const QString &propertyName) const
{
    for (const ComponentProperty &p : properties) {
        if (p.name.compare(propertyName, Qt::CaseInsensitive) == 0)
            return &p;
    }
    return nullptr;
}

ComponentStream::Form ComponentStream::detectForm(const QByteArray &data)
{
    if (data.startsWith("TPF0"))
        return Form::Binary;
    qsizetype i = 0;
    if (data.startsWith("\xEF\xBB\xBF"))
        i = 3;
    while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n'))
        ++i;
    // mid() gives fewer than six bytes near the end, so short or empty data falls through to
    // Unknown.
    if (data.mid(i, 6).compare("object", Qt::CaseInsensitive) == 0)
        return Form::Text;
    return Form::Unknown;
}

ComponentObject ComponentStream::parse(const QByteArray &data)
{
    // Unknown goes to the text reader as well: it accepts a root begun with "inherited" or
    // "inline", which detectForm() does not recognise, and reports a positioned error for other
    // content.
    if (detectForm(data) == Form::Binary)
        return parseBinary(data);
    return parseText(data);
}

ComponentObject ComponentStream::parseText(const QByteArray &data)
{
    return ComponentStreamTextReader(data).read();
}

ComponentObject ComponentStream::parseBinary(const QByteArray &data)
{
    return ComponentStreamBinaryReader(data).read();
}

QString ComponentStream::excerpt(QStringView text)
{
    qsizetype length = ComponentStreamLimits::excerptLength;
    if (text.size() <= length)
        return text.toString();
    // Do not cut a surrogate pair in half: if the 40th unit is a high surrogate, 39 are kept.
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length).toString() + QChar(0x2026);
}

QString ComponentStream::decodeCodePage(const QByteArray &bytes)
{
    // The file does not say its code page; Windows-1252 is the commonest and maps every byte.
    // The mapping decodes again by the font's charset where it has one.
    return CodePages::decodeUtf8Or(bytes, 1252);
}

void ComponentStream::setCodePageText(ComponentValue &value, const QByteArray &bytes)
{
    value.text = decodeCodePage(bytes);
    for (char c : bytes) {
        // The cast matters where plain char is signed: there a byte such as 0xE9 is negative and
        // would not compare as 0x80 or above.
        if (static_cast<unsigned char>(c) >= 0x80) {
            value.bytes = bytes;
            return;
        }
    }
}

} // namespace brevane
