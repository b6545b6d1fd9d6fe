#include <QTest>
class tst_ListingPrint : public QObject { Q_OBJECT };
QTEST_MAIN(tst_ListingPrint)
#include "tst_ListingPrint.moc"
