#include "app/Application.h"
#include "app/AppData.h"
#include "gui/windows/MainWindow.h"
#include "gui/windows/SettingsWindow.h"
#include "app/MonitorWiring.h"
#include "gui/desktop/DesktopNotifier.h"
#include "storage/settings/DesktopPreferences.h"
#include "gui/desktop/MonitorTrayIcon.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/RecordedNotices.h"
#include "tests/support/SessionBusMain.h"
#include "tests/support/SimServers.h"
#include "tests/support/SessionBus.h"
#include "tools/panel-sim/PanelSim.h"
#include "gui/widgets/TXiPanel.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// Desktop notifications from the program's own servers: the window polls a panel on loopback,
// the panel turns a server offline, silent and back, and a notification service on a private
// session bus records what reaches it.
class MonitorNotificationsTest : public QObject {
    Q_OBJECT
public:
    explicit MonitorNotificationsTest(const QString &busAddress) : m_address(busAddress) {}

private slots:
    void init();
    void cleanup();

    void oneNotificationPerChange_data();
    void oneNotificationPerChange();
    void snoozedUntilBackOnlineStaysQuiet();
    void snoozeOutlastsARename();
    void unwatchedServerNeverNotifies();
    void clickingANotificationShowsItsServer();
    void aPanelsReasonReachesTheDesktopWithoutMarkupOrControls();

private:
    // With web1, and web2 after it when asked for.
    void openWindow(int failedPolls, bool monitored, bool withWeb2 = false);
    // Polls the shown server once (F5) and waits for its answer to be decided.
    void pollOnce();
    // The first server snoozed until it is back online, chosen from the tray menu.
    void snoozeUntilBackOnline();
    void panelAnswers(const QString &how);  // "online", "offline", "silent"
    // What reached the service since the start of the case (see RecordedNotices).
    QStringList summariesSoFar();

    QString m_address;
    RecordedNotices m_notices;
    std::unique_ptr<AppFolder> m_folder;
    std::unique_ptr<PanelSim> m_sim;
    std::unique_ptr<Application> m_program;
    TQuelVM *m_window = nullptr;
    quint16 m_port = 0;
};

namespace {

// The window suites' server, known to the panel by "<name>key" and "<name>hash".
SimServer namedServer(const QByteArray &name = "web1")
{
    SimServer server = simServer(name + "key");
    server.hash = name + "hash";
    server.hostname = name + ".example";
    return server;
}

}  // namespace

void MonitorNotificationsTest::init()
{
    QVERIFY(m_notices.start(m_address));
    m_folder = std::make_unique<AppFolder>();
    m_sim = std::make_unique<PanelSim>();
    m_sim->setDrift(false);
    m_sim->addServer(namedServer());
    m_sim->addServer(namedServer("web2"));
    QVERIFY(m_sim->listenHttp());
    m_port = m_sim->httpPort();
}

void MonitorNotificationsTest::cleanup()
{
    m_program.reset();
    m_window = nullptr;
    m_sim.reset();
    m_folder.reset();
    m_notices.stop();
}

void MonitorNotificationsTest::openWindow(int failedPolls, bool monitored, bool withWeb2)
{
    DesktopPreferences preferences(AppDataDir);
    preferences.setFailedPollsBeforeDown(failedPolls);
    // The window suites' server uses 90 % of its bandwidth, at the default threshold: the
    // notices of thresholds have a suite of their own.
    preferences.setUsageThresholds(UsageThresholds());
    // Monitoring on from the start, as the preference does it: the switch goes down.
    preferences.setStartMonitoringAtLaunch(true);
    QString error;
    QVERIFY2(preferences.save(&error), qPrintable(error));
    QList<QByteArray> servers{
        AppFolder::vm("web1", m_sim->httpBase(), "web1key", "web1hash", monitored, 600)};
    if (withWeb2)
        servers << AppFolder::vm("web2", m_sim->httpBase(), "web2key", "web2hash", monitored, 600);
    m_folder->writeServers(servers);
    m_program = std::make_unique<Application>();
    m_window = &m_program->window();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    if (monitored) {
        // The first poll of the switch going down.
        for (int i = 0; i < ServerList->count(); ++i)
            QTRY_COMPARE(ServerList->at(i)->state().status, ServerStatus::Online);
    } else {
        pollOnce();
    }
}

void MonitorNotificationsTest::pollOnce()
{
    QSignalSpy decided(ServerList->at(0), &TQuelvoVM::stateChanged);
    QTest::keyClick(m_window, Qt::Key_F5);
    QVERIFY(decided.wait(10000));
}

void MonitorNotificationsTest::panelAnswers(const QString &how)
{
    if (how == QStringLiteral("silent")) {
        m_sim.reset();  // nobody listens on the port any more
        return;
    }
    if (!m_sim) {
        m_sim = std::make_unique<PanelSim>();
        m_sim->setDrift(false);
        m_sim->addServer(namedServer());
        QVERIFY(m_sim->listenHttp(QHostAddress::LocalHost, m_port));
    }
    m_sim->server("web1key")->online = how == QStringLiteral("online");
}

QStringList MonitorNotificationsTest::summariesSoFar()
{
    return m_notices.summariesSoFar(m_program->monitor().notifier());
}

void MonitorNotificationsTest::oneNotificationPerChange_data()
{
    QTest::addColumn<int>("failedPolls");

    QTest::newRow("default, 2 failed polls") << 2;
    QTest::newRow("at the first failed poll") << 1;
    QTest::newRow("after 3 failed polls") << 3;
}

void MonitorNotificationsTest::oneNotificationPerChange()
{
    QFETCH(int, failedPolls);
    openWindow(failedPolls, true);
    const QString down = QStringLiteral("web1 is offline");
    const QString back = QStringLiteral("web1 is back online");

    // Steady and online: nothing.
    pollOnce();
    QCOMPARE(summariesSoFar(), QStringList());

    // Offline: told once, after the set number of failed polls, and never again while it holds.
    panelAnswers(QStringLiteral("offline"));
    for (int poll = 1; poll < failedPolls; ++poll) {
        pollOnce();
        QCOMPARE(ServerList->at(0)->state().status, ServerStatus::Offline);
        QCOMPARE(summariesSoFar(), QStringList());
    }
    pollOnce();
    QCOMPARE(summariesSoFar(), QStringList{down});
    pollOnce();
    // Silent (no answer at all) is still down: no second notification.
    panelAnswers(QStringLiteral("silent"));
    pollOnce();
    QCOMPARE(ServerList->at(0)->state().status, ServerStatus::Unreachable);
    pollOnce();
    QCOMPARE(summariesSoFar(), QStringList{down});

    // Back: told once.
    panelAnswers(QStringLiteral("online"));
    pollOnce();
    QCOMPARE(ServerList->at(0)->state().status, ServerStatus::Online);
    pollOnce();
    QCOMPARE(summariesSoFar(), (QStringList{down, back}));
    for (const NotificationService::Call &call : m_notices.service().calls()) {
        if (RecordedNotices::isSentinel(call.summary))
            continue;
        QCOMPARE(call.appName, QStringLiteral("My Quelvo VM"));
        // The reason and the time.
        QVERIFY2(call.body.contains(QLatin1Char(':')), qPrintable(call.body));
    }

    // A single failed poll between good ones is no change worth telling, unless one is enough.
    panelAnswers(QStringLiteral("offline"));
    pollOnce();
    panelAnswers(QStringLiteral("online"));
    pollOnce();
    const QStringList afterFlap =
        failedPolls == 1 ? QStringList{down, back, down, back} : QStringList{down, back};
    QCOMPARE(summariesSoFar(), afterFlap);
}

void MonitorNotificationsTest::snoozeUntilBackOnline()
{
    QMenu *menu = m_program->monitor().trayIcon().menu();
    QAction *untilBack = nullptr;
    for (QMenu *submenu : menu->findChildren<QMenu *>()) {
        for (QAction *action : submenu->actions()) {
            if (action->text() == QStringLiteral("Snooze until back online"))
                untilBack = action;
        }
    }
    QVERIFY(untilBack);
    untilBack->trigger();
}

void MonitorNotificationsTest::snoozedUntilBackOnlineStaysQuiet()
{
    openWindow(1, true);
    // Chosen from the tray menu, as the user does.
    snoozeUntilBackOnline();

    panelAnswers(QStringLiteral("offline"));
    pollOnce();
    pollOnce();
    QCOMPARE(summariesSoFar(), QStringList());
    panelAnswers(QStringLiteral("online"));
    pollOnce();
    QCOMPARE(summariesSoFar(), QStringList());

    // The snooze ended with the return: the next outage is told again.
    panelAnswers(QStringLiteral("offline"));
    pollOnce();
    QCOMPARE(summariesSoFar(), QStringList{QStringLiteral("web1 is offline")});
}

void MonitorNotificationsTest::snoozeOutlastsARename()
{
    openWindow(1, true);
    snoozeUntilBackOnline();

    // Renamed in the settings window: saved, read back, every entry built anew.
    onNextModal([](QWidget *modal) {
        auto *settings = qobject_cast<TvmSettings *>(modal);
        QVERIFY(settings);
        settings->ComboBox1->setCurrentIndex(2);
        settings->ComboBox1Select();
        settings->bName->setText(QStringLiteral("web1 renamed"));
        settings->ButtonSaveClick();
        settings->close();
    });
    m_window->bSettingsClick();
    QCOMPARE(ServerList->at(0)->ServerName, QStringLiteral("web1 renamed"));
    QTRY_COMPARE(ServerList->at(0)->state().status, ServerStatus::Online);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));

    // Still the same server: the snooze holds through the outage.
    panelAnswers(QStringLiteral("offline"));
    pollOnce();
    pollOnce();
    QCOMPARE(summariesSoFar(), QStringList());
}

void MonitorNotificationsTest::unwatchedServerNeverNotifies()
{
    openWindow(1, false);
    panelAnswers(QStringLiteral("offline"));
    pollOnce();
    pollOnce();
    QCOMPARE(ServerList->at(0)->state().status, ServerStatus::Offline);
    QCOMPARE(summariesSoFar(), QStringList());
}

void MonitorNotificationsTest::clickingANotificationShowsItsServer()
{
    openWindow(1, true, true);
    QCOMPARE(m_window->ActiveVM(), ServerList->at(0));
    TQuelvoVM *web2 = ServerList->at(1);
    m_sim->server("web2key")->online = false;
    QSignalSpy decided(web2, &TQuelvoVM::stateChanged);
    web2->Poll();
    QVERIFY(decided.wait(10000));
    QCOMPARE(summariesSoFar(), QStringList{QStringLiteral("web2 is offline")});
    const NotificationService::Call call = m_notices.service().calls().at(0);
    QCOMPARE(call.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Show")}));

    // Put away meanwhile; the click brings the window back with web2 shown, as a click on its
    // tile does.
    m_window->hide();
    m_notices.service().invokeAction(call.id, QStringLiteral("default"));
    QTRY_VERIFY(m_window->isVisible());
    QTRY_COMPARE(m_window->ActiveVM(), web2);
    QCOMPARE(tileOf(web2)->colorScheme(), TXiPanel::csSilver);
    QCOMPARE(m_window->statusText(), QStringLiteral("Offline"));
}

void MonitorNotificationsTest::aPanelsReasonReachesTheDesktopWithoutMarkupOrControls()
{
    m_notices.service().setCapabilities({QStringLiteral("body"), QStringLiteral("body-markup")});
    openWindow(1, true);
    // A reason phrase that is a link, a terminal's "clear screen" and a right-to-left override.
    const QByteArray reason =
        "<a href=\"https://evil.example/\">Click to fix</a> \x1b[2J\xe2\x80\xae"
        "gnp.exe";
    m_sim->server("web1key")->fault = SimFault::withStatus(502, reason);
    pollOnce();
    QCOMPARE(ServerList->at(0)->state().status, ServerStatus::PanelError);
    QCOMPARE(summariesSoFar(), QStringList{QStringLiteral("web1 has a panel error")});

    const QString body = m_notices.service().calls().at(0).body;
    const QString R(QChar::ReplacementCharacter);
    QCOMPARE(body.section(u'\n', 0, 0),
             QStringLiteral("502 - &lt;a href=&quot;https://evil.example/&quot;&gt;Click to "
                            "fix&lt;/a&gt; ")
                 + R + QStringLiteral("[2J") + R + QStringLiteral("gnp.exe"));
    // The tile's tooltip says the same in plain text.
    const QString tip = m_window->tileToolTipFor(ServerList->at(0));
    QVERIFY2(tip.contains(QStringLiteral("Last failure: 502 - <a href=\"https://evil.example/\">"
                                         "Click to fix</a> ")
                          + R + QStringLiteral("[2J") + R),
             qPrintable(tip));
    // The status line shows what the panel sent, as it always did.
    QCOMPARE(m_window->statusText(), QStringLiteral("ERROR: 502 - ") + QString::fromUtf8(reason));
}

QUELVO_SESSION_BUS_TEST_MAIN(MonitorNotificationsTest)

#include "tst_monitor_notifications.moc"
