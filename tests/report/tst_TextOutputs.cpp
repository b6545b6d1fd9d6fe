/*
 * Builds a Qt Test executable whose main runs the tst_TextOutputs object.
 */
#include "ListingTableFixture.h"
#include "ReportLayout.h"
#include "ReportTextFileWriter.h"
#include "TextFileWriter.h"
#include <QTest>
class tst_TextOutputs : public QObject { Q_OBJECT };
QTEST_MAIN(tst_TextOutputs)
#include "tst_TextOutputs.moc"
