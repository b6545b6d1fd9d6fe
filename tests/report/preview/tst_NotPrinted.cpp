// Objects the report does not print (crosstabs, the application's own classes, bar codes of
// unknown types) are named once per kind: in the preview's status line and by the check.
#include "BarcodeRenderer.h"
#include "DrawingTemplate.h"
#include "ObjectSupport.h"
#include "PreviewDialog.h"

#include <QApplication>
#include <QLabel>

using namespace brevane;
using namespace brevane::test;

namespace {

// The lines in more follow the shared place and size, so a caller gives only what sets its object
// apart.
TemplateObject object(const QString &className, const QString &name, const QStringList &more = {})
{
    return { className, name,
        QStringList { QStringLiteral("mmLeft = 1000"), QStringLiteral("mmTop = 1000"),
            QStringLiteral("mmWidth = 4233"), QStringLiteral("mmHeight = 4233") }
            + more };
}

QByteArray mixedTemplate()
{
    // Two check boxes of one class, one without any data properties, must count as one kind. The
    // label prints and must not be named, and the two bar codes differ only in their type.
    return templateText({ object(QStringLiteral("TmyDBCheckBox"), QStringLiteral("myDBCheckBox1"),
                              { QStringLiteral("DataField = 'M_SEL'"), QStringLiteral("BooleanTrue = 'T'") }),
        object(QStringLiteral("TmyDBCheckBox"), QStringLiteral("myDBCheckBox2")),
        object(QStringLiteral("TppCrossTab"), QStringLiteral("ppCrossTab1")),
        object(QStringLiteral("TppBarCode"), QStringLiteral("ppBarCode1"),
            { QStringLiteral("BarCodeType = bcSomethingNew"), QStringLiteral("Data = '1'") }),
        object(QStringLiteral("TppBarCode"), QStringLiteral("ppBarCode2"),
            { QStringLiteral("BarCodeType = bcCode128"), QStringLiteral("Data = '1'") }),
        object(
            QStringLiteral("TppLabel"), QStringLiteral("ppLabel1"), { QStringLiteral("Caption = 'x'") }) });
}

// A build without a bar code encoder prints no bar code at all.
QStringList expectedKinds()
{
    // The order matters, as the lists are compared item by item: it is sorted by text with
    // capitals first, not in template order, where the crosstab comes before the bar codes.
    QStringList kinds { QStringLiteral("TmyDBCheckBox (2)") };
    if (!BarcodeRenderer::available())
        kinds << QStringLiteral("bar code bcCode128 (1)");
    return kinds << QStringLiteral("bar code bcSomethingNew (1)") << QStringLiteral("crosstab (1)");
}

} // namespace

// One template serves both places that name the kinds, so the check and the preview are held to
// the same expected list.
class tst_NotPrinted : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void kinds_data()
    {
        QTest::addColumn<bool>("binary");
        QTest::newRow("text form") << false;
        QTest::newRow("binary form") << true;
    }

    void kinds()
    {
        QFETCH(bool, binary);
        QTemporaryDir dir;
        const QByteArray text = mixedTemplate();
        // The same objects are loaded from either form and must give the same kinds.
        const ReportDefinition d = loadTemplate(dir, binary ? binaryForm(text) : text);
        QCOMPARE(ObjectSupport::kindsNotPrinted(d), expectedKinds());
    }

    void previewStatusLine()
    {
        QTemporaryDir dir;
        ListingTableFixture f;
        f.fill(1);
        {
            const ReportLayout layout(loadTemplate(dir, mixedTemplate()), f.table);
            PreviewDialog preview(layout);
            // The label is found by its object name, so renaming it in the dialog breaks this
            // test.
            const auto *status = preview.findChild<QLabel *>(QStringLiteral("lblNotPrinted"));
            QVERIFY(status);
            QCOMPARE(
                status->text(), QStringLiteral("Not printed: ") + expectedKinds().join(QStringLiteral(", ")));
        }
        // Everything prints: no such line.
        const ReportLayout builtIn(ReportDefinition::builtInListing(), f.table);
        PreviewDialog preview(builtIn);
        // The label must not exist at all; an empty or hidden one would still be found.
        QVERIFY(!preview.findChild<QLabel *>(QStringLiteral("lblNotPrinted")));
    }
};

// moc's output is included after the class because Q_OBJECT is used in a .cpp.
QTEST_MAIN(tst_NotPrinted)
#include "tst_NotPrinted.moc"
