/*
 * Feeds lists of TrayServer to a MonitorTrayIcon through setServers and reads the result back from
 * its menu, tooltip and icon. In the other direction it triggers menu actions and watches the
 * tray's signals with QSignalSpy. Menu entries are found by exact text or by position, so both the
 * wording and the order of the menu are part of what is checked. Several tests hold an action or
 * submenu pointer across a second setServers call, which works only as long as that call keeps the
 * object alive.
 */
#include "gui/desktop/MonitorTrayIcon.h"
#include "gui/widgets/WindowsColors.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

// The tray icon's menu and picture, without a tray: every choice is a signal, the servers and
// their states are listed, the picture takes the colour of the worst state.

namespace {

const QString Dash = QStringLiteral(" \u2014 ");

// The tests count on this order: web1 is index 0 and online, db is index 1 and offline. Both are
// monitored and neither has a snooze in force.
QList<TrayServer> twoServers()
{
    return {{{QStringLiteral("web1"), ServerStatus::Online, true}, std::nullopt, {}},
            {{QStringLiteral("db"), ServerStatus::Offline, true}, std::nullopt, {}}};
}

// Looks at the top level only and compares the raw text, so "&&" and the ellipsis character must
// match exactly. Hidden actions are found too; null means that no action has the text.
QAction *actionNamed(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Hidden actions are left out, so the result is what a user would see, with "-" standing for a
// separator.
QStringList visibleTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        if (action->isVisible())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// x and y are fractions of the picture, at least 0 and below 1. They are scaled by the size of the
// image actually returned, which can differ from side on a high-density screen. For a 16-pixel
// image, 0.5 gives pixel 8.
QColor colourAt(const QIcon &icon, int side, qreal x, qreal y)
{
    const QImage image = icon.pixmap(QSize(side, side)).toImage();
    return image.pixelColor(int(x * image.width()), int(y * image.height()));
}

// Sum of the red, green and blue differences, from 0 to 765, with alpha ignored. For example (250,
// 5, 0) against (255, 0, 0) gives 5 + 5 + 0 = 10.
int distance(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

}  // namespace

// Qt Test runs the private slots in the order declared here; one ending in _data fills the rows
// for the slot of the same name.
class TrayMenuTest : public QObject {
    Q_OBJECT
private slots:
    void menuListsTheServersThenTheCommands();
    void withoutServersTheMenuSaysSo();
    void eachCommandIsASignal_data();
    void eachCommandIsASignal();
    void choosingAServerNamesIt();
    void serverItemsShowTheirStateMark();
    void aServerNameIsShownWithEveryAmpersand();
    void monitoringItemFollowsTheSwitch();
    void snoozeItemsPerServer();
    void sameServersKeepTheirItems();
    void pictureTakesTheColourOfTheWorstState_data();
    void pictureTakesTheColourOfTheWorstState();
    void pictureIsSharpAtEverySize();
    void noTrayIsSaid();
};

void TrayMenuTest::menuListsTheServersThenTheCommands()
{
    MonitorTrayIcon tray;
    tray.setServers(twoServers());
    // The whole list is compared, so an added, moved or renamed command fails here, and so does a
    // separator out of place.
    QCOMPARE(visibleTexts(tray.menu()),
             (QStringList{QStringLiteral("web1") + Dash + QStringLiteral("Online"),
                          QStringLiteral("db") + Dash + QStringLiteral("Offline"),
                          QStringLiteral("-"), QStringLiteral("Check all now"),
                          QStringLiteral("Monitoring"), QStringLiteral("Snooze notifications"),
                          QStringLiteral("-"), QStringLiteral("Show window"),
                          QStringLiteral("Preferences\u2026"), QStringLiteral("History\u2026"),
                          QStringLiteral("-"), QStringLiteral("Quit")}));
    QCOMPARE(tray.trayIcon()->contextMenu(), tray.menu());
    // The tooltip does not follow the order given to setServers: db, which is offline, comes
    // before web1.
    QCOMPARE(tray.toolTip(), QStringLiteral("My Quelvo VM\ndb: Offline\nweb1: Online"));
}

void TrayMenuTest::withoutServersTheMenuSaysSo()
{
    MonitorTrayIcon tray;
    // The same action is kept in hand for the whole test: setServers has to hide it and show it
    // again, not replace it.
    QAction *none = actionNamed(tray.menu(), QStringLiteral("No servers"));
    QVERIFY(none);
    QVERIFY(none->isVisible());
    QVERIFY(!none->isEnabled());
    QVERIFY(!actionNamed(tray.menu(), QStringLiteral("Snooze notifications"))->isEnabled());
    tray.setServers(twoServers());
    QVERIFY(!none->isVisible());
    QVERIFY(actionNamed(tray.menu(), QStringLiteral("Snooze notifications"))->isEnabled());
    // Going back to an empty list must restore the first state, not leave the old servers in the
    // menu or the tooltip.
    tray.setServers({});
    QVERIFY(none->isVisible());
    QCOMPARE(tray.toolTip(), QStringLiteral("My Quelvo VM\nNo servers"));
}

void TrayMenuTest::eachCommandIsASignal_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QByteArray>("signal");
    // The signal pointers have different types, so each row holds the signature as text instead.
    // It includes the argument types and can be compared with QMetaMethod::methodSignature() in
    // the test.
    auto signal = [](auto pointer) { return QMetaMethod::fromSignal(pointer).methodSignature(); };
    QTest::newRow("check all") << QStringLiteral("Check all now")
                               << signal(&MonitorTrayIcon::checkAllRequested);
    QTest::newRow("monitoring") << QStringLiteral("Monitoring")
                                << signal(&MonitorTrayIcon::monitoringToggled);
    QTest::newRow("show window") << QStringLiteral("Show window")
                                 << signal(&MonitorTrayIcon::showWindowRequested);
    QTest::newRow("preferences") << QStringLiteral("Preferences\u2026")
                                 << signal(&MonitorTrayIcon::preferencesRequested);
    QTest::newRow("history") << QStringLiteral("History\u2026")
                             << signal(&MonitorTrayIcon::historyRequested);
    QTest::newRow("quit") << QStringLiteral("Quit") << signal(&MonitorTrayIcon::quitRequested);
}

void TrayMenuTest::eachCommandIsASignal()
{
    QFETCH(QString, item);
    QFETCH(QByteArray, signal);
    MonitorTrayIcon tray;
    tray.setServers(twoServers());
    // Every signal of the tray is watched; only the one of the item may come.
    std::vector<std::pair<QByteArray, std::unique_ptr<QSignalSpy>>> spies;
    const QMetaObject *meta = tray.metaObject();
    // Starting at methodOffset() takes in only what MonitorTrayIcon itself declares and leaves out
    // inherited signals such as QObject::destroyed.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal)
            spies.emplace_back(method.methodSignature(),
                               std::make_unique<QSignalSpy>(&tray, method));
    }
    QAction *action = actionNamed(tray.menu(), item);
    QVERIFY(action);
    action->trigger();
    bool found = false;
    for (const auto &[name, spy] : spies) {
        // For the "quit" row the spy on quitRequested must have counted 1 and the others 0, so a
        // command that also sets off a second signal fails.
        QCOMPARE(spy->count(), name == signal ? 1 : 0);
        found = found || name == signal;
    }
    // Without this, a signature that matches none of the spies would expect 0 everywhere, and an
    // item that emits nothing would pass.
    QVERIFY(found);
}

void TrayMenuTest::choosingAServerNamesIt()
{
    MonitorTrayIcon tray;
    tray.setServers(twoServers());
    QSignalSpy chosen(&tray, &MonitorTrayIcon::serverChosen);
    // The second server is chosen first, so the expected values 1 and 0 can only come from the
    // items' places in the list, not from the order of the clicks.
    tray.menu()->actions().at(1)->trigger();
    tray.menu()->actions().at(0)->trigger();
    QCOMPARE(chosen.count(), 2);
    QCOMPARE(chosen.at(0).at(0).toInt(), 1);
    QCOMPARE(chosen.at(1).at(0).toInt(), 0);
}

void TrayMenuTest::serverItemsShowTheirStateMark()
{
    MonitorTrayIcon tray;
    QList<TrayServer> servers = twoServers();
    servers.append({{QStringLiteral("mail"), ServerStatus::Unreachable, true}, std::nullopt, {}});
    servers.append({{QStringLiteral("old"), ServerStatus::Paused, false}, std::nullopt, {}});
    tray.setServers(servers);
    // Server items are the first actions in the menu, so an action's index is also its server's
    // index in the list.
    for (int index = 0; index < servers.size(); ++index) {
        const QAction *item = tray.menu()->actions().at(index);
        const QColor expected = qColorOf(markColor(servers.at(index).summary.status));
        const QColor shown = colourAt(item->icon(), 16, 0.5, 0.5);
        // The centre pixel of the mark may differ by less than 30 over the three channels
        // together, which leaves room for how the small icon is drawn.
        QVERIFY2(distance(shown, expected) < 30,
                 qPrintable(item->text() + QLatin1Char(' ') + shown.name()));
    }
    QCOMPARE(tray.menu()->actions().at(3)->text(),
             QStringLiteral("old") + Dash + QStringLiteral("Paused (not monitored)"));
    // A change of state changes the item.
    servers[0].summary.status = ServerStatus::PanelError;
    tray.setServers(servers);
    QCOMPARE(tray.menu()->actions().at(0)->text(),
             QStringLiteral("web1") + Dash + QStringLiteral("Panel error"));
    QVERIFY(distance(colourAt(tray.menu()->actions().at(0)->icon(), 16, 0.5, 0.5),
                     qColorOf(markColor(ServerStatus::PanelError)))
            < 30);
}

void TrayMenuTest::aServerNameIsShownWithEveryAmpersand()
{
    MonitorTrayIcon tray;
    tray.setServers({{{QStringLiteral("R&D"), ServerStatus::Online, true}, std::nullopt, {}}});
    // "&&" is how a menu shows one "&" rather than underlining the next letter.
    QCOMPARE(tray.menu()->actions().at(0)->text(),
             QStringLiteral("R&&D") + Dash + QStringLiteral("Online"));
    // The submenu's entry shows the name without the state, and it needs the doubled ampersand
    // just as the main item does.
    QMenu *snooze = actionNamed(tray.menu(), QStringLiteral("Snooze notifications"))->menu();
    QCOMPARE(snooze->actions().at(0)->text(), QStringLiteral("R&&D"));
}

void TrayMenuTest::monitoringItemFollowsTheSwitch()
{
    MonitorTrayIcon tray;
    QAction *monitoring = actionNamed(tray.menu(), QStringLiteral("Monitoring"));
    QVERIFY(monitoring->isCheckable());
    QVERIFY(!monitoring->isChecked());
    tray.setMonitoring(true);
    QVERIFY(monitoring->isChecked());
    // The spy is attached after setMonitoring(true), so it counts the click alone. The trigger
    // turns the checked item off, and the signal carries the new state, false.
    QSignalSpy toggled(&tray, &MonitorTrayIcon::monitoringToggled);
    monitoring->trigger();
    QCOMPARE(toggled.count(), 1);
    QCOMPARE(toggled.at(0).at(0).toBool(), false);
}

void TrayMenuTest::snoozeItemsPerServer()
{
    MonitorTrayIcon tray;
    QList<TrayServer> servers = twoServers();
    tray.setServers(servers);
    QMenu *snooze = actionNamed(tray.menu(), QStringLiteral("Snooze notifications"))->menu();
    QCOMPARE(snooze->actions().size(), 2);
    // Positions in this submenu: 0 is one hour, 1 is until back online, 2 is the separator and 3
    // is the stop item, disabled while no snooze is in force.
    QMenu *db = snooze->actions().at(1)->menu();
    QCOMPARE(snooze->actions().at(1)->text(), QStringLiteral("db"));
    QCOMPARE(visibleTexts(db), (QStringList{QStringLiteral("Snooze 1 hour"),
                                            QStringLiteral("Snooze until back online"),
                                            QStringLiteral("-"), QStringLiteral("Stop snoozing")}));
    QVERIFY(!db->actions().at(3)->isEnabled());

    QSignalSpy requested(&tray, &MonitorTrayIcon::snoozeRequested);
    QSignalSpy cancelled(&tray, &MonitorTrayIcon::snoozeCancelled);
    db->actions().at(0)->trigger();
    db->actions().at(1)->trigger();
    QCOMPARE(requested.count(), 2);
    // The first argument is the server's index, 1 for db, and the second is the kind of snooze.
    QCOMPARE(requested.at(0).at(0).toInt(), 1);
    QCOMPARE(requested.at(0).at(1).value<NotificationDecider::Snooze>(),
             NotificationDecider::Snooze::OneHour);
    QCOMPARE(requested.at(1).at(1).value<NotificationDecider::Snooze>(),
             NotificationDecider::Snooze::UntilBackOnline);

    // The owner says which snooze is in force; the menu shows it and offers to stop it.
    servers[1].snooze = NotificationDecider::Snooze::OneHour;
    servers[1].snoozedUntil = QDateTime(QDate(2024, 5, 1), QTime(11, 0));
    tray.setServers(servers);
    // db was fetched before this setServers call, so the update has to change the existing submenu
    // in place.
    QVERIFY(db->actions().at(0)->isChecked());
    QCOMPARE(db->actions().at(0)->text(), QStringLiteral("Snoozed until 11:00"));
    QVERIFY(!db->actions().at(1)->isChecked());
    QVERIFY(db->actions().at(3)->isEnabled());
    db->actions().at(3)->trigger();
    QCOMPARE(cancelled.count(), 1);
    QCOMPARE(cancelled.at(0).at(0).toInt(), 1);

    servers[1].snooze = NotificationDecider::Snooze::UntilBackOnline;
    // snoozedUntil still holds 11:00 here. The first item must go back to its plain text all the
    // same, because the kind of snooze decides what is shown.
    tray.setServers(servers);
    QVERIFY(!db->actions().at(0)->isChecked());
    QCOMPARE(db->actions().at(0)->text(), QStringLiteral("Snooze 1 hour"));
    QVERIFY(db->actions().at(1)->isChecked());
}

void TrayMenuTest::sameServersKeepTheirItems()
{
    MonitorTrayIcon tray;
    QList<TrayServer> servers = twoServers();
    tray.setServers(servers);
    const QList<QAction *> before = tray.menu()->actions();
    servers[0].summary.status = ServerStatus::Unreachable;
    tray.setServers(servers);
    // This compares action pointers, not texts: a change of state alone must update the items and
    // not rebuild them.
    QCOMPARE(tray.menu()->actions(), before);
    servers.append({{QStringLiteral("mail"), ServerStatus::Online, true}, std::nullopt, {}});
    tray.setServers(servers);
    // One more server adds exactly one action, hidden ones counted, and it lands at index 2, right
    // after the two servers already there.
    QCOMPARE(tray.menu()->actions().size(), before.size() + 1);
    QCOMPARE(tray.menu()->actions().at(2)->text(),
             QStringLiteral("mail") + Dash + QStringLiteral("Online"));
}

void TrayMenuTest::pictureTakesTheColourOfTheWorstState_data()
{
    QTest::addColumn<QList<TrayServer>>("servers");
    QTest::addColumn<QColor>("colour");
    auto one = [](ServerStatus status, bool monitored) {
        return TrayServer{{QStringLiteral("s"), status, monitored}, std::nullopt, {}};
    };
    using S = ServerStatus;
    // An offline server that is not monitored must not turn the icon red; it stays grey.
    QTest::newRow("nothing monitored") << QList{one(S::Offline, false)} << QColor(128, 128, 128);
    QTest::newRow("online") << QList{one(S::Online, true)} << QColor(0, 128, 0);
    // The worse state comes second in this row and the next, so taking the first server's colour
    // would fail.
    QTest::newRow("offline") << QList{one(S::Online, true), one(S::Offline, true)}
                             << QColor(255, 0, 0);
    QTest::newRow("unreachable") << QList{one(S::Online, true), one(S::Unreachable, true)}
                                 << QColor(255, 176, 0);
}

void TrayMenuTest::pictureTakesTheColourOfTheWorstState()
{
    QFETCH(QList<TrayServer>, servers);
    QFETCH(QColor, colour);
    MonitorTrayIcon tray;
    tray.setServers(servers);
    QCOMPARE(tray.iconColor(), colour);
    // Below the server drawing, inside the round body: the state colour itself.
    const QColor body = colourAt(tray.trayIcon()->icon(), 32, 0.5, 0.82);
    // In a 32-pixel image the sample is pixel (16, 26), since 0.82 * 32 is 26.24 and is cut to 26.
    // The painted colour may be off by less than 12 in total, while iconColor() has to match
    // exactly.
    QVERIFY2(distance(body, colour) < 12, qPrintable(body.name()));
}

void TrayMenuTest::pictureIsSharpAtEverySize()
{
    MonitorTrayIcon tray;
    tray.setServers({{{QStringLiteral("s"), ServerStatus::Offline, true}, std::nullopt, {}}});
    const QIcon icon = tray.trayIcon()->icon();
    for (const int side : {16, 22, 24, 48, 128, 256}) {
        const QPixmap pixmap = icon.pixmap(QSize(side, side));
        QCOMPARE(pixmap.size(), QSize(side, side));  // drawn at that size, not scaled up
        // The body's edge is a sharp step: across it, at most two pixels lie between clear and
        // nearly opaque, at every size.
        const QImage image = pixmap.toImage();
        const int y = side / 2;
        int blurred = 0;
        // Only the left quarter of the middle row is scanned, x from 0 to 3 at size 16 and from 0
        // to 63 at size 256, so the body's left edge is measured without its right one.
        for (int x = 0; x < side / 4; ++x) {
            const int alpha = image.pixelColor(x, y).alpha();
            // Alpha from 21 to 234 counts as blurred; 20 and below is taken as clear, 235 and
            // above as opaque.
            blurred += alpha > 20 && alpha < 235 ? 1 : 0;
        }
        QVERIFY2(blurred <= 2, qPrintable(QString::number(side)));
    }
}

void TrayMenuTest::noTrayIsSaid()
{
    // Offscreen there is no tray.
    QVERIFY(!MonitorTrayIcon::trayAvailable());
    QCOMPARE(MonitorTrayIcon::noTrayText(),
             QStringLiteral("This desktop has no system tray, so the program shows no tray "
                            "icon."));
}

// The tests create menus and pixmaps, which need the application object that this macro sets up
// before running them.
QTEST_MAIN(TrayMenuTest)
#include "tst_tray_menu.moc"
