/*
 * Parses the text form by recursive descent straight over the bytes, without a separate tokenizer.
 * read() finds the opening keyword and readObjectBody() takes over, reading properties through
 * readValue() and calling itself for nested objects. readValue() chooses the reader for strings,
 * numbers, sets, binary data, lists or collections by the first character. Apart from the jump
 * over a byte order mark, the cursor moves through advance(), which also keeps the line count that
 * error positions rely on. Limits on depth, value count and lengths are checked while reading,
 * before the input can grow large structures.
 */
#include "ComponentStreamTextReader.h"

#include "Error.h"

namespace brevane {

namespace {

// Bytes from 0x80 up count as letters, so names in a code page or in UTF-8 are gathered whole and
// decoded afterwards. The unsigned cast keeps those bytes from comparing as negative.
bool isIdentStart(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || b >= 0x80;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The dot belongs to the name: "Font.Size" is read as one word, not as two joined ones.
bool isIdentChar(char c)
{
    return isIdentStart(c) || isDigit(c) || c == '.';
}

// Returns -1 for a character that is not a hex digit, so loops can use the sign as their end
// condition.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

ComponentStreamTextReader::ComponentStreamTextReader(const QByteArray &data)
    : m_data(data)
{
}

ComponentObject ComponentStreamTextReader::read()
{
    if (m_data.size() > ComponentStreamLimits::maxInputBytes)
        throw Error(QStringLiteral("The template file is too large"));
    // Skip the UTF-8 byte order mark; its first byte is above 0x7F and would otherwise be taken
    // for the start of a name.
    if (m_data.startsWith("\xEF\xBB\xBF"))
        m_pos = 3;
    skipSpace();
    // Taken before the keyword, so the root's position and a wrong-keyword error point at the word
    // itself.
    const ComponentSourcePosition position = here();
    const QString keyword = readIdentifier("'object'");
    if (!isKeyword(keyword))
        failAt(QStringLiteral("'object' expected"), position);
    // Whatever follows the root object's "end" is not part of the report.
    return readObjectBody(keyword, position, 0);
}

// The words that open an object. "end" is not among them: callers test it themselves because it
// closes one.
bool ComponentStreamTextReader::isKeyword(const QString &word) const
{
    return word.compare(QLatin1String("object"), Qt::CaseInsensitive) == 0
        || word.compare(QLatin1String("inherited"), Qt::CaseInsensitive) == 0
        || word.compare(QLatin1String("inline"), Qt::CaseInsensitive) == 0;
}

// Reads from after the keyword up to and including the matching "end". The keyword sets the
// inherited and inline flags, and `position` is where it stood, used for the object and for errors
// about it. Properties and children may alternate in the text; they go to separate vectors, each
// in the order read.
ComponentObject ComponentStreamTextReader::readObjectBody(
    const QString &keyword, const ComponentSourcePosition &position, int depth)
{
    if (depth > ComponentStreamLimits::maxDepth)
        failAt(QStringLiteral("Objects nested too deeply"), position);
    countValue();
    ComponentObject object;
    object.position = position;
    object.inherited = keyword.compare(QLatin1String("inherited"), Qt::CaseInsensitive) == 0;
    object.isInline = keyword.compare(QLatin1String("inline"), Qt::CaseInsensitive) == 0;
    skipSpace();
    const QString first = readIdentifier("a class name");
    skipSpace();
    // The first word can be either name or class, and the colon decides: "object Band1: TBand" has
    // both, "object TBand" has a class and an empty name.
    if (peek() == ':') {
        advance();
        skipSpace();
        object.name = first;
        object.className = readIdentifier("a class name");
        skipSpace();
    } else {
        object.className = first;
    }
    // Optional child position, as in "object Band1: TBand [3]".
    if (peek() == '[') {
        object.hasIndex = true;
        object.index = readIndex();
    }
    for (;;) {
        skipSpace();
        // Names the object and where it began, because the end of the file says nothing about
        // which "end" is missing.
        if (atEnd())
            fail(QStringLiteral("'end' expected for object %1 begun at %2")
                     .arg(ComponentStream::excerpt(object.name.isEmpty() ? object.className : object.name),
                         position.text()));
        const ComponentSourcePosition wordPosition = here();
        const QString word = readIdentifier("a property name, 'object' or 'end'");
        skipSpace();
        // The equals sign is tested before the keywords, so a property may be called End or
        // Object: "End = 5" is a property, a bare "end" closes the object.
        if (peek() == '=') {
            advance();
            ComponentProperty property;
            property.name = word;
            property.value = readValue(depth + 1);
            object.properties.push_back(std::move(property));
        } else if (word.compare(QLatin1String("end"), Qt::CaseInsensitive) == 0) {
            return object;
        } else if (isKeyword(word)) {
            // The child gets the position of its own keyword, saved before the word was read.
            object.children.push_back(readObjectBody(word, wordPosition, depth + 1));
        } else {
            fail(QStringLiteral("'=' expected after %1").arg(ComponentStream::excerpt(word)));
        }
    }
}

// The body of a collection item: like an object's body but without children, so "object" with no
// equals sign is an error here. Consumes the closing "end". `what` names the container in the
// message for a file that stops early.
void ComponentStreamTextReader::readProperties(
    std::vector<ComponentProperty> &properties, int depth, const char *what)
{
    for (;;) {
        skipSpace();
        if (atEnd())
            fail(QStringLiteral("'end' expected in %1").arg(QLatin1String(what)));
        const QString word = readIdentifier("a property name or 'end'");
        skipSpace();
        if (peek() == '=') {
            advance();
            ComponentProperty property;
            property.name = word;
            property.value = readValue(depth + 1);
            properties.push_back(std::move(property));
        } else if (word.compare(QLatin1String("end"), Qt::CaseInsensitive) == 0) {
            return;
        } else {
            fail(QStringLiteral("'=' expected after %1").arg(ComponentStream::excerpt(word)));
        }
    }
}

// Skips leading space and notes the position, so a value and its errors point at its first
// character. One character is enough to choose the branch, and the called reader consumes that
// character itself. Lists and collections are handled here because they recurse, and depth + 1
// bounds that recursion.
ComponentValue ComponentStreamTextReader::readValue(int depth)
{
    skipSpace();
    ComponentValue value;
    value.position = here();
    if (depth > ComponentStreamLimits::maxDepth)
        fail(QStringLiteral("Values nested too deeply"));
    countValue();
    const char c = peek();
    if (atEnd()) {
        fail(QStringLiteral("Property value expected"));
    } else if (c == '\'' || c == '#') {
        readString(value);
    } else if (isDigit(c) || c == '-' || c == '+' || c == '$') {
        // A plus sign in front of a value is a number's sign; the plus that joins string pieces is
        // consumed inside readString() and does not come here.
        readNumber(value);
    } else if (c == '[') {
        readSet(value);
    } else if (c == '(') {
        value.type = ComponentValueType::List;
        advance();
        // Elements are separated by space alone, as in "(1 2 'a')"; a comma is rejected as an
        // invalid value by the nested call.
        for (;;) {
            skipSpace();
            if (atEnd())
                failAt(QStringLiteral("')' expected for the list begun at %1").arg(value.position.text()),
                    here());
            if (peek() == ')') {
                advance();
                break;
            }
            value.items.push_back(readValue(depth + 1));
        }
    } else if (c == '{') {
        readBinary(value);
    } else if (c == '<') {
        value.type = ComponentValueType::Collection;
        advance();
        // Expects "item", an optional index, properties and "end", repeated until the closing
        // bracket. The item's "end" is consumed by readProperties(), so the loop resumes after it.
        for (;;) {
            skipSpace();
            if (atEnd())
                fail(
                    QStringLiteral("'>' expected for the collection begun at %1").arg(value.position.text()));
            if (peek() == '>') {
                advance();
                break;
            }
            const QString word = readIdentifier("'item' or '>'");
            if (word.compare(QLatin1String("item"), Qt::CaseInsensitive) != 0)
                fail(QStringLiteral("'item' expected"));
            ComponentCollectionItem item;
            skipSpace();
            if (peek() == '[') {
                item.hasIndex = true;
                item.index = readIndex();
            }
            readProperties(item.properties, depth + 1, "a collection item");
            value.collection.push_back(std::move(item));
            countValue();
        }
    } else if (isIdentStart(c)) {
        // true, false and nil are reserved in any letter case. Other words stay as identifiers,
        // dots included, and are not looked up here.
        const QString word = readIdentifier("a value");
        if (word.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
            value.type = ComponentValueType::Boolean;
            value.integer = 1;
        } else if (word.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
            value.type = ComponentValueType::Boolean;
            value.integer = 0;
        } else if (word.compare(QLatin1String("nil"), Qt::CaseInsensitive) == 0) {
            value.type = ComponentValueType::Nil;
        } else {
            value.type = ComponentValueType::Identifier;
            value.text = word;
        }
    } else {
        fail(QStringLiteral("Invalid property value"));
    }
    return value;
}

// A string is a run of quoted pieces and # codes, and several runs may be joined with plus signs,
// often across lines. Three buffers are filled side by side: value.text takes the decoded result,
// `raw` holds quoted bytes not yet decoded, and codePage gathers the whole string as bytes. The
// last is kept in value.bytes when it holds a high byte and no # code above 127, so that it can be
// decoded again by another code page.
void ComponentStreamTextReader::readString(ComponentValue &value)
{
    value.type = ComponentValueType::String;
    QByteArray codePage; // the whole string as code-page bytes, while it can be one
    bool unicode = false; // a character code above 127: the string is not code-page bytes
    bool highByte = false;
    QByteArray raw; // quoted code-page bytes, decoded together so that multi-byte characters stay whole
    auto flush = [&] {
        if (!raw.isEmpty()) {
            value.text += ComponentStream::decodeCodePage(raw);
            raw.clear();
        }
    };
    for (;;) {
        while (peek() == '\'' || peek() == '#') {
            // Quoted bytes are checked as they come; this check also stops a string built from #
            // codes alone.
            if (value.text.size() > ComponentStreamLimits::maxStringBytes)
                failAt(QStringLiteral("String too long"), value.position);
            if (peek() == '\'') {
                const ComponentSourcePosition opening = here();
                advance();
                for (;;) {
                    const char c = peek();
                    // A quoted piece cannot span lines; long strings are continued with a plus
                    // sign. Reporting the opening quote shows which string was left open.
                    if (atEnd() || c == '\n' || c == '\r')
                        failAt(QStringLiteral("String without its closing quote"), opening);
                    // A doubled quote stands for one. In 'it''s' the first inner quote is skipped,
                    // the second is seen by peek(), and `c`, still a quote, is appended below; a
                    // quote followed by something else ends the piece.
                    if (c == '\'') {
                        advance();
                        if (peek() != '\'')
                            break;
                    }
                    codePage.append(c);
                    highByte = highByte || static_cast<unsigned char>(c) >= 0x80;
                    raw.append(c);
                    advance();
                    if (value.text.size() + raw.size() > ComponentStreamLimits::maxStringBytes)
                        failAt(QStringLiteral("String too long"), value.position);
                }
            } else {
                // Pending bytes must be decoded before the code is appended, or the characters
                // would end up in the wrong order.
                flush();
                advance();
                qint64 code = 0;
                int digits = 0;
                if (peek() == '$') {
                    advance();
                    // The loop stops once the code passes 0xFFFF, so a long row of digits cannot
                    // overflow it: #65536 leaves the loop at 65536 and is rejected below.
                    while (hexValue(peek()) >= 0 && code <= 0xFFFF) {
                        code = code * 16 + hexValue(peek());
                        advance();
                        ++digits;
                    }
                } else {
                    while (isDigit(peek()) && code <= 0xFFFF) {
                        code = code * 10 + (peek() - '0');
                        advance();
                        ++digits;
                    }
                }
                if (digits == 0)
                    fail(QStringLiteral("Character code expected after '#'"));
                if (code > 0xFFFF)
                    fail(QStringLiteral("Character code out of range"));
                // An ASCII code such as #13 is the same single byte in the gathered string; a
                // higher one is a character and not a byte, which rules out keeping the bytes.
                if (code < 0x80)
                    codePage.append(static_cast<char>(code));
                else
                    unicode = true;
                // A lone byte in this range is not valid UTF-8, so decodeCodePage() falls back to
                // Windows-1252: #128 becomes the euro sign U+20AC.
                if (code >= 0x80 && code < 0xA0) // no text means these controls: a Windows-1252 byte
                    value.text += ComponentStream::decodeCodePage(QByteArray(1, static_cast<char>(code)));
                else
                    value.text.append(QChar(static_cast<char16_t>(code)));
            }
        }
        flush();
        skipSpace();
        // The run is over. Without a plus sign the string ends here, and the space skipped to look
        // for one is not needed by the caller.
        if (peek() != '+') {
            if (highByte && !unicode)
                value.bytes = codePage;
            return;
        }
        advance();
        skipSpace();
        if (peek() != '\'' && peek() != '#')
            fail(QStringLiteral("String expected after '+'"));
    }
}

// Collects sign and digits in a buffer and converts it at the end, so the range check is left to
// Qt. Hex goes its own way and yields an Integer. Otherwise a fraction, an exponent or a suffix
// makes the number a float kind: 3 is an Integer, 3.5 a Float and 3s a Single.
void ComponentStreamTextReader::readNumber(ComponentValue &value)
{
    const qsizetype start = m_pos;
    const ComponentSourcePosition startPosition = here();
    QByteArray digits;
    // No number is that long: stop at once rather than gather megabytes of digits.
    const auto bounded = [&] {
        // 41 characters are taken, one more than excerpt() keeps, so that the quoted number ends
        // in an ellipsis. The limit counts the sign and leading zeros too.
        if (m_pos - start > ComponentStreamLimits::maxNumberLength)
            failAt(QStringLiteral("Number out of range: %1")
                       .arg(ComponentStream::excerpt(
                           QString::fromLatin1(m_data.mid(start, ComponentStreamLimits::excerptLength + 1)))),
                startPosition);
    };
    if (peek() == '-' || peek() == '+') {
        digits.append(peek());
        advance();
    }
    if (peek() == '$') {
        advance();
        qint64 n = 0;
        int count = 0;
        while (hexValue(peek()) >= 0) {
            // Sixteen hex digits fill 64 bits; leading zeros count towards them.
            if (++count > 16)
                fail(QStringLiteral("Number out of range"));
            // Shifted as unsigned, since moving bits into the sign of a signed number is not
            // portable. The bits are then taken as they are: $FFFFFFFFFFFFFFFF gives -1.
            n = static_cast<qint64>((static_cast<quint64>(n) << 4) | quint64(hexValue(peek())));
            advance();
        }
        if (count == 0)
            fail(QStringLiteral("Invalid number"));
        value.type = ComponentValueType::Integer;
        // Negated in unsigned arithmetic, because the smallest qint64 has no positive counterpart
        // and negating it directly would overflow.
        value.integer = digits.startsWith('-') ? static_cast<qint64>(0 - static_cast<quint64>(n)) : n;
    } else {
        bool isFloat = false;
        while (isDigit(peek())) {
            digits.append(peek());
            advance();
            bounded();
        }
        // Catches a sign with no digit after it, where the buffer ends in the sign itself.
        if (digits.isEmpty() || !isDigit(digits.back()))
            failAt(QStringLiteral("Invalid number"), here());
        // A dot needs a digit behind it to be a decimal point. In "1." it is left unread, and the
        // check at the end rejects the number.
        if (peek() == '.' && isDigit(peekAt(1))) {
            isFloat = true;
            digits.append('.');
            advance();
            while (isDigit(peek())) {
                digits.append(peek());
                advance();
                bounded();
            }
        }
        // Looks up to two characters ahead before taking the letter: "1e5" and "1e-5" have an
        // exponent, while in "1e" the letter stays and makes the number invalid.
        if ((peek() == 'e' || peek() == 'E')
            && (isDigit(peekAt(1)) || ((peekAt(1) == '-' || peekAt(1) == '+') && isDigit(peekAt(2))))) {
            isFloat = true;
            digits.append('e');
            advance();
            if (peek() == '-' || peek() == '+') {
                digits.append(peek());
                advance();
            }
            while (isDigit(peek())) {
                digits.append(peek());
                advance();
                bounded();
            }
        }
        // Provisional: a suffix replaces it, and a number without fraction, exponent or suffix
        // becomes an Integer below. A suffix makes even whole digits a float, so 12c is a Currency
        // with `number` 12.
        value.type = ComponentValueType::Float;
        switch (peek()) {
        case 's':
        case 'S':
            value.type = ComponentValueType::Single;
            isFloat = true;
            advance();
            break;
        case 'c':
        case 'C':
            value.type = ComponentValueType::Currency;
            isFloat = true;
            advance();
            break;
        case 'd':
        case 'D':
            value.type = ComponentValueType::Date;
            isFloat = true;
            advance();
            break;
        default:
            break;
        }
        bool ok = false;
        if (isFloat) {
            value.number = digits.toDouble(&ok);
        } else {
            value.type = ComponentValueType::Integer;
            value.integer = digits.toLongLong(&ok);
        }
        // For integers this is where a value past 9223372036854775807 is refused instead of
        // wrapping.
        if (!ok)
            failAt(QStringLiteral("Number out of range: %1")
                       .arg(ComponentStream::excerpt(QString::fromLatin1(digits))),
                startPosition);
    }
    // A number must not run into a word, or "12abc" would read as 12 followed by a stray name. One
    // character past the number is quoted to show what was wrong.
    if (isIdentChar(peek()))
        fail(QStringLiteral("Invalid number: %1")
                 .arg(QString::fromLatin1(m_data.mid(start, std::min<qsizetype>(m_pos - start + 1, 40)))));
}

// Elements are kept as text, whether names or numbers, in the order written. The empty set is
// handled first because the loop insists on an element, which also makes a trailing comma, as in
// "[a,]", an error.
void ComponentStreamTextReader::readSet(ComponentValue &value)
{
    value.type = ComponentValueType::Set;
    advance();
    skipSpace();
    if (peek() == ']') {
        advance();
        return;
    }
    for (;;) {
        skipSpace();
        if (isIdentStart(peek())) {
            value.setItems.append(readIdentifier("a set element"));
        } else if (isDigit(peek())) {
            QByteArray digits;
            // Twenty digits at most; a further one is neither a comma nor a bracket and fails
            // below.
            while (isDigit(peek()) && digits.size() < 20) {
                digits.append(peek());
                advance();
            }
            value.setItems.append(QString::fromLatin1(digits));
        } else {
            fail(QStringLiteral("Set element expected"));
        }
        countValue();
        skipSpace();
        if (peek() == ',') {
            advance();
        } else if (peek() == ']') {
            advance();
            return;
        } else {
            fail(QStringLiteral("',' or ']' expected in a set"));
        }
    }
}

// Reads hex digits in pairs up to the closing brace. `high` holds the first digit of a pair, or -1
// between pairs, so space and line breaks may fall anywhere, even within a pair.
void ComponentStreamTextReader::readBinary(ComponentValue &value)
{
    value.type = ComponentValueType::Binary;
    const ComponentSourcePosition opening = here();
    advance();
    int high = -1;
    for (;;) {
        skipSpace();
        if (atEnd())
            failAt(QStringLiteral("'}' expected for the binary data begun here"), opening);
        const char c = peek();
        if (c == '}') {
            // A digit still waiting for its partner would be half a byte.
            if (high >= 0)
                fail(QStringLiteral("Binary data with an odd number of hex digits"));
            advance();
            return;
        }
        const int nibble = hexValue(c);
        if (nibble < 0)
            fail(QStringLiteral("Invalid binary data"));
        advance();
        if (high < 0) {
            high = nibble;
        } else {
            // For "4F" the first digit leaves 4 in `high`, and the second gives 4 * 16 + 15 = 79.
            value.bytes.append(static_cast<char>(high * 16 + nibble));
            high = -1;
        }
    }
}

// Called with the cursor on the opening bracket; returns with it past the closing one. Space is
// allowed inside the brackets but not between the minus sign and the digits.
qint64 ComponentStreamTextReader::readIndex()
{
    advance(); // '['
    skipSpace();
    QByteArray digits;
    if (peek() == '-') {
        digits.append('-');
        advance();
    }
    // The 19 characters include a minus sign. Further digits are left unread and fail the bracket
    // check; no digits, or 19 that exceed qint64, fail the conversion.
    while (isDigit(peek()) && digits.size() < 19) {
        digits.append(peek());
        advance();
    }
    bool ok = false;
    const qint64 index = digits.toLongLong(&ok);
    if (!ok)
        fail(QStringLiteral("Index expected"));
    skipSpace();
    if (peek() != ']')
        fail(QStringLiteral("']' expected"));
    advance();
    return index;
}

// Reads one word, dots included, and leaves the cursor on the character after it. `expected` is
// the wording for the error when no word starts here, so callers must skip space first.
QString ComponentStreamTextReader::readIdentifier(const char *expected)
{
    if (!isIdentStart(peek()))
        fail(QStringLiteral("%1 expected").arg(QLatin1String(expected)));
    const qsizetype start = m_pos;
    const ComponentSourcePosition startPosition = here();
    while (isIdentChar(peek())) {
        advance();
        // Counted in bytes before decoding, and checked while reading, so an endless name stops at
        // the 256th byte.
        if (m_pos - start > ComponentStreamLimits::maxNameLength)
            failAt(QStringLiteral("Name too long: %1")
                       .arg(ComponentStream::excerpt(ComponentStream::decodeCodePage(
                           m_data.mid(start, ComponentStreamLimits::excerptLength + 1)))),
                startPosition);
    }
    return ComponentStream::decodeCodePage(m_data.mid(start, m_pos - start));
}

// Moves one byte, and does nothing at the end. A line feed starts a new line, so CR LF counts once
// and a lone CR not at all. Changing m_pos elsewhere would put line and column out of step.
void ComponentStreamTextReader::advance()
{
    if (m_pos < m_data.size()) {
        if (m_data[m_pos] == '\n') {
            ++m_line;
            m_lineStart = m_pos + 1;
        }
        ++m_pos;
    }
}

void ComponentStreamTextReader::skipSpace()
{
    while (!atEnd()) {
        const char c = peek();
        // Zero bytes are skipped like space, so padding between words does no harm.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' || c == '\0')
            advance();
        else
            break;
    }
}

void ComponentStreamTextReader::countValue()
{
    if (++m_values > ComponentStreamLimits::maxValues)
        fail(QStringLiteral("The template holds too many values"));
}

ComponentSourcePosition ComponentStreamTextReader::here() const
{
    // Columns start at 1 and count bytes, so a two-byte UTF-8 character takes two columns.
    return { m_line, m_pos - m_lineStart + 1 };
}

void ComponentStreamTextReader::fail(const QString &message) const
{
    failAt(message, here());
}

void ComponentStreamTextReader::failAt(const QString &message, const ComponentSourcePosition &position) const
{
    throw ComponentStreamError(message, position);
}

} // namespace brevane
