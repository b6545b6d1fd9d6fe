// Bar codes of templates in both forms, painted by the page painter and read back from the
// page image by a bar code reader (zbarimg), or measured where the reader has no decoder.
#include "BarcodeRenderer.h"
#include "DrawingTemplate.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

using namespace brevane;
using namespace brevane::test;

namespace {

const int dpi = 300;

const QStringList zbarOptions {
    // UPC-A and UPC-E are read as themselves, not as the EAN-13 they are a case of.
    QStringLiteral("--quiet"), QStringLiteral("-Supca.enable"), QStringLiteral("-Supce.enable")
};

#ifdef Q_OS_WIN
// The bar code reader, zbarimg, is a host program. Under Wine a Windows program can start it
// (Wine runs a Unix executable given to CreateProcess), but Wine neither hands it the
// program's pipes nor waits for it nor passes its exit status on: /bin/sh runs it with its
// output in a file and renames the file when it is done. Wine's kernel32 converts between its
// drive letters and the host's paths; Windows itself has no such functions and no reader.
QString shellQuoted(const QString &s)
{
    return QLatin1Char('\'') + QString(s).replace(QLatin1Char('\''), QLatin1String("'\\''"))
        + QLatin1Char('\'');
}

struct HostPaths
{
    using UnixName = char *(__cdecl *)(const wchar_t *);
    using DosName = wchar_t *(__cdecl *)(const char *);
    UnixName unixName = nullptr;
    DosName dosName = nullptr;

    HostPaths()
    {
        if (const HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
            unixName = reinterpret_cast<UnixName>(
                reinterpret_cast<void *>(GetProcAddress(kernel, "wine_get_unix_file_name")));
            dosName = reinterpret_cast<DosName>(
                reinterpret_cast<void *>(GetProcAddress(kernel, "wine_get_dos_file_name")));
        }
    }
    bool underWine() const { return unixName && dosName; }
    QString toHost(const QString &path) const
    {
        char *name = unixName(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()));
        const QString result = name ? QString::fromUtf8(name) : QString();
        HeapFree(GetProcessHeap(), 0, name);
        return result;
    }
    QString fromHost(const QString &path) const
    {
        wchar_t *name = dosName(path.toUtf8().constData());
        const QString result = name ? QString::fromWCharArray(name) : QString();
        HeapFree(GetProcessHeap(), 0, name);
        return result;
    }
};

const HostPaths &hostPaths()
{
    static const HostPaths paths;
    return paths;
}

// The host's zbarimg, as a Windows path, or empty.
QString hostReader()
{
    if (!hostPaths().underWine())
        return {};
    for (const char *dir : { "/usr/bin", "/usr/local/bin" }) {
        const QString path = hostPaths().fromHost(QString::fromLatin1(dir) + QStringLiteral("/zbarimg"));
        if (!path.isEmpty() && QFileInfo::exists(path))
            return path;
    }
    return {};
}

QString runHostReader(const QString &png, const QTemporaryDir &dir)
{
    const QString out = dir.filePath(QStringLiteral("zbar.out"));
    QFile::remove(out);
    const HostPaths &paths = hostPaths();
    const QString hostOut = paths.toHost(out);
    QStringList command { shellQuoted(paths.toHost(hostReader())) };
    for (const QString &option : zbarOptions)
        command << shellQuoted(option);
    command << shellQuoted(paths.toHost(png));
    const QString script = QStringLiteral("exec </dev/null 2>/dev/null; %1 >%2; mv %2 %3")
                               .arg(command.join(QLatin1Char(' ')),
                                   shellQuoted(hostOut + QStringLiteral(".part")), shellQuoted(hostOut));
    if (!QProcess::startDetached(paths.fromHost(QStringLiteral("/bin/sh")), { QStringLiteral("-c"), script }))
        return QStringLiteral("<zbarimg did not start>");
    QDeadlineTimer deadline(30000);
    while (!QFileInfo::exists(out)) {
        if (deadline.hasExpired())
            return QStringLiteral("<zbarimg did not finish>");
        QThread::msleep(20);
    }
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<cannot read zbarimg's output>");
    return QString::fromUtf8(file.readAll());
}
#endif

// Why the bar code reader cannot run here, or empty when it can.
QString readerMissing()
{
#ifdef Q_OS_WIN
    if (!hostPaths().underWine())
        return QStringLiteral(
            "the bar code reader (zbarimg) is a host program that only a run under Wine reaches");
    if (hostReader().isEmpty())
        return QStringLiteral("the host's zbarimg (Debian package zbar-tools) is needed");
#else
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        return QStringLiteral(
            "zbarimg (Debian package zbar-tools, installed by scripts/install-deps.sh) is needed");
#endif
    return {};
}

// What zbarimg reads in the image, one "TYPE:data" per symbol.
QStringList decoded(const QImage &image, const QTemporaryDir &dir)
{
    const QString png = dir.filePath(QStringLiteral("page.png"));
    if (!image.save(png))
        return { QStringLiteral("<cannot save>") };
#ifdef Q_OS_WIN
    const QString output = runHostReader(png, dir);
#else
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), zbarOptions + QStringList { png });
    if (!zbar.waitForFinished(30000))
        return { QStringLiteral("<zbarimg did not finish>") };
    const QString output = QString::fromUtf8(zbar.readAllStandardOutput());
#endif
    return output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TemplateObject barcode(const QString &type, const QString &data, const QStringList &more = {})
{
    QStringList properties { QStringLiteral("BarCodeType = %1").arg(type),
        QStringLiteral("Data = '%1'").arg(data), QStringLiteral("mmHeight = 20000"),
        QStringLiteral("mmLeft = 8000"), QStringLiteral("mmTop = 8000"), QStringLiteral("mmWidth = 84000"),
        QStringLiteral("mmBarWidth = 254"), QStringLiteral("mmWideBarRatio = 76200") };
    return { QStringLiteral("TppBarCode"), QStringLiteral("ppBarCode1"), properties + more };
}

} // namespace

class tst_Barcode : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QImage render(const QList<TemplateObject> &objects, bool binary, int rows = 1)
    {
        const QByteArray text = templateText(objects);
        const ReportDefinition definition = loadTemplate(m_dir, binary ? binaryForm(text) : text);
        ListingTableFixture f;
        f.fill(rows);
        const ReportLayout layout(definition, f.table);
        return renderPage(layout, 0, dpi);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A build for a platform without libzint prints bar codes as their data.
        if (!BarcodeRenderer::available())
            QSKIP("built without libzint (BREVANE_BARCODES)");
        const QString missing = readerMissing();
#ifdef Q_OS_WIN
        if (!hostPaths().underWine())
            QSKIP(qPrintable(missing));
#endif
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QVERIFY(m_dir.isValid());
    }

    void symbologies_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("read"); // zbarimg's "TYPE:content"
        QTest::addColumn<bool>("binary");
        const struct
        {
            const char *type, *data, *read;
        } cases[] = {
            { "bcCode39", "BREVANE-42", "CODE-39:BREVANE-42" },
            { "bcCode128", "Item 42/b", "CODE-128:Item 42/b" },
            { "bcEAN_13", "400638133393", "EAN-13:4006381333931" },
            { "bcEAN_8", "9638507", "EAN-8:96385074" },
            { "bcUPC_A", "03600029145", "UPC-A:036000291452" },
            { "bcUPC_E", "0123456", "UPC-E:01234565" },
            { "bcInt2of5", "12345678", "I2/5:12345678" },
            { "bcCodabar", "A40156B", "Codabar:A40156B" },
            { "bcCode93", "CODE93 TEST", "CODE-93:CODE93 TEST" },
            // The reader gives the full-ASCII pairs as they are: "b" is "+B", "+" is "/K".
            { "bcCode39Extended", "Ab+1", "CODE-39:A+B/K1" },
            { "bcUCCEAN128", "(01)09501101530003", "CODE-128:0109501101530003" },
            { "bcISBN", "9780201379624", "EAN-13:9780201379624" },
            { "bcQRCode", "Brevane 42", "QR-Code:Brevane 42" },
            { "bcDataBar", "0950110153000", "DataBar:0109501101530003" },
        };
        for (const auto &c : cases) {
            for (const bool binary : { false, true })
                QTest::addRow("%s %s", c.type, binary ? "binary" : "text")
                    << QString::fromLatin1(c.type) << QString::fromLatin1(c.data)
                    << QString::fromLatin1(c.read) << binary;
        }
    }

    void symbologies()
    {
        QFETCH(QString, type);
        QFETCH(QString, data);
        QFETCH(QString, read);
        QFETCH(bool, binary);
        const QImage page = render({ barcode(type, data) }, binary);
        QCOMPARE(decoded(page, m_dir), QStringList { read });
        // The bars start at the box's left edge (some codes begin with a space module, EAN and UPC
        // after the room of the digit before them), and the code stays inside the box. The bars
        // are measured in the box's top part, clear of the text, whose width is the font's.
        const QRect ink = inkBounds(page);
        QVERIFY(!ink.isNull());
        BarcodeRenderer::Symbol symbol;
        BarcodeSpec settings;
        settings.type = type;
        QVERIFY(BarcodeRenderer::encode(settings, data, symbol));
        const int boxLeft = qRound(8.0 / 25.4 * dpi), module = qRound(0.254 / 25.4 * dpi);
        const int barsStart = qRound(8.0 / 25.4 * dpi + symbol.leadIn / 25400.0 * dpi);
        const QRect bars = inkBounds(page, QRect(0, 0, page.width(), qRound(13.0 / 25.4 * dpi)));
        QVERIFY2(bars.left() >= barsStart - 1 && bars.left() <= barsStart + module,
            qPrintable(QStringLiteral("bars from %1, expected %2").arg(bars.left()).arg(barsStart)));
        QVERIFY2(ink.left() >= boxLeft, qPrintable(QString::number(ink.left())));
        QVERIFY(ink.top() >= qRound(8.0 / 25.4 * dpi) - 1);
        QVERIFY(ink.bottom() <= qRound(28.0 / 25.4 * dpi) + 1);
    }

    void dataField()
    {
        // A data bar code prints each row's value.
        const TemplateObject object { QStringLiteral("TppDBBarCode"), QStringLiteral("ppDBBarCode1"),
            { QStringLiteral("BarCodeType = bcCode128"), QStringLiteral("DataField = 'M_PLUCODE'"),
                QStringLiteral("DataPipeline = plListing"), QStringLiteral("mmHeight = 15000"),
                QStringLiteral("mmLeft = 8000"), QStringLiteral("mmTop = 2000"),
                QStringLiteral("mmWidth = 84000") } };
        const QByteArray text = templateText({ object }, 100000, 60000, 20000);
        const ReportDefinition definition = loadTemplate(m_dir, text);
        ListingTableFixture f;
        f.fill(2);
        const ReportLayout layout(definition, f.table);
        QStringList read = decoded(renderPage(layout, 0, dpi), m_dir);
        read.sort();
        QCOMPARE(read,
            (QStringList { QStringLiteral("CODE-128:") + ListingTableFixture::code(1),
                QStringLiteral("CODE-128:") + ListingTableFixture::code(2) }));
    }

    void orientation_data()
    {
        QTest::addColumn<QString>("orientation");
        QTest::addColumn<bool>("sideways");
        QTest::newRow("left to right") << QStringLiteral("orLeftToRight") << false;
        QTest::newRow("right to left") << QStringLiteral("orRightToLeft") << false;
        QTest::newRow("top to bottom") << QStringLiteral("orTopToBottom") << true;
        QTest::newRow("bottom to top") << QStringLiteral("orBottomToTop") << true;
    }

    void orientation()
    {
        QFETCH(QString, orientation);
        QFETCH(bool, sideways);
        // A tall box for the sideways codes, a wide one for the others.
        QStringList box = sideways
            ? QStringList { QStringLiteral("mmWidth = 20000"), QStringLiteral("mmHeight = 45000") }
            : QStringList { QStringLiteral("mmWidth = 84000"), QStringLiteral("mmHeight = 20000") };
        TemplateObject object = barcode(QStringLiteral("bcCode128"), QStringLiteral("Turn 1"),
            { QStringLiteral("Orientation = %1").arg(orientation),
                QStringLiteral("PrintHumanReadable = False") });
        object.properties.removeIf([](const QString &p) {
            return p.startsWith(QLatin1String("mmWidth")) || p.startsWith(QLatin1String("mmHeight"));
        });
        object.properties << box;
        const QImage page = render({ object }, false);
        QCOMPARE(decoded(page, m_dir), QStringList { QStringLiteral("CODE-128:Turn 1") });
        const QRect ink = inkBounds(page);
        // The code's length (modules times the bar width) runs along the box's long side, its
        // bars fill the other side.
        BarcodeRenderer::Symbol symbol;
        BarcodeSpec settings;
        settings.type = QStringLiteral("bcCode128");
        QVERIFY(BarcodeRenderer::encode(settings, QStringLiteral("Turn 1"), symbol));
        const double length = symbol.length / 25400.0 * dpi;
        const int along = sideways ? ink.height() : ink.width();
        const int across = sideways ? ink.width() : ink.height();
        QVERIFY2(
            std::abs(along - length) <= 2, qPrintable(QStringLiteral("%1 vs %2").arg(along).arg(length)));
        QVERIFY2(std::abs(across - 20.0 / 25.4 * dpi) <= 2, qPrintable(QString::number(across)));
        // Left aligned: the code begins where the reading starts.
        const QPoint boxTopLeft(qRound(8.0 / 25.4 * dpi), qRound(8.0 / 25.4 * dpi));
        if (orientation == QLatin1String("orLeftToRight") || orientation == QLatin1String("orTopToBottom"))
            QVERIFY(
                std::abs((sideways ? ink.top() : ink.left()) - (sideways ? boxTopLeft.y() : boxTopLeft.x()))
                <= 1);
        else if (orientation == QLatin1String("orRightToLeft"))
            QVERIFY(std::abs(ink.right() + 1 - qRound(92.0 / 25.4 * dpi)) <= 1);
        else
            QVERIFY(std::abs(ink.bottom() + 1 - qRound(53.0 / 25.4 * dpi)) <= 1);
    }

    void barWidthAndRatio_data()
    {
        QTest::addColumn<int>("mmBarWidth");
        QTest::addColumn<int>("mmWideBarRatio");
        QTest::addColumn<double>("modules"); // the code's length in narrow bars
        // "*AB12*": six characters of three wide and six narrow elements, five narrow gaps.
        QTest::newRow("ratio 2") << 254 << 50800 << 6 * (6 + 3 * 2.0) + 5;
        QTest::newRow("ratio 3") << 254 << 76200 << 6 * (6 + 3 * 3.0) + 5;
        QTest::newRow("ratio 2.5, double width") << 508 << 63500 << 6 * (6 + 3 * 2.5) + 5;
    }

    void barWidthAndRatio()
    {
        QFETCH(int, mmBarWidth);
        QFETCH(int, mmWideBarRatio);
        QFETCH(double, modules);
        TemplateObject object = barcode(QStringLiteral("bcCode39"), QStringLiteral("AB12"));
        object.properties.removeIf([](const QString &p) {
            return p.startsWith(QLatin1String("mmBarWidth")) || p.startsWith(QLatin1String("mmWideBarRatio"));
        });
        object.properties << QStringLiteral("mmBarWidth = %1").arg(mmBarWidth)
                          << QStringLiteral("mmWideBarRatio = %1").arg(mmWideBarRatio)
                          << QStringLiteral("PrintHumanReadable = False");
        const QImage page = render({ object }, true);
        QCOMPARE(decoded(page, m_dir), QStringList { QStringLiteral("CODE-39:AB12") });
        const double expected = modules * mmBarWidth / 25400.0 * dpi;
        const int width = inkBounds(page).width();
        QVERIFY2(
            std::abs(width - expected) <= 2, qPrintable(QStringLiteral("%1 vs %2").arg(width).arg(expected)));
    }

    void humanReadable_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("printed") << true;
        QTest::newRow("hidden") << false;
    }

    void humanReadable()
    {
        // The text goes under the bars, which then leave it room at the box's bottom.
        QFETCH(bool, shown);
        const QImage page
            = render({ barcode(QStringLiteral("bcCode39"), QStringLiteral("AB12"),
                         { QStringLiteral("PrintHumanReadable = %1").arg(shown ? "True" : "False"),
                             QStringLiteral("Font.Size = 10"), QStringLiteral("mmWideBarRatio = 50800") }) },
                false);
        QCOMPARE(decoded(page, m_dir), QStringList { QStringLiteral("CODE-39:AB12") });
        const int boxBottom = qRound(28.0 / 25.4 * dpi);
        const int textHeight = qRound(10 * 1.1 / 72.0 * dpi); // a 10 pt line
        const QRect strip(0, boxBottom - textHeight / 2, page.width(), textHeight / 2);
        const QRect left(0, 0, qRound(8.0 / 25.4 * dpi) + 4, page.height());
        if (shown) {
            // Bars stop above the text; the text lies under them, within the box.
            const QRect text = inkBounds(page, strip);
            QVERIFY(!text.isNull());
            QVERIFY(inkBounds(page).bottom() <= boxBottom + 1);
            // Under the bars' first module, where the text is, nothing of the bars.
            const QRect barsOnly = inkBounds(page, left);
            QVERIFY(barsOnly.bottom() < boxBottom - textHeight / 2);
        } else {
            QVERIFY(std::abs(inkBounds(page).bottom() + 1 - boxBottom) <= 1);
        }
    }

    void checkDigit_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("calc");
        QTest::addColumn<QString>("read");
        // Code 39's modulo 43 sum of "AB12" is 24, the letter O; 2 of 5's weighted sum of
        // 1234567 is 60, so 0. The reader passes the check character on as data.
        QTest::newRow("Code 39 without") << "bcCode39"
                                         << "AB12" << false << "CODE-39:AB12";
        QTest::newRow("Code 39 with") << "bcCode39"
                                      << "AB12" << true << "CODE-39:AB12O";
        QTest::newRow("2 of 5 with") << "bcInt2of5"
                                     << "1234567" << true << "I2/5:12345670";
    }

    void checkDigit()
    {
        QFETCH(QString, type);
        QFETCH(QString, data);
        QFETCH(bool, calc);
        QFETCH(QString, read);
        const QImage page = render(
            { barcode(type, data, { QStringLiteral("CalcCheckDigit = %1").arg(calc ? "True" : "False") }) },
            false);
        QCOMPARE(decoded(page, m_dir), QStringList { read });
    }

    void eanText()
    {
        // EAN-13's digits as shop labels print them: the first before the bars (which start
        // seven modules in, to leave it room), six under each half, and the guard bars reaching
        // down into the text.
        const QImage page
            = render({ barcode(QStringLiteral("bcEAN_13"), QStringLiteral("400638133393"),
                         { QStringLiteral("Font.Size = 10"), QStringLiteral("Font.Name = 'DejaVu Sans'") }) },
                true);
        QCOMPARE(decoded(page, m_dir), QStringList { QStringLiteral("EAN-13:4006381333931") });
        const double module = 0.254 / 25.4 * dpi;
        const int boxLeft = qRound(8.0 / 25.4 * dpi), boxTop = qRound(8.0 / 25.4 * dpi),
                  boxBottom = qRound(28.0 / 25.4 * dpi);
        const int barsStart = qRound(8.0 / 25.4 * dpi + 7 * module);
        const QRect bars = inkBounds(page, QRect(0, boxTop, page.width(), qRound(5.0 / 25.4 * dpi)));
        QVERIFY2(std::abs(bars.left() - barsStart) <= 1, qPrintable(QString::number(bars.left())));
        const QRect firstDigit = inkBounds(page, QRect(0, 0, barsStart - 1, page.height()));
        QVERIFY(!firstDigit.isNull());
        QVERIFY(firstDigit.left() >= boxLeft && firstDigit.top() > boxTop + (boxBottom - boxTop) / 2);
        // The centre guard (modules 45 to 49) ends below where the digits beside it begin: under
        // the right half, the bars end, a blank row, then the digits.
        const QRect guard
            = inkBounds(page, QRect(qRound(barsStart + 45 * module), 0, qRound(5 * module), page.height()));
        const int halfLeft = qRound(barsStart + 50 * module), halfWidth = qRound(42 * module);
        auto rowHasInk = [&](int y) { return !inkBounds(page, QRect(halfLeft, y, halfWidth, 1)).isNull(); };
        int y = boxTop + (boxBottom - boxTop) / 2;
        while (y < boxBottom && rowHasInk(y))
            ++y;
        const int barsEnd = y;
        while (y < boxBottom && !rowHasInk(y))
            ++y;
        const int digitsTop = y;
        QVERIFY(barsEnd < digitsTop && digitsTop < boxBottom);
        QVERIFY2(guard.bottom() > digitsTop + 3 && guard.bottom() <= boxBottom,
            qPrintable(QStringLiteral("guard to %1, digits from %2").arg(guard.bottom()).arg(digitsTop)));
    }

    void postNet()
    {
        // No reader decodes POSTNET: the test reads the tall and short bars itself. Each digit is
        // five bars, two of them tall, weighted 7 4 2 1 0 (two tall at 7 and 4 mean 0), between
        // two tall frame bars; the encoder adds the check digit that makes the sum a multiple of 10.
        for (const bool binary : { false, true }) {
            const QImage page
                = render({ barcode(QStringLiteral("bcPostNet"), QStringLiteral("12345")) }, binary);
            const QRect ink = inkBounds(page);
            QVERIFY(!ink.isNull());
            QList<int> tops;
            bool inBar = false;
            for (int x = ink.left(); x <= ink.right() + 1; ++x) {
                int top = -1;
                for (int y = ink.top(); y <= ink.bottom() && x <= ink.right(); ++y) {
                    if (qGray(page.pixel(x, y)) < 128) {
                        top = y;
                        break;
                    }
                }
                if (top >= 0 && !inBar)
                    tops << top;
                inBar = top >= 0;
            }
            QCOMPARE(tops.size(), 2 + 6 * 5);
            const int tall = *std::min_element(tops.begin(), tops.end());
            QString digits;
            static const int weights[5] = { 7, 4, 2, 1, 0 };
            for (int d = 0; d < 6; ++d) {
                int value = 0;
                for (int i = 0; i < 5; ++i)
                    value += tops[1 + d * 5 + i] <= tall + 1 ? weights[i] : 0;
                digits += QString::number(value == 11 ? 0 : value);
            }
            QCOMPARE(digits, QStringLiteral("123455"));
        }
    }

    void refusedData()
    {
        // Letters in an EAN print as the data itself rather than as no bars at all or a wrong code.
        const QImage page = render({ barcode(QStringLiteral("bcEAN_13"), QStringLiteral("12AB")) }, false);
        QVERIFY(decoded(page, m_dir).isEmpty());
        QVERIFY(!inkBounds(page).isNull());
        QVERIFY(inkBounds(page).height() < qRound(8.0 / 25.4 * dpi));
    }

    void sample()
    {
        // The real label template's data bar code: Code 39 at 10 mil with wide bars three times
        // as wide, from its data field.
        const QString dir = samplesDir(QStringLiteral(BREVANE_SOURCE_DIR));
        if (dir.isEmpty())
            QSKIP("the shared samples are not here");
        QFile file(dir + QStringLiteral("/b01_rxsolution_rx_barcode_small.rtm"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const ReportDefinition d = loadTemplate(m_dir, file.readAll());
        const ReportObject &o = d.band(BandKind::Detail)->objects.at(0);
        QCOMPARE(o.kind, ObjectKind::DBBarCode);
        QCOMPARE(o.dataField, QStringLiteral("barCode_str"));
        QCOMPARE(BarcodeRenderer::symbology(o.barcode.type),
            BarcodeRenderer::symbology(QStringLiteral("bcCode39")));
        QCOMPARE(o.barcode.mmBarWidth, 254);
        QCOMPARE(o.barcode.mmWideBarRatio / 25400.0, 3.0);
        QCOMPARE(o.barcode.alignment, Alignment::Left);
        QVERIFY(o.barcode.humanReadable);
    }

    void typeNames()
    {
        // The names the template's types come in, with and without the underscores.
        QCOMPARE(BarcodeRenderer::symbology(QStringLiteral("bcEAN_13")),
            BarcodeRenderer::symbology(QStringLiteral("bcEAN13")));
        QVERIFY(BarcodeRenderer::symbology(QStringLiteral("bcPostNet")) != 0);
        QCOMPARE(BarcodeRenderer::symbology(QStringLiteral("bcNoSuchCode")), 0);
    }
};

QTEST_MAIN(tst_Barcode)
#include "tst_Barcode.moc"
