// Rich text objects: the reader's text and looks, the printed page, and the height a text
// needs for a width.
#include "DrawingTemplate.h"
#include "RichTextReader.h"

#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

using namespace brevane;
using namespace brevane::test;

namespace {

const QString header = QStringLiteral(
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}{\\f1\\fmodern\\fcharset0 "
    "Courier New;}{\\f2\\fnil\\fcharset136 PMingLiU;}{\\f3\\fnil\\fcharset204 Arial;}}"
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
    "{\\*\\generator Riched20 10.0;}\\viewkind4\\uc1 ");

// The fragment holding `word`, for its look.
QTextCharFormat formatOf(
    const QTextDocument &document, const QString &word, QTextBlockFormat *block = nullptr)
{
    // The first match in document order wins, so a sample must not use a looked-up word earlier in
    // another look.
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            if (it.fragment().text().contains(word)) {
                if (block)
                    *block = b.blockFormat();
                return it.fragment().charFormat();
            }
        }
    }
    // A word that is missing, or split over two fragments, gives an empty format and leaves *block
    // as it was. A check that something is off, such as !fontItalic(), would pass on that, so it
    // needs a check beside it that something is on.
    return {};
}

// A string literal as the template's text form writes it: it's becomes 'it''s'. The inner quotes
// are doubled before the outer ones go on, or those would be doubled too.
QString quoted(const QString &rtf)
{
    QString q = rtf;
    q.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

} // namespace

// The reader is tried on its own first, for characters and then for formats in a QTextDocument;
// after that the same markup goes through a template, the layout and a rendered page, and last the
// measured height is held against painted ink.
class tst_RichText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plainText_data()
    {
        QTest::addColumn<QString>("rtf");
        QTest::addColumn<QString>("text");
        // The raw CR LF after the last \par is not text, and that \par opens no empty third
        // paragraph.
        QTest::newRow("paragraphs, the last mark ending the last one")
            << header + "\\pard One\\par Two\\par\r\n}"
            << "One\nTwo";
        QTest::newRow("an empty paragraph between") << header + "A\\par\\par B}"
                                                    << "A\n\nB";
        // Byte 80 is the euro sign in code page 1252 but a control character in Latin-1, so this
        // row tells the two apart.
        QTest::newRow("code-page characters of the ANSI code page")
            << header + "caf\\'e9 \\'80}" << QStringLiteral("café €");
        // Under \f2 two bytes make one character, under \f3 one byte does. Of the two spaces after
        // \f0 the first ends the control word and the second is text.
        QTest::newRow("code-page characters of the font's charset")
            << header + "\\f2 \\'a4\\'a4\\'a4\\'e5\\f0  \\f3\\'cc\\'e8\\'f0}" << QStringLiteral("中文 Мир");
        QTest::newRow("unicode characters and their stand-ins")
            << header + "\\u8364?\\uc2\\u20013\\'a4\\'a4 \\uc0\\u-26523 }" << QStringLiteral("€中 顥");
        // The optional hyphen \- leaves nothing, so e and f join, while \_ stays as the
        // non-breaking hyphen U+2011.
        QTest::newRow("control symbols")
            << header + "a\\{b\\}c\\\\d\\~e\\-f\\_g}" << QStringLiteral("a{b}c\\d ef\u2011g");
        QTest::newRow("tabs, line breaks and quotes")
            << header + "a\\tab b\\line c \\lquote d\\rquote  \\ldblquote e\\rdblquote \\emdash}"
            << QStringLiteral("a\tb\nc \u2018d\u2019 \u201Ce\u201D\u2014");
        // Of a field only the result prints, not its instruction.
        QTest::newRow("destinations that do not print") << header
                + "{\\*\\unknown hidden}{\\info{\\title T}}{\\pict\\pngblip 89504e47}{\\stylesheet{\\s0 "
                  "Normal;}}"
                  "{\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt shown}}}"
                                                        << "shown";
        // The five bytes after "\bin5 " are }}{\x and must be passed over uncounted as braces; the
        // next } then closes the group and "a" is text again. Reading them as markup would end the
        // groups too early.
        QTest::newRow("binary data") << header + "{\\*\\objdata \\bin5 }}{\\x}a}"
                                     << "a";
        // Both the hex pair and the outer group are unfinished; the text read so far is kept.
        QTest::newRow("cut short") << header + "a\\'4"
                                   << "a";
        // Without the \rtf opening the string is returned as it is, braces included.
        QTest::newRow("plain text") << "not rich {text}"
                                    << "not rich {text}";
    }

    void plainText()
    {
        QFETCH(QString, rtf);
        QFETCH(QString, text);
        QCOMPARE(RichTextReader::plainText(rtf), text);
    }

    void looks()
    {
        // Text before any \f is in the default font (\deff).
        const QString rtf = header
            + "\\pard\\qc\\b Title\\b0\\par\\pard\\qr\\li720\\i slanted\\i0  \\ul under\\ulnone  \\strike "
              "struck\\strike0 "
              "\\cf1 red\\cf2  blue\\cf0\\par\\pard\\qj\\f1\\fs32 mono \\plain plain\\par}";
        QTextDocument document;
        // What the markup leaves unsaid comes from here. The size and the green show through
        // below, but the name does not, because \deff0 already names Arial.
        FontSpec font;
        font.name = QStringLiteral("DejaVu Sans");
        font.size = 9;
        font.color = QColor(0, 128, 0);
        RichTextReader(font, 96).read(rtf, document);
        // Three \par make three blocks; the last one adds no empty fourth.
        QCOMPARE(document.blockCount(), 3);
        QTextBlockFormat block;
        QTextCharFormat f = formatOf(document, QStringLiteral("Title"), &block);
        QCOMPARE(f.fontWeight(), int(QFont::Bold));
        QCOMPARE(f.fontFamilies().toStringList(), QStringList { QStringLiteral("Arial") });
        QCOMPARE(f.fontPointSize(), 9.0); // no \fs: the object's size
        QCOMPARE(block.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        f = formatOf(document, QStringLiteral("slanted"), &block);
        QVERIFY(f.fontItalic());
        // \pard resets only the paragraph's settings, so it is \b0 that ends the bold.
        QCOMPARE(f.fontWeight(), int(QFont::Normal));
        QCOMPARE(block.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        // \li counts twips, 1440 to the inch: 720 / 1440 * 96 = 48.
        QCOMPARE(block.leftMargin(), 48.0); // half an inch at 96 dpi
        QVERIFY(formatOf(document, QStringLiteral("under")).fontUnderline());
        QVERIFY(!formatOf(document, QStringLiteral("under")).fontItalic());
        QVERIFY(formatOf(document, QStringLiteral("struck")).fontStrikeOut());
        QCOMPARE(formatOf(document, QStringLiteral("red")).foreground().color(), QColor(255, 0, 0));
        QCOMPARE(formatOf(document, QStringLiteral("blue")).foreground().color(), QColor(0, 0, 255));
        QCOMPARE(formatOf(document, QStringLiteral("slanted")).foreground().color(), QColor(0, 128, 0));
        f = formatOf(document, QStringLiteral("mono"), &block);
        QCOMPARE(f.fontFamilies().toStringList(), QStringList { QStringLiteral("Courier New") });
        // \fs counts half points, so \fs32 is 16 pt.
        QCOMPARE(f.fontPointSize(), 16.0);
        QCOMPARE(block.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignJustify);
        // \plain goes back to the default font (\deff) and the object's size.
        f = formatOf(document, QStringLiteral("plain"));
        QCOMPARE(f.fontFamilies().toStringList(), QStringList { QStringLiteral("Arial") });
        QCOMPARE(f.fontPointSize(), 9.0);
    }

    void printed_data()
    {
        QTest::addColumn<bool>("binary");
        QTest::newRow("text form") << false;
        QTest::newRow("binary form") << true;
    }

    void printed()
    {
        // The page shows the text, never the markup: the title centred in the box, the red word
        // in red, the paragraphs one under the other.
        QFETCH(bool, binary);
        // \fs28 is 14 pt, the height of the strip searched for the title below.
        const QString rtf = header + "\\pard\\qc\\fs28 WWWW\\par\\pard\\fs20 left \\cf1 RED\\cf0\\par}";
        // Template measures are thousandths of a millimetre: the box starts at 10 mm, 5 mm and is
        // 60 mm by 30 mm.
        const TemplateObject object { QStringLiteral("TppRichText"), QStringLiteral("ppRichText1"),
            { QStringLiteral("RichText = ") + quoted(rtf), QStringLiteral("mmLeft = 10000"),
                QStringLiteral("mmTop = 5000"), QStringLiteral("mmWidth = 60000"),
                QStringLiteral("mmHeight = 30000") } };
        const QByteArray text = templateText({ object });
        QTemporaryDir dir;
        const ReportDefinition definition = loadTemplate(dir, binary ? binaryForm(text) : text);
        ListingTableFixture f;
        f.fill(1);
        const ReportLayout layout(definition, f.table);
        const std::vector<PlacedText> texts = layout.pageTexts(0);
        // The whole object is one placed text, its paragraphs joined by line feeds.
        QCOMPARE(texts.size(), size_t(1));
        QCOMPARE(texts[0].text, QStringLiteral("WWWW\nleft RED"));
        QCOMPARE(texts[0].mmLeft, 10000);
        QCOMPARE(texts[0].mmTop, 5000);

        const int dpi = 200;
        const QImage page = renderPage(layout, 0, dpi);
        // Millimetres to the nearest pixel: 10 mm at 200 dpi is 78.74, so 79.
        auto px = [&](double mm) { return int(mm / 25.4 * dpi + 0.5); };
        const QRect box(px(10), px(5), px(60), px(30));
        const QRect ink = inkBounds(page);
        QVERIFY(box.contains(ink));
        // The first line, centred.
        const QRect title = inkBounds(page, QRect(box.left(), box.top(), box.width(), px(14 / 72.0 * 25.4)));
        QVERIFY(!title.isNull());
        QVERIFY2(std::abs(title.center().x() - box.center().x()) <= 3,
            qPrintable(QStringLiteral("%1 vs %2").arg(title.center().x()).arg(box.center().x())));
        // Red pixels, on the second line, right of the left edge.
        int red = 0, redLeft = INT_MAX, redTop = INT_MAX;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c = page.pixelColor(x, y);
                // White paper fails on green and blue, black ink on red; pale edge pixels from
                // smoothing are left out too.
                if (c.red() > 180 && c.green() < 90 && c.blue() < 90) {
                    ++red;
                    redLeft = std::min(redLeft, x);
                    redTop = std::min(redTop, y);
                }
            }
        }
        QVERIFY(red > 20);
        // "left " stands before the red word, so red starting within 5 mm of the edge would mean
        // the colour began too early.
        QVERIFY(redLeft > box.left() + px(5));
        QVERIFY(redTop > title.bottom());
    }

    void height()
    {
        // Three paragraphs take three lines; a narrower box wraps a long one onto more.
        FontSpec font;
        font.name = QStringLiteral("DejaVu Sans");
        const QString one = header + "\\fs24 One line\\par}";
        const QString three = header + "\\fs24 One\\par Two\\par Three\\par}";
        const int h1 = RichTextReader::mmHeight(one, 100000, font);
        const int h3 = RichTextReader::mmHeight(three, 100000, font);
        // A 12 pt line is a little more than 12 pt (4.23 mm) high.
        QVERIFY2(h1 > 4233 && h1 < 6500, qPrintable(QString::number(h1)));
        // 0.03 mm is left for rounding.
        QVERIFY2(std::abs(h3 - 3 * h1) <= 30, qPrintable(QStringLiteral("%1 vs %2").arg(h3).arg(h1)));
        const QString longText = header + "\\fs24 " + QStringLiteral("word ").repeated(40) + "\\par}";
        const int wide = RichTextReader::mmHeight(longText, 200000, font);
        const int narrow = RichTextReader::mmHeight(longText, 50000, font);
        QVERIFY2(narrow >= 3 * wide, qPrintable(QStringLiteral("%1 vs %2").arg(narrow).arg(wide)));
        // Painted at any resolution, the text takes the lines that were measured.
        for (const int dpi : { 96, 300, 600 }) {
            const double perMm = dpi / 25.4;
            QImage image(int(60 * perMm), int(60 * perMm), QImage::Format_RGB32);
            // The image's resolution decides how many pixels a point size takes, so it must agree
            // with perMm: 96 dpi is 3780 dots per metre.
            image.setDotsPerMeterX(int(dpi / 0.0254 + 0.5));
            image.setDotsPerMeterY(int(dpi / 0.0254 + 0.5));
            image.fill(Qt::white);
            QPainter painter(&image);
            // The box is 50 mm wide, as for narrow, so the lines must break at the same words.
            RichTextReader::paint(painter, QRectF(0, 0, 50 * perMm, 60 * perMm), longText, font);
            painter.end();
            // bottom() is the last inked row itself, so one is added to get a height.
            const double inkMm = (inkBounds(image).bottom() + 1) / perMm;
            // The last line's descent is blank: the ink ends within one line of the measure.
            QVERIFY2(inkMm <= narrow / 1000.0 && inkMm > narrow / 1000.0 - h1 / 1000.0,
                qPrintable(QStringLiteral("%1 dpi: ink to %2 mm, measured %3 mm")
                               .arg(dpi)
                               .arg(inkMm)
                               .arg(narrow / 1000.0)));
        }
        // Bigger type, taller text.
        QVERIFY(RichTextReader::mmHeight(header + "\\fs48 One line\\par}", 100000, font) > h1 * 3 / 2);
    }
};

// The class is declared in a .cpp, so moc's output for it has to be included here, after the
// class.
QTEST_MAIN(tst_RichText)
#include "tst_RichText.moc"
