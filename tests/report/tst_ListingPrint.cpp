// btnPrintClick's work end to end: the template from the directory current at each press,
// the modal preview (answered by timers, as an operator would), its print dialog and the
// files it writes.
#include "Error.h"
#include "ListingPrint.h"
#include "ListingTableFixture.h"
#include "ModalAnswerer.h"
#include "PreviewDialog.h"
#include "PrintJob.h"
#include "Report.h"
#include "ReportLayout.h"
#include "ReportPrintDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <functional>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using namespace brevane;

// Prints through ListingPrint::run or Report::print while a timer armed beforehand answers the
// modal window on which the call blocks. A test puts a template into a temporary directory or
// leaves it out, makes that directory current, presses, and checks after the return what the
// answer copied out of the preview. The current directory belongs to the whole process and an
// unanswered timer outlives its press, so init and cleanup put both in order around each test row.
// The later tests go beyond the preview to the print dialog, the text files it writes and the
// pages that reach a PDF printer.
class tst_ListingPrint : public QObject {
    Q_OBJECT

private:
    // Runs `action` on the next modal widget of type T, once.
    template <class T> void whenModal(std::function<void(T *)> action)
    {
        // The call that opens a modal window does not return until the window closes, so the
        // answer has to be armed first and come from inside the window's event loop. Every 10 ms
        // the timer looks at the active modal widget; none, or one of another type, leaves it
        // waiting. T may be a base class: with QDialog any dialog is answered.
        auto *timer = new QTimer(this);
        timer->setInterval(10);
        connect(timer, &QTimer::timeout, this, [timer, action] {
            if (T *w = qobject_cast<T *>(QApplication::activeModalWidget())) {
                // Stopped before the action runs: an action may open a further modal window, whose
                // event loop would let this timer fire again and act twice.
                timer->stop();
                timer->deleteLater();
                action(w);
            }
        });
        timer->start();
        // Remembered so that cleanup can remove a timer whose window never came.
        m_timers << timer;
    }

    // Presses Print; returns the error text, or "" when the press went through.
    QString press(Report &report)
    {
        // With a good template this comes back only after the preview has closed, so an answer
        // must be armed before the call. Only Error becomes text; any other exception passes
        // through to the test.
        try {
            ListingPrint::run(report);
        } catch (const Error &e) {
            return e.message();
        }
        return QString();
    }

    // QFile::copy does not overwrite, so an earlier copy goes first; removing a file that is not
    // there just returns false. QVERIFY leaves the function it stands in by a plain return, which
    // is why this helper returns void.
    static void placeTemplate(const QString &dir)
    {
        QFile::remove(dir + QStringLiteral("/PLU_Listing.rtm"));
        QVERIFY(
            QFile::copy(QStringLiteral(BREVANE_LISTING_TEMPLATE), dir + QStringLiteral("/PLU_Listing.rtm")));
    }

    // The file closes as `file` goes out of scope, so the bytes are written out before the caller
    // presses Print.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QString m_startDir;
    // A timer that has answered deletes itself and its QPointer turns null; one still waiting
    // stays reachable here for cleanup.
    QList<QPointer<QTimer>> m_timers;
    // Counted up by the tests' own answers, so it stays 0 when no dialog came up.
    int m_previews = 0;

private Q_SLOTS:
    void init()
    {
        m_startDir = QDir::currentPath();
        m_previews = 0;
    }

    // Also called in the middle of a test to drop timers that are still waiting. It sets the
    // directory back as well, so such a test has to make its own directory current again
    // afterwards. Deleting through a pointer that has turned null does nothing.
    void cleanup()
    {
        for (const QPointer<QTimer> &t : m_timers)
            delete t.data();
        m_timers.clear();
        QDir::setCurrent(m_startDir);
    }

    // `seen` follows the order in which the windows open, not the order of the behaviors: with
    // ndBlankReport named before ndMessageDialog, the message box is still expected first.
    void noDataSettings_data()
    {
        QTest::addColumn<QStringList>("behaviors");
        QTest::addColumn<QStringList>("seen"); // the modal windows in order: class and title
        const QString info = QStringLiteral("brevane::ModalMessageBox Information");
        const QString preview = QStringLiteral("brevane::PreviewDialog Print Preview");
        QTest::newRow("blank page") << QStringList { "ndBlankPage" } << QStringList { preview };
        QTest::newRow("message on the page") << QStringList { "ndMessageOnPage" } << QStringList { preview };
        QTest::newRow("blank report") << QStringList { "ndBlankReport" } << QStringList { preview };
        QTest::newRow("dialog alone") << QStringList { "ndMessageDialog" } << QStringList { info };
        QTest::newRow("dialog, then the page")
            << QStringList { "ndMessageDialog", "ndBlankPage" } << QStringList { info, preview };
        QTest::newRow("dialog, then the blank report")
            << QStringList { "ndBlankReport", "ndMessageDialog" } << QStringList { info, preview };
        // With no behavior named, neither a message nor a preview may open.
        QTest::newRow("none") << QStringList {} << QStringList {};
    }

    // An empty table prints as the template's no-data setting says, on the real dialogs.
    void noDataSettings()
    {
        QFETCH(QStringList, behaviors);
        QFETCH(QStringList, seen);
        ListingTableFixture f;
        Report report(f.table, nullptr);
        // The definition is set by hand and print() called directly, because ListingPrint::run
        // would load a template file in its place.
        ReportDefinition d = ReportDefinition::builtInListing();
        d.noDataBehaviors = behaviors;
        report.setDefinition(d);
        // Has to exist before print(), which blocks on the windows it answers.
        ModalAnswerer answerer;
        report.print();
        // Lets events left in the queue run before the list is read, so that a window opened late
        // is counted too.
        QCoreApplication::processEvents();
        QStringList got;
        for (const ModalAnswerer::Seen &s : answerer.seen) {
            got << s.kind + QLatin1Char(' ') + s.title;
            if (s.kind == QLatin1String("brevane::ModalMessageBox")) {
                QCOMPARE(s.text, QStringLiteral("No data found for this report."));
                QCOMPARE(s.icon, QMessageBox::Information);
            }
        }
        QCOMPARE(got, seen);
        QVERIFY(!report.isPreviewOpen());
    }

    void missingTemplateThenPlacedWithoutRestart()
    {
        ListingTableFixture f;
        f.fill(3);
        Report report(f.table, nullptr);
        QTemporaryDir here;
        // The expected path is built from currentPath() after this change, not from here.path():
        // the system may spell the same directory differently, for example when a symbolic link is
        // part of it.
        QVERIFY(QDir::setCurrent(here.path()));
        // As the messages write it (backslashes on Windows).
        const QString path = QDir::toNativeSeparators(QDir::currentPath() + QStringLiteral("/PLU_Listing.rtm"));

        // Takes whatever dialog might open, so that an unexpected one is counted and closed
        // instead of holding up the test for good.
        whenModal<QDialog>([this](QDialog *d) {
            ++m_previews;
            d->reject();
        });
        QCOMPARE(press(report), QStringLiteral("File not found: %1").arg(path));
        QCoreApplication::processEvents();
        QCOMPARE(m_previews, 0);
        QVERIFY(!report.isPreviewOpen());
        // The timer armed above is still waiting and would reject the next preview. cleanup
        // removes it but also leaves `here`, hence the second setCurrent.
        cleanup();
        QVERIFY(QDir::setCurrent(here.path()));

        placeTemplate(here.path());
        QString pageCount;
        bool openDuringPreview = false;
        // Capturing by reference is enough, since press() below returns only after the preview has
        // closed and the locals outlive the answer. The label is read before the click because the
        // preview's widgets are not to be counted on afterwards.
        whenModal<PreviewDialog>([&](PreviewDialog *preview) {
            openDuringPreview = report.isPreviewOpen();
            pageCount = preview->findChild<QLabel *>(QStringLiteral("lblPageCount"))->text();
            preview->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
        });
        QCOMPARE(press(report), QString());
        QVERIFY(openDuringPreview);
        QVERIFY(!report.isPreviewOpen());
        QCOMPARE(pageCount, QStringLiteral("of 1"));
        QCOMPARE(report.templateFileName(), path);
        QCOMPARE(report.definition().deviceType, QStringLiteral("Screen"));
        QVERIFY(report.definition().allowPrintToFile);
    }

    void failedLoadKeepsTheDefinition_data()
    {
        QTest::addColumn<QString>("kind");
        // The test puts the template's path in for %1 and compares only the start, so the rest of
        // a message may vary.
        QTest::addColumn<QString>("messageStart");
        QTest::newRow("invalid first bytes") << "invalid"
                                             << "Invalid Template Format";
        QTest::newRow("not openable (a directory)") << "directory"
                                                    << "Cannot open file \"%1\". ";
        QTest::newRow("no permission") << "chmod"
                                       << "Cannot open file \"%1\". ";
    }

    void failedLoadKeepsTheDefinition()
    {
        QFETCH(QString, kind);
        QFETCH(QString, messageStart);
        ListingTableFixture f;
        Report report(f.table, nullptr);
        ReportDefinition before = ReportDefinition::builtInListing();
        // The marker caption, Printer and false differ from what a good load leaves (Screen and
        // true in the test above), so a load that changed part of the definition before failing
        // would show in the comparison.
        before.bands.at(0).objects.at(0).caption = QStringLiteral("Marker");
        before.deviceType = QStringLiteral("Printer");
        before.allowPrintToFile = false;
        report.setDefinition(before);

        QTemporaryDir here;
        QVERIFY(QDir::setCurrent(here.path()));
        // As the messages write it (backslashes on Windows).
        const QString path = QDir::toNativeSeparators(QDir::currentPath() + QStringLiteral("/PLU_Listing.rtm"));
        if (kind == QLatin1String("invalid")) {
            writeFile(path, "PK\x03\x04 not a template");
        } else if (kind == QLatin1String("directory")) {
            // A directory under the template's name exists, so the failure is one of opening, not
            // of finding.
            QVERIFY(QDir().mkdir(path));
        } else {
#ifdef Q_OS_WIN
            QSKIP("Windows takes a file's access list, not its mode, and Wine runs as the host's "
                  "root here, who reads every file");
#else
            if (geteuid() == 0)
                QSKIP("root reads a file whatever its permissions");
#endif
            // A good template, so that the missing permission alone can make the load fail.
            placeTemplate(here.path());
            QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        }
        whenModal<QDialog>([this](QDialog *d) {
            ++m_previews;
            d->reject();
        });
        const QString message = press(report);
        QVERIFY2(message.startsWith(messageStart.arg(path)), qPrintable(message));
        QCoreApplication::processEvents();
        QCOMPARE(m_previews, 0);
        QVERIFY(report.definition() == before);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void templateIsSoughtInTheDirectoryCurrentAtThePress()
    {
        ListingTableFixture f;
        f.fill(2);
        Report report(f.table, nullptr);
        QTemporaryDir good, bad;
        placeTemplate(good.path());
        writeFile(bad.path() + QStringLiteral("/PLU_Listing.rtm"), "TPF");

        // Two rounds of good then bad: the second good press shows that the failed load left
        // nothing behind, and the second bad one that the good template is not reused.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(QDir::setCurrent(good.path()));
            whenModal<PreviewDialog>([this](PreviewDialog *p) {
                ++m_previews;
                p->reject();
            });
            QCOMPARE(press(report), QString());
            QCOMPARE(m_previews, round + 1);
            cleanup();
            QVERIFY(QDir::setCurrent(bad.path()));
            QCOMPARE(press(report), QStringLiteral("Invalid Template Format"));
            // The name moves on to the file that was tried, even though its load failed.
            QCOMPARE(report.templateFileName(),
                QDir::toNativeSeparators(QDir::currentPath() + QStringLiteral("/PLU_Listing.rtm")));
        }
    }

    void secondPressWhilePreviewIsOpenDoesNothing()
    {
        ListingTableFixture f;
        f.fill(1);
        Report report(f.table, nullptr);
        QTemporaryDir here;
        placeTemplate(here.path());
        QVERIFY(QDir::setCurrent(here.path()));
        // A start value that differs from the empty result expected below, so the comparison fails
        // if the answer never ran.
        QString secondPress = QStringLiteral("<not pressed>");
        bool stillThisPreview = false;
        whenModal<PreviewDialog>([&](PreviewDialog *p) {
            ++m_previews;
            // Called from the preview's own event loop, with the first press still on the stack.
            secondPress = press(report); // returns at once: no second preview
            stillThisPreview = QApplication::activeModalWidget() == p;
            p->reject();
        });
        QCOMPARE(press(report), QString());
        QCOMPARE(m_previews, 1);
        QCOMPARE(secondPress, QString());
        QVERIFY(stillThisPreview);
    }

    void previewPaintsOnlyThePagesItShows()
    {
        ListingTableFixture f;
        f.fill(2000); // 36 pages
        Report report(f.table, nullptr);
        QTemporaryDir here;
        placeTemplate(here.path());
        QVERIFY(QDir::setCurrent(here.path()));
        QList<int> renderedAtOpen, rendered;
        QList<int> shown;
        whenModal<PreviewDialog>([&](PreviewDialog *p) {
            renderedAtOpen = p->pagesRendered();
            // currentPage() counts from 0 and the spin box from 1: the last of 36 pages is 35, one
            // back is 34, the value 7 is page 6 and the first is 0.
            p->findChild<QPushButton *>(QStringLiteral("btnLastPage"))->click();
            shown << p->currentPage();
            p->findChild<QPushButton *>(QStringLiteral("btnPriorPage"))->click();
            shown << p->currentPage();
            p->findChild<QSpinBox *>(QStringLiteral("spnPageNo"))->setValue(7);
            shown << p->currentPage();
            p->findChild<QPushButton *>(QStringLiteral("btnFirstPage"))->click();
            shown << p->currentPage();
            // Copied before the zoom steps, so that anything they paint stays out of the
            // comparison below.
            rendered = p->pagesRendered();
            QCOMPARE(p->findChild<QLabel *>(QStringLiteral("lblPageCount"))->text(), QStringLiteral("of 36"));
            // Zoom: 100 % is the page at the screen's resolution; whole page fits the view.
            p->setZoomPercent(100);
            const QSize actual = p->currentImage().size();
            // 215.9 mm is 8.5 inches: at 96 dots an inch the page is 816 pixels wide, give or take
            // one for rounding.
            QVERIFY(qAbs(actual.width() - 215.9 / 25.4 * p->logicalDpiX()) <= 1);
            p->setZoomPercent(200);
            QVERIFY(qAbs(p->currentImage().width() - 2 * actual.width()) <= 2);
            p->setZoom(PreviewDialog::Zoom::WholePage);
            QVERIFY(p->currentImage().height()
                <= p->findChild<QWidget *>(QStringLiteral("scrPreview"))->height());
            p->reject();
        });
        QCOMPARE(press(report), QString());
        // The list stands in parentheses because the macro would take its commas for argument
        // separators.
        QCOMPARE(shown, (QList<int> { 35, 34, 6, 0 }));
        // Only the page on show is ever painted: the first on opening, then the ones visited.
        QVERIFY(!renderedAtOpen.isEmpty());
        // Opening may paint page 0 more than once, so a set is compared here. After that each
        // visit must add exactly one entry, the return to page 0 included.
        QCOMPARE(QSet<int>(renderedAtOpen.begin(), renderedAtOpen.end()), QSet<int> { 0 });
        QCOMPARE(rendered.mid(renderedAtOpen.size()), (QList<int> { 35, 34, 6, 0 }));
    }

    void emptyTableShowsOneBlankPage()
    {
        ListingTableFixture f;
        Report report(f.table, nullptr);
        QTemporaryDir here;
        placeTemplate(here.path());
        QVERIFY(QDir::setCurrent(here.path()));
        QImage page;
        QString count;
        whenModal<PreviewDialog>([&](PreviewDialog *p) {
            count = p->findChild<QLabel *>(QStringLiteral("lblPageCount"))->text();
            page = p->currentImage();
            p->reject();
        });
        QCOMPARE(press(report), QString());
        QCOMPARE(count, QStringLiteral("of 1"));
        QVERIFY(!page.isNull());
        QVERIFY(page.allGray());
        // Takes the page's size and format, because images that differ in either do not compare
        // equal.
        QImage white(page.size(), page.format());
        white.fill(Qt::white);
        QVERIFY(page == white);
    }

    void printToFile_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("firstLines");
        // `type` is the index in the file type box. A line of the plain text file holds the row
        // number, code, description, balance and date with tabs between them, and no heading comes
        // before the first row.
        QTest::newRow("Text File") << 0
                                   << QStringList { "1\tP00001\tItem 1\t-1\t01/02/2024",
                                          "2\tP00002\tItem 2\t-2\t01/02/2024" };
        QTest::newRow("Report Emulation Text File")
            << 1
            << QStringList { "", "                                                          PLU Listing" };
    }

    void printToFile()
    {
        QFETCH(int, type);
        QFETCH(QStringList, firstLines);
        ListingTableFixture f;
        f.fill(60);
        Report report(f.table, nullptr);
        QTemporaryDir here;
        placeTemplate(here.path());
        QVERIFY(QDir::setCurrent(here.path()));
        const QString out = here.filePath(QStringLiteral("out.txt"));
        QStringList types;
        whenModal<PreviewDialog>([&](PreviewDialog *preview) {
            // The second answer is armed before btnPrint is clicked, because the click does not
            // return until the print dialog has closed. Only then is the preview rejected, which
            // lets the outer press return.
            whenModal<ReportPrintDialog>([&](ReportPrintDialog *dialog) {
                auto *typeBox = dialog->findChild<QComboBox *>(QStringLiteral("cbxFileType"));
                for (int i = 0; i < typeBox->count(); ++i)
                    types << typeBox->itemText(i);
                dialog->findChild<QCheckBox *>(QStringLiteral("chkPrintToFile"))->setChecked(true);
                typeBox->setCurrentIndex(type);
                dialog->findChild<QLineEdit *>(QStringLiteral("edtFileName"))->setText(out);
                dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
            });
            preview->findChild<QPushButton *>(QStringLiteral("btnPrint"))->click();
            preview->reject();
        });
        QCOMPARE(press(report), QString());
        QCOMPARE(types, (QStringList { "Text File", "Report Emulation Text File" }));
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int i = 0; i < firstLines.size(); ++i)
            QCOMPARE(lines.at(i), firstLines.at(i));
        if (type == 0) {
            // 60 rows, each ended by a newline, split into 61 parts of which the last is empty;
            // row 60 is at index 59.
            QCOMPARE(lines.size(), 61);
            QCOMPARE(lines.at(59), QStringLiteral("60\tP00060\tItem 60\t-60\t01/02/2024"));
        } else {
            // One form feed separates the two pages, so what follows it is page two.
            QCOMPARE(text.count(QLatin1Char('\f')), 1);
            QVERIFY(text.section(QLatin1Char('\f'), 1).contains(QLatin1String("Page 2 of 2")));
        }
    }

    void archiveOnlyWhenTheDefinitionAllowsIt()
    {
        ReportDefinition d = ReportDefinition::builtInListing();
        d.allowPrintToFile = true;
        auto descriptions = [](const ReportDefinition &def) {
            QStringList out;
            for (const auto &t : ReportPrintDialog::fileTypes(def))
                out << t.description + QLatin1Char('.') + t.extension;
            return out;
        };
        QCOMPARE(descriptions(d), (QStringList { "Text File.txt", "Report Emulation Text File.txt" }));
        d.allowPrintToArchive = true;
        QCOMPARE(descriptions(d),
            (QStringList { "Text File.txt", "Report Emulation Text File.txt", "Archive File.raf" }));
        // Without print to file the dialog offers no file at all.
        d.allowPrintToFile = false;
        // Archive printing is still allowed at this point, yet it does not bring the file choice
        // back by itself. The settings are read without showing the dialog: the last page starts
        // as the 3 handed to it.
        ReportPrintDialog dialog(d, 3);
        QVERIFY(!dialog.findChild<QCheckBox *>(QStringLiteral("chkPrintToFile")));
        QCOMPARE(dialog.settings().toPage, 3);
        QVERIFY(!dialog.settings().toFile);
    }

    void printerGetsThePagesInRange_data()
    {
        // Pages count from 1 and both ends are printed; the 120 rows of the test fill three pages.
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("copies");
        QTest::newRow("all") << 1 << 3 << 1;
        QTest::newRow("one page") << 2 << 2 << 1;
        QTest::newRow("two copies") << 2 << 3 << 2;
    }

    void printerGetsThePagesInRange()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, copies);
        if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
            QSKIP("pdfinfo (poppler-utils) is not installed");
        ListingTableFixture f;
        f.fill(120);
        const ReportLayout layout(ReportDefinition::builtInListing(), f.table);
        QTemporaryDir out;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out.filePath(QStringLiteral("p.pdf")));
        PrintJob::printPages(layout, printer, from, to, copies);
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), { printer.outputFileName() });
        QVERIFY(info.waitForFinished());
        const QString text = QString::fromUtf8(info.readAllStandardOutput());
        // Takes what stands between "Pages:" and the end of that line; if the label is missing,
        // toInt gives 0 and the comparison fails.
        const int pages
            = text.section(QStringLiteral("Pages:"), 1).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
        // Pages 2 to 3 in two copies give 2 pages in the file when the printer makes the copies
        // itself, and 2 * 2 = 4 when the job has to repeat them.
        QCOMPARE(pages, (to - from + 1) * (printer.supportsMultipleCopies() ? 1 : copies));
        // 612 by 792 points, at 72 to the inch, is 8.5 by 11 inches.
        QVERIFY2(text.contains(QLatin1String("612 x 792")), qPrintable(text));
    }
};

// The class is declared in a .cpp file, so the code moc generates for its Q_OBJECT has to be
// included below it.
QTEST_MAIN(tst_ListingPrint)
#include "tst_ListingPrint.moc"
