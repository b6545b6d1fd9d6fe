/*
 * Checks that the text form and the binary form of a component tree are read to equal trees, and
 * that broken input ends in an error with the right message. Valid input is compared with trees
 * built by small helper functions, then written out in binary by the test's own writer and read
 * back. Because that writer could share a mistake with the reader, some rows use bytes put
 * together by hand. Bad input runs through errorOf, which turns the outcome into a message to
 * compare. The last tests cover cut-off, deeply nested and very large input, and bytes after the
 * end of the tree.
 */
#include "ErrorOf.h"
#include "ComponentStream.h"
#include "ComponentStreamTestWriter.h"
#include "Error.h"

#include <QTest>

using namespace brevane;

namespace {

// Sets the type and leaves the other fields at their defaults, which matters because the tests
// compare whole values with ==. The helpers below start from it and fill the field that their type
// uses.
ComponentValue V(ComponentValueType type)
{
    ComponentValue v;
    v.type = type;
    return v;
}
ComponentValue I(qint64 n)
{
    ComponentValue v = V(ComponentValueType::Integer);
    v.integer = n;
    return v;
}
// Float, Single, Currency and Date share the `number` field, so the type passed here is what tells
// 1.25 from 1.25s.
ComponentValue F(double x, ComponentValueType type = ComponentValueType::Float)
{
    ComponentValue v = V(type);
    v.number = x;
    return v;
}
ComponentValue S(const QString &s)
{
    ComponentValue v = V(ComponentValueType::String);
    v.text = s;
    return v;
}
// Uses the same `text` field as a string; the type alone separates the name taCentered from the
// quoted text 'taCentered'.
ComponentValue Id(const QString &s)
{
    ComponentValue v = V(ComponentValueType::Identifier);
    v.text = s;
    return v;
}
// A Boolean is kept in `integer` as 0 or 1, and render() reads it from there.
ComponentValue B(bool b)
{
    ComponentValue v = V(ComponentValueType::Boolean);
    v.integer = b;
    return v;
}
ComponentValue Set(const QStringList &items)
{
    ComponentValue v = V(ComponentValueType::Set);
    v.setItems = items;
    return v;
}
ComponentValue List(std::vector<ComponentValue> items)
{
    ComponentValue v = V(ComponentValueType::List);
    v.items = std::move(items);
    return v;
}
// Takes hex digits, two for each byte, so "0a54" gives the bytes 0A and 54.
ComponentValue Bin(const QByteArray &hex)
{
    ComponentValue v = V(ComponentValueType::Binary);
    v.bytes = QByteArray::fromHex(hex);
    return v;
}
// An item without an index gets index 0 and hasIndex false, so it stays different from one written
// as item [0].
ComponentCollectionItem Item(std::vector<ComponentProperty> properties, std::optional<qint64> index = {})
{
    ComponentCollectionItem item;
    item.properties = std::move(properties);
    item.hasIndex = index.has_value();
    item.index = index.value_or(0);
    return item;
}
ComponentValue Coll(std::vector<ComponentCollectionItem> items)
{
    ComponentValue v = V(ComponentValueType::Collection);
    v.collection = std::move(items);
    return v;
}
// Leaves `inherited` and the index at their defaults; a test that needs them sets them on the
// result.
ComponentObject Obj(const QString &name, const QString &className,
    std::vector<ComponentProperty> properties = {}, std::vector<ComponentObject> children = {})
{
    ComponentObject o;
    o.name = name;
    o.className = className;
    o.properties = std::move(properties);
    o.children = std::move(children);
    return o;
}

// Declared ahead because the overload for objects renders property values, while the one for
// values is defined after it.
QString render(const ComponentValue &v);
// Writes a tree on one line for failure messages, for example "R: TppReport {A=1; }". The
// properties come first and the children after them, whatever their order in the file.
QString render(const ComponentObject &o)
{
    // One arg() call with four strings fills the places in a single pass, so a % sign inside a
    // name is not taken for another place.
    QString s = QStringLiteral("%1: %2%3%4 {")
                    .arg(o.name, o.className, o.inherited ? QStringLiteral(" inherited") : QString(),
                        o.hasIndex ? QStringLiteral(" [%1]").arg(o.index) : QString());
    for (const ComponentProperty &p : o.properties)
        s += p.name + QStringLiteral("=") + render(p.value) + QStringLiteral("; ");
    for (const ComponentObject &c : o.children)
        s += render(c) + QStringLiteral(" ");
    return s + QStringLiteral("}");
}
// Recurses through lists and through the properties of collection items. Strings get quotes and
// identifiers do not, so the two stay apart in a message.
QString render(const ComponentValue &v)
{
    switch (v.type) {
    case ComponentValueType::Integer:
        return QString::number(v.integer);
    case ComponentValueType::String:
        return QStringLiteral("'%1'").arg(v.text);
    case ComponentValueType::Identifier:
        return v.text;
    case ComponentValueType::Boolean:
        return v.integer ? QStringLiteral("True") : QStringLiteral("False");
    case ComponentValueType::Set:
        return QStringLiteral("[%1]").arg(v.setItems.join(QLatin1Char(',')));
    case ComponentValueType::Binary:
        return QStringLiteral("{%1}").arg(QString::fromLatin1(v.bytes.toHex()));
    case ComponentValueType::List: {
        QString s = QStringLiteral("(");
        for (const ComponentValue &i : v.items)
            s += render(i) + QLatin1Char(' ');
        return s + QStringLiteral(")");
    }
    case ComponentValueType::Collection: {
        QString s = QStringLiteral("<");
        for (const ComponentCollectionItem &i : v.collection) {
            s += QStringLiteral("item%1 ").arg(i.hasIndex ? QStringLiteral("[%1]").arg(i.index) : QString());
            for (const ComponentProperty &p : i.properties)
                s += p.name + QStringLiteral("=") + render(p.value) + QStringLiteral("; ");
            s += QStringLiteral("end ");
        }
        return s + QStringLiteral(">");
    }
    // Takes the number types, and Nil as well. The type name in front keeps a Single apart from a
    // Float of equal value, and 17 significant digits are enough to tell any two doubles apart.
    default:
        return v.typeName() + QLatin1Char(':') + QString::number(v.number, 'g', 17);
    }
}


// Mixes a string with character codes, a list, binary data, a set and a child object, so that
// cutting it at each byte stops the reader inside many kinds of value. It ends in a line break
// after the last "end", which the truncation test relies on.
const char *kValidText = "object ppReport1: TppReport\r\n"
                         "  Caption = 'It''s'#13#10'ok'\r\n"
                         "  Items.Strings = (\r\n    'a'\r\n    'b')\r\n"
                         "  Data = {\r\n    0A0B\r\n    0C}\r\n"
                         "  object ppLabel1: TppLabel\r\n"
                         "    Font.Style = [fsBold]\r\n"
                         "    mmLeft = 1852\r\n"
                         "  end\r\n"
                         "end\r\n";

} // namespace

// Qt Test calls the function with the _data suffix first and then runs the test of the same name
// once for each row. Both must be private slots to be found.
class tst_ComponentStream : public QObject {
    Q_OBJECT

private slots:
    void values_data();
    void values();
    void objects_data();
    void objects();
    void extendedFromKnownBytes_data();
    void extendedFromKnownBytes();
    void binaryStringTagsAgree();
    void codePageBytes();
    void textErrors_data();
    void textErrors();
    void binaryErrors_data();
    void binaryErrors();
    void everyTruncationFails_data();
    void everyTruncationFails();
    void deepNestingFails_data();
    void deepNestingFails();
    void hugeFilesFail_data();
    void hugeFilesFail();
    void trailingBytesTolerated();
};

// Each row holds just the text to the right of "Value = "; values() builds the object around it.
void tst_ComponentStream::values_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<ComponentValue>("expected");

    QTest::newRow("integer") << QByteArray("42") << I(42);
    QTest::newRow("negative integer") << QByteArray("-7") << I(-7);
    QTest::newRow("int32 range") << QByteArray("279401") << I(279401);
    // Too large for 32 bits, so a reader that went through int would lose the value.
    QTest::newRow("int64") << QByteArray("-9000000000") << I(-9000000000LL);
    QTest::newRow("hex integer") << QByteArray("$FF") << I(255);
    QTest::newRow("float") << QByteArray("0.75") << F(0.75);
    QTest::newRow("exponent") << QByteArray("1.5E3") << F(1500);
    QTest::newRow("negative exponent") << QByteArray("-2.5e-2") << F(-0.025);
    // The letter straight after the digits picks the type: s for Single, c for Currency and d for
    // Date. With no letter the value is a Float.
    QTest::newRow("single suffix") << QByteArray("1.25s") << F(1.25, ComponentValueType::Single);
    QTest::newRow("currency suffix") << QByteArray("12.5c") << F(12.5, ComponentValueType::Currency);
    QTest::newRow("date suffix") << QByteArray("45000.5d") << F(45000.5, ComponentValueType::Date);
    QTest::newRow("string") << QByteArray("'Arial'") << S(QStringLiteral("Arial"));
    QTest::newRow("empty string") << QByteArray("''") << S(QString());
    QTest::newRow("doubled quote") << QByteArray("'It''s'") << S(QStringLiteral("It's"));
    QTest::newRow("hash inside quotes") << QByteArray("'$ #,#0.00'") << S(QStringLiteral("$ #,#0.00"));
    // Quoted pieces and codes that touch form one string: a, then code 39 for the quote, then b,
    // then 13 and 10 for the line break.
    QTest::newRow("char codes") << QByteArray("'a'#39'b'#13#10") << S(QStringLiteral("a'b\r\n"));
    QTest::newRow("only char codes") << QByteArray("#72#105") << S(QStringLiteral("Hi"));
    // Codes from 128 to 255 go by Windows-1252, so 128 is € and not the control character U+0080.
    // For 233 and 255 the code equals the Unicode value.
    QTest::newRow("codes 128 to 255") << QByteArray("#128#233#255") << S(QString::fromUtf8("€éÿ"));
    // Codes above 255 are UTF-16 units: 24180 is 5E74, the character 年, and 26376 is 6708, the
    // character 月.
    QTest::newRow("utf-16 code") << QByteArray("#24180#26376") << S(QString::fromUtf8("年月"));
    // A plus sign carries the string on to the next line. Here 33 is the exclamation mark and 63
    // the question mark, and the line breaks themselves add nothing to the text.
    QTest::newRow("continuation") << QByteArray("'first ' +\r\n    'second'#33 +\n  #63")
                                  << S(QStringLiteral("first second!?"));
    QTest::newRow("value on next line") << QByteArray("\r\n    'below'") << S(QStringLiteral("below"));
    QTest::newRow("utf-8 bytes") << QByteArray("'\xE5\xB9\xB4'") << S(QString::fromUtf8("年"));
    QTest::newRow("identifier") << QByteArray("taCentered") << Id(QStringLiteral("taCentered"));
    QTest::newRow("dotted identifier")
        << QByteArray("Form1.ppDBPipeline1") << Id(QStringLiteral("Form1.ppDBPipeline1"));
    QTest::newRow("true") << QByteArray("True") << B(true);
    QTest::newRow("false any case") << QByteArray("fALSE") << B(false);
    QTest::newRow("nil") << QByteArray("nil") << V(ComponentValueType::Nil);
    QTest::newRow("set") << QByteArray("[fsBold, fsItalic]")
                         << Set({ QStringLiteral("fsBold"), QStringLiteral("fsItalic") });
    QTest::newRow("empty set") << QByteArray("[]") << Set({});
    // List values are separated by white space alone, so blank lines count for nothing, and
    // strings and integers may be mixed.
    QTest::newRow("list with blank lines") << QByteArray("(\r\n  'a'\r\n\r\n  'b'\r\n  3)")
                                           << List({ S(QStringLiteral("a")), S(QStringLiteral("b")), I(3) });
    QTest::newRow("empty list") << QByteArray("()") << List({});
    QTest::newRow("nested list") << QByteArray("((1 2) (-3))")
                                 << List({ List({ I(1), I(2) }), List({ I(-3) }) });
    // The digits run on across line breaks and may be in either case: 0A544A50 and 4547ff together
    // make seven bytes.
    QTest::newRow("binary over lines") << QByteArray("{\r\n  0A544A50\r\n  4547ff}") << Bin("0a544a504547ff");
    QTest::newRow("empty binary") << QByteArray("{}") << Bin("");
    QTest::newRow("collection") << QByteArray(
        "<\r\n    item\r\n      Name = 'x'\r\n      Width = 10\r\n    end\r\n    item [3]\r\n    end>")
                                << Coll({ Item({ { QStringLiteral("Name"), S(QStringLiteral("x")) },
                                              { QStringLiteral("Width"), I(10) } }),
                                       Item({}, 3) });
    QTest::newRow("empty collection") << QByteArray("<>") << Coll({});
}

// The text and the compact form of one tree read alike.
void tst_ComponentStream::values()
{
    QFETCH(QByteArray, text);
    QFETCH(ComponentValue, expected);
    // The property After shows that the reader stopped exactly at the end of the value; reading
    // too much or too little would spoil it.
    const QByteArray file = "object ppReport1: TppReport\r\n  Value = " + text + "\r\n  After = 1\r\nend\r\n";
    const ComponentObject tree = ComponentStream::parseText(file);
    QCOMPARE(tree.properties.size(), size_t(2));
    // Compared as text first, because a failed QVERIFY on == would say only that it was false and
    // not show the two values.
    QCOMPARE(render(tree.properties[0].value), render(expected));
    QVERIFY(tree.properties[0].value == expected);
    QVERIFY(tree.properties[1].value == I(1));

    // The writer turns the tree into binary, and parse() finds the form by the signature at the
    // start. Equality here means both forms lead to the same tree.
    const ComponentObject fromBinary = ComponentStream::parse(test::ComponentStreamTestWriter().write(tree));
    QCOMPARE(render(fromBinary), render(tree));
    QVERIFY(fromBinary == tree);
}

void tst_ComponentStream::objects_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<ComponentObject>("expected");

    // With a single word after the keyword and no colon, that word is the class and the name stays
    // empty.
    QTest::newRow("no name") << QByteArray("object TppReport\nend")
                             << Obj(QString(), QStringLiteral("TppReport"));
    QTest::newRow("keywords in any case")
        << QByteArray("OBJECT ppReport1: TppReport\n  Object ppLabel1: TppLabel\n  END\nEnd")
        << Obj(QStringLiteral("ppReport1"), QStringLiteral("TppReport"), {},
               { Obj(QStringLiteral("ppLabel1"), QStringLiteral("TppLabel")) });
    // Z follows the child object in the text but is expected among the properties of R, as
    // properties and children are kept in separate lists.
    QTest::newRow("nested with properties, LF")
        << QByteArray("object R: TppReport\n  A = 1\n  object B1: TppHeaderBand\n    mmHeight = 23283\n"
                      "    object L1: TppLabel\n      Caption = 'x'\n    end\n  end\n  Z = True\nend\n")
        << Obj(QStringLiteral("R"), QStringLiteral("TppReport"),
               { { QStringLiteral("A"), I(1) }, { QStringLiteral("Z"), B(true) } },
               { Obj(QStringLiteral("B1"), QStringLiteral("TppHeaderBand"),
                   { { QStringLiteral("mmHeight"), I(23283) } },
                   { Obj(QStringLiteral("L1"), QStringLiteral("TppLabel"),
                       { { QStringLiteral("Caption"), S(QStringLiteral("x")) } }) }) });
    // Built in steps because Obj() takes neither the inherited mark nor an index.
    ComponentObject inherited = Obj(QStringLiteral("C"), QStringLiteral("TppLabel"));
    inherited.inherited = true;
    inherited.hasIndex = true;
    inherited.index = 2;
    QTest::newRow("inherited with index")
        << QByteArray("object R: TppReport\r\n  inherited C: TppLabel [2]\r\n  end\r\nend")
        << Obj(QStringLiteral("R"), QStringLiteral("TppReport"), {}, { inherited });
    // The word End followed by an equals sign is a property here, so the keyword cannot be
    // recognised by its spelling alone.
    QTest::newRow("property named like a keyword")
        << QByteArray("object R: TppReport\n  End = 5\nend")
        << Obj(QStringLiteral("R"), QStringLiteral("TppReport"), { { QStringLiteral("End"), I(5) } });
}

void tst_ComponentStream::objects()
{
    QFETCH(QByteArray, text);
    QFETCH(ComponentObject, expected);
    const ComponentObject tree = ComponentStream::parse(text);
    QCOMPARE(render(tree), render(expected));
    QVERIFY(tree == expected);
    const ComponentObject fromBinary = ComponentStream::parse(test::ComponentStreamTestWriter().write(tree));
    QVERIFY(fromBinary == tree);
}

// The bytes are an 80-bit extended number, lowest byte first: eight for the mantissa, then two for
// the sign and the exponent, which is offset by 3FFF. For -2.5 the last two read C000, a negative
// sign with exponent 1, and the mantissa A0… is 1.25, so 1.25 times 2 gives 2.5.
void tst_ComponentStream::extendedFromKnownBytes_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<double>("expected");
    QTest::newRow("1.0") << QByteArray("0000000000000080ff3f") << 1.0;
    QTest::newRow("0.75") << QByteArray("00000000000000c0fe3f") << 0.75;
    QTest::newRow("-2.5") << QByteArray("00000000000000a000c0") << -2.5;
    QTest::newRow("1500") << QByteArray("00000000000080bb0940") << 1500.0;
    QTest::newRow("zero") << QByteArray("00000000000000000000") << 0.0;
}

// Checked against hand-made bytes, not only against the test's own writer.
void tst_ComponentStream::extendedFromKnownBytes()
{
    QFETCH(QByteArray, hex);
    QFETCH(double, expected);
    // The length is added up piece by piece: signature 4, class name with its length byte 10,
    // object name 3, property name 7 and the value tag 1. The ten bytes of the number follow.
    QByteArray file("TPF0\x09TppReport\x02R1\x06Weight\x05", 4 + 10 + 3 + 7 + 1);
    file += QByteArray::fromHex(hex);
    // The first zero ends the properties and the second ends the children. The length is given
    // because a zero byte would otherwise end the literal.
    file += QByteArray("\0\0", 2);
    const ComponentObject tree = ComponentStream::parse(file);
    QCOMPARE(tree.properties.size(), size_t(1));
    QCOMPARE(tree.properties[0].value.type, ComponentValueType::Float);
    QCOMPARE(tree.properties[0].value.number, expected);
    // Holds the writer to the same hand-made bytes, since the other tests trust it for their
    // binary input.
    QCOMPARE(test::ComponentStreamTestWriter::extended(expected).toHex(), hex);
}

void tst_ComponentStream::binaryStringTagsAgree()
{
    const ComponentObject tree = Obj(QStringLiteral("R"), QStringLiteral("TppReport"),
        { { QStringLiteral("Caption"), S(QString::fromUtf8("Größe 年 it's")) },
            { QStringLiteral("Font.Name"), S(QStringLiteral("Arial")) } });
    // The number is the tag the writer puts before strings. The layouts differ: 6 has one length
    // byte, 12 has four, and 18 has four that count units of two bytes. The caption has letters
    // beyond ASCII, so a wrong decoding in one of them would show.
    for (int tag : { 6, 12, 18, 20 }) {
        const ComponentObject read = ComponentStream::parse(test::ComponentStreamTestWriter(tag).write(tree));
        QVERIFY2(read == tree, qPrintable(QStringLiteral("tag %1: %2").arg(tag).arg(render(read))));
    }
}

// Older files hold code-page bytes that are not UTF-8; they read as Windows-1252, never fail.
void tst_ComponentStream::codePageBytes()
{
    // The e of Größe is written \x65 because a plain e after \xDF would be taken as part of that
    // escape. Byte 80 must come out as €.
    const ComponentObject text
        = ComponentStream::parse("object R: TppReport\n  Caption = 'Gr\xF6\xDF\x65 \x80'\nend");
    QCOMPARE(text.properties[0].value.text, QString::fromUtf8("Größe €"));
    // The literal is split before Caption because its C is a hex digit and would otherwise join
    // \x07.
    QByteArray binary("TPF0\x09TppReport\x01R\x07"
                      "Caption\x06\x03\xA5N\xB8",
        4 + 10 + 2 + 8 + 5);
    binary += QByteArray("\0\0", 2);
    const ComponentObject big5 = ComponentStream::parse(binary);
    // The bytes A5 4E B8 are not valid UTF-8, so each becomes one character under Windows-1252.
    // The stream reader does not pair them as Big5.
    QCOMPARE(big5.properties[0].value.text.size(), 3);
}

void tst_ComponentStream::textErrors_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");
    const QByteArray head = "object R: TppReport\n  ";
    // The position is that of the opening quote, not of the line end where the search for the
    // closing one stopped.
    QTest::newRow("unclosed quote") << head + "Caption = 'abc\nend"
                                    << "String without its closing quote at line 2, column 13";
    QTest::newRow("unclosed quote at end of file") << head + "Caption = 'abc"
                                                   << "String without its closing quote at line 2, column 13";
    QTest::newRow("missing end") << head + "A = 1\n"
                                 << "'end' expected for object R begun at line 1, column 1";
    QTest::newRow("no class") << QByteArray("object") << "a class name expected at line 1, column 7";
    QTest::newRow("random bytes after object")
        << QByteArray("object \x01\xfe\x02\x03") << "a class name expected at line 1, column 8";
    QTest::newRow("missing equals") << head + "Caption 'x'\nend"
                                    << "'=' expected after Caption at line 2, column 11";
    QTest::newRow("missing value") << head + "A ="
                                   << "Property value expected at line 2, column 6";
    QTest::newRow("bad value") << head + "A = ;\nend"
                               << "Invalid property value at line 2, column 7";
    // Reported at the closing brace, since the number of digits is not known to be odd before that
    // point.
    QTest::newRow("odd hex") << head + "Data = {0A1}\nend"
                             << "Binary data with an odd number of hex digits at line 2, column 14";
    QTest::newRow("bad hex") << head + "Data = {0G}\nend"
                             << "Invalid binary data at line 2, column 12";
    QTest::newRow("unclosed binary") << head + "Data = {0A0B"
                                     << "'}' expected for the binary data begun here at line 2, column 10";
    QTest::newRow("char code too big") << head + "A = #70000\nend"
                                       << "Character code out of range";
    QTest::newRow("hash without digits") << head + "A = #x\nend"
                                         << "Character code expected after '#' at line 2, column 8";
    QTest::newRow("continuation without string") << head + "A = 'a' +\n  5\nend"
                                                 << "String expected after '+' at line 3, column 3";
    // The message quotes the number up to and including the first character that does not fit, and
    // the column is that character's.
    QTest::newRow("bad number") << head + "A = 12abc\nend"
                                << "Invalid number: 12a at line 2, column 9";
    // Twenty nines go beyond the largest 64-bit integer, which has nineteen digits.
    QTest::newRow("number too big") << head + "A = 99999999999999999999\nend"
                                    << "Number out of range";
    QTest::newRow("bad set") << head + "A = [fsBold, ]\nend"
                             << "Set element expected at line 2, column 16";
    QTest::newRow("unclosed set") << head + "A = [fsBold\nend"
                                  << "',' or ']' expected in a set at line 3, column 1";
    QTest::newRow("unclosed list") << head + "A = (1 2"
                                   << "')' expected for the list begun at line 2, column 7";
    QTest::newRow("collection without item") << head + "A = <x end>\nend"
                                             << "'item' expected";
    // The "end" closes the item, so what is missing is the bracket of the collection, and the
    // position points back to where that began.
    QTest::newRow("unclosed collection") << head + "A = < item B = 1 end"
                                         << "'>' expected for the collection begun at line 2, column 7";
    QTest::newRow("item without end") << head + "A = < item B = 1 >\nend"
                                      << "a property name or 'end' expected at line 2, column 20";
    // Content quoted in a message is a short piece of it.
    const QString ellipsis(QChar(0x2026));
    QTest::newRow("number of 101 digits")
        << head + "A = " + QByteArray(101, '7') + "\nend"
        << "Number out of range: " + QString(40, u'7') + ellipsis + " at line 2, column 7";
    QTest::newRow("number too big, quoted short")
        << head + "A = " + QByteArray(60, '8') + "\nend"
        << "Number out of range: " + QString(40, u'8') + ellipsis + " at line 2, column 7";
    // A name of 256 characters is refused at its first column. The 200 characters of the next row
    // are accepted, and the error there is the missing equals sign: the name fills columns 3 to
    // 202, a space follows, and the 1 stands at column 204.
    QTest::newRow("name of 256 characters")
        << head + QByteArray(256, 'N') + " = 1\nend"
        << "Name too long: " + QString(40, u'N') + ellipsis + " at line 2, column 3";
    QTest::newRow("'=' missing after a long name")
        << head + QByteArray(200, 'M') + " 1\nend"
        << "'=' expected after " + QString(40, u'M') + ellipsis + " at line 2, column 204";
}

void tst_ComponentStream::textErrors()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    // Calls parseText() directly, so the choice between the two forms plays no part. If nothing is
    // thrown, errorOf returns "<no error>", which contains none of the expected texts.
    const QString message = errorOf([&] { ComponentStream::parseText(text); });
    QVERIFY2(message.contains(expected), qPrintable(message));
}

void tst_ComponentStream::binaryErrors_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("expected");
    // These 21 bytes end with the property name, so the value tag a row adds stands at offset 21
    // and its length or content at 22. The literal is split because the D of Data is a hex digit.
    const QByteArray head("TPF0\x09TppReport\x01R\x04"
                          "Data",
        4 + 10 + 2 + 5);
    QTest::newRow("signature only") << QByteArray("TPF0")
                                    << "Unexpected end of file (1 bytes wanted, 0 left) at byte offset 4";
    // The length 6 must be given, as the zero bytes would otherwise cut the literal short. The
    // first of them is an empty class name.
    QTest::newRow("no class name") << QByteArray("TPF0\x00\x00", 6) << "Class name expected at byte offset 4";
    // The length bytes are lowest first, so FF FF FF 7F is 2147483647. The error comes at offset
    // 26, after the tag and four length bytes, where two bytes are left.
    QTest::newRow("2 GB binary length")
        << head + QByteArray("\x0a\xff\xff\xff\x7f\x01\x02", 7)
        << "Unexpected end of file (2147483647 bytes wanted, 2 left) at byte offset 26";
    // The length counts as unsigned: FF FF FF FF must be 4294967295 and not -1, which could slip
    // past a check for too few bytes.
    QTest::newRow("4 GB long string") << head + QByteArray("\x0c\xff\xff\xff\xff", 5)
                                      << "Unexpected end of file (4294967295 bytes wanted, 0 left)";
    // The count is 2147483648 units of two bytes. Doubled it is 4294967296, which would wrap to 0
    // in 32 bits and look like an empty string.
    QTest::newRow("2 G wide string units") << head + QByteArray("\x12\x00\x00\x00\x80", 5)
                                           << "Unexpected end of file (4294967296 bytes wanted, 0 left)";
    // The length 01000001 is 16777217, one byte over 16 MB. All those bytes are really present, so
    // the check against the end of the file passes and the size limit itself is tested.
    QByteArray longString = head + QByteArray("\x0c\x01\x00\x00\x01", 5);
    longString.append(QByteArray(16 * 1024 * 1024 + 1, 'x')).append(QByteArray(2, '\0'));
    QTest::newRow("string over 16 MB") << longString << "String too long (16777217 bytes) at byte offset 22";
    QTest::newRow("short string past the end") << head
            + QByteArray("\x06\x20"
                         "abc",
                5) << "Unexpected end of file (32 bytes wanted, 3 left) at byte offset 23";
    QTest::newRow("unknown tag") << head + QByteArray("\x63\x00\x00", 3)
                                 << "Invalid value tag 99 at byte offset 21";
    QTest::newRow("end tag as value")
        << head + QByteArray("\x00\x00\x00", 3) << "Invalid value tag 0 at byte offset 21";
    // Tag 0E opens a collection, and the 08 after it cannot begin an item, so the error stands at
    // offset 22.
    QTest::newRow("collection item without list")
        << head + QByteArray("\x0e\x08\x00", 3) << "Collection item expected at byte offset 22";
    QTest::newRow("truncated extended")
        << head + QByteArray("\x05\x00\x00", 3) << "Unexpected end of file (10 bytes wanted, 2 left)";
    // The prefix byte F2 says that an index follows. The 08 at offset 5 is not the tag of an
    // integer.
    QTest::newRow("prefix without index")
        << QByteArray("TPF0\xf2\x08", 6) << "Integer expected at byte offset 5";
}

void tst_ComponentStream::binaryErrors()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, expected);
    const QString message = errorOf([&] { ComponentStream::parse(data); });
    QVERIFY2(message.contains(expected), qPrintable(message));
}

void tst_ComponentStream::everyTruncationFails_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("validFrom"); // the shortest prefix that is a whole file
    const QByteArray text(kValidText);
    // A text is complete with its last "end"; the line break behind it is not needed. The binary
    // form has nothing to spare, so its full size is the limit.
    QTest::newRow("text") << text << int(text.lastIndexOf("end") + 3);
    const QByteArray binary = test::ComponentStreamTestWriter().write(ComponentStream::parse(text));
    QTest::newRow("binary") << binary << int(binary.size());
}

void tst_ComponentStream::everyTruncationFails()
{
    QFETCH(QByteArray, data);
    QFETCH(int, validFrom);
    // Starts at 0, so empty input must fail too. The failure message names the length of the
    // prefix that was wrongly accepted.
    for (int n = 0; n < validFrom; ++n) {
        const QString message = errorOf([&] { ComponentStream::parse(data.left(n)); });
        QVERIFY2(
            message != QLatin1String("<no error>"), qPrintable(QStringLiteral("prefix of %1 bytes").arg(n)));
    }
    // Runs up to the full size. For the text this means three prefixes: without the line break,
    // with half of it and with all of it.
    for (int n = validFrom; n <= data.size(); ++n)
        QVERIFY(ComponentStream::parse(data.left(n)) == ComponentStream::parse(data));
}

void tst_ComponentStream::deepNestingFails_data()
{
    QTest::addColumn<QByteArray>("data");
    QByteArray objects;
    for (int i = 0; i < 10000; ++i)
        objects += "object A: TppRegion\n";
    QTest::newRow("text objects") << objects;
    // The brackets are not closed, and neither are the objects above. The limit must therefore act
    // on the way down, before the reader could find that an end is missing.
    QTest::newRow("text lists") << "object R: TppReport\n  A = " + QByteArray(100000, '(');
    QByteArray binaryObjects("TPF0");
    for (int i = 0; i < 10000; ++i)
        binaryObjects += QByteArray("\x01X\x00\x00", 4); // class "X", no name, no properties, then a child
    QTest::newRow("binary objects") << binaryObjects;
    // After class X, an empty name and the property A, each byte 01 opens a list inside the one
    // before.
    QTest::newRow("binary lists") << QByteArray("TPF0\x01X\x00\x01"
                                                "A",
                                         9)
            + QByteArray(100000, '\x01');
}

void tst_ComponentStream::deepNestingFails()
{
    QFETCH(QByteArray, data);
    const QString message = errorOf([&] { ComponentStream::parse(data); });
    QVERIFY2(message.contains(QLatin1String("nested too deeply")), qPrintable(message));
}

void tst_ComponentStream::hugeFilesFail_data()
{
    QTest::addColumn<QByteArray>("data");
    QByteArray list = "object R: TppReport\n  A = (";
    for (int i = 0; i < 1'100'000; ++i)
        list += "1 ";
    // This list is properly closed and the object ended, so the number of values is the one thing
    // that can fail.
    QTest::newRow("text list of a million values") << list + ")\nend";
    // Each byte 08 is a complete value, so little more than a megabyte of input asks for 1,100,000
    // values in memory. The list has no end mark, which the reader must not get as far as missing.
    QTest::newRow("binary list of a million values") << QByteArray("TPF0\x01X\x00\x01"
                                                                   "A\x01",
                                                            10)
            + QByteArray(1'100'000, '\x08');
    QByteArray set("TPF0\x01X\x00\x01"
                   "A\x0b",
        10);
    // Each name takes two bytes, its length 1 and the letter x. Set elements have to count towards
    // the limit just as list values do.
    for (int i = 0; i < 1'100'000; ++i)
        set += QByteArray("\x01x", 2);
    QTest::newRow("binary set of a million names") << set;
}

// A file may be large, but what it costs to read stays bounded.
void tst_ComponentStream::hugeFilesFail()
{
    QFETCH(QByteArray, data);
    const QString message = errorOf([&] { ComponentStream::parse(data); });
    // Only the start is compared, because the position that follows depends on the form and on
    // where the limit is reached.
    QVERIFY2(message.startsWith(QLatin1String("The template holds too many values at")), qPrintable(message));
}

void tst_ComponentStream::trailingBytesTolerated()
{
    const ComponentObject tree = ComponentStream::parse(kValidText);
    const QByteArray binary = test::ComponentStreamTestWriter().write(tree);
    // The length 8 covers the leading zero byte and the seven letters; without it the literal
    // would end at once and add nothing to the data.
    QVERIFY(ComponentStream::parse(binary + QByteArray("\0garbage", 8)) == tree);
    QVERIFY(ComponentStream::parse(QByteArray(kValidText) + "\r\n\r\n") == tree);
}

// Runs the tests without creating an application object.
QTEST_APPLESS_MAIN(tst_ComponentStream)
#include "tst_ComponentStream.moc"
