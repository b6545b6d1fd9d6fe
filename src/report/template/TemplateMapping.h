#pragma once

#include "ComponentStream.h"
#include "ReportDefinition.h"
#include "TemplateLoader.h"

#include <QStringList>

namespace brevane {

// Turns a template's tree into a report definition. What a file leaves out keeps the class's
// default. Settings that only change looks this report does not draw are skipped quietly, and
// so are non-visual objects (code modules, data modules, parameter lists, custom classes). A
// known setting with a value of the wrong kind is "a setting this report cannot read": the
// handler decides whether to skip it, skip all such, or cancel the load (an Error). Given the
// template's file name, every error it raises or asks about begins with it ("PLU_Listing.rtm: ").
class TemplateMapping {
public:
    explicit TemplateMapping(TemplateErrorHandler &handler, const QString &fileName = QString());

    ReportDefinition map(const ComponentObject &root);

    // Every setting the report could not read, in file order (also those skipped by Ignore All).
    const QStringList &settingErrors() const { return m_settingErrors; }
    // Objects read but not part of the definition: non-visual objects and what crosstabs hold.
    const QStringList &skippedObjects() const { return m_skippedObjects; }

private:
    void mapReport(const ComponentObject &report, ReportDefinition &definition, int depth);
    void mapBand(const ComponentObject &object, BandKind kind, ReportDefinition &definition, int depth);
    ReportGroup mapGroup(const ComponentObject &object);
    // `region`: the index in the band of the region whose objects these are, or -1.
    void mapObjects(const ComponentObject &parent, ReportBand &band, ReportDefinition &definition, int depth,
        int region = -1);
    void mapObject(const ComponentObject &object, ObjectKind kind, ReportObject &target);

    // The settings only bar codes have; false for any other setting.
    // Text of code-page bytes again, by the object's font charset or the deployment's code page.
    void decodeByCharset(const ComponentObject &object, ReportObject &target);
    bool mapBarcode(const ComponentObject &object, const ComponentProperty &p, ReportObject &target);
    bool readInt(const ComponentObject &owner, const ComponentProperty &p, int &out);
    bool readInt(const ComponentObject &owner, const ComponentProperty &p, int &out, int min, int max);
    bool readLength(const ComponentObject &owner, const ComponentProperty &p, int &out);
    bool readBool(const ComponentObject &owner, const ComponentProperty &p, bool &out);
    bool readString(const ComponentObject &owner, const ComponentProperty &p, QString &out);
    bool readIdentifier(const ComponentObject &owner, const ComponentProperty &p, QString &out,
        const QStringList &allowed = {});
    bool readColor(const ComponentObject &owner, const ComponentProperty &p, QColor &out);
    bool readFont(const ComponentObject &owner, const ComponentProperty &p, FontSpec &font);
    void badValue(const ComponentObject &owner, const ComponentProperty &p, const QString &expected);
    QString inFile(const QString &message) const;

    TemplateErrorHandler &m_handler;
    QString m_fileName;
    bool m_ignoreAll = false;
    QStringList m_settingErrors;
    QStringList m_skippedObjects;
};

} // namespace brevane
