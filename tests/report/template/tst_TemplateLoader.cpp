/*
 * Tests TemplateLoader from the file system up to the error dialog: files that are missing,
 * unreadable or not regular, contents that are malformed or huge, and settings whose values do not
 * fit. Most tests write a file into a fresh temporary directory, load it with a handler that gives
 * a fixed answer, and compare the text caught by errorOf with the exact message or its beginning.
 * The dialog tests use the real TemplateErrorDialog instead, and a timer reads and answers the box
 * while the call under test is blocked in it. The test for unreadable files may fork a child to
 * lose root's rights, and the one for special files runs a watchdog thread beside the load.
 */
#include "ComponentStream.h"
#include "ComponentStreamTestWriter.h"
#include "Error.h"
#include "ErrorOf.h"
#include "PeakMemory.h"
#include "TemplateErrorDialog.h"
#include "TemplateLoader.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>
#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace brevane;

namespace {

// Serves the tests that expect no question. Cancel turns an unexpected one into a load error, so
// it shows up in the compared message, and the recorded list lets a test check that nothing was
// asked.
class NoQuestions : public TemplateErrorHandler {
public:
    Choice settingError(const QString &message) override
    {
        asked.append(message);
        return Choice::Cancel;
    }
    QStringList asked;
};


// Reads the template from the source tree, not from a copy made for the test. QVERIFY cannot be
// used in a function that returns a value, hence qFatal, which ends the whole run.
QByteArray deployedTemplate()
{
    QFile file(QStringLiteral(BREVANE_SOURCE_DIR "/resources/PLU_Listing.rtm"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the deployed template");
    return file.readAll();
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true; // shadow memory and quarantine: no time or memory bounds
#else
constexpr bool sanitized = false;
#endif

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
    void settingErrorsNameTheFile_data();
    void settingErrorsNameTheFile();
    void notRegularFile_data();
    void notRegularFile();
    void hostileTemplate_data();
    void hostileTemplate();
    void dialogChoices_data();
    void dialogChoices();
    void dialogShowsTheValueAsWritten();

private:
    void write(const QString &name, const QByteArray &data);
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls init before each test function and again for each data row, so no row sees files
// left by another. Assigning the new directory destroys the previous QTemporaryDir, which removes
// its files.
void tst_TemplateLoader::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Creates or overwrites a file in the current temporary directory. The QFile is closed when the
// helper returns, so the data is flushed before a test loads it.
void tst_TemplateLoader::write(const QString &name, const QByteArray &data)
{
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
    // An empty reason means that the wording is left open and only its presence is checked. The
    // exact text for a directory is compared in notRegularFile.
    QTest::newRow("a directory of that name") << true << QString();
    QTest::newRow("no permission to read") << false << QStringLiteral("Permission denied");
}

void tst_TemplateLoader::unreadableFile()
{
    QFETCH(bool, directory);
    QFETCH(QString, reason);
    const QString path = m_dir->filePath(QStringLiteral("PLU_Listing.rtm"));
#ifdef Q_OS_WIN
    if (!directory)
        QSKIP("Windows takes a file's access list, not its mode, and Wine runs as the host's root "
              "here, who reads every file");
#endif
    if (directory) {
        QVERIFY(QDir().mkpath(path));
    } else {
        write(QStringLiteral("PLU_Listing.rtm"), deployedTemplate());
        // Only the write permission stays, so the file exists and can be found but cannot be
        // opened for reading.
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        // The child below runs under another user id and needs ExeOther to pass through the
        // directory. Without it the directory would refuse the access, and the file's own mode
        // would not be tested.
        QVERIFY(QFile::setPermissions(m_dir->path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                | QFileDevice::ExeOther));
    }
    QString message;
#ifndef Q_OS_WIN
    if (!directory && geteuid() == 0) {
        // root reads whatever the permissions say: read as an ordinary user in a child.
        int fds[2];
        // The pipe carries the error text from the child back to this process, because memory
        // written after the fork is not shared.
        QVERIFY(pipe(fds) == 0);
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            close(fds[0]);
            QByteArray out = "setuid failed";
            // The group must change first: once setuid has given up root, the process may no
            // longer change its group. If either call fails, the preset text is sent instead and
            // the parent's prefix check fails on it.
            if (setgid(65534) == 0 && setuid(65534) == 0)
                out = errorOf([&] { TemplateLoader::readTemplateFile(path); }).toUtf8();
            [[maybe_unused]] const auto written = ::write(fds[1], out.constData(), out.size());
            // Leaving through _exit skips destructors and exit handlers, so the child neither
            // removes the temporary directory the parent still uses nor goes on running the tests.
            _exit(0);
        }
        // The parent must close its own copy of the write end; otherwise the read loop would never
        // see the end of the data after the child has gone.
        close(fds[1]);
        QByteArray in;
        char buffer[512];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
            in.append(buffer, n);
        close(fds[0]);
        waitpid(child, nullptr, 0);
        message = QString::fromUtf8(in);
    } else
#endif
    {
        NoQuestions handler;
        message = errorOf([&] { TemplateLoader::load(path, handler); });
    }
    const QString prefix = QStringLiteral("Cannot open file \"%1\". ").arg(path);
    QVERIFY2(message.startsWith(prefix), qPrintable(message));
    // With an open reason, more than three characters must follow the prefix, so a message that
    // stops after the file name fails.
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
    // The first three of the four signature bytes TPF0: a partial match must be refused like any
    // other wrong start, without reading past the end. The same goes for "objec", one letter short
    // of "object".
    QTest::newRow("short signature") << QByteArray("TPF");
    QTest::newRow("lower-case signature") << QByteArray("tpf0\x09TppReport", 14);
    QTest::newRow("almost object") << QByteArray("objec");
    // The explicit length keeps the two zero bytes at the end, where a plain C string would stop.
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
    // A reading error begins with the file's name and the place in it.
    QTest::newRow("random bytes after TPF0") << QByteArray("TPF0\x05\xff\x13\x99\x01", 9)
                                             << "PLU_Listing.rtm, byte offset 5: Unexpected end of file";
    QTest::newRow("random bytes after object")
        << QByteArray("object \x7f\x80\x81") << "PLU_Listing.rtm, line 1, column 8: a class name expected";
    QTest::newRow("a name without '='")
        << QByteArray("object R: TppReport\n" + QByteArray("  A = 1\n").repeated(8) + " P 7\nend\n")
        << "PLU_Listing.rtm, line 10, column 4: '=' expected after P";
    // Where the cut falls depends on the deployed template, so the expected text stops before the
    // line number. This works because the test compares only the beginning of the message.
    QTest::newRow("cut text") << deployedTemplate().left(500) << "PLU_Listing.rtm, line ";
    // This text is well formed, so the refusal concerns the root object's class and carries the
    // file name without a position.
    QTest::newRow("not a report") << QByteArray("object Form1: TForm\nend")
                                  << "PLU_Listing.rtm: The template holds no report: its root object is a TForm";
}

void tst_TemplateLoader::corruptAfterSignature()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, message);
    write(QStringLiteral("PLU_Listing.rtm"), data);
    NoQuestions handler;
    const QString error
        = errorOf([&] { TemplateLoader::load(m_dir->filePath(QStringLiteral("PLU_Listing.rtm")), handler); });
    QVERIFY2(error.startsWith(message), qPrintable(error));
}

// Each setting the report cannot read is asked about, listed and, on Cancel, raised with the
// file's name (not its directory) in front of the reader's own text.
void tst_TemplateLoader::settingErrorsNameTheFile_data()
{
    using C = TemplateErrorHandler::Choice;
    QTest::addColumn<QString>("file");
    QTest::addColumn<C>("answer");
    QTest::addColumn<QStringList>("asked");
    const QString size = QStringLiteral(
        "Error reading L.Font.Size: Invalid property value (an integer from -1000 to 1000 expected, "
        "found 'abc') at line 4, column 19");
    const QString height = QStringLiteral(
        "Error reading L.mmHeight: Invalid property value (a length from -10000000 to 10000000 "
        "expected, found True) at line 5, column 18");
    QTest::newRow("ignore: each asked")
        << "PLU_Listing.rtm" << C::Ignore
        << QStringList { "PLU_Listing.rtm: " + size, "PLU_Listing.rtm: " + height };
    // After Ignore All the wrong mmHeight is still met but no longer asked about, so only the
    // first message is recorded.
    QTest::newRow("ignore all: asked once") << "PLU_Listing.rtm" << C::IgnoreAll
                                            << QStringList { "PLU_Listing.rtm: " + size };
    // Cancel ends the load at the first wrong setting, so mmHeight is never reached.
    QTest::newRow("cancel: raised as asked")
        << "PLU_Listing.rtm" << C::Cancel << QStringList { "PLU_Listing.rtm: " + size };
    QTest::newRow("another name, blanks in it")
        << "Shop 2 listing.RTM" << C::Ignore
        << QStringList { "Shop 2 listing.RTM: " + size, "Shop 2 listing.RTM: " + height };
}

void tst_TemplateLoader::settingErrorsNameTheFile()
{
    using C = TemplateErrorHandler::Choice;
    QFETCH(QString, file);
    QFETCH(C, answer);
    QFETCH(QStringList, asked);
    // The indentation and the line breaks matter: the expected messages hold line and column
    // numbers counted in this text.
    write(file,
        "object R: TppReport\n  object D: TppDetailBand\n    object L: TppLabel\n"
        "      Font.Size = 'abc'\n      mmHeight = True\n    end\n  end\nend\n");

    // Gives the row's answer to each question and keeps the messages in the order they were asked.
    class Answering : public TemplateErrorHandler {
    public:
        explicit Answering(C answer)
            : m_answer(answer)
        {
        }
        Choice settingError(const QString &message) override
        {
            asked << message;
            return m_answer;
        }
        QStringList asked;

    private:
        C m_answer;
    } handler(answer);
    const QString error = errorOf([&] { TemplateLoader::load(m_dir->filePath(file), handler); });
    QCOMPARE(handler.asked, asked);
    // On Cancel the raised error must be the very text that was asked. With the other answers the
    // load has to finish, for which errorOf returns "<no error>".
    QCOMPARE(error, answer == C::Cancel ? asked.first() : QStringLiteral("<no error>"));
}

// The deployed template is written once as it is and once parsed and rewritten in binary form.
// Both must load equal to the built-in listing, so a change to the template or to builtInListing
// needs the same change in the other.
void tst_TemplateLoader::loadsBothForms()
{
    write(QStringLiteral("text.rtm"), deployedTemplate());
    write(QStringLiteral("binary.rtm"),
        test::ComponentStreamTestWriter().write(ComponentStream::parse(deployedTemplate())));
    NoQuestions handler;
    QVERIFY(TemplateLoader::load(m_dir->filePath(QStringLiteral("text.rtm")), handler)
        == ReportDefinition::builtInListing());
    QVERIFY(TemplateLoader::load(m_dir->filePath(QStringLiteral("binary.rtm")), handler)
        == ReportDefinition::builtInListing());
    QVERIFY(handler.asked.isEmpty());
}

void tst_TemplateLoader::notRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("named pipe") << "fifo"
                                << "It is not a regular file (a named pipe)";
    QTest::newRow("directory") << "directory"
                               << "It is not a regular file (a directory)";
    // The path is a symbolic link to /dev/zero, and the reason must name the device, so the check
    // has to look at the link's target. Reading that device would never come to an end.
    QTest::newRow("link to a device") << "device"
                                      << "It is not a regular file (a device)";
    QTest::newRow("socket") << "socket"
                            << "It is not a regular file (a socket)";
}

// Refused at once, without waiting on a writer that never comes.
void tst_TemplateLoader::notRegularFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString path = m_dir->filePath(QStringLiteral("PLU_Listing.rtm"));
#ifdef Q_OS_WIN
    if (kind != QLatin1String("directory"))
        QSKIP("Windows has no named pipes, unix sockets or device links among its files");
    QVERIFY(QDir().mkpath(path));
#else
    const QByteArray native = QFile::encodeName(path);
    int socketFd = -1;
    if (kind == QLatin1String("fifo")) {
        QVERIFY(mkfifo(native.constData(), 0600) == 0);
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("device")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else {
        socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The socket address holds the path in a fixed array and qstrcpy checks no bounds. The
        // strict comparison leaves room for the closing zero byte.
        QVERIFY(size_t(native.size()) < sizeof address.sun_path);
        qstrcpy(address.sun_path, native.constData());
        // Binding is what creates the socket's entry in the directory; the descriptor is closed
        // only after the load.
        QVERIFY(bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    }
#endif
    // Should the open block on the pipe after all, a writer comes after 3 s and ends the wait,
    // so that the test fails instead of hanging.
    std::atomic<bool> done = false;
    // Polls in 30 steps of 100 ms, so it ends soon after done is set and acts only after about 3
    // s. It uses locals by reference and must be joined before they go; a check that returned from
    // the test before the join would destroy a running thread and terminate the program.
    std::thread watchdog([&] {
        for (int i = 0; i < 30 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
#ifndef Q_OS_WIN
        if (!done && kind == QLatin1String("fifo")) {
            // With O_NONBLOCK this open fails at once if nobody is reading the pipe, so the
            // watchdog cannot hang itself. Opening and closing it lets a blocked reader go on and
            // see the end of the file.
            const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
#endif
    });
    QElapsedTimer clock;
    clock.start();
    NoQuestions handler;
    const QString message = errorOf([&] { TemplateLoader::load(path, handler); });
    // Taken before the join, which may wait out the watchdog's current 100 ms step.
    const qint64 elapsed = clock.elapsed();
    done = true;
    watchdog.join();
#ifndef Q_OS_WIN
    if (socketFd >= 0)
        ::close(socketFd);
#endif
    QCOMPARE(message, QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason));
    // The limit lies below the watchdog's 3 s, so a load that was freed only by the watchdog still
    // fails here.
    QVERIFY2(elapsed < 2000, qPrintable(QString::number(elapsed)));
}

// Each row gives the parts of a text in which hostileTemplate repeats the filler until one token
// is about 60 MB long. The expected position is where that token starts: "  mmColumnWidth = "
// takes 18 columns, so the number begins at column 19.
void tst_TemplateLoader::hostileTemplate_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("filler");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<QString>("message"); // how the error begins
    const QByteArray report = "object R: TppReport\n  ";
    QTest::newRow("integer") << report + "mmColumnWidth = " << QByteArray("9") << QByteArray("\nend\n")
                             << "PLU_Listing.rtm, line 2, column 19: Number out of range: 99999";
    QTest::newRow("fraction") << report + "mmColumnWidth = 1." << QByteArray("5") << QByteArray("\nend\n")
                              << "PLU_Listing.rtm, line 2, column 19: Number out of range: 1.555";
    QTest::newRow("exponent") << report + "mmColumnWidth = 1e" << QByteArray("7") << QByteArray("\nend\n")
                              << "PLU_Listing.rtm, line 2, column 19: Number out of range: 1e777";
    QTest::newRow("property name") << report << QByteArray("A") << QByteArray(" = 1\nend\n")
                                   << "PLU_Listing.rtm, line 2, column 3: Name too long: AAAAA";
    QTest::newRow("class name") << QByteArray("object R: T") << QByteArray("p") << QByteArray("\nend\n")
                                << "PLU_Listing.rtm, line 1, column 11: Name too long: Tpppp";
    QTest::newRow("string") << report + "Caption = '" << QByteArray("x") << QByteArray("'\nend\n")
                            << "PLU_Listing.rtm, line 2, column 13: String too long";
    // Each "#65" stands for one character, so the 60 MB of source are about 21 million characters.
    // The length limit must therefore also hold for strings put together from codes.
    QTest::newRow("character codes") << report + "Caption = " << QByteArray("#65") << QByteArray("\nend\n")
                                     << "PLU_Listing.rtm, line 2, column 13: String too long";
}

// 60 MB of one token: refused quickly, in little memory, with a short quote of it.
void tst_TemplateLoader::hostileTemplate()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, filler);
    QFETCH(QByteArray, tail);
    QFETCH(QString, message);
    const QString path = m_dir->filePath(QStringLiteral("PLU_Listing.rtm"));
    {
        // The inner block frees this buffer before the measurement starts, so the test's own 60 MB
        // are not held during the load.
        QByteArray data = head + filler.repeated(60 * 1024 * 1024 / filler.size()) + tail;
        write(QStringLiteral("PLU_Listing.rtm"), data);
    }
    const PeakMemory memory;
    QElapsedTimer clock;
    clock.start();
    NoQuestions handler;
    const QString error = errorOf([&] { TemplateLoader::load(path, handler); });
    const qint64 elapsed = clock.elapsed();
    const qint64 grown = memory.growth();
    QVERIFY2(error.startsWith(message), qPrintable(error.left(200)));
    // The whole message stays under 200 characters, so the token cannot have been copied into it.
    // Errors about numbers and names quote its beginning and must end with an ellipsis; the string
    // error is not checked for one.
    QVERIFY2(error.size() < 200, qPrintable(QString::number(error.size())));
    if (error.contains(QLatin1String("Number")) || error.contains(QLatin1String("Name")))
        QVERIFY2(error.endsWith(QChar(0x2026)), qPrintable(error));
    qInfo("%s: %lld ms, %lld MB more at the peak", QTest::currentDataTag(), elapsed, grown >> 20);
    if (!sanitized) {
        QVERIFY2(elapsed < 2000, qPrintable(QString::number(elapsed)));
        // The limit is two and a half times the file's size. The file's bytes fit, but those 60 MB
        // together with a 120 MB UTF-16 copy would exceed it.
        QVERIFY2(grown < 150LL * 1024 * 1024, qPrintable(QString::number(grown >> 20)));
    }
}

void tst_TemplateLoader::dialogChoices_data()
{
    using C = TemplateErrorHandler::Choice;
    QTest::addColumn<QString>("press"); // a button's text, "Enter" or "Escape"
    QTest::addColumn<C>("expected");
    // The texts include the & that marks the shortcut key, because the test compares them with the
    // button's text as it stands.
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
    timer.setInterval(10);
    // settingError does not return until the box is closed, so the test has to act from inside the
    // box's event loop. The timer is started before the call and fires there.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // A tick that comes before the box is open does nothing, and the next one tries again 10
        // ms later.
        if (!box)
            return;
        timer.stop();
        caption = box->windowTitle();
        text = box->text();
        const auto list = box->findChildren<QPushButton *>();
        // The texts are copied before anything is pressed, since the press closes the box and the
        // checks run after settingError has returned.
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
    QCOMPARE(buttons, QStringList({ "&Ignore", "Cancel", "Ignore &All" }));
    QCOMPARE(defaultButton, QStringLiteral("&Ignore"));
}

// A template's value with markup in it, through the load and the real dialog: the box shows it
// as plain text, tags and line breaks kept.
void tst_TemplateLoader::dialogShowsTheValueAsWritten()
{
    // The value is no integer, so the load asks about it and the markup reaches the box as part of
    // the quoted value.
    write(QStringLiteral("markup.rtm"),
        "object R: TppReport\n  object D: TppDetailBand\n    object L: TppLabel\n"
        "      Font.Size = '<b>big</b>'\n    end\n  end\nend\n");
    QString text;
    // Starts with a value other than the expected one, so the check for PlainText fails if the
    // label is not found.
    Qt::TextFormat format = Qt::AutoText;
    int labelHeight = 0, lineSpacing = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        timer.stop();
        // This is the object name Qt gives the label with the message box's main text.
        // QMessageBox::text() would return the string but not tell how it is laid out.
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
            text = label->text();
            format = label->textFormat();
            labelHeight = label->sizeHint().height();
            lineSpacing = label->fontMetrics().lineSpacing();
        }
        // Escape counts as Cancel, so the load raises the text it asked about. That gives the test
        // the error to compare with what the label showed.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    timer.start();
    TemplateErrorDialog dialog;
    const QString error
        = errorOf([&] { TemplateLoader::load(m_dir->filePath(QStringLiteral("markup.rtm")), dialog); });
    QCOMPARE(text, error + QStringLiteral("\nIgnore the error and continue?"));
    QVERIFY2(error.contains(QLatin1String("'<b>big</b>'")), qPrintable(error));
    QCOMPARE(format, Qt::PlainText);
    // Two lines at least: the break between the error and the question is not merged away.
    QVERIFY2(labelHeight >= 2 * lineSpacing,
        qPrintable(QStringLiteral("%1 %2").arg(labelHeight).arg(lineSpacing)));
}

// The dialog tests need widgets, so this main creates an application object first, which
// QTEST_APPLESS_MAIN would not do.
QTEST_MAIN(tst_TemplateLoader)
#include "tst_TemplateLoader.moc"
