/*
 * Loads real templates through TemplateLoader and checks that the results are plausible, not that
 * they match exact contents. The samples folder yields one data row per file, named after it, and
 * each row goes through form detection, loading and a walk over the bands and their objects. A
 * recording handler collects the questions raised on the way, and a loaded sample must raise none.
 * A separate test looks at the decoded captions of one file. Without the samples, the tests skip
 * instead of failing.
 */
#include "ComponentStream.h"
#include "Error.h"
#include "TemplateLoader.h"
#include "TemplateMapping.h"

#include <QDir>
#include <QTest>

using namespace brevane;

namespace {

// Real templates saved for other applications by the old platform; they live beside the
// project and are never copied into it.
QString samplesDir()
{
    const QByteArray fromEnv = qgetenv("BREVANE_RTM_SAMPLES");
    if (!fromEnv.isEmpty())
        return QString::fromLocal8Bit(fromEnv);
    return QDir::cleanPath(QStringLiteral(BREVANE_SOURCE_DIR "/../shared/rtm-samples"));
}

// Answering Ignore lets the load go on after a question, so one run gathers the later ones too and
// the failure text can list them together.
class RecordingHandler : public TemplateErrorHandler {
public:
    Choice settingError(const QString &message) override
    {
        asked.append(message);
        return Choice::Ignore;
    }
    QStringList asked;
};

int countObjects(const ReportDefinition &d, ObjectKind kind)
{
    int n = 0;
    for (const ReportBand &b : d.bands) {
        for (const ReportObject &o : b.objects)
            n += o.kind == kind;
    }
    return n;
}

} // namespace

class tst_RtmSamples : public QObject {
    Q_OBJECT

private slots:
    void loadsWithoutQuestions_data();
    void loadsWithoutQuestions();
    void stringsDecode();
};

void tst_RtmSamples::loadsWithoutQuestions_data()
{
    QTest::addColumn<QString>("path");
    const QDir dir(samplesDir());
    const QStringList files = dir.entryList({ QStringLiteral("*.rtm") }, QDir::Files, QDir::Name);
    // An empty list would leave the test without rows, so a missing or empty folder is reported as
    // a skip.
    if (files.isEmpty())
        QSKIP("the folder of sample templates is not there");
    for (const QString &file : files)
        QTest::newRow(qPrintable(file)) << dir.filePath(file);
}

void tst_RtmSamples::loadsWithoutQuestions()
{
    QFETCH(QString, path);
    const QByteArray data = TemplateLoader::readTemplateFile(path);
    // The file name carries the expected form: a name such as b05_x.rtm must be detected as
    // binary, one with another first letter as text.
    const bool binary = QFileInfo(path).fileName().startsWith(QLatin1Char('b'));
    QCOMPARE(ComponentStream::detectForm(data),
        binary ? ComponentStream::Form::Binary : ComponentStream::Form::Text);
    RecordingHandler handler;
    ReportDefinition d;
    try {
        d = TemplateLoader::load(path, handler);
    } catch (const Error &e) {
        QFAIL(qPrintable(e.message()));
    }
    QVERIFY2(handler.asked.isEmpty(), qPrintable(handler.asked.join(QLatin1Char('\n'))));
    QVERIFY(d.band(BandKind::Detail));
    QVERIFY(d.printerSetup.mmPaperWidth > 0 && d.printerSetup.mmPaperHeight > 0);
    QVERIFY(countObjects(d, ObjectKind::Label) + countObjects(d, ObjectKind::DBText) > 0);
    for (const ReportBand &b : d.bands) {
        QVERIFY(!b.className.isEmpty());
        for (const ReportObject &o : b.objects) {
            QVERIFY(!o.className.isEmpty());
            // Zero is accepted for an object's width and height, unlike the paper size above,
            // which must be positive.
            QVERIFY2(o.mmWidth >= 0 && o.mmHeight >= 0, qPrintable(o.name));
            QVERIFY2(o.font.size > 0 && !o.font.name.isEmpty(), qPrintable(o.name));
        }
    }
}

// UTF-16 and UTF-8 strings decode to their characters; raw code-page bytes decode to something.
void tst_RtmSamples::stringsDecode()
{
    const QString path
        = QDir(samplesDir()).filePath(QStringLiteral("b05_wisdompcb_attendance_wstring_utf8.rtm"));
    if (!QFile::exists(path))
        QSKIP("the folder of sample templates is not there");
    RecordingHandler handler;
    const ReportDefinition d = TemplateLoader::load(path, handler);
    QStringList captions;
    for (const ReportBand &b : d.bands) {
        for (const ReportObject &o : b.objects)
            captions << o.caption;
    }
    QVERIFY2(captions.contains(QString::fromUtf8("年")), qPrintable(captions.join(QLatin1Char('|'))));
    // Decoders put U+FFFD where bytes do not fit the encoding, so one such character in any
    // caption fails the test.
    QVERIFY(!captions.join(QString()).contains(QChar::ReplacementCharacter));
}

QTEST_APPLESS_MAIN(tst_RtmSamples)
#include "tst_RtmSamples.moc"
