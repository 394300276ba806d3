/*
 * Starts builds of the program that lack a late-loaded library, finds the message box on a virtual
 * X display, dismisses it with a key press and checks what the program does next. initTestCase
 * must bring up the display before the X driver, and both tests share the two. A test then
 * launches its program with start, gets the box's window id from waitForBox and passes it to
 * answer. One test expects an orderly exit with no requests, the other continued polling until
 * SIGTERM.
 */
#include "tests/support/XDriver.h"
#include "tests/support/XvfbDisplay.h"
#include "tests/support/ProgramHome.h"
#include "tests/support/WatchedServer.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

const QString MainTitle = QStringLiteral("My Quelvo VM 0.5 beta");
constexpr int WindowTimeoutMs = 30000;

}  // namespace

// The built program on a real X server after one of the libraries it loads late went missing
// (each program here was built with that library named by a file that is not there). The
// message box is answered from outside, with the keyboard, as a user would.
class MissingLibrariesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void withoutNetworkLibraryTellsAndEndsInOrder();
    void withoutDatabaseLibraryTellsAndMonitorsOn();

private:
    bool start(QProcess &program, const QString &path, const ProgramHome &home);
    // The message box over the main window (both carry the program's title), once it is up.
    quint64 waitForBox(const QProcess &program);
    bool answer(quint64 box);

    XvfbDisplay m_display;
    std::unique_ptr<XDriver> m_x;
};

void MissingLibrariesTest::initTestCase()
{
    // A skip here leaves out both tests, while missing driver tools or a display that does not
    // start fail the run.
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        QSKIP("Xvfb is not installed (scripts/setup-deps.sh installs it)");
    const QStringList missing = XDriver::missingTools();
    QVERIFY2(missing.isEmpty(),
             qPrintable(QStringLiteral("missing tools (scripts/setup-deps.sh installs them): %1")
                            .arg(missing.join(QStringLiteral(", ")))));
    QString error;
    QVERIFY2(m_display.start(&error), qPrintable(error));
    m_x = std::make_unique<XDriver>(m_display.environment());
}

bool MissingLibrariesTest::start(QProcess &program, const QString &path, const ProgramHome &home)
{
    if (!home.isValid())
        return false;
    QProcessEnvironment env = home.environment(QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), m_display.name());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(path, {});
    // This confirms the process only; the windows come later, and waitForBox waits for them.
    return program.waitForStarted(WindowTimeoutMs);
}

quint64 MissingLibrariesTest::waitForBox(const QProcess &program)
{
    QList<quint64> windows;
    // The wait also ends when the program exits, so an early end is reported at once and not after
    // 30 seconds.
    const bool up = QTest::qWaitFor(
        [&] {
            windows = m_x->findWindows(MainTitle);
            return windows.size() == 2 || program.state() != QProcess::Running;
        },
        WindowTimeoutMs);
    // The wait may have succeeded because the program ended, so the count is checked again. 0
    // stands for no box.
    if (!up || windows.size() != 2)
        return 0;
    // Without a window manager the window mapped last, the box, is on top.
    for (const quint64 window : m_x->stackingTopFirst()) {
        if (windows.contains(window))
            return window;
    }
    return 0;
}

bool MissingLibrariesTest::answer(quint64 box)
{
    // With no window manager to hand over the focus, the box must get it first, or Return would
    // not reach it.
    return m_x->focus(box) && m_x->key(QStringLiteral("Return"));
}

void MissingLibrariesTest::withoutNetworkLibraryTellsAndEndsInOrder()
{
    ProgramHome home;
    WatchedServer watched;
    QVERIFY2(watched.setUp(home.dataFolder()), qPrintable(watched.error()));
    QProcess program;
    // Connected before the start, so even an exit during waitForBox or answer is recorded.
    QSignalSpy finished(&program, &QProcess::finished);
    QVERIFY(start(program, QStringLiteral(WITHOUT_CURL_PATH), home));

    const quint64 box = waitForBox(program);
    QVERIFY2(box,
             qPrintable(QStringLiteral("no message box; the program %1 with code %2")
                            .arg(program.state() == QProcess::Running ? QStringLiteral("runs")
                                                                      : QStringLiteral("ended"))
                            .arg(program.exitCode())));
    QVERIFY(answer(box));
    // If the signal has already arrived, wait would look for a second one and time out, hence the
    // count is tested first.
    QVERIFY2(finished.size() == 1 || finished.wait(WindowTimeoutMs), "the program did not end");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(!QFile::exists(home.lockFile()));
    QCOMPARE(watched.sim().totalRequests(), 0);
}

void MissingLibrariesTest::withoutDatabaseLibraryTellsAndMonitorsOn()
{
    ProgramHome home;
    WatchedServer watched;
    QVERIFY2(watched.setUp(home.dataFolder()), qPrintable(watched.error()));
    QProcess program;
    QSignalSpy finished(&program, &QProcess::finished);
    QVERIFY(start(program, QStringLiteral(WITHOUT_SQLITE_PATH), home));

    const quint64 box = waitForBox(program);
    QVERIFY2(box,
             qPrintable(QStringLiteral("no message box; exit code %1").arg(program.exitCode())));
    QVERIFY(answer(box));
    QTRY_COMPARE_WITH_TIMEOUT(m_x->findWindows(MainTitle).size(), 1, WindowTimeoutMs);
    // The window stays, and the server is polled on, without a history file.
    const int polled = watched.requests();
    // Counting starts once the box is gone: with 3 requests by then, 5 are needed. Earlier
    // requests therefore prove nothing here.
    QTRY_VERIFY_WITH_TIMEOUT(watched.requests() >= polled + 2, WindowTimeoutMs);
    QCOMPARE(program.state(), QProcess::Running);
    QVERIFY(!QFile::exists(home.dataFolder() + QStringLiteral("/history.sqlite")));

    // Death by the signal itself would show as a crash exit, so the checks below require the
    // program to catch SIGTERM and quit by itself.
    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY2(finished.wait(WindowTimeoutMs), "the program did not end");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

// The test process opens no windows of its own, so it needs no GUI application object or display.
QTEST_GUILESS_MAIN(MissingLibrariesTest)
#include "tst_missing_libraries.moc"
