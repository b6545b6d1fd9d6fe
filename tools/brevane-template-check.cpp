// brevane-template-check: reads report templates with the program's own reader and mapping and
// says what each holds and what of it prints, so that people moving their templates over see
// what will print.
//
//   brevane-template-check [--code-page <n>] <file.rtm>...    (n: the [Templates] CodePage)
//   brevane-template-check --pdf <out.pdf> --table <directory holding TMP_TABLE.DB> <file.rtm>

#include "CodePages.h"
#include "ComponentStream.h"
#include "Error.h"
#include "ObjectSupport.h"
#include "PdfRenderer.h"
#include "TemplateLoader.h"
#include "TemplateMapping.h"
#include "WorkingTable.h"

#include <QApplication>
#include <QFileInfo>
#include <QMap>
#include <QTextStream>

using namespace brevane;

namespace {

// Says every setting it could not read and goes on, as Ignore would.
class ListingHandler : public TemplateErrorHandler
{
public:
    // Ignore lets the mapping carry on past a bad setting. The message is not used here, because
    // check prints the collected ones from mapping.settingErrors() at the end.
    Choice settingError(const QString &) override { return Choice::Ignore; }
};

// The switch has no default label, so a compiler that checks enum switches can point out a kind
// added later. The empty string at the end is reached only by a value outside the enumerators.
QString bandKindName(BandKind kind)
{
    switch (kind) {
    case BandKind::Title:
        return QStringLiteral("title");
    case BandKind::Header:
        return QStringLiteral("header");
    case BandKind::ColumnHeader:
        return QStringLiteral("column header");
    case BandKind::Detail:
        return QStringLiteral("detail");
    case BandKind::ColumnFooter:
        return QStringLiteral("column footer");
    case BandKind::Footer:
        return QStringLiteral("footer");
    case BandKind::Summary:
        return QStringLiteral("summary");
    case BandKind::GroupHeader:
        return QStringLiteral("group header");
    case BandKind::GroupFooter:
        return QStringLiteral("group footer");
    case BandKind::PageStyle:
        return QStringLiteral("page style");
    case BandKind::Other:
        return QStringLiteral("other");
    }
    return QString();
}

// Sorts the object kinds under the headings of the listing. check prints only the headings it
// names itself, so a new one here has to be added there with the same spelling, or its objects are
// counted but not listed.
QString objectGroup(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::Label:
    case ObjectKind::Memo:
    case ObjectKind::RichText:
        return QStringLiteral("texts");
    case ObjectKind::DBText:
    case ObjectKind::DBMemo:
        return QStringLiteral("data fields");
    case ObjectKind::SystemVariable:
    case ObjectKind::Variable:
        return QStringLiteral("variables");
    case ObjectKind::SubReport:
        return QStringLiteral("sub-reports");
    case ObjectKind::DBCalc:
        return QStringLiteral("calculations");
    case ObjectKind::Line:
    case ObjectKind::Shape:
    case ObjectKind::Image:
    case ObjectKind::DBImage:
    case ObjectKind::Region:
        return QStringLiteral("drawings");
    case ObjectKind::BarCode:
    case ObjectKind::DBBarCode:
        return QStringLiteral("bar codes");
    case ObjectKind::Other:
        return QStringLiteral("not drawn");
    }
    return QString();
}

// One instance is passed down through the whole recursion, so the groups, breaks and counts cover
// the child reports too. printed and notPrinted together give the number of objects met,
// sub-report objects included.
struct Listing
{
    QMap<QString, QStringList> groups;
    QStringList breaks;
    int printed = 0, notPrinted = 0;
};

// The bands and objects of a report and, indented under their sub-reports, of its child reports.
void list(const ReportDefinition &definition, const QString &indent, QTextStream &out, Listing &listing)
{
    // The breaks of a report are collected before its bands are walked, so they come ahead of
    // those of its child reports. A group Group1 on DEPT with a new page reads "Group1 on DEPT
    // (new page)".
    for (const ReportGroup &g : definition.groups) {
        QString what = g.name + QStringLiteral(" on ")
            + (g.breakName.isEmpty() ? QStringLiteral("(nothing)") : g.breakName);
        QStringList settings;
        if (g.newPage)
            settings << QStringLiteral("new page");
        if (g.keepTogether)
            settings << QStringLiteral("kept together");
        // Mentioned when the setting is off, unlike the settings around it, which are mentioned
        // when they are on.
        if (!g.reprintOnSubsequentPage)
            settings << QStringLiteral("header not reprinted");
        if (g.resetPageNo)
            settings << QStringLiteral("page numbers restart");
        if (!settings.isEmpty())
            what += QStringLiteral(" (") + settings.join(QStringLiteral(", ")) + QStringLiteral(")");
        listing.breaks << what;
    }
    for (const ReportBand &band : definition.bands) {
        // Heights are held in thousandths of a millimetre: 12700 prints as 12.7 mm.
        out << "    " << indent << bandKindName(band.kind) << ' ' << band.name << " (" << band.className
            << ", " << band.mmHeight / 1000.0 << " mm, " << band.objects.size() << " objects)\n";
        for (const ReportObject &o : band.objects) {
            // The bracket opened here is closed only when the text is added to its group below,
            // after the optional parts. A field could read "Price (DBText PRICE '0.00'
            // stretching)".
            QString what = o.name + QStringLiteral(" (") + o.className;
            if (!o.dataField.isEmpty())
                what += QStringLiteral(" ") + o.dataField;
            if (!o.varType.isEmpty())
                what += QStringLiteral(" ") + o.varType;
            if (!o.dbCalcType.isEmpty())
                what += QStringLiteral(" ") + o.dbCalcType;
            if (!o.displayFormat.isEmpty())
                what += QStringLiteral(" '") + o.displayFormat + QStringLiteral("'");
            if (o.stretch)
                what += QStringLiteral(" stretching");
            // Objects that do not print are only counted here; check names their kinds once for
            // the whole report.
            if (ObjectSupport::prints(o)) {
                ++listing.printed;
                listing.groups[objectGroup(o.kind)] << what + QStringLiteral(")");
            } else {
                ++listing.notPrinted;
            }
            // The index has to be checked because a sub-report object may have no child report to
            // point to. The child's bands are written straight away, two spaces further in, before
            // the next band of the parent, and whether or not the sub-report itself prints.
            if (o.kind == ObjectKind::SubReport && o.subReport >= 0
                && o.subReport < int(definition.subReports.size()))
                list(definition.subReports[size_t(o.subReport)], indent + QStringLiteral("  "), out, listing);
        }
    }
}

// What the report does without data, as its NoDataBehaviors say, and which of them it cannot
// do here: a PDF shows no dialog.
QString noDataLine(const ReportDefinition &definition, bool toPdf)
{
    // Names compare without regard to case. One that is not in this list is reported under its own
    // name as not honoured.
    static const QList<std::pair<QString, QString>> known = {
        { QStringLiteral("ndBlankPage"), QStringLiteral("a blank page") },
        { QStringLiteral("ndMessageOnPage"), QStringLiteral("the message on the page") },
        { QStringLiteral("ndMessageDialog"), QStringLiteral("the message in a dialog") },
        { QStringLiteral("ndBlankReport"), QStringLiteral("the report's bands without rows") },
    };
    QStringList does, cannot;
    for (const QString &behavior : definition.noDataBehaviors) {
        QString what;
        for (const auto &[name, description] : known) {
            if (name.compare(behavior, Qt::CaseInsensitive) == 0)
                what = description;
        }
        // The dialog is honoured except when a PDF is made. For ndBlankPage with ndMessageDialog
        // the line then reads "without data: a blank page; not honoured in a PDF:
        // ndMessageDialog".
        const bool dialog = behavior.compare(QLatin1String("ndMessageDialog"), Qt::CaseInsensitive) == 0;
        if (what.isEmpty() || (dialog && toPdf))
            cannot << behavior;
        else
            does << what;
    }
    // Says that nothing is printed both when the report names no behavior and when none of those
    // it names can be honoured.
    QString line = QStringLiteral("  without data: ")
        + (does.isEmpty() ? QStringLiteral("nothing printed") : does.join(QStringLiteral(", ")));
    if (!cannot.isEmpty())
        line += QStringLiteral("; not honoured%1: %2")
                    .arg(toPdf ? QStringLiteral(" in a PDF") : QString(), cannot.join(QStringLiteral(", ")));
    return line;
}

// Counts through the whole component tree, the object itself included. It works on the parsed tree
// and not on the mapped definition, so it needs no mapping of the modules.
int codeModules(const ComponentObject &object)
{
    int n = ObjectSupport::isCodeModule(object.className) ? 1 : 0;
    for (const ComponentObject &child : object.children)
        n += codeModules(child);
    return n;
}

// Writes each finding as soon as it is known, so for a template that fails, the lines above the
// result show how far the reading got. An Error becomes a FAILED line and a false return, which
// lets the caller go on with the next file.
bool check(const QString &path, QTextStream &out, ReportDefinition *loaded)
{
    out << path << '\n';
    try {
        // The file is read once, and the same bytes serve to tell the form and to be parsed.
        const QByteArray data = TemplateLoader::readTemplateFile(path);
        const bool binary = ComponentStream::detectForm(data) == ComponentStream::Form::Binary;
        out << "  form: " << (binary ? "binary" : "text") << '\n';
        const ComponentObject root = TemplateLoader::parse(path, data);
        out << "  root: " << (root.name.isEmpty() ? QStringLiteral("(no name)") : root.name) << ": "
            << root.className << '\n';
        ListingHandler handler;
        TemplateMapping mapping(handler, QFileInfo(path).fileName());
        const ReportDefinition definition = mapping.map(root);
        const PrinterSetup &ps = definition.printerSetup;
        out << "  page: " << ps.mmPaperWidth / 1000.0 << " x " << ps.mmPaperHeight / 1000.0 << " mm, "
            << (ps.landscape ? "landscape" : "portrait") << ", pipeline "
            << (definition.dataPipelineName.isEmpty() ? QStringLiteral("(none)")
                                                      : definition.dataPipelineName)
            << '\n';
        out << "  bands: " << definition.bands.size() << '\n';
        Listing listing;
        list(definition, QString(), out, listing);
        // A fixed list, because walking the map would give the groups in alphabetical order and
        // leave out those without objects.
        for (const QString &group : { QStringLiteral("texts"), QStringLiteral("data fields"),
                 QStringLiteral("variables"), QStringLiteral("calculations"), QStringLiteral("drawings"),
                 QStringLiteral("bar codes"), QStringLiteral("sub-reports") }) {
            const QStringList &items = listing.groups.value(group);
            out << "  " << group << ": " << items.size();
            // Texts are spelled out only up to 12; with 13 just the number is shown. The other
            // groups are listed in full whatever their size.
            if (!items.isEmpty() && (group != QLatin1String("texts") || items.size() <= 12))
                out << " - " << items.join(QStringLiteral(", "));
            out << '\n';
        }
        out << noDataLine(definition, loaded != nullptr) << '\n';
        out << "  groups: " << listing.breaks.size();
        if (!listing.breaks.isEmpty())
            out << " - " << listing.breaks.join(QStringLiteral(", "));
        out << '\n';
        out << "  prints: " << listing.printed << " of " << listing.printed + listing.notPrinted
            << " objects\n";
        // Each kind that does not print, named once.
        out << "  does not print: " << listing.notPrinted;
        if (listing.notPrinted)
            out << " - " << ObjectSupport::kindsNotPrinted(definition).join(QStringLiteral(", "));
        out << '\n';
        if (const int modules = codeModules(root))
            out << "  script code: not run (" << modules << (modules == 1 ? " code module" : " code modules")
                << "); variables print their initial values\n";
        out << "  skipped objects: " << mapping.skippedObjects().size();
        if (!mapping.skippedObjects().isEmpty())
            out << " - " << mapping.skippedObjects().join(QStringLiteral(", "));
        out << '\n';
        out << "  settings it cannot read: " << mapping.settingErrors().size() << '\n';
        for (const QString &e : mapping.settingErrors())
            out << "    " << e << '\n';
        out << "  result: loaded\n";
        // Set only after everything above has succeeded, so the caller's definition is never a
        // half-read one. The pointer is null when no PDF is wanted, which is also how noDataLine
        // was told which case it has.
        if (loaded)
            *loaded = definition;
        return true;
    } catch (const Error &e) {
        out << "  result: FAILED: " << e.message() << '\n';
        return false;
    }
}

// Returns the status itself, so that main can print the usage and leave in one statement.
int usage(QTextStream &err)
{
    err << "usage: brevane-template-check [--code-page <n>] <file.rtm>...\n"
           "       brevane-template-check --pdf <out.pdf> --table <directory holding TMP_TABLE.DB> "
           "<file.rtm>\n";
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // Rendering needs fonts, not a screen. (Windows draws with its own platform, which needs
    // no screen either; its offscreen platform has no fonts.)
#ifndef Q_OS_WIN
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    // Qt picks its platform while this object is constructed, so the environment variable has to
    // be set before it. A platform chosen by the user is kept.
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList files;
    QString pdf, table;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        // An option that needs a value but stands last fails this test and its siblings, and then
        // ends in the usage message because it starts with two dashes.
        if (args[i] == QLatin1String("--pdf") && i + 1 < args.size())
            pdf = args[++i];
        else if (args[i] == QLatin1String("--table") && i + 1 < args.size())
            table = args[++i];
        else if (args[i] == QLatin1String("--code-page") && i + 1 < args.size()) {
            // The deployment's [Templates] CodePage, for text whose font names no code page.
            bool ok = false;
            const int codePage = args[++i].toInt(&ok);
            if (!ok || !CodePages::isSupported(codePage))
                return usage(err);
            // Takes effect for all files wherever the option stands on the line, because the files
            // are only collected here and read after the loop.
            CodePages::setDefaultCodePage(codePage);
        } else if (args[i].startsWith(QLatin1String("--")))
            return usage(err);
        else
            files << args[i];
    }
    // The inequality catches --pdf without --table and the reverse. Rendering also needs exactly
    // one template, since there is one output file and one definition.
    if (files.isEmpty() || pdf.isEmpty() != table.isEmpty() || (!pdf.isEmpty() && files.size() != 1))
        return usage(err);

    int failed = 0;
    ReportDefinition definition;
    // Every file is checked even after one has failed, and the failures are added up for the exit
    // status.
    for (const QString &file : files)
        failed += check(file, out, pdf.isEmpty() ? nullptr : &definition) ? 0 : 1;
    out << files.size() - failed << " loaded, " << failed << " failed\n";
    out.flush();
    // Leaves before the rendering, because after a failed check definition is still empty.
    if (failed)
        return 1;
    if (!pdf.isEmpty()) {
        try {
            WorkingTable workingTable;
            // A relative directory is taken from the current one and made absolute before the
            // table is bound, and binding has to come before opening.
            workingTable.bind(QFileInfo(table).absoluteFilePath());
            workingTable.open();
            // Renders the very definition that was just listed, without reading the template
            // again, so the listing and the PDF rest on the same reading.
            PdfRenderer::render(definition, workingTable, pdf, QFileInfo(files.first()).fileName());
            out << "rendered " << pdf << '\n';
        } catch (const Error &e) {
            err << "cannot render: " << e.message() << '\n';
            return 1;
        }
    }
    return 0;
}
