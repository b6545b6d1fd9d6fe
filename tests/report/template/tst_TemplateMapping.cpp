/*
 * Feeds report templates through `ComponentStream::parse` and `TemplateMapping::map` and checks
 * the `ReportDefinition` that comes out. Small helpers build the template text, run the mapping
 * and pick out objects, while a scripted error handler decides what happens at an unreadable
 * setting and records the question. Some tests compare single fields, others compare whole
 * definitions against the built-in listing or a hand-built one. The table-driven tests take their
 * rows from a slot with the same name plus `_data`. No state is shared between tests: each one
 * makes its own handler, and the definitions it checks are local.
 */
#include "ComponentStream.h"
#include "ComponentStreamTestWriter.h"
#include "Error.h"
#include "TemplateMapping.h"

#include <QFile>
#include <QTest>

using namespace brevane;

namespace {

// Answers the reading-error questions from a script and keeps what it was asked.
class FakeHandler : public TemplateErrorHandler {
public:
    // Without a script the handler ignores every error, which suits tests that expect no question,
    // or that count the questions and want the load to finish.
    explicit FakeHandler(QList<Choice> answers = {})
        : answers(std::move(answers))
    {
    }
    Choice settingError(const QString &message) override
    {
        // Recorded before the answer is chosen, so a question answered with Cancel is counted too
        // and its message can be compared with the error that ends the load.
        asked.append(message);
        // Answers are used up from the front. A script shorter than the number of questions is
        // allowed: the rest get Ignore, so an unexpected extra question shows up in `asked` rather
        // than stopping the test.
        return answers.isEmpty() ? Choice::Ignore : answers.takeFirst();
    }
    QList<Choice> answers;
    // Messages in the order they were raised. Tests check its size before indexing it.
    QStringList asked;
};

// The mapping object lives only for this call, so its `settingErrors()` and `skippedObjects()` are
// gone afterwards; a test that needs them makes its own `TemplateMapping`, as `quietlySkipped`
// does. An `Error` thrown on Cancel passes through to the caller.
ReportDefinition mapText(const QByteArray &text, TemplateErrorHandler &handler)
{
    return TemplateMapping(handler).map(ComponentStream::parse(text));
}

QByteArray deployedTemplate()
{
    // `BREVANE_SOURCE_DIR` has to be defined by the build as a string literal, because it is
    // joined to the path by literal concatenation. If it is an absolute path, the test does not
    // depend on the working directory.
    QFile file(QStringLiteral(BREVANE_SOURCE_DIR "/resources/PLU_Listing.rtm"));
    // `QVERIFY` cannot be used here because on failure it executes a plain `return;`, which does
    // not compile in a function that returns a value. `qFatal` ends the whole run instead.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the deployed template");
    return file.readAll();
}

// A report with one detail band holding the given object text.
QByteArray inDetail(const QByteArray &objects)
{
    return "object R: TppReport\n  object D: TppDetailBand\n    mmHeight = 4233\n" + objects
        + "\n  end\nend\n";
}

// Returns a reference into `d`, so the definition must outlive it; do not pass a temporary.
const ReportObject &firstObject(const ReportDefinition &d)
{
    // Static so that a reference to it stays valid after the return. With no detail band, or an
    // empty one, the caller gets a default object and its comparisons fail normally instead of
    // reading past the end.
    static const ReportObject none;
    const ReportBand *band = d.band(BandKind::Detail);
    return band && !band->objects.empty() ? band->objects.front() : none;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in `_data` is not a
// test itself: it is called first to fill the table, and the slot it is named after then runs once
// for each row. The names must therefore match exactly, or the test runs without its rows.
class tst_TemplateMapping : public QObject {
    Q_OBJECT

private slots:
    void builtInListingFacts();
    void deployedTemplateIsTheBuiltInDefinition_data();
    void deployedTemplateIsTheBuiltInDefinition();
    void absentSettingsKeepDefaults();
    void reportSettings();
    void objectSettings();
    void drawingsAndImages();
    void bandsGroupsRegionsSubreports();
    void quietlySkipped();
    void unreadableSettings_data();
    void unreadableSettings();
    void outOfRangeValues_data();
    void outOfRangeValues();
    void handlerChoices_data();
    void handlerChoices();
};

// What follows from the listing's figures, checked apart from the figures themselves.
void tst_TemplateMapping::builtInListingFacts()
{
    const ReportDefinition d = ReportDefinition::builtInListing();
    const PrinterSetup &p = d.printerSetup;
    // The width left between the side margins. The same 201930 is the right-hand limit for every
    // object further down, so the two figures must change together.
    QCOMPARE(p.mmPaperWidth - p.mmMarginLeft - p.mmMarginRight, 201930); // the printable area
    QCOMPARE(p.mmPaperHeight - p.mmMarginTop - p.mmMarginBottom, 266701);
    QVERIFY(!p.landscape);
    QCOMPARE(d.bands.size(), size_t(2));
    const ReportBand *header = d.band(BandKind::Header);
    const ReportBand *detail = d.band(BandKind::Detail);
    // Must come before the heights and objects are read, since a missing band is a null pointer
    // and `QVERIFY` leaves the test at once.
    QVERIFY(header && detail);
    // With no title, summary or footer band, the row count below only has to take the header off
    // the printable height.
    QVERIFY(!d.band(BandKind::Title) && !d.band(BandKind::Summary) && !d.band(BandKind::Footer));
    // Integer division, so a part of a row left at the foot of the page is dropped. 266701 is the
    // printable height checked above.
    QCOMPARE((266701 - header->mmHeight) / detail->mmHeight, 57); // rows to a page
    QVERIFY(detail->dynamicHeight && !header->dynamicHeight);
    QCOMPARE(header->objects.size(), size_t(8));
    QCOMPARE(detail->objects.size(), size_t(5));
    QStringList fields, formats;
    // Taken by reference on purpose: the test below recognises the detail band by its address,
    // which a copy would not share.
    for (const ReportBand &band : d.bands) {
        for (const ReportObject &o : band.objects) {
            // One combined condition for all the shared look and flags; the message carries the
            // object's name, since the loop alone would not tell which object failed.
            QVERIFY2(o.transparent && o.font.name == QLatin1String("Arial") && o.font.charset == 1
                    && o.font.color == QColor(Qt::black) && !o.saveToFile && o.visible,
                qPrintable(o.name));
            QVERIFY(o.mmLeft + o.mmWidth <= 201930); // within the printable width
            if (!o.displayFormat.isEmpty())
                formats << o.name;
            // Only detail objects are required to be bound to the pipeline. Their fields are
            // collected in stored order, so the list compared below also fixes the order of the
            // columns.
            if (&band == detail) {
                QCOMPARE(o.dataPipelineName, QStringLiteral("ppDBListing"));
                fields << o.dataField;
            }
        }
    }
    // The list holds names of objects from both bands, so this says that exactly one object in the
    // report has a display format.
    QCOMPARE(formats, QStringList({ "ppSystemVariable1" }));
    QCOMPARE(fields, QStringList({ "M_SubDeptBarcode", "M_PLUCODE", "M_DESC", "M_BALANCE", "M_LASTDATE" }));
    QCOMPARE(d.dataPipelineName, QStringLiteral("ppDBListing"));
    QVERIFY(d.twoPass && !d.autoStop && !d.allowPrintToFile && !d.allowPrintToArchive && d.showPrintDialog);
    QCOMPARE(d.noDataBehaviors, QStringList({ "ndBlankPage" }));
}

void tst_TemplateMapping::deployedTemplateIsTheBuiltInDefinition_data()
{
    QTest::addColumn<int>("form"); // 0 text as deployed; else the compact form with that string tag
    QTest::newRow("text") << 0;
    QTest::newRow("binary, short strings") << 6;
    QTest::newRow("binary, wide strings") << 18;
}

void tst_TemplateMapping::deployedTemplateIsTheBuiltInDefinition()
{
    QFETCH(int, form);
    QByteArray data = deployedTemplate();
    // Fails early if the resource is stored in another form or under another root name; otherwise
    // the "text" row could pass without having read text.
    QVERIFY(data.startsWith("object ppListing: TppReport"));
    // The binary rows are made from the same file: the text is parsed, then written again in the
    // compact form. `mapText` is not told which form it gets, so the parser has to recognise it
    // from the data.
    if (form)
        data = test::ComponentStreamTestWriter(form).write(ComponentStream::parse(data));
    FakeHandler handler;
    const ReportDefinition loaded = mapText(data, handler);
    // Joined with line breaks so that a failure prints all the questions, not just their number.
    QVERIFY2(handler.asked.isEmpty(), qPrintable(handler.asked.join(QLatin1Char('\n'))));
    const ReportDefinition builtIn = ReportDefinition::builtInListing();
    // The sizes are compared first because the loops index `loaded` with the bounds of `builtIn`;
    // `QCOMPARE` leaves the test on a mismatch, before an index can run past the end.
    QCOMPARE(loaded.bands.size(), builtIn.bands.size());
    for (size_t b = 0; b < builtIn.bands.size(); ++b) {
        QCOMPARE(loaded.bands[b].objects.size(), builtIn.bands[b].objects.size());
        // The whole definitions are compared at the end anyway. Going object by object first gives
        // the name of the one that differs, where the final check can only say that something
        // does.
        for (size_t o = 0; o < builtIn.bands[b].objects.size(); ++o)
            QVERIFY2(loaded.bands[b].objects[o] == builtIn.bands[b].objects[o],
                qPrintable(builtIn.bands[b].objects[o].name));
    }
    QVERIFY(loaded.printerSetup == builtIn.printerSetup);
    QVERIFY(loaded == builtIn);
}

void tst_TemplateMapping::absentSettingsKeepDefaults()
{
    FakeHandler handler;
    // Three empty objects, so whatever their mapped form holds beyond name, class and kind has to
    // come from defaults.
    const ReportDefinition d = mapText(inDetail("    object L: TppLabel\n    end\n"
                                                "    object V: TppSystemVariable\n    end\n"
                                                "    object C: TppDBCalc\n    end"),
        handler);
    // The expected result is put together by hand, setting only what the text gives or its classes
    // imply. Fields left alone stand for the defaults, so a default changed in just one of the two
    // places makes the comparison fail.
    ReportDefinition expected;
    expected.name = QStringLiteral("R");
    ReportBand band;
    band.kind = BandKind::Detail;
    band.className = QStringLiteral("TppDetailBand");
    band.name = QStringLiteral("D");
    band.mmHeight = 4233;
    // No `kind` is set here, unlike the two objects after it: a label is expected to have the kind
    // that a new `ReportObject` starts with.
    ReportObject label;
    label.className = QStringLiteral("TppLabel");
    label.name = QStringLiteral("L");
    band.objects.push_back(label);
    ReportObject variable;
    variable.kind = ObjectKind::SystemVariable;
    variable.className = QStringLiteral("TppSystemVariable");
    variable.name = QStringLiteral("V");
    // A variable with no `VarType` in the template is expected to come out as `vtDate`; in the
    // same way the calculation below, with no `DBCalcType`, is expected as `dcSum`.
    variable.varType = QStringLiteral("vtDate");
    band.objects.push_back(variable);
    ReportObject calculation;
    calculation.kind = ObjectKind::DBCalc;
    calculation.className = QStringLiteral("TppDBCalc");
    calculation.name = QStringLiteral("C");
    calculation.dbCalcType = QStringLiteral("dcSum");
    band.objects.push_back(calculation);
    expected.bands.push_back(band);
    QVERIFY(d == expected);
    QVERIFY(handler.asked.isEmpty());
}

void tst_TemplateMapping::reportSettings()
{
    FakeHandler handler;
    // The values are chosen to be recognisable in the result, and both flags and numbers are used
    // so that a setting stored in the wrong field is likely to show.
    const ReportDefinition d
        = mapText("object ppReport1: TppReport\n"
                  "  DataPipeline = Form1.ppDBPipeline1\n"
                  "  PassSetting = psTwoPass\n  AutoStop = True\n"
                  "  NoDataBehaviors = [ndMessageOnPage, ndBlankReport]\n"
                  "  DeviceType = 'Printer'\n  AllowPrintToFile = True\n"
                  "  AllowPrintToArchive = True\n  ShowPrintDialog = False\n"
                  "  Template.Format = ftASCII\n  mmColumnWidth = 201300\n"
                  "  OutlineSettings.Enabled = True\n  OutlineSettings.Visible = True\n"
                  "  TextSearchSettings.Enabled = True\n"
                  "  PrinterSetup.Orientation = poLandscape\n  PrinterSetup.PaperName = 'A4'\n"
                  "  PrinterSetup.PaperSize = 9\n  PrinterSetup.mmPaperWidth = 210000\n"
                  "  PrinterSetup.mmPaperHeight = 297000\n  PrinterSetup.Copies = 2\n"
                  "  PrinterSetup.mmMarginLeft = 10000\n  Units = utInches\n  Version = '10.04'\n"
                  "end\n",
            handler);
    // Covers `Units` and `Version` as well: they have no check of their own below, but they must
    // be accepted without a question.
    QVERIFY(handler.asked.isEmpty());
    QCOMPARE(d.name, QStringLiteral("ppReport1"));
    // Only the part after the dot is kept: `Form1.ppDBPipeline1` names a component on a form, and
    // the definition stores the component's own name.
    QCOMPARE(d.dataPipelineName, QStringLiteral("ppDBPipeline1"));
    QVERIFY(d.twoPass && d.autoStop);
    QCOMPARE(d.noDataBehaviors,
        QStringList({ QStringLiteral("ndMessageOnPage"), QStringLiteral("ndBlankReport") }));
    QCOMPARE(d.deviceType, QStringLiteral("Printer"));
    QVERIFY(d.allowPrintToFile && d.allowPrintToArchive && !d.showPrintDialog);
    QCOMPARE(d.templateFormat, QStringLiteral("ftASCII"));
    QCOMPARE(d.mmColumnWidth, 201300);
    QVERIFY(d.outlineEnabled && d.outlineVisible && d.textSearchEnabled);
    QVERIFY(d.printerSetup.landscape);
    QCOMPARE(d.printerSetup.paperName, QStringLiteral("A4"));
    QCOMPARE(d.printerSetup.paperSize, 9);
    QCOMPARE(d.printerSetup.mmPaperWidth, 210000);
    QCOMPARE(d.printerSetup.mmPaperHeight, 297000);
    QCOMPARE(d.printerSetup.copies, 2);
    QCOMPARE(d.printerSetup.mmMarginLeft, 10000);
    QCOMPARE(d.printerSetup.mmMarginTop, 6350); // absent: the default

    // The pipeline given by name wins over the reference, in either order.
    const ReportDefinition named = mapText("object R: TppReport\n  DataPipelineName = 'ppDBListing'\n"
                                           "  DataPipeline = Other\nend",
        handler);
    // Here the name comes first and the reference second, so simply letting the later setting
    // overwrite the earlier would give `Other`.
    QCOMPARE(named.dataPipelineName, QStringLiteral("ppDBListing"));
}

void tst_TemplateMapping::objectSettings()
{
    FakeHandler handler;
    const ReportDefinition d = mapText(
        inDetail("    object T: TppDBText\n"
                 "      DataField = 'M_BALANCE'\n      DataPipeline = ppDBListing\n"
                 "      DisplayFormat = '#,0.00'\n      BlankWhenZero = True\n"
                 "      Font.Charset = RUSSIAN_CHARSET\n      Font.Color = 16383986\n"
                 "      Font.Name = 'Courier New'\n      Font.Size = 12\n"
                 "      Font.Style = [fsItalic, fsUnderline, fsStrikeOut]\n"
                 "      Alignment = taRightJustify\n      AutoSize = True\n      WordWrap = True\n"
                 "      Visible = False\n      Save = True\n      SaveOrder = 3\n      Color = clTeal\n"
                 "      mmLeft = 1\n      mmTop = -2\n      mmWidth = 3\n      mmHeight = 4\n"
                 "    end\n"
                 "    object V: TppSystemVariable\n      VarType = vtPageNoDesc\n"
                 "      TextAlignment = taCentered\n      Font.Color = clHighlight\n    end\n"
                 "    object C: TppDBCalc\n      DBCalcType = dcSum\n      Font.Charset = 0\n    end\n"
                 "    object M: TppMemo\n      Lines.Strings = (\n        'one'\n        'two')\n    end"),
        handler);
    QVERIFY2(handler.asked.isEmpty(), qPrintable(handler.asked.join(QLatin1Char('\n'))));
    // `band()` is used without a null check because `inDetail` always writes a detail band. The
    // reference points into `d`, which stays alive to the end of the test.
    const auto &objects = d.band(BandKind::Detail)->objects;
    QCOMPARE(objects.size(), size_t(4));
    const ReportObject &t = objects[0];
    QCOMPARE(t.kind, ObjectKind::DBText);
    QCOMPARE(t.dataField, QStringLiteral("M_BALANCE"));
    QCOMPARE(t.dataPipelineName, QStringLiteral("ppDBListing"));
    QCOMPARE(t.displayFormat, QStringLiteral("#,0.00"));
    QVERIFY(t.blankWhenZero && t.autoSize && t.wordWrap && !t.visible && t.saveToFile);
    QCOMPARE(t.saveOrder, 3);
    // The template names the charset and the definition holds its Windows number:
    // `RUSSIAN_CHARSET` is 204. The `TppDBCalc` object gives the number directly, and there a
    // written 0 has to stay 0.
    QCOMPARE(t.font.charset, 204);
    QCOMPARE(t.font.color, QColor(0xF2, 0xFF, 0xF9)); // 0x00F9FFF2 is blue-green-red
    QCOMPARE(t.font.name, QStringLiteral("Courier New"));
    QCOMPARE(t.font.size, 12);
    // The set lists italic, underline and strike-out; a style that is not listed, here bold, must
    // come out as off.
    QVERIFY(!t.font.bold && t.font.italic && t.font.underline && t.font.strikeOut);
    // `Alignment = taRightJustify` on this object and `TextAlignment = taCentered` on the next are
    // two spellings that end up in the same `alignment` field.
    QCOMPARE(t.alignment, Alignment::Right);
    QCOMPARE(t.color, QColor(0, 0x80, 0x80));
    // The negative top shows that a position may lie above zero; lengths are limited in size, not
    // in sign.
    QCOMPARE(QList<int>({ t.mmLeft, t.mmTop, t.mmWidth, t.mmHeight }), QList<int>({ 1, -2, 3, 4 }));
    QCOMPARE(objects[1].varType, QStringLiteral("vtPageNoDesc"));
    QCOMPARE(objects[1].alignment, Alignment::Center);
    // `clHighlight` names a system colour. The test expects one fixed value for it, so the mapping
    // must not take it from the desktop the test runs on.
    QCOMPARE(objects[1].font.color, QColor(0x00, 0x78, 0xD7));
    QCOMPARE(objects[2].dbCalcType, QStringLiteral("dcSum"));
    QCOMPARE(objects[2].font.charset, 0);
    QCOMPARE(objects[3].kind, ObjectKind::Memo);
    QCOMPARE(objects[3].lines, QStringList({ QStringLiteral("one"), QStringLiteral("two") }));
}

void tst_TemplateMapping::drawingsAndImages()
{
    // Builds the picture value piece by piece: one byte with the length of the class name, the
    // name, four bytes with the size of the image, then the image. With 7 letters and 5 image
    // bytes that makes 1 + 7 + 4 + 5 = 17 bytes, or 34 hex digits in the template.
    QByteArray picture;
    picture.append('\x07');
    picture.append("TBitmap");
    const QByteArray image("BM\x01\x02\x03", 5);
    char length[4];
    // The byte order is fixed as little-endian whatever machine runs the test, so 5 is stored as
    // 05 00 00 00.
    qToLittleEndian<quint32>(image.size(), length);
    // The explicit count is needed: the array has no terminator, and three of its bytes are zero,
    // so appending it as a C string would stop after the first byte.
    picture.append(length, 4);
    picture.append(image);
    FakeHandler handler;
    const ReportDefinition d = mapText(
        inDetail("    object Ln: TppLine\n      Pen.Color = clRed\n      Pen.Width = 2\n"
                 "      Position = lpLeft\n      Style = lsDouble\n      Weight = 0.75\n    end\n"
                 "    object Sh: TppShape\n      Shape = stRoundRect\n      Brush.Color = clYellow\n    end\n"
                 "    object Im: TppImage\n      Stretch = True\n      Picture.Data = {\n        "
            + picture.toHex() + "}\n    end"),
        handler);
    QVERIFY2(handler.asked.isEmpty(), qPrintable(handler.asked.join(QLatin1Char('\n'))));
    const auto &objects = d.band(BandKind::Detail)->objects;
    QCOMPARE(objects.size(), size_t(3));
    QCOMPARE(objects[0].kind, ObjectKind::Line);
    QCOMPARE(objects[0].penColor, QColor(Qt::red));
    QCOMPARE(objects[0].penWidth, 2);
    QCOMPARE(objects[0].linePosition, QStringLiteral("lpLeft"));
    QCOMPARE(objects[0].lineStyle, QStringLiteral("lsDouble"));
    QCOMPARE(objects[1].shapeType, QStringLiteral("stRoundRect"));
    // A shape's `Brush.Color` goes into the same `color` field that holds the `Color` of a text
    // object.
    QCOMPARE(objects[1].color, QColor(Qt::yellow));
    QCOMPARE(objects[2].kind, ObjectKind::Image);
    QVERIFY(objects[2].stretch);
    QCOMPARE(objects[2].pictureClass, QStringLiteral("TBitmap"));
    // Only the image bytes are kept; the class name has been split off into `pictureClass` and the
    // length in front is gone.
    QCOMPARE(objects[2].pictureData, image);
}

void tst_TemplateMapping::bandsGroupsRegionsSubreports()
{
    FakeHandler handler;
    // One report with the nested cases together: a label in a region, a child report in a
    // subreport, and bands in a group. The child's `Font.Size` is wrong on purpose, to show that
    // its settings go through the same handler.
    const ReportDefinition d = mapText(
        "object R: TppReport\n"
        "  object T: TppTitleBand\n    mmHeight = 10\n    Visible = False\n  end\n"
        "  object H: TppHeaderBand\n    mmHeight = 20\n    mmBottomOffset = 5\n    mmPrintPosition = 7\n"
        "    object Rg: TppRegion\n      mmLeft = 100\n"
        "      object InRegion: TppLabel\n        Caption = 'inside'\n      end\n    end\n  end\n"
        "  object D: TppDetailBand\n    PrintHeight = phDynamic\n"
        "    object Sub: TppSubReport\n      mmWidth = 50\n"
        "      object Child: TppChildReport\n        object CD: TppDetailBand\n"
        "          object CL: TppLabel\n            Font.Size = 'bad'\n          end\n        end\n      "
        "end\n"
        "    end\n  end\n"
        "  object S: TppSummaryBand\n  end\n"
        "  object G: TppGroup\n    BreakName = 'M_PLUCODE'\n"
        "    object GH: TppGroupHeaderBand\n    end\n    object GF: TppGroupFooterBand\n    end\n  end\n"
        "  object F: TppFooterBand\n  end\n"
        "end\n",
        handler);
    QStringList kinds;
    for (const ReportBand &b : d.bands)
        kinds << b.name;
    // Bands come out in the order of the text. The group itself is no band, but its header and
    // footer stand in the flat list at the place where the group was written, between the summary
    // and the footer.
    QCOMPARE(kinds, QStringList({ "T", "H", "D", "S", "GH", "GF", "F" }));
    QCOMPARE(d.band(BandKind::GroupHeader)->name, QStringLiteral("GH"));
    QCOMPARE(d.band(BandKind::GroupFooter)->name, QStringLiteral("GF"));
    QVERIFY(!d.band(BandKind::Title)->visible);
    const ReportBand &h = *d.band(BandKind::Header);
    QCOMPARE(QList<int>({ h.mmHeight, h.mmBottomOffset, h.mmPrintPosition }), QList<int>({ 20, 5, 7 }));
    QCOMPARE(h.objects.size(), size_t(2)); // the region and the label inside it
    QCOMPARE(h.objects[0].className, QStringLiteral("TppRegion"));
    QCOMPARE(h.objects[0].kind, ObjectKind::Region);
    QCOMPARE(h.objects[1].caption, QStringLiteral("inside"));
    const ReportBand &detail = *d.band(BandKind::Detail);
    QVERIFY(detail.dynamicHeight);
    // Unlike the label in the region, the child report's label is not added to the band around it;
    // the band keeps just the subreport object.
    QCOMPARE(detail.objects.size(), size_t(1));
    QCOMPARE(detail.objects[0].className, QStringLiteral("TppSubReport"));
    QCOMPARE(detail.objects[0].mmWidth, 50);
    QCOMPARE(detail.objects[0].kind, ObjectKind::SubReport);
    // The child report is kept for printing in place.
    QCOMPARE(detail.objects[0].subReport, 0);
    QCOMPARE(d.subReports.size(), size_t(1));
    QCOMPARE(d.subReports[0].name, QStringLiteral("Child"));
    QCOMPARE(d.subReports[0].band(BandKind::Detail)->objects.at(0).name, QStringLiteral("CL"));
    // The group and the bands it holds.
    QCOMPARE(d.groups.size(), size_t(1));
    QCOMPARE(d.groups[0].breakName, QStringLiteral("M_PLUCODE"));
    // The text gives only `BreakName`, so these three are the defaults of a group: reprinting on,
    // new page and keeping together off.
    QVERIFY(d.groups[0].reprintOnSubsequentPage && !d.groups[0].newPage && !d.groups[0].keepTogether);
    QCOMPARE(d.band(BandKind::GroupHeader)->group, 0);
    QCOMPARE(d.band(BandKind::GroupFooter)->group, 0);
    // -1 marks a band outside any group, since 0 is already a valid index into `groups`.
    QCOMPARE(d.band(BandKind::Detail)->group, -1);
    // The subreport's own settings are read too.
    QCOMPARE(handler.asked.size(), 1);
    QVERIFY2(handler.asked[0].startsWith(QLatin1String("Error reading CL.Font.Size")),
        qPrintable(handler.asked[0]));
    // Neither band has any settings in the text; an empty band must still be created.
    QVERIFY(d.band(BandKind::Summary));
    QVERIFY(d.band(BandKind::Footer));
}

void tst_TemplateMapping::quietlySkipped()
{
    FakeHandler handler;
    // Kept in a variable, not run through `mapText`, because the lists of errors and skipped
    // objects are read from it after the mapping.
    TemplateMapping mapping(handler);
    const ReportDefinition d = mapping.map(ComponentStream::parse(
        "object R: TppReport\n  PreviewFormSettings.WindowState = wsMaximized\n  SomeFutureSetting = (1 2)\n"
        "  EmailSettings.ReportFormat = 'PDF'\n  Left = 10\n"
        "  object D: TppDetailBand\n    NewPage = True\n    Mystery = 'x'\n"
        "    object L: TppLabel\n      Border.BorderPositions = []\n      Border.Color = clBlack\n"
        "      UserName = 'Label1'\n      BandType = 4\n      Font.Height = -11\n      Unknown = {00}\n    "
        "end\n"
        "    object Chk: TmyDBCheckBox\n      mmLeft = 5\n      Checked = 'who knows'\n    end\n  end\n"
        "  object raCodeModule1: TraCodeModule\n    ProgramStream = {00}\n  end\n"
        "  object daDataModule1: TdaDataModule\n    object Q: TdaQueryDataView\n      SQL = 'x'\n    end\n  "
        "end\n"
        "  object ppParameterList1: TppParameterList\n  end\n"
        "end\n"));
    QVERIFY2(handler.asked.isEmpty(), qPrintable(handler.asked.join(QLatin1Char('\n'))));
    QVERIFY(mapping.settingErrors().isEmpty());
    // Each entry is the name and class of an object as written directly under the report. The
    // query inside `daDataModule1` does not appear, so a skipped object takes its contents with it
    // under one entry.
    QCOMPARE(mapping.skippedObjects(),
        QStringList({ "raCodeModule1: TraCodeModule", "daDataModule1: TdaDataModule",
            "ppParameterList1: TppParameterList" }));
    const auto &objects = d.band(BandKind::Detail)->objects;
    QCOMPARE(objects.size(), size_t(2));
    // An unknown class inside a band is treated differently from one under the report: the object
    // is kept as `Other` with its position, and its unknown `Checked` setting raises no question.
    QCOMPARE(objects[1].kind, ObjectKind::Other);
    QCOMPARE(objects[1].mmLeft, 5);
}

void tst_TemplateMapping::unreadableSettings_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QString>("message");
    // Compared as the beginning of the actual message, so a row may stop before the position.
    QTest::newRow("font size as a string")
        << QByteArray("object L: TppLabel\n Font.Size = 'abc'\nend")
        << "Error reading L.Font.Size: Invalid property value (an integer "
           "from -1000 to 1000 expected, found 'abc') at line 5, column 14";
    QTest::newRow("height as a boolean")
        << QByteArray("object L: TppLabel\n mmHeight = True\nend")
        << "Error reading L.mmHeight: Invalid property value (a length "
           "from -10000000 to 10000000 expected, found True) at line 5, column 13";
    QTest::newRow("unknown alignment") << QByteArray("object L: TppLabel\n TextAlignment = taSideways\nend")
                                       << "Error reading L.TextAlignment: Invalid property value "
                                          "(taLeftJustified, taCentered, taRightJustified, "
                                          "taFullJustified expected, found taSideways)";
    // One unknown style makes the whole set unreadable, although `fsBold` alone would be valid.
    QTest::newRow("unknown font style")
        << QByteArray("object L: TppLabel\n Font.Style = [fsBold, fsShadow]\nend")
        << "Error reading L.Font.Style: Invalid property value (a set of font styles expected, found set)";
    // A number is not turned into text: a caption has to be written as a string.
    QTest::newRow("caption as a number")
        << QByteArray("object L: TppLabel\n Caption = 12\nend")
        << "Error reading L.Caption: Invalid property value (a string expected, found 12)";
    QTest::newRow("unknown colour")
        << QByteArray("object L: TppLabel\n Font.Color = clPlaid\nend")
        << "Error reading L.Font.Color: Invalid property value (a colour expected, found clPlaid)";
    QTest::newRow("variable type not a type")
        << QByteArray("object V: TppSystemVariable\n VarType = 5\nend")
        << "Error reading V.VarType: Invalid property value (a name expected, found 5)";
    QTest::newRow("broken picture")
        << QByteArray("object I: TppImage\n Picture.Data = {07544269746D6170FFFFFF7F00}\nend")
        << "Error reading I.Picture.Data: Invalid property value (picture data expected";
    // 9000000000 does not fit in 32 bits. The message must show it unchanged, which requires the
    // range check to see the full number before it is narrowed to an `int`.
    QTest::newRow("band height too large")
        << QByteArray("object B: TppLabel\n mmWidth = 9000000000\nend")
        << "Error reading B.mmWidth: Invalid property value (a length from -10000000 to 10000000 expected, "
           "found 9000000000)";
}

// Values the layout would add or scale: refused before any arithmetic, the default kept.
void tst_TemplateMapping::outOfRangeValues_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("message");
    // Pastes the text between the report's first line and its detail band, so it can take a whole
    // object as well as one setting, as the group row does.
    const auto inReport = [](const QByteArray &setting) {
        return "object R: TppReport\n  " + setting
            + "\n  object D: TppDetailBand\n    mmHeight = 4233\n  end\nend\n";
    };
    // The part of the message shared by all lengths; each row adds the setting in front and the
    // value as written behind.
    const QString length = QStringLiteral("a length from -10000000 to 10000000 expected, found ");
    QTest::newRow("top margin at the int limit")
        << inReport("PrinterSetup.mmMarginTop = 2147483647")
        << "Error reading R.PrinterSetup.mmMarginTop: Invalid property value (" + length + "2147483647)";
    QTest::newRow("bottom margin at the negative limit")
        << inReport("PrinterSetup.mmMarginBottom = -2147483648")
        << "Error reading R.PrinterSetup.mmMarginBottom: Invalid property value (" + length + "-2147483648)";
    // One more than the limit, which catches a check that is off by one; the row with -10000001
    // does the same at the lower end.
    QTest::newRow("paper height just past 10 m")
        << inReport("PrinterSetup.mmPaperHeight = 10000001")
        << "Error reading R.PrinterSetup.mmPaperHeight: Invalid property value (" + length + "10000001)";
    QTest::newRow("column width") << inReport("mmColumnWidth = 2147483647")
                                  << "Error reading R.mmColumnWidth: Invalid property value (" + length
            + "2147483647)";
    QTest::newRow("copies") << inReport("PrinterSetup.Copies = 2147483647")
                            << QStringLiteral(
                                   "Error reading R.PrinterSetup.Copies: Invalid property value (an "
                                   "integer from 0 to 9999 expected, found 2147483647)");
    // The replaced text must match what `inDetail` writes, character for character. If that height
    // is changed there, nothing is replaced, no question is asked and this row fails.
    QTest::newRow("band height") << inDetail("").replace("mmHeight = 4233", "mmHeight = 2147483647")
                                 << "Error reading D.mmHeight: Invalid property value (" + length
            + "2147483647)";
    QTest::newRow("object left") << inDetail("object L: TppLabel\n mmLeft = 2147483647\nend")
                                 << "Error reading L.mmLeft: Invalid property value (" + length
            + "2147483647)";
    QTest::newRow("object top below the limit")
        << inDetail("object L: TppLabel\n mmTop = -10000001\nend")
        << "Error reading L.mmTop: Invalid property value (" + length + "-10000001)";
    QTest::newRow("group's new-page threshold")
        << inReport("object G: TppGroup\n    mmNewPageThreshold = 2147483647\n  end")
        << "Error reading G.mmNewPageThreshold: Invalid property value (" + length + "2147483647)";
    QTest::newRow("bar width") << inDetail("object C: TppBarCode\n mmBarWidth = 2147483647\nend")
                               << "Error reading C.mmBarWidth: Invalid property value (" + length + "2147483647)";
    QTest::newRow("font size") << inDetail("object L: TppLabel\n Font.Size = 2147483647\nend")
                               << QStringLiteral(
                                      "Error reading L.Font.Size: Invalid property value (an integer "
                                      "from -1000 to 1000 expected, found 2147483647)");
    QTest::newRow("pen width") << inDetail("object S: TppShape\n Pen.Width = 2147483647\nend")
                               << QStringLiteral(
                                      "Error reading S.Pen.Width: Invalid property value (an integer "
                                      "from 0 to 1000 expected, found 2147483647)");
}

void tst_TemplateMapping::outOfRangeValues()
{
    QFETCH(QByteArray, report);
    QFETCH(QString, message);
    FakeHandler handler;
    const ReportDefinition d = mapText(report, handler);
    // The handler has no script and so answers Ignore, which lets the mapping finish and return a
    // definition to inspect. The count comes first because the next line indexes the list.
    QCOMPARE(handler.asked.size(), 1);
    QVERIFY2(handler.asked[0].startsWith(message), qPrintable(handler.asked[0]));
    // Ignored: the setting keeps what it had.
    const ReportDefinition defaults = ReportDefinition();
    // All rows share these checks. In a row that breaks a printer setting they show that the
    // default survived; in the others they show that the bad value did not spill into the printer
    // setup.
    QCOMPARE(d.printerSetup, defaults.printerSetup);
    QCOMPARE(d.mmColumnWidth, defaults.mmColumnWidth);
    if (const ReportBand *band = d.band(BandKind::Detail)) {
        // Not compared with one height, because the rows differ: most write a valid 4233, while
        // the band height row has only the refused value.
        QVERIFY(band->mmHeight != 2147483647);
        // Does nothing in rows without objects. In the others each object has one refused setting
        // and nothing else, so all four values must still be the ones a new object has.
        for (const ReportObject &o : band->objects) {
            QCOMPARE(o.mmLeft, 0);
            QCOMPARE(o.mmTop, 0);
            QCOMPARE(o.font.size, ReportObject().font.size);
            QCOMPARE(o.penWidth, ReportObject().penWidth);
        }
    }
}

void tst_TemplateMapping::unreadableSettings()
{
    QFETCH(QByteArray, object);
    QFETCH(QString, message);
    FakeHandler handler;
    // The returned definition is dropped on purpose; this test is about the question, and
    // `outOfRangeValues` looks at what is left in the fields.
    mapText(inDetail(object), handler);
    QCOMPARE(handler.asked.size(), 1);
    QVERIFY2(handler.asked[0].startsWith(message), qPrintable(handler.asked[0]));
}

void tst_TemplateMapping::handlerChoices_data()
{
    using C = TemplateErrorHandler::Choice;
    // The script for the handler, then how many questions it should receive, then whether the load
    // should end with an error.
    QTest::addColumn<QList<C>>("answers");
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("cancelled");
    // Three, because the text in `handlerChoices` has three unreadable settings: `Font.Size`,
    // `mmHeight` and `TextAlignment`.
    QTest::newRow("ignore each") << QList<C> { C::Ignore, C::Ignore, C::Ignore } << 3 << false;
    // The script holds a single answer, so if the mapping did ask again it would get Ignore and
    // the count would rise above 1.
    QTest::newRow("ignore all at the first") << QList<C> { C::IgnoreAll } << 1 << false;
    QTest::newRow("ignore, then ignore all") << QList<C> { C::Ignore, C::IgnoreAll } << 2 << false;
    QTest::newRow("cancel at the second") << QList<C> { C::Ignore, C::Cancel } << 2 << true;
    QTest::newRow("cancel at the first") << QList<C> { C::Cancel } << 1 << true;
}

// Ignore skips that setting and goes on; Ignore All skips every further one without asking;
// Cancel ends the load with that error.
void tst_TemplateMapping::handlerChoices()
{
    using C = TemplateErrorHandler::Choice;
    QFETCH(QList<C>, answers);
    QFETCH(int, questions);
    QFETCH(bool, cancelled);
    // Bad and good settings alternate, so each bad one is followed by a good one that must still
    // be read: `Caption` after `Font.Size`, `mmLeft` after `mmHeight`, `AutoSize` after
    // `TextAlignment`.
    const QByteArray text
        = inDetail("    object L: TppLabel\n      Font.Size = 'abc'\n      Caption = 'kept'\n"
                   "      mmHeight = True\n      mmLeft = 1852\n      TextAlignment = 3\n"
                   "      AutoSize = True\n    end");
    FakeHandler handler(answers);
    QString error;
    // Declared outside the `try` so it can be checked afterwards. If the mapping throws, the
    // assignment never happens and it stays a default definition.
    ReportDefinition d;
    try {
        d = mapText(text, handler);
    } catch (const Error &e) {
        error = e.message();
    }
    // Every row expects at least one question, so this check also makes the index 0 below valid.
    QCOMPARE(handler.asked.size(), questions);
    QVERIFY(handler.asked[0].startsWith(QLatin1String("Error reading L.Font.Size")));
    if (questions > 1)
        QVERIFY(handler.asked[1].startsWith(QLatin1String("Error reading L.mmHeight")));
    QCOMPARE(!error.isEmpty(), cancelled);
    if (cancelled) {
        // The error that ends the load carries the same text as the question that was cancelled,
        // which is the last one asked.
        QCOMPARE(error, handler.asked.back());
        // After a cancel there is no mapped label to look at, so the field checks below apply only
        // to loads that finished.
        return;
    }
    const ReportObject &label = firstObject(d);
    QCOMPARE(label.caption, QStringLiteral("kept"));
    QCOMPARE(label.font.size, 10); // the default, the bad value skipped
    // This is the label's own height, whose setting was refused; the 4233 in the text belongs to
    // the band.
    QCOMPARE(label.mmHeight, 0);
    QCOMPARE(label.mmLeft, 1852);
    QCOMPARE(label.alignment, Alignment::Left);
    QVERIFY(label.autoSize);
}

// Starts the tests without creating an application object, so code they reach must not need one,
// as widgets would. The moc include after it is required because the `Q_OBJECT` class is declared
// in a source file, not a header.
QTEST_APPLESS_MAIN(tst_TemplateMapping)
#include "tst_TemplateMapping.moc"
