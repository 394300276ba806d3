/*
 * Checks when a server's usage and its power commands lead to desktop notices and to marks beside
 * the usage rows. init sets up the notification recorder, the data folder and one simulated
 * server; a test may then change figures, thresholds or the online state before openWindow starts
 * the program and waits for its first poll. From there a test alternates between changing the
 * simulator, moving m_now and polling, and reads the recorded summaries in between. A changed
 * figure has no effect until the next poll, and time passes for the notices only when m_now is
 * moved.
 */
#include "app/AppData.h"
#include "app/Application.h"
#include "app/MonitorWiring.h"
#include "core/ServerKey.h"
#include "gui/desktop/DesktopNotifier.h"
#include "gui/desktop/PreferencesWindow.h"
#include "gui/desktop/ServerThresholdsEditor.h"
#include "gui/desktop/StateNotifications.h"
#include "gui/desktop/ThresholdSpinBox.h"
#include "gui/widgets/Dialogs.h"
#include "gui/widgets/TrkGlassButton.h"
#include "gui/widgets/TVistaProBar.h"
#include "gui/widgets/UsageMark.h"
#include "gui/windows/MainWindow.h"
#include "storage/settings/DesktopPreferences.h"
#include "storage/settings/ServerThresholdsFile.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/RecordedNotices.h"
#include "tests/support/SessionBusMain.h"
#include "tests/support/SimServers.h"
#include "tools/panel-sim/PanelSim.h"

#include <QLabel>
#include <QComboBox>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>

#include <memory>

// What the window tells of a server's usage and of its power commands, with the real window
// polling a simulated panel on loopback and a notification service on a private session bus
// recording what reaches the desktop. The notices' clock is the test's, so the follow-up's
// seconds and the hourly limit come out exact.
class UsageNotificationsTest : public QObject {
    Q_OBJECT
public:
    explicit UsageNotificationsTest(const QString &busAddress) : m_address(busAddress) {}

private slots:
    void init();
    void cleanup();

    void aRisingDiskIsToldOnceAndMarked();
    void aServersOwnThresholdHolds();
    void aServersOwnThresholdIsSetInThePreferences();
    void powerFollowUp_data();
    void powerFollowUp();

private:
    // The parameter is the status the first poll must lead to, so a test that starts with the
    // server switched off has to pass Offline.
    void openWindow(ServerStatus first = ServerStatus::Online);
    void pollOnce();
    void diskAt(quint64 usedGiB);
    QStringList summariesSoFar();

    QString m_address;
    RecordedNotices m_notices;
    std::unique_ptr<AppFolder> m_folder;
    std::unique_ptr<PanelSim> m_sim;
    std::unique_ptr<Application> m_program;
    // Points into the window that m_program holds; valid from openWindow to cleanup.
    TQuelVM *m_window = nullptr;
    // The notices read this member through the clock set in openWindow, so assigning to it is
    // enough to move their time.
    QDateTime m_now;
};

namespace {

// The ull keeps products such as 1000 * GiB in 64 bits.
constexpr quint64 GiB = 1024ull * 1024 * 1024;

}  // namespace

void UsageNotificationsTest::init()
{
    // The recorder runs before the program exists, so not even a notice from the first poll is
    // lost.
    QVERIFY(m_notices.start(m_address));
    m_folder = std::make_unique<AppFolder>();
    m_sim = std::make_unique<PanelSim>();
    m_sim->setDrift(false);
    SimServer server = simServer("web1key");
    server.hash = "web1hash";
    server.hostname = "web1.example";
    // Total, then used. Disk starts at 40 %, memory at 25 % and bandwidth at 10 %, all below their
    // thresholds, so a window opened on these figures has nothing to tell.
    server.hdd = {50 * GiB, 20 * GiB};
    server.mem = {4 * GiB, 1 * GiB};
    server.bw = {1000 * GiB, 100 * GiB};
    m_sim->addServer(server);
    QVERIFY(m_sim->listenHttp());
    m_now = QDateTime(QDate(2026, 3, 1), QTime(9, 0, 0));
    // Answers each dialog with Yes at once; otherwise the question before a shutdown would wait
    // for a user.
    Dialogs::setHandler([](const Dialogs::Request &) { return Dialogs::Answer{true, {}}; });
}

void UsageNotificationsTest::cleanup()
{
    // The program goes first because its clock reads m_now and its servers poll m_sim. The dialog
    // handler is taken away last, so it still answers while the rest is closed.
    m_program.reset();
    m_window = nullptr;
    m_sim.reset();
    m_folder.reset();
    m_notices.stop();
    Dialogs::setHandler({});
}

void UsageNotificationsTest::openWindow(ServerStatus first)
{
    // Written before the Application is constructed, so that monitoring begins at launch.
    // Thresholds that a test saved earlier survive this second save.
    DesktopPreferences preferences(AppDataDir);
    preferences.setStartMonitoringAtLaunch(true);
    QString error;
    QVERIFY2(preferences.save(&error), qPrintable(error));
    m_folder->writeServers(
        {AppFolder::vm("web1", m_sim->httpBase(), "web1key", "web1hash", true, 600)});
    m_program = std::make_unique<Application>();
    // Set before the event loop runs again, so that the first reply is already judged by the
    // test's clock.
    m_program->monitor().notifications().setClock([this] { return m_now; });
    m_window = &m_program->window();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // Waits until the poll made at launch has been handled; later calls of pollOnce then count
    // from a known state.
    QTRY_COMPARE(ServerList->at(0)->state().status, first);
}

void UsageNotificationsTest::pollOnce()
{
    // The spy exists before the key is pressed, so the signal can't be missed. Returning only
    // after stateChanged means the caller can check marks and notices right away.
    QSignalSpy decided(ServerList->at(0), &TQuelvoVM::stateChanged);
    QTest::keyClick(m_window, Qt::Key_F5);
    QVERIFY(decided.wait(10000));
}

void UsageNotificationsTest::diskAt(quint64 usedGiB)
{
    // With a total of 50 GB each gigabyte is two points: 46 gives 92 %, 43 gives 86 %.
    m_sim->server("web1key")->hdd.used = usedGiB * GiB;
}

QStringList UsageNotificationsTest::summariesSoFar()
{
    return m_notices.summariesSoFar(m_program->monitor().notifier());
}

void UsageNotificationsTest::aRisingDiskIsToldOnceAndMarked()
{
    openWindow();
    UsageMark *diskMark = m_window->usageMarks[size_t(UsageKind::Disk)];
    QVERIFY(!diskMark->isVisible());
    // At 40 % the first poll must have left neither a mark nor a notice.
    QCOMPARE(summariesSoFar(), QStringList());

    // 46 of 50 GB: past the default 90 %.
    const QString crossing = QStringLiteral("web1: disk 92 % full \u2014 46.0 GB of 50.0 GB");
    diskAt(46);
    pollOnce();
    QCOMPARE(summariesSoFar(), QStringList{crossing});
    // summariesSoFar gives only the titles, so the call is looked up by its title to reach the
    // body.
    const auto told =
        std::find_if(m_notices.service().calls().cbegin(), m_notices.service().calls().cend(),
                     [&](const auto &call) { return call.summary == crossing; });
    QCOMPARE(told->body, QStringLiteral("The threshold is 90 %."));
    QVERIFY(diskMark->isVisible());
    QCOMPARE(diskMark->toolTip(),
             QStringLiteral("Disk space is at or above its threshold of 90 %"));
    QVERIFY(!m_window->usageMarks[size_t(UsageKind::Memory)]->isVisible());
    // Beside the percentage, not over it; the bar keeps the colour of its position.
    QVERIFY(diskMark->geometry().left() > m_window->Label9->geometry().right());
    QVERIFY(diskMark->geometry().right() < m_window->width());
    // This colour belongs to a position of 80 or more, and 92 qualifies; passing the threshold
    // adds no colour of its own.
    QCOMPARE(m_window->VistaProBar1->barColor(), QColor(255, 0, 128));
    QVERIFY2(m_window->tileToolTipFor(ServerList->at(0))
                 .contains(QStringLiteral("Above threshold: disk 92 % (90 %)")),
             qPrintable(m_window->tileToolTipFor(ServerList->at(0))));

    // Staying above, or dipping less than 5 points and rising again: nothing more.
    m_now = m_now.addSecs(120);
    // 94 % is still above, so nothing new was crossed. The next step, 86 %, is only 4 points under
    // the threshold of 90, too little for a later rise to count as a new crossing.
    diskAt(47);
    pollOnce();
    m_now = m_now.addSecs(120);
    diskAt(43);  // 86 %
    pollOnce();
    // The mark follows the threshold itself, without the 5-point margin that holds for notices.
    QVERIFY(!diskMark->isVisible());
    m_now = m_now.addSecs(120);
    diskAt(46);
    pollOnce();
    QVERIFY(diskMark->isVisible());
    QCOMPARE(summariesSoFar(), QStringList{crossing});

    // 5 points below and back within the hour: still nothing; after the hour, told again.
    diskAt(42);  // 84 %
    // 84 % is 6 points below, so the next rise does count as a crossing. The clock stands only 6
    // minutes after the first notice, though, and the hourly limit holds the second one back.
    pollOnce();
    diskAt(46);
    pollOnce();
    QCOMPARE(summariesSoFar(), QStringList{crossing});
    // Moving the clock is not enough, since a disk that stays above is not told again. It has to
    // drop to 84 % and rise once more, now 66 minutes after the first notice.
    m_now = m_now.addSecs(60 * 60);
    diskAt(42);
    pollOnce();
    diskAt(46);
    pollOnce();
    QCOMPARE(summariesSoFar(), (QStringList{crossing, crossing}));
}

void UsageNotificationsTest::aServersOwnThresholdHolds()
{
    // Disk at 95 % for this server alone, memory switched off for it; the preferences keep
    // bandwidth at 50 %.
    const auto file = ServerThresholdsFile::forUser(AppDataDir);
    // Kinds not set here keep following the general preferences, as bandwidth does below.
    ThresholdOverride own;
    own.items[size_t(UsageKind::Disk)] = {ThresholdOverride::Mode::Percent, 95};
    own.items[size_t(UsageKind::Memory)] = {ThresholdOverride::Mode::Off, 0};
    // A server is identified by its address together with its key, so both must equal what
    // openWindow writes into the servers file.
    file->setOverride(ServerKey{m_sim->httpBase(), "web1key"}, own);
    QString error;
    QVERIFY2(file->save(&error), qPrintable(error));
    DesktopPreferences preferences(AppDataDir);
    // Starting from the defaults changes bandwidth alone and leaves the other general thresholds
    // as they are.
    UsageThresholds thresholds = DesktopPreferences::defaultUsageThresholds();
    thresholds.set(UsageKind::Bandwidth, 50);
    preferences.setUsageThresholds(thresholds);
    QVERIFY(preferences.save(&error));

    // The figures are set before the window opens, so the first poll already finds memory at 100
    // %, which would be told if it were not switched off for this server.
    m_sim->server("web1key")->mem.used = 4 * GiB;  // 100 %
    m_sim->server("web1key")->bw.used = 600 * GiB;
    diskAt(46);
    openWindow();
    // The second poll, with the same figures, must add nothing. Disk at 92 % passes the general 90
    // but not this server's 95, so bandwidth, at 600 of 1000 GB, is the only notice.
    pollOnce();
    QCOMPARE(summariesSoFar(),
             QStringList{QStringLiteral("web1: bandwidth 60 % full \u2014 600.0 GB of 1000.0 GB")});
    QVERIFY(!m_window->usageMarks[size_t(UsageKind::Disk)]->isVisible());
    QVERIFY(!m_window->usageMarks[size_t(UsageKind::Memory)]->isVisible());
    QVERIFY(m_window->usageMarks[size_t(UsageKind::Bandwidth)]->isVisible());
    diskAt(48);  // 96 %: at this server's own threshold
    pollOnce();
    QCOMPARE(summariesSoFar().last(),
             QStringLiteral("web1: disk 96 % full \u2014 48.0 GB of 50.0 GB"));
    QVERIFY(m_window->usageMarks[size_t(UsageKind::Disk)]->isVisible());
}

void UsageNotificationsTest::aServersOwnThresholdIsSetInThePreferences()
{
    diskAt(46);
    openWindow();
    UsageMark *diskMark = m_window->usageMarks[size_t(UsageKind::Disk)];
    // The window opens with the disk already at 92 %, so the first poll alone brings the mark and
    // one notice.
    QVERIFY(diskMark->isVisible());
    QCOMPARE(summariesSoFar().size(), 1);

    // The Preferences window sets web1's own disk threshold to 95 %.
    const auto serversBytes = [] {
        // A file that can't be opened gives an empty array. The check for emptiness below is
        // needed, because two failed reads would otherwise compare as equal.
        QFile servers(AppDataDir + QStringLiteral("Servers.xml"));
        return servers.open(QIODevice::ReadOnly) ? servers.readAll() : QByteArray();
    };
    const QByteArray serversBefore = serversBytes();
    QVERIFY(!serversBefore.isEmpty());
    bool answered = false;
    // openPreferences returns only when its window is closed, so the operation is queued
    // beforehand and runs inside that call. A failed check in here leaves only the lambda;
    // answered then stays false, and the test fails after the call.
    QTimer::singleShot(0, m_window, [&] {
        PreferencesWindow *window = m_program->monitor().preferencesWindow();
        QVERIFY(window);
        auto *editor = window->findChild<ServerThresholdsEditor *>();
        QVERIFY(editor);
        QCOMPARE(editor->serverBox->currentText(), QStringLiteral("web1"));
        editor->kindBoxes[size_t(UsageKind::Disk)]->setItem({ThresholdOverride::Mode::Percent, 95});
        window->okButton->click();
        answered = true;
    });
    m_program->monitor().openPreferences();
    QVERIFY(answered);
    m_window->activateWindow();  // F5 goes to the active window
    QVERIFY(QTest::qWaitForWindowActive(m_window));

    // At once: the mark goes, the file holds it, and Servers.xml does not.
    QVERIFY(!diskMark->isVisible());
    // The thresholds are read from disk anew, which shows that OK saved them and did not just
    // change them in memory.
    const ServerKey web1{m_sim->httpBase(), "web1key"};
    QCOMPARE(
        ServerThresholdsFile::forUser(AppDataDir)->overrideOf(web1).items[size_t(UsageKind::Disk)],
        (ThresholdOverride::Item{ThresholdOverride::Mode::Percent, 95}));
    QCOMPARE(serversBytes(), serversBefore);
    // Two hours rule out the hourly limit as the reason for silence. The drop to 84 % and rise to
    // 94 % would be a crossing at 90, but not at this server's 95.
    m_now = m_now.addSecs(2 * 60 * 60);
    diskAt(42);
    pollOnce();
    diskAt(47);  // 94 %
    pollOnce();
    QCOMPARE(summariesSoFar().size(), 1);
    diskAt(48);
    pollOnce();
    QCOMPARE(summariesSoFar().last(),
             QStringLiteral("web1: disk 96 % full \u2014 48.0 GB of 50.0 GB"));
}

// script: steps apart by blanks. "boot", "reboot", "shutdown": the button is pressed (the
// shutdown's question answered Yes) and its reply handled; "on", "off": the simulated server
// is switched so; "503": the next answer is an HTTP 503; "+N": the clock moves N seconds on;
// "poll": F5; "wait": the notice of a time limit that has passed is awaited (the timer that
// tells it goes off on the event loop).
void UsageNotificationsTest::powerFollowUp_data()
{
    QTest::addColumn<bool>("startsOnline");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("notices");

    // The boot request switches the simulated server on, so "off" follows to play a machine still
    // starting. 5 + 15 + 22 makes the 42 s of the notice, and the last poll must not repeat it.
    QTest::newRow("boot: offline, offline, online")
        << false << QStringLiteral("boot off +5 poll +15 poll +22 on poll +10 poll")
        << QStringList{QStringLiteral("web1 is online again, 42 s after the boot")};
    // 60 + 240 reaches the limit of 300 s with the server still off. The timer then tells it, and
    // only afterwards does the server come on.
    QTest::newRow("boot: still offline past the limit")
        << false << QStringLiteral("boot off +60 poll +240 poll wait +5 on poll")
        << QStringList{QStringLiteral("web1 is still not online 5 minutes after the boot"),
                       // Once the follow-up has given up, the usual notice tells the return.
                       QStringLiteral("web1 is back online")};
    // The 503 is used up by the poll at 10 s and must not end the follow-up; the poll at 30 s
    // finds the server online and gives the time.
    QTest::newRow("reboot: a failure in between, then online")
        << true << QStringLiteral("reboot 503 +10 poll +20 poll")
        << QStringList{QStringLiteral("web1 is online again, 30 s after the reboot")};
    QTest::newRow("shutdown: offline") << true << QStringLiteral("shutdown +4 poll")
                                       << QStringList{QStringLiteral("web1 is now offline")};
    // A failed poll is not proof that the server is off, so the notice waits for the second poll.
    QTest::newRow("shutdown: a failure, then offline")
        << true << QStringLiteral("shutdown 503 +3 poll +3 poll")
        << QStringList{QStringLiteral("web1 is now offline")};
    // Going off and on again without a command is no follow-up, and even 400 s later, past the
    // limit, nothing is told.
    QTest::newRow("polls without a command say nothing")
        << true << QStringLiteral("off +10 poll on +10 poll +400 poll") << QStringList{};
}

void UsageNotificationsTest::powerFollowUp()
{
    QFETCH(bool, startsOnline);
    QFETCH(QString, script);
    QFETCH(QStringList, notices);
    // The state has to be set before the window opens, because openWindow waits for the status
    // that belongs to it.
    m_sim->server("web1key")->online = startsOnline;
    openWindow(startsOnline ? ServerStatus::Online : ServerStatus::Offline);
    const auto press = [](TrkGlassButton *button) {
        // As in pollOnce, the spy comes before the action. The step ends only when the reply is
        // handled, so a following "off" or clock change can't overtake it.
        QSignalSpy decided(ServerList->at(0), &TQuelvoVM::stateChanged);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(decided.wait(10000));
    };
    for (const QString &step : script.split(QLatin1Char(' '))) {
        if (step == QLatin1String("boot"))
            press(m_window->rkGlassButton2);
        else if (step == QLatin1String("reboot"))
            press(m_window->rkGlassButton3);
        else if (step == QLatin1String("shutdown"))
            press(m_window->rkGlassButton4);
        else if (step == QLatin1String("on") || step == QLatin1String("off"))
            m_sim->server("web1key")->online = step == QLatin1String("on");
        else if (step == QLatin1String("503")) {
            SimFault once = SimFault::withStatus(503);
            // Only one answer fails; after it the server replies normally without a step to remove
            // the fault.
            once.remaining = 1;
            m_sim->server("web1key")->fault = once;
        } else if (step.startsWith(QLatin1Char('+')))
            m_now = m_now.addSecs(step.mid(1).toInt());
        else if (step == QLatin1String("poll"))
            pollOnce();
        else if (step == QLatin1String("wait"))
            QTRY_VERIFY_WITH_TIMEOUT(!m_notices.service().summaries().isEmpty(), 10000);
        else
            QFAIL(qPrintable(step));
        // A failed check inside press or pollOnce returns only from that function, so the loop has
        // to look for it and stop the script itself.
        if (QTest::currentTestFailed())
            return;
    }
    // The full list is compared, so an extra notice or a wrong order fails too.
    QCOMPARE(summariesSoFar(), notices);
    // Whatever the script did, the follow-up must have ended by now, be it by success, by the time
    // limit or because none was started.
    QVERIFY(!m_program->monitor().notifications().followUp().isFollowing(
        ServerKey{m_sim->httpBase(), "web1key"}.text()));
}

QUELVO_SESSION_BUS_TEST_MAIN(UsageNotificationsTest)

#include "tst_usage_notifications.moc"
