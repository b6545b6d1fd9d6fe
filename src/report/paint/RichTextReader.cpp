/*
 * Turns RTF into a QTextDocument, then measures it, paints it or takes its plain text. read()
 * tells RTF from ordinary text and hands RTF to Parser, which walks the string once and collects
 * characters into runs of one look that it inserts through a cursor. mmHeight() and paint() both
 * lay the document out at measureDpi, so a measured height matches what is painted at the same
 * width. Undecoded bytes, unflushed text and a pending paragraph wait in Parser's fields, and
 * their flushing order decides both the order and the look of the text.
 */
#include "RichTextReader.h"

#include "CodePages.h"
#include "TextMeasure.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVector>
#include <cmath>
#include <map>
#include <vector>

namespace brevane {

namespace {

// Says where the characters of a group go: into the document, a font name, a colour entry or
// nowhere.
enum class Destination { Text, FontTable, ColorTable, Skip };

// The look of a character as the RTF states it. Zero and -1 mean "not stated", and charFormat()
// fills those in from the object's font.
struct CharState
{
    int font = -1; // a number of the font table; -1: the object's font
    // \fs counts half points, so \fs23 is stored as 11.5.
    double size = 0; // points; 0: the object's size
    bool bold = false, italic = false, underline = false, strikeOut = false;
    int vertical = 0; // 1 superscript, -1 subscript
    int color = 0; // an index of the colour table; 0: automatic
    int highlight = 0;
};

// Paragraph settings in twips, 1440 to the inch, which pixels() converts. \pard puts all of them
// back to these defaults.
struct ParagraphState
{
    Qt::Alignment alignment = Qt::AlignLeft;
    int leftIndent = 0, rightIndent = 0, firstIndent = 0, spaceBefore = 0, spaceAfter = 0; // twips
};

// Everything a brace pair scopes. An opening brace copies the current group and a closing one
// drops the copy, which restores the outer settings without further work.
struct Group
{
    CharState chars;
    ParagraphState paragraph;
    Destination destination = Destination::Text;
    int unicodeSkip = 1; // \ucN: characters that stand in for a \uN character
};

struct FontEntry
{
    QString name;
    int charset = 1;
};

// Destinations whose content does not print.
bool isSkipped(const QByteArray &word)
{
    // The comparison is exact and case-sensitive, as RTF control words are. A word listed here
    // silences the rest of its group, including any group nested in it.
    static const char *const words[] = { "stylesheet", "info", "pict", "object", "objdata", "header",
        "headerl", "headerr", "headerf", "footer", "footerl", "footerr", "footerf", "footnote", "fldinst",
        "listtable", "listoverridetable", "revtbl", "rsidtbl", "xmlnstbl", "generator", "themedata",
        "colorschememapping", "datastore", "latentstyles", "pgdsctbl", "bkmkstart", "bkmkend", "pn",
        "filetbl", "mmathPr", "userprops", "docvar", "template", "nonshppict", "shppict", "shp", "atnid",
        "atnauthor", "annotation", "comment", "private", "xe", "tc", "txe", "falt", "panose", "fonttbl" };
    for (const char *w : words) {
        if (word == w)
            return true;
    }
    return false;
}

// A single pass over the RTF, driven by run(). Control words change the innermost group, and
// characters are routed by that group's destination. Create one for each document and call run()
// once, since no state is reset.
class Parser
{
public:
    Parser(const QString &rtf, const FontSpec &font, double dpi, QTextDocument &document)
        : m_rtf(rtf)
        , m_font(font)
        , m_dpi(dpi)
        , m_cursor(&document)
    {
        // The outermost group starts with the object's own bold, italic, underline and strike-out.
        // \plain returns to this same state, so a bold object stays bold after \plain.
        Group base;
        base.chars.bold = font.bold;
        base.chars.italic = font.italic;
        base.chars.underline = font.underline;
        base.chars.strikeOut = font.strikeOut;
        m_plain = base.chars;
        m_groups.push_back(base);
    }

    // Reads one brace, backslash sequence or plain character at a time. Each branch moves m_pos
    // forward before it does anything else, so malformed input still comes to an end.
    void run()
    {
        const qsizetype n = m_rtf.size();
        while (m_pos < n) {
            const QChar c = m_rtf.at(m_pos);
            if (c == QLatin1Char('{')) {
                ++m_pos;
                // Waiting bytes are decoded by the font and destination of the current group, so
                // they must go out before the group stack changes.
                flushAll();
                m_skip = 0;
                // Very deep nesting is read flat rather than without bound.
                if (m_groups.size() < 512)
                    m_groups.push_back(m_groups.back());
                else
                    ++m_flatDepth;
            } else if (c == QLatin1Char('}')) {
                ++m_pos;
                flushAll();
                m_skip = 0;
                // Closing braces first pay off the openings that were read flat; otherwise they
                // would close outer groups too early. With 512 groups on the stack and three more
                // openings, the next three closings only bring m_flatDepth back to 0. The base
                // group is never popped, so a surplus brace does no harm and group() stays valid.
                if (m_flatDepth > 0)
                    --m_flatDepth;
                else if (m_groups.size() > 1) {
                    // Font entries often sit in groups of their own inside the table. Closing such
                    // a group ends the entry even when its semicolon is absent; closing the table
                    // itself does not count, as its parent is no font table.
                    const Destination closing = m_groups.back().destination;
                    m_groups.pop_back();
                    if (closing == Destination::FontTable
                        && m_groups.back().destination == Destination::FontTable)
                        endFontEntry();
                }
            } else if (c == QLatin1Char('\\')) {
                ++m_pos;
                controlWord();
            } else {
                ++m_pos;
                // Bare line breaks only lay out the RTF source and are not part of the text.
                if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
                    continue;
                character(c);
            }
        }
        flushAll();
        // The last paragraph often has no \par to format it. Its settings come from m_lastFormat,
        // taken with the last text, because the groups that held them may be closed by now. After
        // a final \par the paragraph is already formatted, and no empty one is added.
        if (!m_pendingBlock && m_hasText)
            m_cursor.setBlockFormat(m_lastFormat);
    }

private:
    Group &group() { return m_groups.back(); }

    // Entry point for every single character, whether typed plainly or named by a control word
    // such as \bullet.
    void character(QChar c)
    {
        // Bytes read earlier come before this character in the text, so they are decoded first.
        flushBytes();
        switch (group().destination) {
        case Destination::Skip:
            return;
        case Destination::FontTable:
            if (c == QLatin1Char(';'))
                endFontEntry();
            else
                m_fontName.append(c);
            return;
        case Destination::ColorTable:
            if (c == QLatin1Char(';')) {
                // An entry without components is stored as an invalid colour, which means
                // automatic. In "\colortbl;\red255\green0\blue0;" the first semicolon makes entry
                // 0 invalid and the second makes entry 1 red, so \cf1 is red.
                m_colors.push_back(m_colorSet ? QColor(m_red, m_green, m_blue) : QColor());
                m_red = m_green = m_blue = 0;
                m_colorSet = false;
            }
            return;
        case Destination::Text:
            break;
        }
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        emitText(QString(c));
    }

    void emitText(const QString &text)
    {
        // The paragraph announced by the last \par is created only now that it has text.
        if (m_pendingBlock) {
            flushText();
            m_cursor.insertBlock();
            m_pendingBlock = false;
        }
        // Remembered with each piece of text for the end of run(), when this group may no longer
        // exist.
        m_lastFormat = blockFormat();
        m_hasText = true;
        const CharState &s = group().chars;
        // Text of one look is gathered into one run; a change of look sends the old run out first,
        // with the look it was collected under.
        if (!m_text.isEmpty() && !sameLook(s, m_textState))
            flushText();
        if (m_text.isEmpty())
            m_textState = s;
        m_text += text;
    }

    static bool sameLook(const CharState &a, const CharState &b)
    {
        return a.font == b.font && a.size == b.size && a.bold == b.bold && a.italic == b.italic
            && a.underline == b.underline && a.strikeOut == b.strikeOut && a.vertical == b.vertical
            && a.color == b.color && a.highlight == b.highlight;
    }

    // Settles what the RTF left open. A stated font number that the table lacks takes the object's
    // family, while an unstated one first tries \deff. The size falls back to the object's and
    // then to 10 points, and an automatic colour becomes the object's colour.
    QTextCharFormat charFormat(const CharState &s) const
    {
        QTextCharFormat f;
        const auto font = m_fonts.find(s.font >= 0 ? s.font : m_defaultFont);
        const QString family
            = font != m_fonts.end() && !font->second.name.isEmpty() ? font->second.name : m_font.name;
        f.setFontFamilies({ family });
        f.setFontPointSize(s.size > 0 ? s.size : (m_font.size > 0 ? m_font.size : 10));
        f.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(s.italic);
        f.setFontUnderline(s.underline);
        f.setFontStrikeOut(s.strikeOut);
        // Hinting would fit glyph widths to one resolution, while paint() scales this layout to
        // others.
        f.setFontHintingPreference(QFont::PreferNoHinting);
        if (s.vertical)
            f.setVerticalAlignment(
                s.vertical > 0 ? QTextCharFormat::AlignSuperScript : QTextCharFormat::AlignSubScript);
        const QColor color = colorAt(s.color);
        f.setForeground(color.isValid() ? color : m_font.color);
        const QColor highlight = colorAt(s.highlight);
        if (highlight.isValid())
            f.setBackground(highlight);
        return f;
    }

    // Index 0, negative numbers and numbers past the table all give an invalid colour, which
    // charFormat() treats as not stated.
    QColor colorAt(int index) const
    {
        return index > 0 && index < int(m_colors.size()) ? m_colors[index] : QColor();
    }

    // 720 twips are half an inch, which makes 600 units at 1200 dpi.
    double pixels(int twips) const { return twips / 1440.0 * m_dpi; }

    QTextBlockFormat blockFormat() const
    {
        const ParagraphState &p = m_groups.back().paragraph;
        QTextBlockFormat f;
        f.setAlignment(p.alignment);
        f.setLeftMargin(pixels(p.leftIndent));
        f.setRightMargin(pixels(p.rightIndent));
        f.setTextIndent(pixels(p.firstIndent));
        f.setTopMargin(pixels(p.spaceBefore));
        f.setBottomMargin(pixels(p.spaceAfter));
        return f;
    }

    void flushText()
    {
        if (m_text.isEmpty())
            return;
        // Uses the look saved when the run began, not the group's current one, which may have
        // changed since.
        m_cursor.insertText(m_text, charFormat(m_textState));
        m_text.clear();
    }

    // \'hh bytes, decoded together so that a double-byte character stays whole.
    void flushBytes()
    {
        if (m_bytes.isEmpty())
            return;
        const QByteArray bytes = m_bytes;
        m_bytes.clear();
        if (group().destination == Destination::FontTable) {
            // A font name is decoded by the charset of its own entry, so \fcharset counts only if
            // it precedes the name's bytes.
            const auto entry = m_fonts.find(m_fontNumber);
            const int charset = entry != m_fonts.end() ? entry->second.charset : 1;
            m_fontName += CodePages::decode(bytes, codePageFor(charset));
            return;
        }
        if (group().destination != Destination::Text)
            return;
        // Text bytes follow the charset of the font in force, or of the \deff font when none is
        // set.
        const auto font = m_fonts.find(group().chars.font >= 0 ? group().chars.font : m_defaultFont);
        emitText(CodePages::decode(bytes, codePageFor(font != m_fonts.end() ? font->second.charset : 1)));
    }

    // The font's charset decides first, then the document's \ansicpg, and the default code page
    // comes last.
    int codePageFor(int charset) const
    {
        if (const int own = CodePages::ofCharset(charset))
            return own;
        return m_ansiCodePage > 0 ? m_ansiCodePage : CodePages::defaultCodePage();
    }

    // The order matters: decoding the bytes can add to m_text, which is then inserted.
    void flushAll()
    {
        flushBytes();
        flushText();
    }

    // Stores the collected name under the current font number. A semicolon, the next \f and a
    // closing brace may all end the same entry; the later calls find no name and change nothing.
    void endFontEntry()
    {
        flushBytes();
        QString name = m_fontName.trimmed();
        // An escaped semicolon does not end the entry in character(), so it may still hang on the
        // name.
        if (name.endsWith(QLatin1Char(';')))
            name.chop(1);
        if (!name.isEmpty())
            m_fonts[m_fontNumber].name = name;
        m_fontName.clear();
    }

    // Closes the current paragraph but leaves the next one pending. For "a\par\par b" the first
    // mark formats the paragraph of "a", the second inserts and formats an empty one, and "b" then
    // opens the third.
    void paragraphEnd()
    {
        flushAll();
        if (group().destination != Destination::Text)
            return;
        // The paragraph mark ends this paragraph, with the settings in force at the mark; the
        // next one starts only if something follows.
        if (m_pendingBlock)
            m_cursor.insertBlock();
        m_cursor.setBlockFormat(blockFormat());
        m_pendingBlock = true;
    }

    // Reads what follows a backslash: letters, an optional signed number and one optional space.
    // Anything that does not begin with an ASCII letter is a one-character symbol.
    void controlWord()
    {
        if (m_pos >= m_rtf.size())
            return;
        const QChar first = m_rtf.at(m_pos);
        if (!first.isLetter() || first.unicode() > 127) {
            ++m_pos;
            controlSymbol(first);
            return;
        }
        QByteArray word;
        while (m_pos < m_rtf.size() && word.size() < 32) {
            const QChar c = m_rtf.at(m_pos);
            if (c.unicode() > 127 || !c.isLetter())
                break;
            word.append(char(c.unicode()));
            ++m_pos;
        }
        bool hasParameter = false;
        bool negative = false;
        long long parameter = 0;
        if (m_pos < m_rtf.size() && m_rtf.at(m_pos) == QLatin1Char('-')) {
            negative = true;
            ++m_pos;
        }
        int digits = 0;
        while (m_pos < m_rtf.size() && m_rtf.at(m_pos).isDigit() && m_rtf.at(m_pos).unicode() < 128) {
            // Only the first ten digits count, though all are consumed. Ten digits fit a long
            // long, and the clamp below brings the value into int range with room for later sums
            // such as n + 65536.
            if (digits < 10)
                parameter = parameter * 10 + (m_rtf.at(m_pos).unicode() - '0');
            ++digits;
            ++m_pos;
        }
        hasParameter = digits > 0;
        if (negative)
            parameter = -parameter;
        if (m_pos < m_rtf.size() && m_rtf.at(m_pos) == QLatin1Char(' '))
            ++m_pos; // the delimiter belongs to the word
        apply(word, hasParameter, int(std::clamp<long long>(parameter, -1'000'000'000, 1'000'000'000)));
    }

    // Handles the backslash sequences that are not words; m_pos already stands after the symbol
    // itself.
    void controlSymbol(QChar c)
    {
        switch (c.unicode()) {
        case '\'': {
            auto hexDigit = [](QChar h) {
                const char16_t u = h.unicode();
                return u >= '0' && u <= '9' ? u - '0'
                    : u >= 'a' && u <= 'f'  ? u - 'a' + 10
                    : u >= 'A' && u <= 'F'  ? u - 'A' + 10
                                            : -1;
            };
            int value = 0, digits = 0;
            while (digits < 2 && m_pos < m_rtf.size() && hexDigit(m_rtf.at(m_pos)) >= 0) {
                value = value * 16 + hexDigit(m_rtf.at(m_pos));
                ++digits;
                ++m_pos;
            }
            if (digits != 2)
                return; // a broken escape stands for nothing
            if (group().destination == Destination::Skip || group().destination == Destination::ColorTable)
                return;
            if (m_skip > 0) {
                --m_skip;
                return;
            }
            flushTextIfLookChanged();
            // Bytes are held until something other than \'hh arrives, so \'83\'65 reaches the
            // decoder as one pair rather than as two broken halves.
            m_bytes.append(char(value));
            return;
        }
        // Marks the group as one that readers may ignore. The rest of it is dropped, unless
        // \fonttbl or \colortbl follows, which apply() looks at before the skip.
        case '*':
            group().destination = Destination::Skip;
            return;
        case '~':
            // These two symbols become the no-break space and the non-breaking hyphen, which keep
            // their neighbours on one line.
            character(QChar(0x00A0));
            return;
        case '_':
            character(QChar(0x2011));
            return;
        case '-': // an optional hyphen: printed only where a line breaks
            return;
        // A backslash at the end of a source line equals \par. With \r\n the \r ends the paragraph
        // and run() passes over the \n.
        case '\r':
        case '\n':
            paragraphEnd();
            return;
        case '\t':
            character(QLatin1Char('\t'));
            return;
        // In a font name the symbol is appended directly, because character() would take a
        // semicolon as the end of the entry.
        default: // \\ \{ \} and the rest stand for themselves
            if (group().destination == Destination::FontTable)
                m_fontName.append(c);
            else
                character(c);
            return;
        }
    }

    void flushTextIfLookChanged()
    {
        if (!m_text.isEmpty() && !sameLook(group().chars, m_textState))
            flushText();
    }

    // Carries out one control word on the innermost group. The tests run in a fixed order: tables
    // first, then skipped groups, then words inside the tables, and only then those that produce
    // or format text.
    void apply(const QByteArray &w, bool hasParameter, int n)
    {
        Group &g = group();
        CharState &c = g.chars;
        ParagraphState &p = g.paragraph;
        // A switch without a number turns its property on: \b and \b1 start bold, \b0 ends it.
        const bool on = !hasParameter || n != 0;
        if (w != "u")
            m_skip = 0;
        // Must precede any change below, since \f, \ansicpg or a new destination would alter how
        // the waiting bytes are decoded.
        flushBytes();

        if (w == "fonttbl") {
            g.destination = Destination::FontTable;
            return;
        }
        if (w == "colortbl") {
            g.destination = Destination::ColorTable;
            return;
        }
        if (g.destination == Destination::Skip)
            return;
        if (isSkipped(w)) {
            g.destination = Destination::Skip;
            return;
        }
        if (g.destination == Destination::FontTable) {
            if (w == "f") {
                // The name gathered so far belongs to the previous number, so it is stored before
                // m_fontNumber changes.
                endFontEntry();
                m_fontNumber = n;
                // Creates the entry even if no name follows; charFormat() then uses the object's
                // family but the charset still applies.
                m_fonts[n];
            } else if (w == "fcharset") {
                m_fonts[m_fontNumber].charset = n;
            }
            return;
        }
        if (g.destination == Destination::ColorTable) {
            // One component is enough to make the entry a colour, and those not given stay 0.
            if (w == "red")
                m_red = std::clamp(n, 0, 255);
            else if (w == "green")
                m_green = std::clamp(n, 0, 255);
            else if (w == "blue")
                m_blue = std::clamp(n, 0, 255);
            else
                return;
            m_colorSet = true;
            return;
        }

        if (w == "bin") {
            // Binary data of the given length follows (in pictures and objects): never text.
            m_pos = std::min(m_rtf.size(), m_pos + std::max(0, n));
            return;
        }
        // Breaks between sections, pages and table rows all become paragraph ends; a table
        // therefore shows one line per row with its cells parted by tabs.
        if (w == "par" || w == "sect" || w == "page" || w == "row")
            paragraphEnd();
        else if (w == "line")
            character(QChar::LineSeparator);
        else if (w == "tab" || w == "cell")
            character(QLatin1Char('\t'));
        else if (w == "u") {
            if (!hasParameter)
                return;
            const int code = n < 0 ? n + 65536 : n;
            m_skip = 0;
            if (code > 0 && code < 65536)
                character(QChar(char16_t(code)));
            m_skip = g.unicodeSkip;
        } else if (w == "uc")
            g.unicodeSkip = std::clamp(n, 0, 8);
        else if (w == "deff")
            m_defaultFont = n;
        else if (w == "ansicpg")
            m_ansiCodePage = n;
        else if (w == "lquote")
            character(QChar(0x2018));
        else if (w == "rquote")
            character(QChar(0x2019));
        else if (w == "ldblquote")
            character(QChar(0x201C));
        else if (w == "rdblquote")
            character(QChar(0x201D));
        else if (w == "bullet")
            character(QChar(0x2022));
        else if (w == "endash")
            character(QChar(0x2013));
        else if (w == "emdash")
            character(QChar(0x2014));
        else if (w == "emspace" || w == "enspace" || w == "qmspace")
            character(QLatin1Char(' '));
        else if (w == "plain")
            c = m_plain;
        else if (w == "b")
            c.bold = on;
        else if (w == "i")
            c.italic = on;
        else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "ulth" || w == "uldash")
            c.underline = on;
        else if (w == "ulnone")
            c.underline = false;
        else if (w == "strike" || w == "striked")
            c.strikeOut = on;
        else if (w == "super")
            c.vertical = on ? 1 : 0;
        else if (w == "sub")
            c.vertical = on ? -1 : 0;
        else if (w == "nosupersub")
            c.vertical = 0;
        else if (w == "f" && hasParameter)
            c.font = n;
        else if (w == "fs" && hasParameter)
            c.size = n > 0 ? n / 2.0 : 0;
        else if (w == "cf")
            c.color = n;
        else if (w == "highlight" || w == "cb" || w == "chcbpat")
            c.highlight = n;
        else if (w == "pard")
            p = ParagraphState();
        else if (w == "ql")
            p.alignment = Qt::AlignLeft;
        else if (w == "qc")
            p.alignment = Qt::AlignHCenter;
        else if (w == "qr")
            p.alignment = Qt::AlignRight;
        else if (w == "qj")
            p.alignment = Qt::AlignJustify;
        else if (w == "li")
            p.leftIndent = n;
        else if (w == "ri")
            p.rightIndent = n;
        else if (w == "fi")
            p.firstIndent = n;
        else if (w == "sb")
            p.spaceBefore = n;
        else if (w == "sa")
            p.spaceAfter = n;
        // Everything else (page setup, tables' geometry, language, revision marks...) does not
        // change what a report object shows.
    }

    // Held by reference, so the string must outlive the parser.
    const QString &m_rtf;
    FontSpec m_font;
    double m_dpi;
    QTextCursor m_cursor;
    qsizetype m_pos = 0;
    // Innermost group last; never empty once the constructor has run.
    std::vector<Group> m_groups;
    int m_flatDepth = 0;
    CharState m_plain;
    std::map<int, FontEntry> m_fonts;
    int m_fontNumber = 0;
    int m_defaultFont = -1; // \deff
    // Collects the name of the font entry being read, until endFontEntry() stores it.
    QString m_fontName;
    std::vector<QColor> m_colors;
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_colorSet = false;
    int m_ansiCodePage = 0;
    int m_skip = 0;
    QByteArray m_bytes;
    // The run not yet inserted into the document; m_textState holds the look it began with.
    QString m_text;
    CharState m_textState;
    // Set when a paragraph has ended and the next one has not been created.
    bool m_pendingBlock = false;
    bool m_hasText = false;
    QTextBlockFormat m_lastFormat;
};

// The resolution heights are measured at: fine enough that rounding stays under a micrometre
// per line, and the same for every caller.
constexpr double measureDpi = 1200;

// A single shared pixel is enough, as layouts take only the resolution from it. QImage stores
// whole dots per metre, so 1200 dpi becomes 47244.
QPaintDevice *measuringDevice()
{
    static QImage image = [] {
        QImage i(1, 1, QImage::Format_ARGB32_Premultiplied);
        i.setDotsPerMeterX(int(std::lround(measureDpi / 0.0254)));
        i.setDotsPerMeterY(int(std::lround(measureDpi / 0.0254)));
        return i;
    }();
    return &image;
}

} // namespace

// The resolution must be that of the document's paint device: indents are converted here by dpi,
// while the layout sizes the fonts by the device.
RichTextReader::RichTextReader(const FontSpec &font, double dpi)
    : m_font(font)
    , m_dpi(dpi)
{ }

// Leading white space is allowed, but the signature itself must match exactly. An empty text is
// not rich text.
bool RichTextReader::isRichText(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return text.mid(i, 5) == QLatin1String("{\\rtf");
}

// Replaces the document's content. Text without the RTF signature is inserted as it stands, in the
// object's colour, so plain data shows up too.
void RichTextReader::read(const QString &rtf, QTextDocument &document) const
{
    document.clear();
    document.setDocumentMargin(0);
    document.setDefaultFont(TextMeasure::fontOf(m_font));
    if (!isRichText(rtf)) {
        QTextCursor cursor(&document);
        QTextCharFormat format;
        format.setForeground(m_font.color);
        cursor.insertText(rtf, format);
        return;
    }
    Parser(rtf, m_font, m_dpi, document).run();
}

QString RichTextReader::plainText(const QString &rtf)
{
    if (!isRichText(rtf))
        return rtf;
    QTextDocument document;
    // Neither font nor resolution affects the characters, so any values do here.
    RichTextReader(FontSpec(), 96).read(rtf, document);
    QString text = document.toPlainText();
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

// Converts the width to layout units, lets the document wrap and converts the height back. A width
// of 50800 is 2 inches, or 2400 units, and a height of 300 units returns 6350. Rounding up keeps
// the last line from being cut, and a width of zero or less is laid out as 1.
int RichTextReader::mmHeight(const QString &rtf, int mmWidth, const FontSpec &font)
{
    QTextDocument document;
    document.documentLayout()->setPaintDevice(measuringDevice());
    RichTextReader(font, measureDpi).read(rtf, document);
    document.setTextWidth(std::max(1, mmWidth) / 25400.0 * measureDpi);
    const double height = document.size().height();
    return int(std::ceil(height / measureDpi * 25400.0));
}

void RichTextReader::paint(QPainter &painter, const QRectF &box, const QString &rtf, const FontSpec &font)
{
    // Laid out as mmHeight() measures it and scaled to the device, so that the preview, the
    // printer and a PDF break the lines where the first pass counted them.
    QPaintDevice *device = painter.device();
    QTextDocument document;
    document.documentLayout()->setPaintDevice(measuringDevice());
    RichTextReader(font, measureDpi).read(rtf, document);
    // On a 600 dpi device both scales are 0.5, so a box 1200 units wide is laid out at 2400 units,
    // the same 2 inches that mmHeight() would use.
    const double scaleX = device->logicalDpiX() / measureDpi, scaleY = device->logicalDpiY() / measureDpi;
    document.setTextWidth(box.width() / scaleX);
    painter.save();
    // The box is in device units, so the clip is set before the translation and scaling change the
    // painter's coordinates.
    painter.setClipRect(box, Qt::IntersectClip);
    painter.translate(box.topLeft());
    painter.scale(scaleX, scaleY);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, font.color);
    // This clip is in layout units, counted from the top left corner of the document.
    context.clip = QRectF(0, 0, box.width() / scaleX, box.height() / scaleY);
    document.documentLayout()->draw(&painter, context);
    painter.restore();
}

} // namespace brevane
