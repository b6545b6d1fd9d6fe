#pragma once

// The words of a PDF's pages with their boxes, from poppler's pdftotext -bbox, for tests that
// check where the page painter put its texts.

#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

struct PdfWord
{
    QString text;
    double xMin, yMin, xMax, yMax; // points
};

// Words of every page, from poppler's pdftotext -bbox.
inline QList<QList<PdfWord>> pdfWords(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), { QStringLiteral("-bbox"), pdf, QStringLiteral("-") });
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    QList<QList<PdfWord>> pages;
    static const QRegularExpression word(QStringLiteral(
        R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            pages.append(QList<PdfWord>());
            continue;
        }
        pages.last().append(PdfWord { m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(),
            m.captured(3).toDouble(), m.captured(4).toDouble() });
    }
    return pages;
}

inline double pt(int thousandthsMm)
{
    return thousandthsMm / 1000.0 / 25.4 * 72.0;
}
