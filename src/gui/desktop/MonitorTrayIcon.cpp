#include "gui/desktop/MonitorTrayIcon.h"

#include "gui/desktop/StatusNotifierTray.h"
#include "gui/desktop/TrayPicture.h"
#include "gui/widgets/WindowsColors.h"
#include "gui/widgets/StateMark.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {

// A server's name as a menu label that shows every character of it. In Qt's own menus an "&"
// marks the shortcut letter, so each is doubled. A tray over D-Bus hands the label on as a
// D-Bus menu label, where "_" marks the shortcut letter and "__" is one underscore, and Qt
// turns only the first "&" of the label into that "_". There underscores are doubled, and a
// label with an "&" gets one more in front: Qt makes that one the mark of the first letter
// and leaves the name's own as they are.
QString menuText(const QString &text, bool dbusMenu)
{
    QString escaped = text.simplified();
    if (!dbusMenu) {
        escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
        return escaped;
    }
    escaped.replace(QLatin1Char('_'), QLatin1String("__"));
    if (escaped.contains(QLatin1Char('&')))
        escaped.prepend(QLatin1Char('&'));
    return escaped;
}

QString serverItemText(const ServerSummary &server, bool dbusMenu)
{
    QString text = QStringLiteral("%1 \u2014 %2")
                       .arg(menuText(server.name, dbusMenu), statusName(server.status));
    if (!server.monitored)
        text += QStringLiteral(" (not monitored)");
    return text;
}

// Where a StatusNotifierWatcher runs, Qt hands the icon to it over D-Bus, and its hosts draw
// the tooltip as markup; an XEmbed tray shows it as plain text. The servers' names must read as
// they were typed on both.
bool trayDrawsMarkup()
{
    static const bool markup = [] {
        const QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        return bus && bus->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }();
    return markup;
}

QString trayToolTipText(const QString &plain)
{
    return trayDrawsMarkup() ? plain.toHtmlEscaped() : plain;
}

}  // namespace

MonitorTrayIcon::MonitorTrayIcon(QObject *parent)
    : QObject(parent),
      m_menu(std::make_unique<QMenu>()),
      m_tray(std::make_unique<QSystemTrayIcon>()),
      m_dbusMenu(trayIsStatusNotifierItem())
{
    buildMenu();
    m_tray->setContextMenu(m_menu.get());
    m_iconColor = qColorOf(trayColor({}));
    m_tray->setIcon(trayPicture(m_iconColor));
    m_toolTip = trayToolTip({});
    m_tray->setToolTip(trayToolTipText(m_toolTip));
    connect(m_tray.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    emit toggleWindowRequested();
            });
}

MonitorTrayIcon::~MonitorTrayIcon() = default;

bool MonitorTrayIcon::trayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QString MonitorTrayIcon::noTrayText()
{
    return QStringLiteral("This desktop has no system tray, so the program shows no tray icon.");
}

void MonitorTrayIcon::buildMenu()
{
    m_noServers = m_menu->addAction(QStringLiteral("No servers"));
    m_noServers->setEnabled(false);
    m_menu->addSeparator();

    connect(m_menu->addAction(QStringLiteral("Check all now")), &QAction::triggered, this,
            &MonitorTrayIcon::checkAllRequested);
    m_monitoring = m_menu->addAction(QStringLiteral("Monitoring"));
    m_monitoring->setCheckable(true);
    connect(m_monitoring, &QAction::triggered, this, &MonitorTrayIcon::monitoringToggled);
    m_snoozeMenu = m_menu->addMenu(QStringLiteral("Snooze notifications"));
    m_snoozeMenu->setEnabled(false);
    m_menu->addSeparator();
    connect(m_menu->addAction(QStringLiteral("Show window")), &QAction::triggered, this,
            &MonitorTrayIcon::showWindowRequested);
    connect(m_menu->addAction(QStringLiteral("Preferences\u2026")), &QAction::triggered, this,
            &MonitorTrayIcon::preferencesRequested);
    connect(m_menu->addAction(QStringLiteral("History\u2026")), &QAction::triggered, this,
            &MonitorTrayIcon::historyRequested);
    m_menu->addSeparator();
    connect(m_menu->addAction(QStringLiteral("Quit")), &QAction::triggered, this,
            &MonitorTrayIcon::quitRequested);
}

void MonitorTrayIcon::rebuildServerItems(int count)
{
    for (const ServerItems &items : std::as_const(m_items)) {
        delete items.choose;
        delete items.snooze;
    }
    m_items.clear();
    m_items.reserve(count);
    for (int index = 0; index < count; ++index) {
        ServerItems items;
        items.choose = new QAction(m_menu.get());
        m_menu->insertAction(m_noServers, items.choose);
        connect(items.choose, &QAction::triggered, this,
                [this, index] { emit serverChosen(index); });

        items.snooze = m_snoozeMenu->addMenu(QString());
        items.oneHour = items.snooze->addAction(QStringLiteral("Snooze 1 hour"));
        items.untilBack = items.snooze->addAction(QStringLiteral("Snooze until back online"));
        items.oneHour->setCheckable(true);
        items.untilBack->setCheckable(true);
        items.snooze->addSeparator();
        items.stop = items.snooze->addAction(QStringLiteral("Stop snoozing"));
        connect(items.oneHour, &QAction::triggered, this, [this, index] {
            emit snoozeRequested(index, NotificationDecider::Snooze::OneHour);
        });
        connect(items.untilBack, &QAction::triggered, this, [this, index] {
            emit snoozeRequested(index, NotificationDecider::Snooze::UntilBackOnline);
        });
        connect(items.stop, &QAction::triggered, this,
                [this, index] { emit snoozeCancelled(index); });
        m_items.append(items);
    }
    m_noServers->setVisible(count == 0);
    m_snoozeMenu->setEnabled(count > 0);
}

void MonitorTrayIcon::updateServerItems(const QList<TrayServer> &servers)
{
    for (qsizetype index = 0; index < servers.size(); ++index) {
        const TrayServer &server = servers.at(index);
        const ServerItems &items = m_items.at(index);
        items.choose->setText(serverItemText(server.summary, m_dbusMenu));
        const QIcon mark = markIcon(server.summary.status);
        if (items.choose->icon().cacheKey() != mark.cacheKey())
            items.choose->setIcon(mark);
        items.snooze->setTitle(menuText(server.summary.name, m_dbusMenu));
        const bool hour = server.snooze == NotificationDecider::Snooze::OneHour;
        const bool untilBack = server.snooze == NotificationDecider::Snooze::UntilBackOnline;
        // A checked item stays checked when chosen again; leaving a snooze is "Stop snoozing".
        items.oneHour->setChecked(hour);
        items.oneHour->setText(
            hour && server.snoozedUntil.isValid()
                ? QStringLiteral("Snoozed until %1")
                      .arg(server.snoozedUntil.toLocalTime().toString(QStringLiteral("HH:mm")))
                : QStringLiteral("Snooze 1 hour"));
        items.untilBack->setChecked(untilBack);
        items.stop->setEnabled(hour || untilBack);
    }
}

QIcon MonitorTrayIcon::markIcon(ServerStatus status)
{
    const QColor color = qColorOf(markColor(status));
    auto found = m_markIcons.constFind(color.rgb());
    if (found == m_markIcons.cend())
        found = m_markIcons.insert(color.rgb(), stateMarkIcon(color));
    return *found;
}

void MonitorTrayIcon::setServers(const QList<TrayServer> &servers)
{
    // Items are kept while the number of servers stays, so an open menu is not rebuilt under
    // the user's pointer at every poll.
    if (servers.size() != m_items.size())
        rebuildServerItems(int(servers.size()));
    updateServerItems(servers);

    QList<ServerSummary> summaries;
    summaries.reserve(servers.size());
    for (const TrayServer &server : servers)
        summaries.append(server.summary);
    const QColor color = qColorOf(trayColor(summaries));
    if (color != m_iconColor) {
        m_iconColor = color;
        m_tray->setIcon(trayPicture(color));
    }
    const QString tip = trayToolTip(summaries);
    if (tip != m_toolTip) {
        m_toolTip = tip;
        m_tray->setToolTip(trayToolTipText(tip));
    }
}

void MonitorTrayIcon::setMonitoring(bool on)
{
    m_monitoring->setChecked(on);
}

void MonitorTrayIcon::show()
{
    m_tray->show();
}

void MonitorTrayIcon::hide()
{
    m_tray->hide();
}

bool MonitorTrayIcon::isVisible() const
{
    return m_tray->isVisible();
}

QString MonitorTrayIcon::toolTip() const
{
    return m_toolTip;
}
