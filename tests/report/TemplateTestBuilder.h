#pragma once

// Small templates written by the tests themselves: text-form pieces put together, read in the
// text form or, through the test writer, in the binary form, and mapped.

#include "ComponentStream.h"
#include "ComponentStreamTestWriter.h"
#include "ReportDefinition.h"
#include "TemplateLoader.h"
#include "TemplateMapping.h"

#include <QString>
#include <QStringList>

namespace brevane::test {

inline QString object(const QString &className, const QString &name, const QStringList &lines)
{
    QString out = QStringLiteral("object %1: %2\n").arg(name, className);
    for (const QString &line : lines)
        out += line + QLatin1Char('\n');
    return out + QStringLiteral("end\n");
}

inline QString band(const QString &className, const QString &name, int mmHeight, const QStringList &lines)
{
    QStringList all = lines;
    all.prepend(QStringLiteral("mmHeight = %1").arg(mmHeight));
    return object(className, name, all);
}

inline QString text(const QString &className, const QString &name, int left, int top, int width, int height,
    const QStringList &lines = {})
{
    QStringList all = { QStringLiteral("mmLeft = %1").arg(left), QStringLiteral("mmTop = %1").arg(top),
        QStringLiteral("mmWidth = %1").arg(width), QStringLiteral("mmHeight = %1").arg(height) };
    return object(className, name, all + lines);
}

// A report over the listing's pipeline on a page `width` by `height` with no margins.
inline QByteArray report(const QStringList &children, int mmHeight = 100000, int mmWidth = 100000)
{
    QStringList lines = { QStringLiteral("DataPipelineName = 'ppDBListing'"),
        QStringLiteral("PrinterSetup.mmPaperHeight = %1").arg(mmHeight),
        QStringLiteral("PrinterSetup.mmPaperWidth = %1").arg(mmWidth),
        QStringLiteral("PrinterSetup.mmMarginTop = 0"), QStringLiteral("PrinterSetup.mmMarginBottom = 0"),
        QStringLiteral("PrinterSetup.mmMarginLeft = 0"), QStringLiteral("PrinterSetup.mmMarginRight = 0") };
    return object(QStringLiteral("TppReport"), QStringLiteral("ppReport1"), lines + children).toUtf8();
}

class StrictHandler : public TemplateErrorHandler
{
public:
    Choice settingError(const QString &message) override
    {
        asked << message;
        return Choice::Ignore;
    }
    QStringList asked;
};

// The template in the form asked for ("text" or "binary"), mapped.
inline ReportDefinition mapTemplate(
    const QByteArray &textForm, const QString &form, QStringList *asked = nullptr)
{
    ComponentObject root = ComponentStream::parse(textForm);
    if (form == QLatin1String("binary")) {
        const QByteArray binary = ComponentStreamTestWriter().write(root);
        Q_ASSERT(ComponentStream::detectForm(binary) == ComponentStream::Form::Binary);
        root = ComponentStream::parse(binary);
    }
    StrictHandler handler;
    TemplateMapping mapping(handler);
    ReportDefinition d = mapping.map(root);
    if (asked)
        *asked = handler.asked;
    return d;
}

// A valid template whose work grows as a power of the rows: sub-reports nested `depth` deep,
// each child over the report's own data, their bands alternating detail (one row each) and
// title (every row), so that every two levels multiply what prints by the row count. The
// innermost detail band is `mmLeafHeight` tall, on a page of 100 mm.
inline QByteArray fanOutTemplate(int depth = 8, int mmLeafHeight = 4000)
{
    QString inner = band(QStringLiteral("TppDetailBand"), QStringLiteral("Leaf"), mmLeafHeight,
        { text(QStringLiteral("TppDBText"), QStringLiteral("LeafCode"), 0, 0, 20000, 4000,
            { QStringLiteral("DataField = 'M_PLUCODE'") }) });
    for (int level = depth; level >= 1; --level) {
        const QString sub
            = text(QStringLiteral("TppSubReport"), QStringLiteral("Sub%1").arg(level), 0, 0, 50000, 4000,
                { object(QStringLiteral("TppChildReport"), QStringLiteral("Child%1").arg(level),
                    { QStringLiteral("DataPipelineName = 'ppDBListing'"), inner }) });
        // The band that holds this level's sub-report: detail at the odd levels, title at the even.
        const bool detail = level % 2 == 1;
        inner = band(detail ? QStringLiteral("TppDetailBand") : QStringLiteral("TppTitleBand"),
            QStringLiteral("Band%1").arg(level), 4000, { sub });
    }
    return report({ inner });
}

} // namespace brevane::test
