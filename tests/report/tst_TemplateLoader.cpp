/*
 * Tests how report templates are loaded from disk and how the user is asked about a bad setting.
 * Each loading test puts a file, or nothing, into a fresh temporary directory, runs the loader and
 * compares the error text obtained through errorOf, or the loaded report, with what is expected.
 * The deployed template serves as the good input, and also supplies the truncated and binary
 * variants. The dialog test needs no file: a timer answers the real message box from inside its
 * modal loop.
 */
#include "ErrorOf.h"
#include "ComponentStream.h"
#include "ComponentStreamTestWriter.h"
#include "Error.h"
#include "TemplateErrorDialog.h"
#include "TemplateLoader.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <sys/wait.h>
#include <unistd.h>

using namespace brevane;

namespace {

// Records each question and answers Cancel without showing a window, so a test can check
// afterwards that nothing was asked.
class NoQuestions : public TemplateErrorHandler {
public:
    Choice settingError(const QString &message) override
    {
        asked.append(message);
        return Choice::Cancel;
    }
    QStringList asked;
};


QByteArray deployedTemplate()
{
    QFile file(QStringLiteral(BREVANE_SOURCE_DIR "/resources/PLU_Listing.rtm"));
    // qFatal ends the whole run here, because a QByteArray function cannot use QVERIFY, which
    // returns without a value.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the deployed template");
    return file.readAll();
}

} // namespace

class tst_TemplateLoader : public QObject {
    Q_OBJECT

private slots:
    void init();
    void missingFile();
    void unreadableFile_data();
    void unreadableFile();
    void invalidFirstBytes_data();
    void invalidFirstBytes();
    void corruptAfterSignature_data();
    void corruptAfterSignature();
    void loadsBothForms();
    void dialogChoices_data();
    void dialogChoices();

private:
    void write(const QString &name, const QByteArray &data);
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_TemplateLoader::init()
{
    // Qt Test calls init before each test function and each data row. Assigning a new directory
    // destroys the old one with its files, so no row sees another's leftovers.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_TemplateLoader::write(const QString &name, const QByteArray &data)
{
    // The file closes when this local goes out of scope, so the data is flushed before the caller
    // starts the loader.
    QFile file(m_dir->filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

void tst_TemplateLoader::missingFile()
{
    const QString path = m_dir->filePath(QStringLiteral("PLU_Listing.rtm"));
    NoQuestions handler;
    QCOMPARE(
        errorOf([&] { TemplateLoader::load(path, handler); }), QStringLiteral("File not found: ") + path);
}

void tst_TemplateLoader::unreadableFile_data()
{
    QTest::addColumn<bool>("directory");
    QTest::addColumn<QString>("reason");
    // An empty reason means the system's wording is not pinned down; the test then only checks
    // that some text follows the prefix.
    QTest::newRow("a directory of that name") << true << QString();
    QTest::newRow("no permission to read") << false << QStringLiteral("Permission denied");
}

void tst_TemplateLoader::unreadableFile()
{
    QFETCH(bool, directory);
    QFETCH(QString, reason);
    const QString path = m_dir->filePath(QStringLiteral("PLU_Listing.rtm"));
    if (directory) {
        QVERIFY(QDir().mkpath(path));
    } else {
        write(QStringLiteral("PLU_Listing.rtm"), deployedTemplate());
        // Leaves only the owner's write bit, so even the owner is refused when reading.
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        // A temporary directory is normally closed to other users. ExeOther lets the unprivileged
        // child below pass through it, so the refusal comes from the file's own permissions and
        // not from the directory.
        QVERIFY(QFile::setPermissions(m_dir->path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                | QFileDevice::ExeOther));
    }
    QString message;
    if (!directory && geteuid() == 0) {
        // root reads whatever the permissions say: read as an ordinary user in a child.
        int fds[2];
        QVERIFY(pipe(fds) == 0);
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            close(fds[0]);
            // Sent if dropping root fails; it lacks the expected prefix, so the parent's check
            // fails instead of passing by accident.
            QByteArray out = "setuid failed";
            // The group must change first: once the user id is no longer root, setgid would be
            // refused.
            if (setgid(65534) == 0 && setuid(65534) == 0)
                out = errorOf([&] { TemplateLoader::readTemplateFile(path); }).toUtf8();
            // The :: is needed because the class's own write member hides the system call.
            [[maybe_unused]] const auto written = ::write(fds[1], out.constData(), out.size());
            // _exit skips destructors and the rest of the test run; a normal return would let the
            // child carry on as a second test process.
            _exit(0);
        }
        // The parent must drop its copy of the write end, or the read loop would never see end of
        // file and would hang.
        close(fds[1]);
        QByteArray in;
        char buffer[512];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
            in.append(buffer, n);
        close(fds[0]);
        waitpid(child, nullptr, 0);
        message = QString::fromUtf8(in);
    } else {
        NoQuestions handler;
        message = errorOf([&] { TemplateLoader::load(path, handler); });
    }
    const QString prefix = QStringLiteral("Cannot open file \"%1\". ").arg(path);
    QVERIFY2(message.startsWith(prefix), qPrintable(message));
    if (reason.isEmpty())
        QVERIFY2(message.size() > prefix.size() + 3, qPrintable(message)); // the system's reason follows
    else
        QCOMPARE(message, prefix + reason);
}

void tst_TemplateLoader::invalidFirstBytes_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("Hello, world");
    QTest::newRow("short signature") << QByteArray("TPF");
    // The length is 4 signature bytes, 1 byte of value 9 and the 9 letters of TppReport, 14 in
    // all.
    QTest::newRow("lower-case signature") << QByteArray("tpf0\x09TppReport", 14);
    QTest::newRow("almost object") << QByteArray("objec");
    // The explicit length keeps the two trailing zero bytes, which a plain C string conversion
    // would cut off.
    QTest::newRow("random") << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10);
}

void tst_TemplateLoader::invalidFirstBytes()
{
    QFETCH(QByteArray, data);
    write(QStringLiteral("PLU_Listing.rtm"), data);
    NoQuestions handler;
    QCOMPARE(
        errorOf([&] { TemplateLoader::load(m_dir->filePath(QStringLiteral("PLU_Listing.rtm")), handler); }),
        QStringLiteral("Invalid Template Format"));
}

void tst_TemplateLoader::corruptAfterSignature_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("message");
    QTest::newRow("random bytes after TPF0") << QByteArray("TPF0\x05\xff\x13\x99\x01", 9) << "at byte offset";
    // "object " takes 7 characters, so the first bad byte stands at column 8.
    QTest::newRow("random bytes after object") << QByteArray("object \x7f\x80\x81") << "at line 1, column 8";
    // The expected message depends on where byte 500 falls, so editing the start of the deployed
    // template can change it.
    QTest::newRow("cut text") << deployedTemplate().left(500) << "'=' expected";
    QTest::newRow("not a report") << QByteArray("object Form1: TForm\nend") << "its root object is a TForm";
}

void tst_TemplateLoader::corruptAfterSignature()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, message);
    write(QStringLiteral("bad.rtm"), data);
    NoQuestions handler;
    const QString error
        = errorOf([&] { TemplateLoader::load(m_dir->filePath(QStringLiteral("bad.rtm")), handler); });
    QVERIFY2(error.contains(message), qPrintable(error));
}

void tst_TemplateLoader::loadsBothForms()
{
    write(QStringLiteral("text.rtm"), deployedTemplate());
    // The binary file is made from the parsed text template, so both forms must load to the same
    // built-in listing. A change to the template therefore needs a matching change there.
    write(QStringLiteral("binary.rtm"),
        test::ComponentStreamTestWriter().write(ComponentStream::parse(deployedTemplate())));
    NoQuestions handler;
    QVERIFY(TemplateLoader::load(m_dir->filePath(QStringLiteral("text.rtm")), handler)
        == ReportDefinition::builtInListing());
    QVERIFY(TemplateLoader::load(m_dir->filePath(QStringLiteral("binary.rtm")), handler)
        == ReportDefinition::builtInListing());
    QVERIFY(handler.asked.isEmpty());
}

void tst_TemplateLoader::dialogChoices_data()
{
    using C = TemplateErrorHandler::Choice;
    QTest::addColumn<QString>("press"); // a button's text, "Enter" or "Escape"
    QTest::addColumn<C>("expected");
    QTest::newRow("Ignore") << QStringLiteral("&Ignore") << C::Ignore;
    QTest::newRow("Cancel") << QStringLiteral("Cancel") << C::Cancel;
    QTest::newRow("Ignore All") << QStringLiteral("Ignore &All") << C::IgnoreAll;
    QTest::newRow("Enter presses the default") << QStringLiteral("Enter") << C::Ignore;
    QTest::newRow("Escape cancels") << QStringLiteral("Escape") << C::Cancel;
}

// The real dialog, answered by a timer that looks at the modal box.
void tst_TemplateLoader::dialogChoices()
{
    using C = TemplateErrorHandler::Choice;
    QFETCH(QString, press);
    QFETCH(C, expected);
    QString caption, text;
    QStringList buttons;
    QString defaultButton;
    QTimer timer;
    // settingError does not return until the box is answered, so the timer must already be
    // running. It fires within the modal loop and tries again every 10 ms until the box is up.
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        timer.stop();
        // Values are copied out while the box exists and compared after the dialog returns, since
        // a failing QCOMPARE in here would leave only the lambda.
        caption = box->windowTitle();
        text = box->text();
        const auto list = box->findChildren<QPushButton *>();
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
        if (box->defaultButton())
            defaultButton = box->defaultButton()->text();
        if (press == QLatin1String("Enter")) {
            QTest::keyClick(box, Qt::Key_Return);
        } else if (press == QLatin1String("Escape")) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            for (QAbstractButton *b : box->buttons()) {
                // The match includes the ampersand that marks the shortcut key, so the data rows
                // must spell it too.
                if (b->text() == press)
                    b->click();
            }
        }
    });
    timer.start();
    TemplateErrorDialog dialog;
    const C choice = dialog.settingError(QStringLiteral("Error reading L.Font.Size: Invalid property value"));
    QCOMPARE(choice, expected);
    QCOMPARE(caption, QStringLiteral("Error Reading Template"));
    QCOMPARE(text,
        QStringLiteral("Error reading L.Font.Size: Invalid property value\nIgnore the error and continue?"));
    // The comparison also fixes the order in which the box lists its buttons.
    QCOMPARE(buttons, QStringList({ "&Ignore", "Cancel", "Ignore &All" }));
    QCOMPARE(defaultButton, QStringLiteral("&Ignore"));
}

// Creates the QApplication that the dialog test's widgets need.
QTEST_MAIN(tst_TemplateLoader)
#include "tst_TemplateLoader.moc"
