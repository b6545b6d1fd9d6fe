// The faces the report draws templates' fonts with on this machine: Windows' faces on their
// metric-compatible stand-ins, and Chinese text drawn with glyphs, not empty boxes.
#include "TextMeasure.h"

#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QtTest>

using brevane::FontSpec;
using brevane::TextMeasure;

class tst_TextMeasure : public QObject {
    Q_OBJECT

private slots:
    void windowsFaces_data();
    void windowsFaces();
    void narrowIsNarrow();
    void chineseHasGlyphs_data();
    void chineseHasGlyphs();
};

void tst_TextMeasure::windowsFaces_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("drawnWith");
    QTest::newRow("Arial") << "Arial" << "Liberation Sans";
    QTest::newRow("Arial Narrow") << "Arial Narrow" << "Liberation Sans Narrow";
    QTest::newRow("Times New Roman") << "Times New Roman" << "Liberation Serif";
    QTest::newRow("Courier New") << "Courier New" << "Liberation Mono";
}

void tst_TextMeasure::windowsFaces()
{
#ifdef Q_OS_WIN
    QSKIP("Windows has its own faces");
#endif
    QFETCH(QString, family);
    QFETCH(QString, drawnWith);
    FontSpec fontSpec;
    fontSpec.name = family;
    for (const bool bold : { false, true }) {
        fontSpec.bold = bold;
        QCOMPARE(QFontInfo(TextMeasure::fontOf(fontSpec)).family(), drawnWith);
    }
}

void tst_TextMeasure::narrowIsNarrow()
{
#ifdef Q_OS_WIN
    QSKIP("Windows draws with its own Arial Narrow where installed (Wine has none)");
#endif
    // A label laid out for Arial Narrow fits its box: the same text is about 82 % of Arial's
    // width, as on Windows.
    FontSpec arial;
    FontSpec narrow;
    narrow.name = QStringLiteral("Arial Narrow");
    const QString text = QStringLiteral("Verified By");
    const qreal wide = QFontMetricsF(TextMeasure::fontOf(arial)).horizontalAdvance(text);
    const qreal narrowed = QFontMetricsF(TextMeasure::fontOf(narrow)).horizontalAdvance(text);
    QVERIFY2(narrowed < wide * 0.86 && narrowed > wide * 0.78,
        qPrintable(QStringLiteral("%1 against %2").arg(narrowed).arg(wide)));
}

void tst_TextMeasure::chineseHasGlyphs_data()
{
    QTest::addColumn<QString>("family"); // as templates name it
    QTest::addColumn<QString>("text");
    QTest::newRow("traditional in Arial") << "Arial" << QStringLiteral("品名 數量 單價");
    QTest::newRow("traditional in PMingLiU") << "PMingLiU" << QStringLiteral("貨品編號");
    QTest::newRow("simplified in SimSun") << "SimSun" << QStringLiteral("商品条码 库存");
}

void tst_TextMeasure::chineseHasGlyphs()
{
    // Every character comes out as a glyph of some face (a face's glyph 0 is its empty box).
    QFETCH(QString, family);
    QFETCH(QString, text);
    FontSpec fontSpec;
    fontSpec.name = family;
    QTextLayout layout(text, TextMeasure::fontOf(fontSpec));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        for (const quint32 index : run.glyphIndexes()) {
            QVERIFY2(index != 0, qPrintable(run.rawFont().familyName()));
            ++glyphs;
        }
    }
    QCOMPARE(glyphs, int(text.size()));
}

QTEST_MAIN(tst_TextMeasure)
#include "tst_TextMeasure.moc"
