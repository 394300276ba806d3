#include "gui/desktop/DesktopNotifier.h"
#include "storage/settings/DesktopPreferences.h"
#include "gui/desktop/MonitorTrayIcon.h"
#include "gui/desktop/StateNotifications.h"

#include "tests/support/NotificationService.h"
#include "tests/support/PollScript.h"
#include "tests/support/SessionBusMain.h"
#include "tests/support/SessionBus.h"

#include <QApplication>
#include <QDBusPendingCall>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Notifications over a real session bus: the test runs its own dbus-daemon, and a small
// notification service in the test owns org.freedesktop.Notifications and records each call.

namespace {

const QString Sentinel = QStringLiteral("end of the run");

Notice notice(const QString &summary, const QString &body = QStringLiteral("body"))
{
    Notice result;
    result.summary = summary;
    result.body = body;
    return result;
}

}  // namespace

class NotificationsTest : public QObject {
    Q_OBJECT
public:
    explicit NotificationsTest(const QString &busAddress) : m_address(busAddress) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void notifyCarriesTheProgramsFields();
    void bodyIsEscapedOnlyForAServiceThatReadsMarkup_data();
    void bodyIsEscapedOnlyForAServiceThatReadsMarkup();
    void statesBecomeOneNotificationPerChange_data();
    void statesBecomeOneNotificationPerChange();
    void withoutAServiceAndWithoutATrayNothingIsShown();
    void neverWaitsForTheService();
    void aServiceThatAnswersTooLate_data();
    void aServiceThatAnswersTooLate();
    void aClickOnTheNotificationNamesItsServer_data();
    void aClickOnTheNotificationNamesItsServer();

private:
    // Everything sent before it has arrived once the sentinel has: the bus keeps the order of
    // one sender's messages. Nothing else is waited for, so "nothing arrived" needs no sleep.
    QStringList summariesUpToSentinel(DesktopNotifier &notifier);

    QString m_address;
    std::unique_ptr<NotificationService> m_service;
    int m_services = 0;  // each service's connection needs a name of its own
};

void NotificationsTest::initTestCase()
{
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QVERIFY(!m_address.isEmpty());
}

void NotificationsTest::init()
{
    // Each case has a fresh service on a connection of its own, as a separate daemon would.
    const QString name = QStringLiteral("service-%1").arg(++m_services);
    QDBusConnection connection = QDBusConnection::connectToBus(m_address, name);
    QVERIFY(connection.isConnected());
    m_service = std::make_unique<NotificationService>(connection);
    QVERIFY(m_service->start());
}

void NotificationsTest::cleanup()
{
    m_service.reset();
}

QStringList NotificationsTest::summariesUpToSentinel(DesktopNotifier &notifier)
{
    QSignalSpy arrived(m_service.get(), &NotificationService::notified);
    notifier.send(notice(Sentinel));
    [&] { QTRY_VERIFY(m_service->summaries().contains(Sentinel)); }();
    QStringList summaries = m_service->summaries();
    summaries.removeAll(Sentinel);
    return summaries;
}

void NotificationsTest::notifyCarriesTheProgramsFields()
{
    DesktopNotifier notifier;
    QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
    Notice down = notice(QStringLiteral("web1 is offline"),
                         QStringLiteral("The panel reports that the server is not running.\n"
                                        "Down since 10:00:00"));
    notifier.send(down);
    QTRY_COMPARE(delivered.count(), 1);
    QCOMPARE(delivered.at(0).at(0).toString(), down.summary);
    QCOMPARE(delivered.at(0).at(1).value<DesktopNotifier::Route>(),
             DesktopNotifier::Route::Desktop);

    QCOMPARE(m_service->calls().size(), 1);
    const NotificationService::Call call = m_service->calls().at(0);
    QCOMPARE(call.appName, QStringLiteral("My Quelvo VM"));
    QCOMPARE(call.appIcon, QStringLiteral("com.quelvovm.MyQuelvoVM"));
    QCOMPARE(call.replacesId, 0u);
    QCOMPARE(call.summary, down.summary);
    QCOMPARE(call.body, down.body);
    // The default action (a click on the notification) and its words.
    QCOMPARE(call.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Show")}));
    QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(),
             QStringLiteral("com.quelvovm.MyQuelvoVM"));
    QCOMPARE(call.hints.value(QStringLiteral("urgency")).toInt(), 1);
    QCOMPARE(call.expireTimeout, -1);
}

void NotificationsTest::bodyIsEscapedOnlyForAServiceThatReadsMarkup_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");
    const QString hostile =
        QStringLiteral("500 - <a href=\"http://evil/\">log in</a> & <img src=\"http://x/\">");
    QTest::newRow("plain body") << QStringList{QStringLiteral("body")} << hostile;
    QTest::newRow("markup body")
        << QStringList{QStringLiteral("body"), QStringLiteral("body-markup")}
        << QStringLiteral("500 - &lt;a href=&quot;http://evil/&quot;&gt;log in&lt;/a&gt; &amp; "
                          "&lt;img src=&quot;http://x/&quot;&gt;");
}

void NotificationsTest::bodyIsEscapedOnlyForAServiceThatReadsMarkup()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, body);
    m_service->setCapabilities(capabilities);
    DesktopNotifier notifier;
    notifier.send(notice(QStringLiteral("web1 has a panel error"),
                         QStringLiteral("500 - <a href=\"http://evil/\">log in</a> & "
                                        "<img src=\"http://x/\">")));
    QTRY_COMPARE(m_service->calls().size(), 1);
    QCOMPARE(m_service->calls().at(0).body, body);
    QCOMPARE(m_service->calls().at(0).summary, QStringLiteral("web1 has a panel error"));
}

void NotificationsTest::statesBecomeOneNotificationPerChange_data()
{
    QTest::addColumn<int>("failedPolls");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("summaries");
    const QString down = QStringLiteral("web1 is offline");
    const QString unreachable = QStringLiteral("web1 is unreachable");
    const QString back = QStringLiteral("web1 is back online");
    QTest::newRow("steady online: nothing") << 2 << "on on on on on on" << QStringList{};
    QTest::newRow("steady offline: once") << 2 << "on off off off off off" << QStringList{down};
    QTest::newRow("offline, silent panel, back")
        << 2 << "on off off unr unr on on" << QStringList{down, back};
    QTest::newRow("damping: a single failure is not told")
        << 2 << "on unr on off on" << QStringList{};
    QTest::newRow("damping of three")
        << 3 << "on unr unr on unr unr unr" << QStringList{unreachable};
    QTest::newRow("flapping, one per change")
        << 1 << "on off on off on" << QStringList{down, back, down, back};
    QTest::newRow("snoozed for an hour") << 2 << "on hour off off off on" << QStringList{};
    QTest::newRow("snoozed until back online, then down again")
        << 2 << "on back off off off on off off" << QStringList{down};
    QTest::newRow("notifications switched off") << 2 << "quiet on off off on" << QStringList{};
}

void NotificationsTest::statesBecomeOneNotificationPerChange()
{
    QFETCH(int, failedPolls);
    QFETCH(QString, script);
    QFETCH(QStringList, summaries);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    DesktopPreferences preferences(folder.path());
    preferences.setFailedPollsBeforeDown(failedPolls);

    DesktopNotifier notifier;
    StateNotifications notifications(notifier);
    notifications.applyPreferences(preferences);
    const QString key = QStringLiteral("web1@panel");
    ServerState state;
    for (const PollStep &step : parsePollScript(script)) {
        switch (step.kind) {
        case PollStep::Poll:
            if (step.status != state.status)
                state.since = QDateTime::currentDateTime();
            state.status = step.status;
            state.reason = step.status == ServerStatus::Unreachable
                               ? QStringLiteral("0 - Couldn't connect to server")
                               : QString();
            notifications.serverPolled(key, QStringLiteral("web1"), state, step.monitored);
            break;
        case PollStep::SnoozeHour:
            notifications.decider().snooze(key, NotificationDecider::Snooze::OneHour,
                                           QDateTime::currentDateTime());
            break;
        case PollStep::SnoozeUntilBack:
            notifications.decider().snooze(key, NotificationDecider::Snooze::UntilBackOnline,
                                           QDateTime::currentDateTime());
            break;
        case PollStep::NotifyOff:
            preferences.setNotifyOnStateChange(false);
            notifications.applyPreferences(preferences);
            break;
        default:
            QFAIL("a step this test does not take");
        }
    }
    QCOMPARE(summariesUpToSentinel(notifier), summaries);
}

void NotificationsTest::withoutAServiceAndWithoutATrayNothingIsShown()
{
    m_service->stop();
    QVERIFY(!MonitorTrayIcon::trayAvailable());  // offscreen: no tray
    MonitorTrayIcon tray;
    tray.show();
    DesktopNotifier notifier;
    notifier.setTray(tray.trayIcon());
    QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
    notifier.send(notice(QStringLiteral("web1 is offline")));
    QTRY_COMPARE(delivered.count(), 1);
    QCOMPARE(delivered.at(0).at(1).value<DesktopNotifier::Route>(),
             DesktopNotifier::Route::Nowhere);
    QVERIFY(m_service->calls().isEmpty());

    // A service that comes back is used again.
    QVERIFY(m_service->start());
    notifier.send(notice(QStringLiteral("web1 is back online")));
    QTRY_COMPARE(delivered.count(), 2);
    QCOMPARE(delivered.at(1).at(1).value<DesktopNotifier::Route>(),
             DesktopNotifier::Route::Desktop);
    QCOMPARE(m_service->summaries(), QStringList{QStringLiteral("web1 is back online")});
}

void NotificationsTest::neverWaitsForTheService()
{
    // The service answers on this very thread. A notifier that waited for the answer would
    // stop the thread, the service could never answer, and the call would not arrive in time.
    m_service->setHoldReplies(true);
    DesktopNotifier notifier;
    QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
    notifier.send(notice(QStringLiteral("web1 is offline")));
    QTRY_COMPARE(m_service->calls().size(), 1);
    QCOMPARE(delivered.count(), 0);
    m_service->releaseHeld();
    QTRY_COMPARE(delivered.count(), 1);
    QCOMPARE(delivered.at(0).at(1).value<DesktopNotifier::Route>(),
             DesktopNotifier::Route::Desktop);
}

void NotificationsTest::aServiceThatAnswersTooLate_data()
{
    QTest::addColumn<bool>("holdCapabilities");
    QTest::addColumn<int>("route");  // DesktopNotifier::Route
    QTest::addColumn<int>("calls");  // Notify calls that reached the service
    // Not even the question is answered: as good as no service; here there is no tray either.
    QTest::newRow("no answer at all counts as absent")
        << true << int(DesktopNotifier::Route::Nowhere) << 0;
    // The notification itself reached the service, which was slow to confirm it: it is most
    // likely on the screen, and is not told a second time.
    QTest::newRow("a late Notify is not sent again")
        << false << int(DesktopNotifier::Route::Desktop) << 1;
}

void NotificationsTest::aServiceThatAnswersTooLate()
{
    QFETCH(bool, holdCapabilities);
    QFETCH(int, route);
    QFETCH(int, calls);
    m_service->setHoldCapabilities(holdCapabilities);
    m_service->setHoldReplies(!holdCapabilities);
    DesktopNotifier notifier;
    QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
    notifier.send(notice(QStringLiteral("web1 is offline")));
    QVERIFY(delivered.wait(20000));
    QCOMPARE(delivered.at(0).at(1).value<DesktopNotifier::Route>(), DesktopNotifier::Route(route));

    // The late answers come after all: nothing more is sent, nothing more is told.
    m_service->setHoldCapabilities(false);
    m_service->setHoldReplies(false);
    m_service->releaseHeld();
    QCOMPARE(summariesUpToSentinel(notifier).size(), calls);
    QCOMPARE(delivered.count(), 2);  // the first notice, then the sentinel
}

void NotificationsTest::aClickOnTheNotificationNamesItsServer_data()
{
    QTest::addColumn<QString>("from");    // who sends the signal: "service" or "another"
    QTest::addColumn<QString>("action");  // the action key in the signal
    QTest::addColumn<bool>("sentId");     // the id of the notification that was sent
    QTest::addColumn<bool>("closedFirst");
    QTest::addColumn<bool>("clicked");
    QTest::newRow("its default action") << "service"
                                        << "default" << true << false << true;
    QTest::newRow("another action") << "service"
                                    << "other" << true << false << false;
    QTest::newRow("an id it never sent") << "service"
                                         << "default" << false << false << false;
    QTest::newRow("after it was closed") << "service"
                                         << "default" << true << true << false;
    // Anyone on the bus may send a signal in the service's name; only its owner is heard.
    QTest::newRow("from another program") << "another"
                                          << "default" << true << false << false;
}

void NotificationsTest::aClickOnTheNotificationNamesItsServer()
{
    QFETCH(QString, from);
    QFETCH(QString, action);
    QFETCH(bool, sentId);
    QFETCH(bool, closedFirst);
    QFETCH(bool, clicked);
    DesktopNotifier notifier;
    QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
    QSignalSpy clicks(&notifier, &DesktopNotifier::clicked);
    Notice down = notice(QStringLiteral("web2 is offline"));
    down.serverKey = QStringLiteral("http://panel/\nweb2");
    notifier.send(down);
    QTRY_COMPARE(delivered.count(), 1);
    const uint id = m_service->calls().at(0).id;
    QVERIFY(id != 0);

    QDBusConnection other =
        QDBusConnection::connectToBus(m_address, QStringLiteral("other-%1").arg(m_services));
    QVERIFY(other.isConnected());
    NotificationService impostor(other);  // sends the same signals, owns no name
    const bool fromService = from == QStringLiteral("service");
    NotificationService &sender = fromService ? *m_service : impostor;
    if (closedFirst)
        sender.closeNotification(id);
    sender.invokeAction(sentId ? id : id + 1000, action);

    // Everything the sender sent has reached the notifier once it answers a call from the
    // same sender: one sender's messages keep their order.
    QDBusMessage ping = QDBusMessage::createMethodCall(
        QDBusConnection::sessionBus().baseService(), QStringLiteral("/"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    const QDBusPendingCall answered = sender.connection().asyncCall(ping);
    QTRY_VERIFY(answered.isFinished());
    QVERIFY(!answered.isError());
    QCoreApplication::processEvents();
    if (clicked) {
        QTRY_COMPARE(clicks.count(), 1);
        QCOMPARE(clicks.at(0).at(0).toString(), down.serverKey);
    } else {
        QCOMPARE(clicks.count(), 0);
    }
    QDBusConnection::disconnectFromBus(other.name());
}

QUELVO_SESSION_BUS_TEST_MAIN(NotificationsTest)

#include "tst_notifications.moc"
