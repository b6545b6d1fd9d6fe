#include "FileChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace brevane {

namespace {

#ifdef Q_OS_WIN
// The dialog's settings live in the registry there: the group is put back as it was.
class SettingsKept {
public:
    SettingsKept()
    {
        QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
        m_existed = settings.childGroups().contains(QStringLiteral("FileDialog"));
        settings.beginGroup(QStringLiteral("FileDialog"));
        for (const QString &key : settings.allKeys())
            m_values.insert(key, settings.value(key));
    }
    ~SettingsKept()
    {
        QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
        settings.remove(QStringLiteral("FileDialog"));
        if (m_existed) {
            settings.beginGroup(QStringLiteral("FileDialog"));
            for (auto value = m_values.cbegin(); value != m_values.cend(); ++value)
                settings.setValue(value.key(), value.value());
        }
    }

private:
    bool m_existed = false;
    QVariantMap m_values;
};
#else
// The settings file goes to a scratch directory while the dialog lives.
class SettingsKept {
public:
    SettingsKept() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_scratch.path()); }
    ~SettingsKept()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }

private:
    QTemporaryDir m_scratch;
};
#endif

} // namespace

QString FileChooser::saveFileName(QWidget *parent, const QString &title, const QString &name,
    const QString &description, const QString &suffix)
{
    const SettingsKept kept;
    QFileDialog dialog(parent, title, QDir::fromNativeSeparators(name),
        QStringLiteral("%1 (*.%2)").arg(description, suffix));
    dialog.setObjectName(QStringLiteral("FileChooser"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
}

} // namespace brevane
