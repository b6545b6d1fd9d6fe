#pragma once

#include "PrintSettings.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace brevane {

struct ReportDefinition;

// The print dialog opened from the preview: printer (the system's printers, the default
// first), page range, copies and, when the report allows it, printing to a file in one of
// the registered file forms. With no printer installed it says so and starts on printing
// to a file; typing or choosing a file name ticks "Print to File".
class ReportPrintDialog : public QDialog {
    Q_OBJECT

public:
    struct FileType {
        QString description; // "Text File"
        QString device; // "TextFile"
        QString extension; // "txt"
    };

    ReportPrintDialog(const ReportDefinition &definition, int pageCount, QWidget *parent = nullptr);
    ~ReportPrintDialog() override;

    // The forms a definition offers: the text forms, the archive form only when allowed.
    static std::vector<FileType> fileTypes(const ReportDefinition &definition);
    // The system's printers, the default one first.
    static QStringList printerNames();

    PrintSettings settings() const;

private:
    void updateState();
    void fileTypeChanged(int index);
    void browse();

    std::vector<FileType> m_types;
    int m_pageCount;
    QComboBox *m_printer;
    QRadioButton *m_all;
    QRadioButton *m_range;
    QSpinBox *m_from;
    QSpinBox *m_to;
    QSpinBox *m_copies;
    QCheckBox *m_toFile = nullptr;
    QComboBox *m_fileType = nullptr;
    QLineEdit *m_fileName = nullptr;
    QPushButton *m_browse = nullptr;
    QDialogButtonBox *m_buttons;
    int m_lastType = 0;
};

} // namespace brevane
