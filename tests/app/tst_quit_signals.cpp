#include "storage/history/SqliteConnection.h"
#include "storage/history/SqliteError.h"
#include "tests/support/ProgramHome.h"
#include "tests/support/WatchedServer.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

namespace {

constexpr int StartTimeoutMs = 20000;

bool start(QProcess &program, const ProgramHome &home)
{
    program.setProcessEnvironment(home.environment());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(MYQUELVOVM_PATH), {});
    return program.waitForStarted(StartTimeoutMs);
}

qint64 stateChangesIn(const QString &historyFile)
{
    try {
        SqliteConnection file;
        file.open(historyFile);
        return file.queryInt("SELECT count(*) FROM state_changes");
    } catch (const SqliteError &) {
        return -1;
    }
}

}  // namespace

// The real program, told to end by the signals a logout, `kill` or Ctrl+C in a terminal send.
class QuitSignalsTest : public QObject {
    Q_OBJECT
private slots:
    void endsAsCtrlQDoes_data();
    void endsAsCtrlQDoes();
    void endsDuringTheFirstStartsSettingsWindow();
};

void QuitSignalsTest::endsAsCtrlQDoes_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void QuitSignalsTest::endsAsCtrlQDoes()
{
    QFETCH(int, signalNumber);
    ProgramHome home;
    QVERIFY(home.isValid());
    WatchedServer watched;
    QVERIFY2(watched.setUp(home.dataFolder()), qPrintable(watched.error()));
    QProcess program;
    QSignalSpy finished(&program, &QProcess::finished);
    QVERIFY(start(program, home));
    const QString historyFile = home.dataFolder() + QStringLiteral("/history.sqlite");
    // Polled twice: the first reply has been taken in, and the history file is open.
    QTRY_VERIFY_WITH_TIMEOUT(watched.requests() >= 2 && QFile::exists(historyFile), StartTimeoutMs);
    QVERIFY(QFile::exists(home.lockFile()));

    QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
    QVERIFY2(finished.wait(StartTimeoutMs), "the program did not end");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // Closed as a quit closes it: nothing left in the write-ahead log, what was gathered is in
    // the file.
    QVERIFY(!QFile::exists(historyFile + QStringLiteral("-wal")));
    QVERIFY(stateChangesIn(historyFile) >= 1);
    // The next copy starts without waiting for a lock.
    QVERIFY(!QFile::exists(home.lockFile()));
}

void QuitSignalsTest::endsDuringTheFirstStartsSettingsWindow()
{
    // No server list yet: the settings window is open while the main window is being built.
    ProgramHome home;
    QVERIFY(home.isValid());
    QProcess program;
    QSignalSpy finished(&program, &QProcess::finished);
    QVERIFY(start(program, home));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.socketFile()), StartTimeoutMs);

    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY2(finished.wait(StartTimeoutMs), "the program did not end");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(!QFile::exists(home.lockFile()));
}

QTEST_GUILESS_MAIN(QuitSignalsTest)
#include "tst_quit_signals.moc"
