/*
 * Builds the print dialog from a report definition and a page count, and turns the state of its
 * controls into PrintSettings. The file group is created only when the definition allows printing
 * to a file; otherwise its pointers stay null, and the code shared by both cases tests them.
 * Ticking the file box, editing the file name and switching the range all lead to updateState,
 * which decides what is enabled and whether OK can be pressed. The list of file forms and the type
 * box share their indexes, so a box index also finds the extension.
 */
#include "ReportPrintDialog.h"

#include "FileChooser.h"
#include "ReportDefinition.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace brevane {

// The text forms always come first, so the list is never empty and adding the archive form shifts
// no index.
std::vector<ReportPrintDialog::FileType> ReportPrintDialog::fileTypes(const ReportDefinition &definition)
{
    std::vector<FileType> types = {
        { QStringLiteral("Text File"), QStringLiteral("TextFile"), QStringLiteral("txt") },
        { QStringLiteral("Report Emulation Text File"), QStringLiteral("ReportTextFile"),
            QStringLiteral("txt") },
    };
    if (definition.allowPrintToArchive)
        types.push_back(
            { QStringLiteral("Archive File"), QStringLiteral("ArchiveFile"), QStringLiteral("raf") });
    return types;
}

QStringList ReportPrintDialog::printerNames()
{
    QStringList names = QPrinterInfo::availablePrinterNames();
    const QString standard = QPrinterInfo::defaultPrinterName();
    if (!standard.isEmpty()) {
        // Removing before prepending keeps the default from being listed twice: A, B, C with
        // default C gives C, A, B.
        names.removeAll(standard);
        names.prepend(standard);
    }
    return names;
}

// A page count below 1 is raised to 1, so the spin boxes get a valid range even for a report
// without pages.
ReportPrintDialog::ReportPrintDialog(const ReportDefinition &definition, int pageCount, QWidget *parent)
    : QDialog(parent)
    , m_pageCount(std::max(1, pageCount))
{
    setObjectName(QStringLiteral("ReportPrintDialog"));
    setWindowTitle(QStringLiteral("Print"));
    auto *layout = new QVBoxLayout(this);

    auto *printerBox = new QGroupBox(QStringLiteral("Printer"), this);
    auto *printerForm = new QFormLayout(printerBox);
    m_printer = new QComboBox(printerBox);
    m_printer->setObjectName(QStringLiteral("cbxPrinter"));
    m_printer->addItems(printerNames());
    printerForm->addRow(QStringLiteral("&Name:"), m_printer);
    const bool noPrinter = m_printer->count() == 0;
    if (noPrinter) {
        // Say why the list is empty, and what still works.
        auto *none = new QLabel(definition.allowPrintToFile
                ? QStringLiteral("No printer is installed. You can print to a file below.")
                : QStringLiteral("No printer is installed."),
            printerBox);
        none->setObjectName(QStringLiteral("lblNoPrinter"));
        none->setWordWrap(true);
        printerForm->addRow(none);
    }
    layout->addWidget(printerBox);

    auto *rangeBox = new QGroupBox(QStringLiteral("Page range"), this);
    auto *rangeLayout = new QHBoxLayout(rangeBox);
    m_all = new QRadioButton(QStringLiteral("&All"), rangeBox);
    m_all->setObjectName(QStringLiteral("rbAll"));
    m_all->setChecked(true);
    m_range = new QRadioButton(QStringLiteral("Pa&ges from"), rangeBox);
    m_range->setObjectName(QStringLiteral("rbPages"));
    m_from = new QSpinBox(rangeBox);
    m_from->setObjectName(QStringLiteral("spnFrom"));
    m_from->setRange(1, m_pageCount);
    m_to = new QSpinBox(rangeBox);
    m_to->setObjectName(QStringLiteral("spnTo"));
    // The range comes before the value: a spin box stops at 99 by default, so a last page of 150
    // would be cut to 99.
    m_to->setRange(1, m_pageCount);
    m_to->setValue(m_pageCount);
    rangeLayout->addWidget(m_all);
    rangeLayout->addWidget(m_range);
    rangeLayout->addWidget(m_from);
    rangeLayout->addWidget(new QLabel(QStringLiteral("to"), rangeBox));
    rangeLayout->addWidget(m_to);
    layout->addWidget(rangeBox);

    auto *copiesLayout = new QFormLayout;
    m_copies = new QSpinBox(this);
    m_copies->setObjectName(QStringLiteral("spnCopies"));
    m_copies->setRange(1, 999);
    // A definition with 0 copies starts at 1, and one with more than 999 is held to 999 by the
    // range.
    m_copies->setValue(std::max(1, definition.printerSetup.copies));
    copiesLayout->addRow(QStringLiteral("Number of &copies:"), m_copies);
    layout->addLayout(copiesLayout);

    if (definition.allowPrintToFile) {
        m_types = fileTypes(definition);
        auto *fileBox = new QGroupBox(this);
        auto *fileForm = new QFormLayout(fileBox);
        m_toFile = new QCheckBox(QStringLiteral("Print to &File"), fileBox);
        m_toFile->setObjectName(QStringLiteral("chkPrintToFile"));
        fileForm->addRow(m_toFile);
        m_fileType = new QComboBox(fileBox);
        m_fileType->setObjectName(QStringLiteral("cbxFileType"));
        // The device name travels as item data, where settings() reads it back; the description is
        // only for display.
        for (const FileType &type : m_types)
            m_fileType->addItem(type.description, type.device);
        fileForm->addRow(QStringLiteral("&Type:"), m_fileType);
        auto *nameLayout = new QHBoxLayout;
        m_fileName = new QLineEdit(fileBox);
        m_fileName->setObjectName(QStringLiteral("edtFileName"));
        m_browse = new QPushButton(QStringLiteral("..."), fileBox);
        m_browse->setObjectName(QStringLiteral("btnBrowse"));
        nameLayout->addWidget(m_fileName, 1);
        nameLayout->addWidget(m_browse);
        // A row whose field is a layout gets no buddy of its own: the label needs one for
        // its access key (M: N is the printer's name).
        auto *nameLabel = new QLabel(QStringLiteral("File na&me:"), fileBox);
        nameLabel->setBuddy(m_fileName);
        fileForm->addRow(nameLabel, nameLayout);
        layout->addWidget(fileBox);
        // Ticked before the signal is connected, because updateState uses m_buttons, which is
        // created further down. The call at the end of the constructor takes this state into
        // account.
        m_toFile->setChecked(noPrinter);
        connect(m_toFile, &QCheckBox::toggled, this, &ReportPrintDialog::updateState);
        connect(m_fileType, &QComboBox::currentIndexChanged, this, &ReportPrintDialog::fileTypeChanged);
        // Choosing a file is choosing to print to it.
        connect(m_fileName, &QLineEdit::textChanged, this, [this](const QString &name) {
            // Clearing the name does not untick the box; it only makes updateState disable OK.
            if (!name.trimmed().isEmpty())
                m_toFile->setChecked(true);
            // Needed even after setChecked: a box that is already ticked emits no signal, and OK
            // would not follow the name.
            updateState();
        });
        // activated comes only from the user's choice, so an index set by code does not tick the
        // box.
        connect(m_fileType, &QComboBox::activated, this, [this] { m_toFile->setChecked(true); });
        connect(m_browse, &QPushButton::clicked, this, &ReportPrintDialog::browse);
    }

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The two radio buttons share a parent and exclude each other, so watching this one also
    // catches a switch to All.
    connect(m_range, &QRadioButton::toggled, this, &ReportPrintDialog::updateState);
    // The range never runs backwards.
    connect(m_from, &QSpinBox::valueChanged, this, [this](int v) {
        if (m_to->value() < v)
            m_to->setValue(v);
    });
    connect(m_to, &QSpinBox::valueChanged, this, [this](int v) {
        if (m_from->value() > v)
            m_from->setValue(v);
    });
    // The first run has to wait until every control it touches exists.
    updateState();
}

ReportPrintDialog::~ReportPrintDialog() = default;

// Without a file group the target is always the printer. OK needs a non-blank file name when
// printing to a file, and at least one listed printer otherwise; with neither a printer nor a file
// group it stays disabled.
void ReportPrintDialog::updateState()
{
    const bool toFile = m_toFile && m_toFile->isChecked();
    m_from->setEnabled(m_range->isChecked());
    m_to->setEnabled(m_range->isChecked());
    m_printer->setEnabled(!toFile && m_printer->count() > 0);
    m_copies->setEnabled(!toFile);
    const bool ready = toFile ? !m_fileName->text().trimmed().isEmpty() : m_printer->count() > 0;
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(ready);
}

void ReportPrintDialog::fileTypeChanged(int index)
{
    // A name that carries the previous form's extension takes the new one.
    const QString name = m_fileName->text();
    // m_lastType still holds the previous index here. Going from the text form to the archive form
    // turns "Sales.TXT" into "Sales.raf", while "Sales.doc" is left alone because its ending is
    // not the old form's.
    if (index >= 0 && m_lastType >= 0 && m_lastType < int(m_types.size()) && !name.isEmpty()) {
        const QString oldSuffix = QLatin1Char('.') + m_types[m_lastType].extension;
        if (name.endsWith(oldSuffix, Qt::CaseInsensitive))
            m_fileName->setText(
                name.left(name.size() - oldSuffix.size()) + QLatin1Char('.') + m_types[index].extension);
    }
    // Recorded even when the name was not changed, so that the next switch compares with the right
    // extension.
    m_lastType = index;
}

void ReportPrintDialog::browse()
{
    const int index = m_fileType->currentIndex();
    // With nothing selected the index is -1, and the first form is used.
    const FileType &type = m_types.at(std::max(0, index));
    const QString name = FileChooser::saveFileName(
        this, QStringLiteral("Print to File"), m_fileName->text(), type.description, type.extension);
    if (name.isEmpty())
        return;
    // A changed name runs the textChanged handler at once, which ticks the box and enables OK; a
    // disabled button would not take the focus below.
    m_fileName->setText(name);
    // The choice is made: Enter now presses OK, not "..." again.
    m_buttons->button(QDialogButtonBox::Ok)->setFocus(Qt::OtherFocusReason);
}

// Only reads the controls. Printer and copies are filled in even when printing to a file, so
// toFile tells which target was chosen.
PrintSettings ReportPrintDialog::settings() const
{
    PrintSettings s;
    s.printerName = m_printer->currentText();
    if (m_range->isChecked()) {
        s.fromPage = m_from->value();
        s.toPage = m_to->value();
    } else {
        // All ignores the spin boxes, which may still hold a narrower range chosen earlier.
        s.fromPage = 1;
        s.toPage = m_pageCount;
    }
    s.copies = m_copies->value();
    s.toFile = m_toFile && m_toFile->isChecked();
    // The type box and the name field are created together, so one test covers both. The name is
    // trimmed just as updateState trims it before enabling OK.
    if (m_fileType) {
        s.fileDevice = m_fileType->currentData().toString();
        s.fileName = m_fileName->text().trimmed();
    }
    return s;
}

} // namespace brevane
