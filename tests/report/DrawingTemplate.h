#pragma once

// Small templates that the drawing tests write themselves: one report with a detail band that
// holds the given objects, in the text form or, through the test writer, the binary form.

#include "ComponentStream.h"
#include "ComponentStreamTestWriter.h"
#include "ListingTableFixture.h"
#include "ReportLayout.h"
#include "TemplateLoader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

namespace brevane::test {

// One object of the detail band: its class and name and its property lines ("Name = value").
struct TemplateObject
{
    QString className, name;
    QStringList properties;
};

inline QByteArray templateText(const QList<TemplateObject> &objects, int mmPaperWidth = 100000,
    int mmPaperHeight = 60000, int mmDetailHeight = 50000)
{
    QString text = QStringLiteral("object ppReport1: TppReport\r\n"
                                  "  PrinterSetup.mmMarginBottom = 0\r\n"
                                  "  PrinterSetup.mmMarginLeft = 0\r\n"
                                  "  PrinterSetup.mmMarginRight = 0\r\n"
                                  "  PrinterSetup.mmMarginTop = 0\r\n"
                                  "  PrinterSetup.mmPaperHeight = %1\r\n"
                                  "  PrinterSetup.mmPaperWidth = %2\r\n"
                                  "  object ppDetailBand1: TppDetailBand\r\n"
                                  "    mmHeight = %3\r\n")
                       .arg(mmPaperHeight)
                       .arg(mmPaperWidth)
                       .arg(mmDetailHeight);
    for (const TemplateObject &o : objects) {
        text += QStringLiteral("    object %1: %2\r\n").arg(o.name, o.className);
        for (const QString &p : o.properties)
            text += QStringLiteral("      %1\r\n").arg(p);
        text += QStringLiteral("    end\r\n");
    }
    text += QStringLiteral("  end\r\nend\r\n");
    return text.toUtf8();
}

// The same tree in the binary form.
inline QByteArray binaryForm(const QByteArray &text)
{
    return ComponentStreamTestWriter(12).write(ComponentStream::parseText(text));
}

class AcceptAll : public TemplateErrorHandler
{
public:
    Choice settingError(const QString &message) override
    {
        errors << message;
        return Choice::Ignore;
    }
    QStringList errors;
};

// Writes `data` to a file in `dir` and loads it as the program does.
inline ReportDefinition loadTemplate(
    const QTemporaryDir &dir, const QByteArray &data, QStringList *errors = nullptr)
{
    const QString path = dir.filePath(QStringLiteral("test.rtm"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
    file.close();
    AcceptAll handler;
    ReportDefinition definition = TemplateLoader::load(path, handler);
    if (errors)
        *errors = handler.errors;
    return definition;
}

// The shared real templates, as their own test finds them: BREVANE_RTM_SAMPLES, else beside
// the project (or beside its worktree's parent); empty when they are not there.
inline QString samplesDir(const QString &sourceDir)
{
    const QString fromEnv = qEnvironmentVariable("BREVANE_RTM_SAMPLES");
    for (const QString &candidate : { fromEnv, sourceDir + QStringLiteral("/../shared/rtm-samples"),
             sourceDir + QStringLiteral("/../../shared/rtm-samples") }) {
        if (!candidate.isEmpty() && QFileInfo::exists(candidate + QStringLiteral("/README.md")))
            return QDir::cleanPath(candidate);
    }
    return QString();
}

// Page `page` painted on a white image at `dpi`.
inline QImage renderPage(const ReportLayout &layout, int page, int dpi)
{
    const QSizeF mm = layout.paperSizeMm();
    QImage image(
        int(mm.width() / 25.4 * dpi + 0.5), int(mm.height() / 25.4 * dpi + 0.5), QImage::Format_RGB32);
    image.setDotsPerMeterX(int(dpi / 0.0254 + 0.5));
    image.setDotsPerMeterY(int(dpi / 0.0254 + 0.5));
    image.fill(Qt::white);
    QPainter painter(&image);
    layout.paintPage(page, painter);
    painter.end();
    return image;
}

// The smallest rectangle holding every pixel darker than mid grey inside `within`.
inline QRect inkBounds(const QImage &image, QRect within = QRect())
{
    if (within.isNull())
        within = image.rect();
    within &= image.rect();
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = within.left(); x <= within.right(); ++x) {
            if (qGray(line[x]) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace brevane::test
