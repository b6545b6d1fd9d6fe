#pragma once

#include "Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace brevane {

// The tree that a template file holds: objects with a class, a name, ordered properties and
// children. The text form and the binary form both read into it. Qt Core only (the fuzz
// target builds the readers alone).

struct ComponentProperty;

enum class ComponentValueType {
    Integer,
    Float, // extended / double, or a text-form float without suffix
    Single, // text suffix "s", binary 4-byte float
    Currency, // text suffix "c", binary 8-byte integer / 10000
    Date, // text suffix "d", binary days since 1899-12-30
    String,
    Identifier, // enumeration values and references, possibly dotted
    Boolean,
    Nil,
    Set,
    List,
    Binary,
    Collection,
};

struct ComponentCollectionItem;

// Where a thing was read: a line and column of the text form, or a byte offset of the binary
// form (line 0). Kept as numbers: a file holds many values and few of them are ever reported.
struct ComponentSourcePosition {
    int line = 0;
    qint64 column = 0; // the byte offset when line is 0
    QString text() const;
};

struct ComponentValue {
    ComponentValueType type = ComponentValueType::Nil;
    qint64 integer = 0; // Integer; Boolean as 0/1
    double number = 0; // the float kinds
    QString text; // String, Identifier
    QStringList setItems; // Set
    // Binary; for a String of code-page bytes (a quoted text-form string with no character
    // code above 127, or the binary form's tags 6 and 12) that holds a byte above 127: those
    // bytes, so that a reader that knows their code page can decode them again.
    QByteArray bytes;
    std::vector<ComponentValue> items; // List
    std::vector<ComponentCollectionItem> collection;
    ComponentSourcePosition position;

    bool isNumber() const;
    bool isFloatKind() const;
    QString typeName() const;

    friend bool operator==(const ComponentValue &a, const ComponentValue &b);
};

struct ComponentProperty {
    QString name; // dotted, e.g. "Font.Size"
    ComponentValue value;
    friend bool operator==(const ComponentProperty &, const ComponentProperty &) = default;
};

struct ComponentCollectionItem {
    bool hasIndex = false;
    qint64 index = 0;
    std::vector<ComponentProperty> properties;
    friend bool operator==(const ComponentCollectionItem &, const ComponentCollectionItem &) = default;
};

struct ComponentObject {
    QString className;
    QString name; // may be empty
    bool inherited = false;
    bool isInline = false;
    bool hasIndex = false; // "[n]" in text, child position in binary
    qint64 index = 0;
    std::vector<ComponentProperty> properties;
    std::vector<ComponentObject> children;
    ComponentSourcePosition position;

    const ComponentProperty *property(const QString &name) const; // case-insensitive
    // Positions are where a thing was read, not part of the tree: they take no part.
    friend bool operator==(const ComponentObject &a, const ComponentObject &b);
};

// Limits that keep a hostile file from costing unbounded memory, stack or time.
struct ComponentStreamLimits {
    static constexpr int maxDepth = 64; // nested objects, lists and collections
    static constexpr qint64 maxValues = 500'000; // values and objects in one file
    static constexpr qint64 maxInputBytes = 64LL * 1024 * 1024;
    static constexpr qsizetype maxNameLength = 255; // names, class names, identifiers
    static constexpr qsizetype maxNumberLength = 100; // characters of one number
    static constexpr qint64 maxStringBytes = 16LL * 1024 * 1024; // one string value
    static constexpr qsizetype excerptLength = 40; // characters of content quoted in a message
};

// A reading fault: what is wrong (reason) and where, so that a caller can put the file's name
// in front. message() is "<reason> at <position>".
class ComponentStreamError : public Error
{
public:
    ComponentStreamError(const QString &reason, const ComponentSourcePosition &position);
    const QString &reason() const { return m_reason; }
    const ComponentSourcePosition &position() const { return m_position; }

private:
    QString m_reason;
    ComponentSourcePosition m_position;
};

class ComponentStream {
public:
    enum class Form { Text, Binary, Unknown };

    // By the first bytes: "TPF0" binary, the word "object" text.
    static Form detectForm(const QByteArray &data);
    // Reads either form; raises Error with the position of the fault.
    static ComponentObject parse(const QByteArray &data);
    static ComponentObject parseText(const QByteArray &data);
    static ComponentObject parseBinary(const QByteArray &data);

    // Quoted code-page bytes: UTF-8 when they are valid UTF-8, else Windows-1252.
    static QString decodeCodePage(const QByteArray &bytes);
    // A string value of code-page bytes: its text by decodeCodePage(), and the bytes themselves
    // when one is above 127.
    static void setCodePageText(ComponentValue &value, const QByteArray &bytes);
    // Template content as a message quotes it: at most some tens of characters, then "…".
    static QString excerpt(QStringView text);
};

} // namespace brevane
