#include "storage/history/SqliteConnection.h"
#include "storage/history/SqliteError.h"
#include "storage/history/SqliteStatement.h"
#include "tests/headless/HeadlessRun.h"
#include "tests/support/LoadedLibraries.h"
#include "tests/support/ProgramHome.h"
#include "tests/support/ServersFileText.h"
#include "core/QuelvoVM.h"
#include "storage/settings/TrustedKeys.h"
#include "tools/panel-sim/PanelSim.h"
#include "tools/panel-sim/TestCerts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

constexpr int EndTimeoutMs = 10000;  // far below the 30 s a request may take

SimServer simServer(const QByteArray &key)
{
    SimServer server;
    server.key = key;
    server.hash = key + "-hash";
    return server;
}

QString historyFileOf(const ProgramHome &home)
{
    return home.dataFolder() + QStringLiteral("/history.sqlite");
}

qint64 queryInt(const QString &historyFile, const char *sql)
{
    try {
        SqliteConnection file;
        file.open(historyFile);
        return file.queryInt(sql);
    } catch (const SqliteError &) {
        return -1;
    }
}

}  // namespace

// The real program without a window, on a machine without any display, polling a simulated
// panel on loopback.
class HeadlessRunTest : public QObject {
    Q_OBJECT
private slots:
    void init();

    void pollsWatchedServersWithoutDisplay();
    void logLinesCannotSteerTheTerminal();
    void asksWithTheKeyTheUserTrusted_data();
    void asksWithTheKeyTheUserTrusted();
    void endsPromptlyMidPoll_data();
    void endsPromptlyMidPoll();
    void picksUpTheCommandLinesChanges();
    void twoRunsWriteOneHistory();
    void aMissingListIsWaitedFor();
    void aMissingHeadlessPartIsTold();
    void anUnreadableListEndsIt();

private:
    bool writeServers(const QList<QByteArray> &blocks);
    // The list of one server, "web", watched and polled every second.
    bool writeWatchedWeb();
    // Started, and "web" has been found online.
    static bool startedAndPolled(HeadlessRun &run);

    std::unique_ptr<ProgramHome> m_home;
    std::unique_ptr<PanelSim> m_sim;
};

void HeadlessRunTest::init()
{
    m_home = std::make_unique<ProgramHome>();
    QVERIFY(m_home->isValid());
    m_sim = std::make_unique<PanelSim>();
    QVERIFY(m_sim->listenHttp());
    m_sim->addServer(simServer("web-key"));
    m_sim->addServer(simServer("idle-key"));
}

bool HeadlessRunTest::writeServers(const QList<QByteArray> &blocks)
{
    return m_home->writeServers(blocks);
}

bool HeadlessRunTest::writeWatchedWeb()
{
    return writeServers(
        {serverLines("web", m_sim->httpBase(), "web-key", "web-key-hash", true, 1)});
}

bool HeadlessRunTest::startedAndPolled(HeadlessRun &run)
{
    return run.start() && run.waitForLog("\"web\": Online\n");
}

void HeadlessRunTest::pollsWatchedServersWithoutDisplay()
{
    QVERIFY(writeServers(
        {serverLines("web", m_sim->httpBase(), "web-key", "web-key-hash", true, 1),
         serverLines("idle", m_sim->httpBase(), "idle-key", "idle-key-hash", false, 1)}));
    HeadlessRun run(*m_home);
    QVERIFY(run.start());
    // Polled from the start, at its own interval, with no switch pressed.
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->requestCount("web-key") >= 2, HeadlessRun::StartTimeoutMs);
    QVERIFY2(run.waitForLog("\"web\": Online\n"), run.log().constData());

    const QByteArray maps = mappedFilesOf(run.pid());
    QVERIFY2(maps.contains("libQt6Core"), "the program's mapped files cannot be read");
    for (const char *library : {"libQt6Gui", "libQt6Widgets", "libQt6DBus", "libX11", "libwayland"})
        QVERIFY2(!maps.contains(library), library);

    QVERIFY(run.endWith(SIGTERM, EndTimeoutMs));
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process().exitCode(), 0);
    // The server that is not watched was never asked.
    QCOMPARE(m_sim->requestCount("idle-key"), 0);
    // Nothing secret in the log.
    for (const char *secret : {"web-key", "idle-key", "-hash"})
        QVERIFY2(!run.log().contains(secret), run.log().constData());
    // The history was written and closed: its change to online and the end of the run.
    QVERIFY(!QFile::exists(historyFileOf(*m_home) + QStringLiteral("-wal")));
    QCOMPARE(
        queryInt(historyFileOf(*m_home), "SELECT count(*) FROM state_changes WHERE new_state = 1"),
        1);
    QVERIFY(queryInt(historyFileOf(*m_home), "SELECT count(*) FROM minutes") >= 1);
}

void HeadlessRunTest::logLinesCannotSteerTheTerminal()
{
    // A hand-written list and a panel's reason phrase both reach the log.
    QVERIFY(writeServers({serverLines("web\x1b]0;title\x07 \xe2\x80\xae", m_sim->httpBase(),
                                      "web-key", "web-key-hash", true, 1)}));
    m_sim->setFault("web-key", SimFault::withStatus(503, "Busy\x1b[2J\rnow"));
    HeadlessRun run(*m_home);
    QVERIFY(run.start());
    QVERIFY2(run.waitForLog("Panel error"), run.log().constData());
    QVERIFY(run.endWith(SIGTERM, EndTimeoutMs));
    const QByteArray log = run.log();
    for (const char *control : {"\x1b", "\x07", "\r", "\xe2\x80\xae"})
        QVERIFY2(!log.contains(control), log.toPercentEncoding(" \n").constData());
    QVERIFY2(log.contains("\"web\xef\xbf\xbd]0;title\xef\xbf\xbd \xef\xbf\xbd\": Panel error"),
             log.constData());
    QVERIFY2(log.contains("Busy\xef\xbf\xbd[2J\xef\xbf\xbdnow"), log.constData());
}

void HeadlessRunTest::asksWithTheKeyTheUserTrusted_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QByteArray>("state");
    QTest::newRow("trusted in the desktop program") << true << QByteArray("Online");
    QTest::newRow("never trusted") << false << QByteArray("Unreachable");
}

void HeadlessRunTest::asksWithTheKeyTheUserTrusted()
{
    QFETCH(bool, trusted);
    QFETCH(QByteArray, state);
    QTemporaryDir certFolder;
    QVERIFY(certFolder.isValid());
    const TestCerts certs = makeTestCerts(certFolder.path());
    QVERIFY2(certs.ok, qPrintable(certs.error));
    // A panel with a certificate of its own making, which no authority vouches for.
    PanelSim panel;
    panel.addServer(simServer("web-key"));
    QVERIFY(panel.listenHttps({certs.untrustedCert, certs.untrustedKey}));
    QVERIFY(
        writeServers({serverLines("tls", panel.httpsBase(), "web-key", "web-key-hash", true, 1)}));
    if (trusted) {
        // As the desktop program's trust box saves it, with the user's key file of that home.
        qputenv("XDG_DATA_HOME", (m_home->path() + QStringLiteral("/data")).toLocal8Bit());
        TrustedKeys keys(m_home->dataFolder());
        const TQuelvoVM entry(panel.httpsBase(), "web-key", "web-key-hash", QStringLiteral("tls"),
                              true, 1);
        QString error;
        const bool saved = keys.trust(entry, publicKeyHashOf(certs.untrustedCert), &error);
        qunsetenv("XDG_DATA_HOME");
        QVERIFY2(saved, qPrintable(error));
    }
    HeadlessRun run(*m_home);
    QVERIFY(run.start());
    QVERIFY2(run.waitForLog("\"tls\": " + state), run.log().constData());
    QVERIFY(run.endWith(SIGTERM, EndTimeoutMs));
}

void HeadlessRunTest::endsPromptlyMidPoll_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void HeadlessRunTest::endsPromptlyMidPoll()
{
    QFETCH(int, signalNumber);
    QVERIFY(writeWatchedWeb());
    HeadlessRun run(*m_home);
    QVERIFY2(startedAndPolled(run), run.log().constData());
    // The next request is taken in and never answered.
    m_sim->setFault("web-key", SimFault::hang());
    const int before = m_sim->requestCount("web-key");
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->requestCount("web-key") > before, HeadlessRun::StartTimeoutMs);

    QVERIFY2(run.endWith(signalNumber, EndTimeoutMs), "it waited for the reply");
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process().exitCode(), 0);
    // What it gathered is in the file, and the file is closed.
    QVERIFY(!QFile::exists(historyFileOf(*m_home) + QStringLiteral("-wal")));
    QCOMPARE(
        queryInt(historyFileOf(*m_home), "SELECT count(*) FROM state_changes WHERE new_state = 1"),
        1);
    // The run's end is recorded: the server's state is unknown from then on.
    QCOMPARE(queryInt(historyFileOf(*m_home),
                      "SELECT new_state FROM state_changes ORDER BY at DESC LIMIT 1"),
             0);
}

void HeadlessRunTest::picksUpTheCommandLinesChanges()
{
    QVERIFY(writeWatchedWeb());
    HeadlessRun run(*m_home);
    QVERIFY2(startedAndPolled(run), run.log().constData());

    const CommandRun added = runCommand(
        *m_home,
        {QStringLiteral("servers"), QStringLiteral("add"), QStringLiteral("--name"),
         QStringLiteral("second"), QStringLiteral("--host"), QString::fromLatin1(m_sim->httpBase()),
         QStringLiteral("--interval"), QStringLiteral("1")},
        "idle-key\nidle-key-hash\n");
    QVERIFY2(added.exitCode == 0, added.err.constData());
    QVERIFY2(run.waitForLog("\"second\": Online\n"), run.log().constData());
    QVERIFY(run.log().contains("Servers in the list: 2, watched: 2."));

    const CommandRun removed = runCommand(
        *m_home, {QStringLiteral("servers"), QStringLiteral("remove"), QStringLiteral("web")});
    QVERIFY2(removed.exitCode == 0, removed.err.constData());
    QVERIFY2(run.waitForLog("Servers in the list: 1, watched: 1."), run.log().constData());
    // The removed server is asked no more; the other one goes on.
    const int webAsked = m_sim->requestCount("web-key");
    const int secondAsked = m_sim->requestCount("idle-key");
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->requestCount("idle-key") >= secondAsked + 2,
                             HeadlessRun::StartTimeoutMs);
    QCOMPARE(m_sim->requestCount("web-key"), webAsked);
    QVERIFY(run.endWith(SIGTERM, EndTimeoutMs));
    QCOMPARE(run.process().exitCode(), 0);
    QVERIFY2(!run.log().contains("idle-key"), run.log().constData());
}

void HeadlessRunTest::twoRunsWriteOneHistory()
{
    QVERIFY(writeWatchedWeb());
    HeadlessRun first(*m_home);
    QVERIFY2(startedAndPolled(first), first.log().constData());
    // The first run's record is in the file before the second one opens it.
    QTRY_VERIFY_WITH_TIMEOUT(queryInt(historyFileOf(*m_home), "SELECT count(*) FROM state_changes")
                                 >= 1,
                             HeadlessRun::StartTimeoutMs);
    HeadlessRun second(*m_home);
    QVERIFY2(startedAndPolled(second), second.log().constData());

    // The server's state changes a few times while both record it.
    constexpr int Rounds = 3;
    for (int round = 1; round <= Rounds; ++round) {
        m_sim->setFault("web-key", SimFault::withStatus(503));
        for (HeadlessRun *run : {&first, &second})
            QTRY_VERIFY2_WITH_TIMEOUT(run->log().count("\"web\": Panel error") == round,
                                      run->log().constData(), HeadlessRun::StartTimeoutMs);
        m_sim->clearFaults();
        for (HeadlessRun *run : {&first, &second})
            QTRY_VERIFY2_WITH_TIMEOUT(run->log().count("\"web\": Online") == round + 1,
                                      run->log().constData(), HeadlessRun::StartTimeoutMs);
    }
    QVERIFY(first.endWith(SIGTERM, EndTimeoutMs));
    QVERIFY(second.endWith(SIGTERM, EndTimeoutMs));
    QCOMPARE(first.process().exitCode(), 0);
    QCOMPARE(second.process().exitCode(), 0);
    // A server that answers again is online, not online for the reason of its last failure.
    QVERIFY2(first.log().contains("\"web\": Online\n") && !first.log().contains("Online ("),
             first.log().constData());
    // Neither was ever kept from writing.
    for (HeadlessRun *run : {&first, &second})
        QVERIFY2(!run->log().contains("history"), run->log().constData());

    const QString history = historyFileOf(*m_home);
    SqliteConnection file;
    file.open(history);
    {
        SqliteStatement check(file, "PRAGMA integrity_check");
        QVERIFY(check.step());
        QCOMPARE(check.text(0), QStringLiteral("ok"));
    }
    // Every change either run saw is in the file: both runs' panel errors, each within the
    // second its log line names.
    for (HeadlessRun *run : {&first, &second}) {
        for (const QByteArray &line : run->log().split('\n')) {
            if (!line.contains("\"web\": Panel error"))
                continue;
            const QDateTime at = QDateTime::fromString(
                QString::fromLatin1(line.left(line.indexOf(' '))), Qt::ISODate);
            QVERIFY2(at.isValid(), line.constData());
            SqliteStatement found(file, "SELECT count(*) FROM state_changes WHERE new_state = 3 "
                                        "AND at BETWEEN ? AND ?");
            found.bind(1, at.toMSecsSinceEpoch() - 1000).bind(2, at.toMSecsSinceEpoch() + 2000);
            QVERIFY(found.step());
            QVERIFY2(found.int64(0) >= 1, line.constData());
        }
    }
    // Both runs' polls are counted: every request the panel answered is one poll in the file
    // (but for one of each run that may have been under way as it ended).
    const qint64 polls = queryInt(history, "SELECT sum(polls) FROM minutes");
    const int asked = m_sim->requestCount("web-key");
    QVERIFY2(polls <= asked && polls >= asked - 2,
             qPrintable(QStringLiteral("%1 polls recorded, %2 requests").arg(polls).arg(asked)));
    // The second run's start did not take the first one for a run that was killed (which would
    // have made the server unknown as the second run began): it became unknown only where the
    // runs ended, long after both had first found it online.
    QCOMPARE(queryInt(history, "SELECT count(*) FROM state_changes WHERE old_state = 0"), 2);
    QCOMPARE(queryInt(history, "SELECT count(*) FROM state_changes WHERE new_state = 0 AND at < "
                               "(SELECT max(at) FROM state_changes WHERE old_state = 0)"),
             0);
}

void HeadlessRunTest::aMissingListIsWaitedFor()
{
    HeadlessRun run(*m_home);
    QVERIFY(run.start());
    QVERIFY2(run.waitForLog("There is no server list yet"), run.log().constData());
    // A list saved later (as the server commands save it) is read and polled.
    QVERIFY(writeWatchedWeb());
    QVERIFY2(run.waitForLog("\"web\": Online\n"), run.log().constData());
    QVERIFY(run.endWith(SIGTERM, EndTimeoutMs));
    QCOMPARE(run.process().exitCode(), 0);
}

void HeadlessRunTest::anUnreadableListEndsIt()
{
    // In the list's place there is something that is not a file at all.
    QVERIFY(QDir().mkpath(m_home->dataFolder() + QStringLiteral("/Servers.xml")));
    HeadlessRun run(*m_home);
    QVERIFY(run.start());
    QTRY_VERIFY_WITH_TIMEOUT(run.process().state() == QProcess::NotRunning,
                             HeadlessRun::StartTimeoutMs);
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process().exitCode(), 1);
    run.process().waitForFinished();
    const QByteArray log = run.log() + run.process().readAllStandardError();
    QVERIFY2(log.contains("Servers.xml"), log.constData());
}

void HeadlessRunTest::aMissingHeadlessPartIsTold()
{
    // The desktop program alone, as a broken install would have it: the part without a window
    // is looked for beside it only, never on the PATH.
    const QString alone = m_home->path() + QStringLiteral("/bin/myquelvovm");
    QVERIFY(QDir().mkpath(m_home->path() + QStringLiteral("/bin")));
    QVERIFY(QFile::copy(QStringLiteral(MYQUELVOVM_PATH), alone));
    QProcessEnvironment env = HeadlessRun::bareEnvironment(*m_home);
    env.insert(QStringLiteral("PATH"), QFileInfo(QStringLiteral(MYQUELVOVM_PATH)).absolutePath());
    for (const QStringList &arguments :
         {QStringList{QStringLiteral("--headless")},
          QStringList{QStringLiteral("servers"), QStringLiteral("list")}}) {
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(alone, arguments);
        QVERIFY(program.waitForFinished(HeadlessRun::StartTimeoutMs));
        QCOMPARE(program.exitCode(), 1);
        const QByteArray err = program.readAllStandardError();
        QVERIFY2(err.contains("cannot be run") && err.contains("Reinstall the package"),
                 err.constData());
    }
}

QTEST_GUILESS_MAIN(HeadlessRunTest)
#include "tst_headless_run.moc"
