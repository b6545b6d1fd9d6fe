// Template text saved as code-page bytes: decoded by the code page its font's charset names,
// else by the deployment's code page, in both forms; and on the printed page.
#include "CodePages.h"
#include "DrawingTemplate.h"

#include <QDir>

using namespace brevane;
using namespace brevane::test;

namespace {

// A label whose caption is `bytes` as they are, in a font of `charset`.
QByteArray labelTemplate(const QString &charset, const QByteArray &bytes, const QByteArray &caption = "'@@'")
{
    // The properties are QStrings, which cannot carry raw code-page bytes, so the caption goes in
    // with the ASCII mark @@ and the bytes take its place once the template is a QByteArray. A
    // caption passed without @@ comes through unchanged, whatever `bytes` holds.
    const TemplateObject label { QStringLiteral("TppLabel"), QStringLiteral("ppLabel1"),
        { QStringLiteral("Caption = ") + QString::fromLatin1(caption),
            QStringLiteral("Font.Charset = ") + charset, QStringLiteral("mmLeft = 1000"),
            QStringLiteral("mmTop = 1000"), QStringLiteral("mmWidth = 50000"),
            QStringLiteral("mmHeight = 5000") } };
    QByteArray text = templateText({ label });
    text.replace("@@", bytes);
    return text;
}

// Restores the deployment's code page whatever a test sets.
struct DefaultCodePage
{
    explicit DefaultCodePage(int codePage) { CodePages::setDefaultCodePage(codePage); }
    // Goes back to the fixed value 1252, not to the value found at construction, so objects of
    // this type must not be nested. As a destructor it also runs when a failed QCOMPARE returns
    // early from the test.
    ~DefaultCodePage() { CodePages::setDefaultCodePage(1252); }
};

} // namespace

// Most tests push label bytes through printed(), so they check the decoding and the layout
// together. The tests of memo lines and of the samples look at the loaded definition instead, and
// the one for an unknown code page looks at the error thrown.
class tst_CodePages : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Gives back the one text on the first page, or a description of what went wrong in its place.
    // A failed QCOMPARE then shows the loader's errors or something like "<0 texts>" next to the
    // expected text.
    QString printed(const QByteArray &data)
    {
        QStringList errors;
        const ReportDefinition definition = loadTemplate(m_dir, data, &errors);
        if (!errors.isEmpty())
            return errors.join(QLatin1Char('\n'));
        ListingTableFixture f;
        f.fill(1);
        const ReportLayout layout(definition, f.table);
        const std::vector<PlacedText> texts = layout.pageTexts(0);
        return texts.size() == 1 ? texts[0].text : QStringLiteral("<%1 texts>").arg(texts.size());
    }

private Q_SLOTS:
    void byCharset_data()
    {
        QTest::addColumn<QString>("charset");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("binary");
        // The d of Łódź is written \x64 because a plain d after \xF3 would count as a further
        // digit of that escape. The last two rows share a charset that names no code page: E9
        // followed by a space is not UTF-8 and is expected as Windows-1252, while C3 A9 is valid
        // UTF-8 and is expected as é.
        const struct
        {
            const char *name, *charset;
            QByteArray bytes;
            QString text;
        } cases[] = {
            { "Big5", "CHINESEBIG5_CHARSET", "\xA4\xA4\xA4\xE5", QStringLiteral("中文") },
            { "Big5 by number", "136", "\xA4\xA4\xA4\xE5", QStringLiteral("中文") },
            { "GB2312", "GB2312_CHARSET", "\xD6\xD0\xCE\xC4", QStringLiteral("中文") },
            { "Shift-JIS", "SHIFTJIS_CHARSET", "\x93\xFA\x96\x7B", QStringLiteral("日本") },
            { "Hangul", "HANGEUL_CHARSET", "\xC7\xD1\xB1\xB9", QStringLiteral("한국") },
            { "Cyrillic", "RUSSIAN_CHARSET", "\xCC\xE8\xF0", QStringLiteral("Мир") },
            { "Central European", "EASTEUROPE_CHARSET", "\xA3\xF3\x64\x9F", QStringLiteral("Łódź") },
            { "Greek", "GREEK_CHARSET", "\xD9\xEC\xDD\xE3\xE1", QStringLiteral("Ωμέγα") },
            { "Turkish", "TURKISH_CHARSET", "\xF0\xFD\xFE", QStringLiteral("ğış") },
            { "Hebrew", "HEBREW_CHARSET", "\xF9\xEC\xE5\xED", QStringLiteral("שלום") },
            { "Arabic", "ARABIC_CHARSET", "\xD3\xE1\xC7\xE3", QStringLiteral("سلام") },
            { "Baltic", "BALTIC_CHARSET", "\xE0\xE8\xEB", QStringLiteral("ąčė") },
            { "Thai", "THAI_CHARSET", "\xE4\xB7\xC2", QStringLiteral("ไทย") },
            { "Vietnamese", "VIETNAMESE_CHARSET", "Vi\xEA\xF2t", QStringLiteral("Vi\u00EA\u0323t") },
            { "Western", "ANSI_CHARSET", "caf\xE9 \x80", QStringLiteral("café €") },
            { "no code page named", "DEFAULT_CHARSET", "caf\xE9 \x80", QStringLiteral("café €") },
            { "no code page named, UTF-8", "DEFAULT_CHARSET", "caf\xC3\xA9", QStringLiteral("café") },
        };
        for (const auto &c : cases) {
            // Both forms of a case are rows of their own, such as "Big5, text" and "Big5, binary",
            // so a failure tells which reader is concerned.
            for (const bool binary : { false, true })
                QTest::addRow("%s, %s", c.name, binary ? "binary" : "text")
                    << QString::fromLatin1(c.charset) << c.bytes << c.text << binary;
        }
    }

    void byCharset()
    {
        QFETCH(QString, charset);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(bool, binary);
        const QByteArray data = labelTemplate(charset, bytes);
        // The binary form is made from the finished text template, so both rows of a case start
        // from the same caption bytes.
        QCOMPARE(printed(binary ? binaryForm(data) : data), text);
    }

    void deploymentCodePage_data()
    {
        QTest::addColumn<int>("codePage");
        QTest::addColumn<QString>("charset");
        QTest::addColumn<QString>("text");
        // Big5 bytes in a font that names no code page: as the deployment says; a font that
        // names one keeps it whatever the deployment says.
        QTest::newRow("Big5 deployment") << 950 << "DEFAULT_CHARSET" << QStringLiteral("中文");
        // The same four bytes A4 A4 A4 E5 are two characters in Big5 but four in Windows-1252,
        // where A4 is ¤ and E5 is å.
        QTest::newRow("default deployment") << 1252 << "DEFAULT_CHARSET" << QStringLiteral("¤¤¤å");
        QTest::newRow("Cyrillic deployment, Big5 font")
            << 1251 << "CHINESEBIG5_CHARSET" << QStringLiteral("中文");
    }

    void deploymentCodePage()
    {
        QFETCH(int, codePage);
        QFETCH(QString, charset);
        QFETCH(QString, text);
        // Needs a name: an unnamed temporary would be destroyed at the end of this statement and
        // put 1252 back before anything is loaded.
        const DefaultCodePage deployment(codePage);
        const QByteArray data = labelTemplate(charset, "\xA4\xA4\xA4\xE5");
        QCOMPARE(printed(data), text);
        QCOMPARE(printed(binaryForm(data)), text);
    }

    void unicodeTextStaysUnicode()
    {
        // Character codes above 127 are text of the newer Unicode files: no code page applies,
        // and quoted ASCII around them stays as it is.
        const QByteArray data
            = labelTemplate(QStringLiteral("RUSSIAN_CHARSET"), QByteArray(), "'caf'#233' '#1052");
        // Code 233 is é and 1052 is the Cyrillic М. If the font's Windows-1251 were applied to
        // 233, the result would be й instead.
        QCOMPARE(printed(data), QStringLiteral("café М"));
        // The binary form holds such text as UTF-16.
        QCOMPARE(printed(ComponentStreamTestWriter(18).write(ComponentStream::parseText(data))),
            QStringLiteral("café М"));
    }

    void memoLinesAndFontName()
    {
        // Memo lines and the font's name are code-page text too.
        const TemplateObject memo { QStringLiteral("TppMemo"), QStringLiteral("ppMemo1"),
            { QStringLiteral("Font.Charset = CHINESEBIG5_CHARSET"), QStringLiteral("Font.Name = '@N'"),
                QStringLiteral("Lines.Strings = ('@1' 'ok' '@2')"), QStringLiteral("mmWidth = 50000"),
                QStringLiteral("mmHeight = 20000") } };
        // The marks @N, @1 and @2 are replaced as bytes, as in labelTemplate. None of the inserted
        // bytes is an @, so a later replacement cannot hit what an earlier one put in. The second
        // byte of the font name is 73, an ASCII s, so the name comes out right only if bytes are
        // decoded in pairs.
        QByteArray data = templateText({ memo });
        data.replace("@N", "\xB7\x73\xB2\xD3\xA9\xFA\xC5\xE9")
            .replace("@1", "\xA4\xA4")
            .replace("@2", "\xA4\xE5");
        for (const bool binary : { false, true }) {
            const ReportDefinition d = loadTemplate(m_dir, binary ? binaryForm(data) : data);
            const ReportObject &o = d.band(BandKind::Detail)->objects.at(0);
            QCOMPARE(
                o.lines, (QStringList { QStringLiteral("中"), QStringLiteral("ok"), QStringLiteral("文") }));
            QCOMPARE(o.font.name, QStringLiteral("新細明體"));
        }
    }

    void unknownDeploymentCodePage()
    {
        const DefaultCodePage deployment(4242);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.rtm"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The caption is plain ASCII, yet loading is expected to fail: the font names no code
        // page, so the deployment's unknown one is what counts.
        file.write(labelTemplate(QStringLiteral("DEFAULT_CHARSET"), "x"));
        file.close();
        AcceptAll handler;
        try {
            // Calls the loader directly, so that the exception and its exact message reach this
            // test.
            TemplateLoader::load(path, handler);
            QFAIL("loaded");
        } catch (const Error &e) {
            QCOMPARE(e.message(),
                QStringLiteral("The code page 4242 set for templates ([Templates] CodePage) is not known to "
                               "this system"));
        }
    }

    void samples_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("codePage");
        QTest::newRow("Big5, text form") << "t01_vss_samp1_rb55_big5.rtm" << 950;
        QTest::newRow("Windows-1251, binary form") << "b02_niokr_anyrep_cp1251.rtm" << 1251;
    }

    void samples()
    {
        // Real templates saved on machines of another code page decode by the deployment's,
        // to the script of that code page, with no character the code page lacks.
        QFETCH(QString, file);
        QFETCH(int, codePage);
        const QString dir = samplesDir(QStringLiteral(BREVANE_SOURCE_DIR));
        // Without the samples the rows are reported as skipped, not as failed.
        if (dir.isEmpty())
            QSKIP("the shared samples are not here");
        const QDir samples(dir);
        const DefaultCodePage deployment(codePage);
        QFile f(samples.filePath(file));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const ReportDefinition d = loadTemplate(m_dir, f.readAll());
        // Counted over the whole template, since a single object may hold nothing but ASCII.
        int scriptCharacters = 0;
        for (const ReportBand &band : d.bands) {
            for (const ReportObject &o : band.objects) {
                const QString text = o.caption + o.lines.join(QString());
                QVERIFY2(!text.contains(QChar::ReplacementCharacter), qPrintable(o.name));
                for (QChar c : text) {
                    // The ranges are the CJK Unified Ideographs for code page 950 and the Cyrillic
                    // block for 1251.
                    const bool script = codePage == 950 ? (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
                                                        : (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF);
                    scriptCharacters += script ? 1 : 0;
                    // Letters from 80 to FF are the sign of text read as Windows-1252 by mistake,
                    // as 中文 would turn into ¤¤¤å. The no-break space A0 and the middle dot B7 are
                    // let through.
                    QVERIFY2(
                        c.unicode() < 0x80 || c.unicode() >= 0x0100 || c == QChar(0xA0) || c == QChar(0xB7),
                        qPrintable(QStringLiteral("%1: %2").arg(o.name, text)));
                }
            }
        }
        // Without this a template whose text is all ASCII, or which has no text at all, would pass
        // the checks in the loop.
        QVERIFY(scriptCharacters > 5);
    }
};

QTEST_MAIN(tst_CodePages)
#include "tst_CodePages.moc"
