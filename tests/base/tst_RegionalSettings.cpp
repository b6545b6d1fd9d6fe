/*
 * Checks how numbers and the date, time and decimal separators are written, in process for values
 * and locales passed in, and in a second process for the system locale. For the latter the test
 * starts its own executable with --print and a changed environment. main answers that argument
 * with one line and returns before any test runs, and the parent compares the line with the
 * expected characters.
 */
#include "RegionalSettings.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QTextStream>
#include <cmath>
#include <limits>

using brevane::RegionalSettings;

class TestRegionalSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatFloat_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "." << "0";
        QTest::newRow("negative zero") << -0.0 << "." << "0";
        QTest::newRow("whole") << 100.0 << "." << "100";
        QTest::newRow("negative whole") << -3.0 << "." << "-3";
        QTest::newRow("half") << 1.5 << "." << "1.5";
        QTest::newRow("regional comma") << -1.25 << "," << "-1,25";
        QTest::newRow("no trailing zeros") << 0.1 << "." << "0.1";
        // In binary the sum is 0.30000000000000004, which only shows from the 17th significant
        // digit on. Rounding to 15 digits gives 0.3.
        QTest::newRow("sum rounds to 15 digits") << 0.1 + 0.2 << "." << "0.3";
        QTest::newRow("a third") << 1.0 / 3 << "." << "0.333333333333333";
        QTest::newRow("two thirds rounds up") << 2.0 / 3 << "." << "0.666666666666667";
        QTest::newRow("15 integer digits") << 123456789012345.0 << "." << "123456789012345";
        // Fixed notation ends at 15 integer digits. With 16 the text changes to an exponent,
        // written without a plus sign or padding zeros.
        QTest::newRow("16 integer digits") << 1234567890123456.0 << "." << "1.23456789012346E15";
        // The value has 15 integer digits, but rounding to 15 significant digits carries it to
        // 1000000000000000, which has 16. The notation therefore has to follow the rounded number,
        // not the original one.
        QTest::newRow("rounds up into 16 digits") << 999999999999999.9 << "." << "1E15";
        QTest::newRow("large") << 1.5e20 << "." << "1.5E20";
        QTest::newRow("large with comma") << -1.5e20 << "," << "-1,5E20";
        // This row and "below fixed" pin the lower limit: 0.00001 stays in fixed notation,
        // 0.000001 becomes 1E-6.
        QTest::newRow("smallest fixed") << 0.00001 << "." << "0.00001";
        QTest::newRow("fixed small digits") << -0.000012345 << "." << "-0.000012345";
        QTest::newRow("below fixed") << 0.000001 << "." << "1E-6";
        QTest::newRow("small scientific") << 1.5e-7 << "," << "1,5E-7";
        QTest::newRow("tiny") << 4.9406564584124654e-324 << "." << "4.94065645841247E-324";
        QTest::newRow("no grouping") << 1234567.0 << "," << "1234567";
        QTest::newRow("binary fraction") << 123.456 << "." << "123.456";
    }
    void formatFloat()
    {
        QFETCH(double, value);
        QFETCH(QString, separator);
        QFETCH(QString, text);
        QCOMPARE(RegionalSettings::formatFloat(value, separator.at(0)), text);
    }

    void separators_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("decimal");
        QTest::newRow("C: no one-character date separator") << "C" << "/" << ":" << ".";
        QTest::newRow("en_US") << "en_US" << "/" << ":" << ".";
        QTest::newRow("en_GB") << "en_GB" << "/" << ":" << ".";
        QTest::newRow("de_DE") << "de_DE" << "." << ":" << ",";
        QTest::newRow("nl_NL") << "nl_NL" << "-" << ":" << ",";
        // Finnish writes the time with a dot as well, so this row fails if the colon is taken for
        // granted.
        QTest::newRow("fi_FI") << "fi_FI" << "." << "." << ",";
    }
    void separators()
    {
        QFETCH(QString, locale);
        QFETCH(QString, date);
        QFETCH(QString, time);
        QFETCH(QString, decimal);
        // The locale is passed explicitly, so these rows do not depend on the settings of the
        // machine that runs them.
        const QLocale l(locale);
        QCOMPARE(QString(RegionalSettings::dateSeparator(l)), date);
        QCOMPARE(QString(RegionalSettings::timeSeparator(l)), time);
        QCOMPARE(QString(RegionalSettings::decimalSeparator(l)), decimal);
    }

    // The system locale is taken from the environment when the process starts, so another
    // process shows what an operator with that setting gets.
    void systemLocaleFromTheEnvironment_data()
    {
        QTest::addColumn<QString>("lcAll");
        QTest::addColumn<QString>("expected"); // date, time, decimal, formatted 1.5
        // The four parts stand without gaps: "/" then ":" then "." then "1.5". In the German row
        // ".:,1,5" reads as ".", ":", "," and "1,5".
        QTest::newRow("C") << "C.UTF-8" << "/:.1.5";
        QTest::newRow("de_DE") << "de_DE.UTF-8" << ".:,1,5";
        QTest::newRow("nl_NL") << "nl_NL.UTF-8" << "-:,1,5";
    }
    void systemLocaleFromTheEnvironment()
    {
        QFETCH(QString, lcAll);
        QFETCH(QString, expected);
#ifdef Q_OS_WIN
        if (!lcAll.startsWith(QLatin1String("C")))
            QSKIP("Under Wine a child keeps its parent's regional settings: tests/data/windows.cmake "
                  "runs this process once per locale instead");
#endif
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // LC_ALL takes precedence over LANG and the other LC_ variables, so values inherited from
        // the parent cannot decide the child's locale.
        env.insert(QStringLiteral("LC_ALL"), lcAll);
        env.insert(QStringLiteral("LANG"), lcAll);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--print")});
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), expected);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() == 2 && app.arguments().at(1) == QLatin1String("--print")) {
        // Called without a locale, these give the system's. The order must match the expected
        // column of systemLocaleFromTheEnvironment_data.
        QTextStream(stdout) << RegionalSettings::dateSeparator() << RegionalSettings::timeSeparator()
                            << RegionalSettings::decimalSeparator() << RegionalSettings::formatFloat(1.5) << Qt::endl;
        return 0;
    }
    TestRegionalSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_RegionalSettings.moc"
