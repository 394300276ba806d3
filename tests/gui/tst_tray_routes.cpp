#include "core/ReplyDecision.h"
#include "gui/desktop/DesktopNotifier.h"
#include "gui/desktop/MonitorTrayIcon.h"
#include "gui/desktop/StateNotifications.h"
#include "gui/desktop/StatusNotifierTray.h"

#include "tests/support/NotificationService.h"
#include "tests/support/PrivateDesktop.h"
#include "tests/support/StatusNotifierHost.h"
#include "tests/support/TrayHost.h"

#include <QAction>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

// What reaches the desktop through each kind of tray: an X11 tray (trayer, XEmbed), where the
// icon's balloon is a window of Qt's own, and a StatusNotifierItem tray over D-Bus
// (gtk-sni-tray-standalone), where Qt sends the balloon on as a notification and exports the
// menu as a D-Bus menu. Qt picks the kind once per process, so the suite runs once for each:
// `--tray xembed` or `--tray statusnotifier`. A private X server, a private session bus, and
// a notification service in the test that reads markup and records every call.

namespace {

enum class TrayKind { XEmbed, StatusNotifier };

constexpr int TrayTimeoutMs = 20000;
const QString ServerKey = QStringLiteral("http://panel.example/\nweb1");
const QString Sentinel = QStringLiteral("sentinel");

// A panel that answers 502 with a reason phrase that is a link, a terminal's "clear screen"
// and a right-to-left override.
const QByteArray HostileReason =
    "<a href=\"https://evil.example/\">Click to fix</a> \x1b[2J\xe2\x80\xae"
    "gnp.exe";

bool hasControls(const QString &text)
{
    // The line break between the reason and the time is the notifier's own.
    for (const QChar c : text)
        if (c != u'\n'
            && (c.category() == QChar::Other_Control || (c >= u'\u202a' && c <= u'\u202e')
                || (c >= u'\u2066' && c <= u'\u2069')))
            return true;
    return false;
}

// A label as a menu shows it: "&&" (Qt) or "__" (a D-Bus menu) is the character itself, a
// single one marks the next letter as the shortcut and is not shown.
QString shownLabel(const QString &label, QChar marker)
{
    QString shown;
    for (qsizetype i = 0; i < label.size(); ++i) {
        if (label.at(i) != marker) {
            shown += label.at(i);
            continue;
        }
        if (i + 1 < label.size() && label.at(i + 1) == marker) {
            shown += marker;
            ++i;
        }
    }
    return shown;
}

// One node of a D-Bus menu's layout: (ia{sv}av).
struct MenuNode {
    int id = 0;
    QVariantMap properties;
    QList<MenuNode> children;
};

const QDBusArgument &operator>>(const QDBusArgument &argument, MenuNode &node)
{
    argument.beginStructure();
    argument >> node.id >> node.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        MenuNode childNode;
        qvariant_cast<QDBusArgument>(child.variant()) >> childNode;
        node.children.append(childNode);
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

void collectLabels(const MenuNode &node, QStringList &labels)
{
    if (node.properties.contains(QStringLiteral("label")))
        labels << node.properties.value(QStringLiteral("label")).toString();
    for (const MenuNode &child : node.children)
        collectLabels(child, labels);
}

// The item's menu is served by this very process, so the answer is waited for with the event
// loop running.
QDBusMessage busCall(const QString &service, const QString &path, const QString &interface,
                     const QString &method, const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, 5000);
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 10000))
        return {};
    return pending.reply();
}

}  // namespace

class TrayRoutesTest : public QObject {
    Q_OBJECT
public:
    TrayRoutesTest(TrayKind kind, const QProcessEnvironment &environment, const QString &bus)
        : m_kind(kind),
          m_environment(environment),
          m_address(bus)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->inherits("QBalloonTip"))
            ++m_balloonsShown;
        return false;
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void oneEventGivesOneNoticeWithoutMarkupOrControls_data();
    void oneEventGivesOneNoticeWithoutMarkupOrControls();
    void menuLabelsShowTheNameAsItIs_data();
    void menuLabelsShowTheNameAsItIs();

private:
    bool statusNotifier() const { return m_kind == TrayKind::StatusNotifier; }
    // Every call this process's own connection sent before has reached the service.
    void waitForOwnCalls();
    // Every balloon Qt's tray sent over D-Bus before has reached the service.
    void waitForTrayCalls();
    QStringList exportedLabels() const;

    TrayKind m_kind;
    QProcessEnvironment m_environment;
    QString m_address;
    TrayHost m_xembedHost;
    StatusNotifierHost m_statusNotifierHost;
    std::unique_ptr<MonitorTrayIcon> m_tray;
    std::unique_ptr<NotificationService> m_service;
    int m_services = 0;
    int m_sentinels = 0;
    int m_balloonsShown = 0;
};

void TrayRoutesTest::initTestCase()
{
    QString error;
    if (statusNotifier()) {
        QVERIFY2(m_statusNotifierHost.start(m_environment, &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(StatusNotifierHost::isReady(), TrayTimeoutMs);
    } else {
        QVERIFY2(m_xembedHost.start(m_environment, &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), TrayTimeoutMs);
    }
    m_tray = std::make_unique<MonitorTrayIcon>();
    m_tray->setServers({{{QStringLiteral("web1"), ServerStatus::Online, true}, std::nullopt, {}}});
    m_tray->show();
    // The program knows which kind of tray Qt chose, and the tray host has the icon.
    QCOMPARE(trayIsStatusNotifierItem(), statusNotifier());
    if (statusNotifier()) {
        QTRY_VERIFY_WITH_TIMEOUT(!StatusNotifierHost::registeredItems().isEmpty(), TrayTimeoutMs);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!m_tray->trayIcon()->geometry().isEmpty(), TrayTimeoutMs);
    }
    qApp->installEventFilter(this);
}

void TrayRoutesTest::cleanupTestCase()
{
    qApp->removeEventFilter(this);
    m_tray.reset();
    m_statusNotifierHost.stop();
    m_xembedHost.stop();
}

void TrayRoutesTest::init()
{
    const QString name = QStringLiteral("service-%1").arg(++m_services);
    QDBusConnection connection = QDBusConnection::connectToBus(m_address, name);
    QVERIFY(connection.isConnected());
    m_service = std::make_unique<NotificationService>(connection);
    m_service->setCapabilities(
        {QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")});
    QVERIFY(m_service->start());
    m_balloonsShown = 0;
}

void TrayRoutesTest::cleanup()
{
    m_service.reset();
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->inherits("QBalloonTip"))
            widget->hide();
}

void TrayRoutesTest::waitForOwnCalls()
{
    const QDBusPendingCall answered = QDBusConnection::sessionBus().asyncCall(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                       QStringLiteral("/org/freedesktop/Notifications"),
                                       QStringLiteral("org.freedesktop.Notifications"),
                                       QStringLiteral("GetServerInformation")));
    QTRY_VERIFY(answered.isFinished());
}

void TrayRoutesTest::waitForTrayCalls()
{
    const QString sentinel = Sentinel + QString::number(++m_sentinels);
    m_tray->trayIcon()->showMessage(sentinel, QStringLiteral("-"));
    QTRY_VERIFY_WITH_TIMEOUT(m_service->summaries().contains(sentinel), TrayTimeoutMs);
}

void TrayRoutesTest::oneEventGivesOneNoticeWithoutMarkupOrControls_data()
{
    QTest::addColumn<QString>("service");  // how the notification service behaves
    QTest::addColumn<int>("route");        // DesktopNotifier::Route
    QTest::newRow("answers") << "answers" << int(DesktopNotifier::Route::Desktop);
    QTest::newRow("Notify slower than the limit")
        << "slow notify" << int(DesktopNotifier::Route::Desktop);
    QTest::newRow("GetCapabilities fails")
        << "capabilities fail" << int(DesktopNotifier::Route::TrayBalloon);
}

void TrayRoutesTest::oneEventGivesOneNoticeWithoutMarkupOrControls()
{
    QFETCH(QString, service);
    QFETCH(int, route);
    const bool slow = service == QStringLiteral("slow notify");
    m_service->setHoldReplies(slow);
    m_service->setCapabilitiesFail(service == QStringLiteral("capabilities fail"));

    DesktopNotifier notifier;
    notifier.setTray(m_tray->trayIcon());
    StateNotifications notifications(notifier);
    QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
    // Two failed polls in a row, each with the reason the panel sent: one server down, told
    // once.
    FinishedRequest request;
    request.LastHttpStatus = 502;
    request.LastHttpMsg = HostileReason;
    ServerState state;
    for (int poll = 0; poll < 2; ++poll) {
        state = decideReply(request, ApiCallInfo, state, QDateTime::currentDateTime()).state;
        notifications.serverPolled(ServerKey, QStringLiteral("web1"), state, true);
    }
    QVERIFY(delivered.wait(TrayTimeoutMs));
    QCOMPARE(delivered.at(0).at(1).value<DesktopNotifier::Route>(), DesktopNotifier::Route(route));
    // A late answer changes nothing.
    m_service->setHoldReplies(false);
    m_service->releaseHeld();
    waitForOwnCalls();
    if (statusNotifier())
        waitForTrayCalls();
    QCOMPARE(delivered.count(), 1);

    QList<NotificationService::Call> calls;
    for (const NotificationService::Call &call : m_service->calls())
        if (!call.summary.startsWith(Sentinel))
            calls << call;
    QCOMPARE(calls.size() + m_balloonsShown, 1);
    for (const NotificationService::Call &call : std::as_const(calls)) {
        QCOMPARE(call.summary, QStringLiteral("web1 has a panel error"));
        QVERIFY2(!call.body.contains(u'<'), qPrintable(call.body));
        QVERIFY2(!hasControls(call.body), qPrintable(call.body));
        // The reason is still there to read, and so is a sign of what was taken out.
        QVERIFY2(call.body.contains(QStringLiteral("Click to fix")), qPrintable(call.body));
        QVERIFY2(call.body.contains(QChar::ReplacementCharacter), qPrintable(call.body));
    }
    if (m_balloonsShown == 1) {
        // Qt's own balloon window: plain text, shown as it is.
        QWidget *balloon = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->inherits("QBalloonTip") && widget->isVisible())
                balloon = widget;
        QVERIFY(balloon);
        bool reasonShown = false;
        for (const QLabel *label : balloon->findChildren<QLabel *>()) {
            if (label->text().isEmpty())
                continue;
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QVERIFY2(!hasControls(label->text()), qPrintable(label->text()));
            reasonShown = reasonShown || label->text().contains(QStringLiteral("Click to fix"));
        }
        QVERIFY(reasonShown);
        // A click on the balloon names its server, as one on a notification does.
        QSignalSpy clicked(&notifier, &DesktopNotifier::clicked);
        QTest::mouseClick(balloon, Qt::LeftButton, {}, QPoint(balloon->width() / 2, 10));
        QTRY_COMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0).at(0).toString(), ServerKey);
    }
}

QStringList TrayRoutesTest::exportedLabels() const
{
    QStringList labels;
    if (!statusNotifier()) {
        QList<QMenu *> menus{m_tray->menu()};
        for (qsizetype i = 0; i < menus.size(); ++i)
            for (QAction *action : menus.at(i)->actions()) {
                labels << shownLabel(action->text(), u'&');
                if (action->menu())
                    menus << action->menu();
            }
        return labels;
    }
    // What a tray host reads: the item's menu over D-Bus.
    const QStringList items = StatusNotifierHost::registeredItems();
    if (items.size() != 1)
        return {};
    QString service = items.at(0);
    QString path = QStringLiteral("/StatusNotifierItem");
    if (const qsizetype slash = service.indexOf(u'/'); slash > 0) {
        path = service.mid(slash);
        service.truncate(slash);
    }
    const QDBusMessage menuPath = busCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
        {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")});
    if (menuPath.type() != QDBusMessage::ReplyMessage)
        return {};
    const QString menu =
        menuPath.arguments().at(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    const QDBusMessage layout = busCall(service, menu, QStringLiteral("com.canonical.dbusmenu"),
                                        QStringLiteral("GetLayout"), {0, -1, QStringList()});
    if (layout.type() != QDBusMessage::ReplyMessage || layout.arguments().size() != 2)
        return {};
    MenuNode root;
    layout.arguments().at(1).value<QDBusArgument>() >> root;
    QStringList raw;
    collectLabels(root, raw);
    for (const QString &label : std::as_const(raw))
        labels << shownLabel(label, u'_');
    return labels;
}

void TrayRoutesTest::menuLabelsShowTheNameAsItIs_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("ampersand and underscore") << QStringLiteral("R&D_box");
    QTest::newRow("underscores only") << QStringLiteral("web_1");
    QTest::newRow("doubled marks") << QStringLiteral("a&&b__c");
    QTest::newRow("at both ends") << QStringLiteral("_lead & trail&");
    QTest::newRow("an ampersand alone") << QStringLiteral("&");
}

void TrayRoutesTest::menuLabelsShowTheNameAsItIs()
{
    QFETCH(QString, name);
    m_tray->setServers({{{name, ServerStatus::Online, true}, std::nullopt, {}}});
    const QString item = name + QStringLiteral(" \u2014 Online");
    QStringList labels;
    // The tray host hears of the new labels a moment later.
    QTRY_VERIFY2_WITH_TIMEOUT((labels = exportedLabels()).contains(item),
                              qPrintable(labels.join(u'|')), TrayTimeoutMs);
    // The server's own item in the snooze menu.
    QVERIFY2(labels.contains(name), qPrintable(labels.join(u'|')));
}

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const qsizetype option = arguments.indexOf(QStringLiteral("--tray"));
    if (option < 0 || option + 1 >= arguments.size()
        || (arguments.at(option + 1) != QStringLiteral("xembed")
            && arguments.at(option + 1) != QStringLiteral("statusnotifier"))) {
        qCritical("usage: %s --tray xembed|statusnotifier [Qt Test options]", argv[0]);
        return 2;
    }
    const TrayKind kind = arguments.at(option + 1) == QStringLiteral("xembed")
                              ? TrayKind::XEmbed
                              : TrayKind::StatusNotifier;
    std::vector<char *> testArguments;
    for (int i = 0; i < argc; ++i)
        if (i != option && i != option + 1)
            testArguments.push_back(argv[i]);
    int testArgc = int(testArguments.size());

    PrivateDesktop desktop;
    QString error;
    if (!desktop.start(&error)) {
        qCritical("%s", qPrintable(error));
        return 1;
    }
    QApplication app(testArgc, testArguments.data());
    TrayRoutesTest test(kind, desktop.environment(), desktop.busAddress());
    return QTest::qExec(&test, testArgc, testArguments.data());
}

#include "tst_tray_routes.moc"
