#include "app/MonitorWiring.h"

#include "ProgramInfo.h"
#include "app/AppData.h"
#include "app/SingleInstance.h"
#include "core/MonitorSession.h"
#include "core/ServerKey.h"
#include "gui/desktop/CertificateNotifications.h"
#include "gui/desktop/DesktopNotifier.h"
#include "gui/desktop/MonitorTrayIcon.h"
#include "gui/desktop/PreferencesWindow.h"
#include "gui/desktop/ServerThresholdsEditor.h"
#include "gui/desktop/StateNotifications.h"
#include "gui/widgets/Dialogs.h"
#include "gui/widgets/Fonts.h"
#include "gui/windows/MainWindow.h"
#include "net/CurlNetwork.h"
#include "storage/settings/AutostartEntry.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QMenu>
#include <QTimer>

MonitorWiring::MonitorWiring(TQuelVM &window, MonitorSession &session)
    : QObject(&window),
      m_window(window),
      m_session(session),
      m_preferences(AppDataDir),
      m_serverThresholds(ServerThresholdsFile::forUser(AppDataDir)),
      m_notifier(std::make_unique<DesktopNotifier>()),
      m_notifications(std::make_unique<StateNotifications>(*m_notifier)),
      m_certificateNotices(std::make_unique<CertificateNotifications>(*m_notifier)),
      m_metrics(session)
{
    applyPreferences();
    if (!m_preferences.readProblem().isEmpty())
        Dialogs::showMessage(&m_window, ApplicationTitle, m_preferences.readProblem());
    for (const QString &problem :
         {m_serverThresholds->readProblem(), m_serverThresholds->keyProblem()}) {
        if (!problem.isEmpty())
            Dialogs::showMessage(&m_window, ApplicationTitle, problem);
    }
    m_window.setUsageThresholds([this](const TQuelvoVM *entry) { return thresholdsOf(entry); });

    connect(&m_session, &MonitorSession::entriesChanged, this, &MonitorWiring::refreshTray);
    connect(&m_session, &MonitorSession::entriesChanged, this, &MonitorWiring::listChanged);
    connect(&m_session.list(), &TServerList::replyDone, this, &MonitorWiring::serverReplied);
    connect(&m_session, &MonitorSession::monitoringChanged, this, &MonitorWiring::refreshTray);
    connect(&m_session, &MonitorSession::serverStateChanged, this,
            [this](TQuelvoVM *entry, const ServerState &previous) {
                serverStateChanged(entry, previous);
            });
    // The tray sums up every server: with many servers polled every second, refreshing it at
    // each reply would redo that sum a thousand times a second. One refresh per short while
    // is as current to the eye; the menu is refreshed anyway when it opens.
    m_trayRefresh.setSingleShot(true);
    m_trayRefresh.setInterval(TrayRefreshDelayMs);
    connect(&m_trayRefresh, &QTimer::timeout, this, &MonitorWiring::refreshTray);
    // A click on a notification shows its server, as choosing it in the tray menu does. It is
    // found by its key: the list may have been read anew since the notice went out.
    connect(m_notifier.get(), &DesktopNotifier::clicked, this, [this](const QString &key) {
        const TServerList &list = m_session.list();
        for (int i = 0; i < list.count(); ++i) {
            if (keyOf(list.at(i)) == key) {
                chooseServer(i);
                return;
            }
        }
    });
    // Without libcurl no server can be watched: the user learns which library is missing and
    // which package brings it back, and the program then ends as a quit ends it. Queued, so the
    // box never opens in the middle of starting a request.
    connect(
        &CurlNetwork::instance(), &CurlNetwork::libraryUnavailable, this,
        [this](const QString &message) {
            Dialogs::showMessage(&m_window, ApplicationTitle, message);
            quit();
        },
        Qt::QueuedConnection);
    // Closing the window sends it to the tray when the preferences ask for that.
    m_window.setCloseToTray([this] { return closeToTray(); });
}

MonitorWiring::~MonitorWiring()
{
    m_window.setCloseToTray({});
    m_window.setUsageThresholds({});
}

MonitorTrayIcon &MonitorWiring::trayIcon()
{
    makeTray();
    return *m_tray;
}

void MonitorWiring::makeTray()
{
    if (m_tray)
        return;
    m_tray = std::make_unique<MonitorTrayIcon>();
    MonitorTrayIcon *tray = m_tray.get();
    connect(tray, &MonitorTrayIcon::serverChosen, this, &MonitorWiring::chooseServer);
    connect(tray, &MonitorTrayIcon::checkAllRequested, this, &MonitorWiring::checkAllNow);
    // The tray's "Monitoring" is the monitor switch: it does what a click on it does.
    connect(tray, &MonitorTrayIcon::monitoringToggled, this, [this] {
        m_window.bStartMonitorClick();
        refreshTray();
    });
    connect(tray, &MonitorTrayIcon::showWindowRequested, this, &MonitorWiring::showWindow);
    connect(tray, &MonitorTrayIcon::preferencesRequested, this, &MonitorWiring::openPreferences);
    connect(tray, &MonitorTrayIcon::historyRequested, this, &MonitorWiring::historyRequested);
    connect(tray, &MonitorTrayIcon::quitRequested, this, &MonitorWiring::quit);
    connect(tray, &MonitorTrayIcon::toggleWindowRequested, this, &MonitorWiring::toggleWindow);
    connect(tray, &MonitorTrayIcon::snoozeRequested, this,
            [this](int index, NotificationDecider::Snooze kind) {
                const TServerList &list = m_session.list();
                if (index < 0 || index >= list.count())
                    return;
                m_notifications->decider().snooze(keyOf(list.at(index)), kind,
                                                  QDateTime::currentDateTime());
                refreshTray();
            });
    connect(tray, &MonitorTrayIcon::snoozeCancelled, this, [this](int index) {
        const TServerList &list = m_session.list();
        if (index < 0 || index >= list.count())
            return;
        m_notifications->decider().cancelSnooze(keyOf(list.at(index)));
        refreshTray();
    });
    // The switch also changes from the window and when the servers are read anew.
    connect(tray->menu(), &QMenu::aboutToShow, this, &MonitorWiring::refreshTray);
    refreshTray();
}

void MonitorWiring::showTray()
{
    makeTray();
    if (m_tray->isVisible())
        return;
    // Shown even while the desktop has no tray yet: a panel that starts after the program (as
    // at login) then takes the icon in.
    m_tray->show();
    m_notifier->setTray(m_tray->trayIcon());
}

bool MonitorWiring::trayShown() const
{
    return m_tray && m_tray->isVisible() && MonitorTrayIcon::trayAvailable();
}

bool MonitorWiring::closeToTray()
{
    if (m_quitting || !m_preferences.keepRunningInTray() || !trayShown()) {
        // However the window was brought back from the tray, closing it now ends the program.
        QApplication::setQuitOnLastWindowClosed(true);
        return false;
    }
    hideToTray();
    return true;
}

void MonitorWiring::hideToTray()
{
    QApplication::setQuitOnLastWindowClosed(false);
    m_window.hide();
}

void MonitorWiring::showWindow()
{
    m_window.showMainWindow(InstanceToken);
    QApplication::setQuitOnLastWindowClosed(true);
}

void MonitorWiring::toggleWindow()
{
    if (m_window.isVisible() && !m_window.isMinimized())
        hideToTray();
    else
        showWindow();
}

void MonitorWiring::quit()
{
    m_quitting = true;
    m_window.close();
    QCoreApplication::quit();
}

void MonitorWiring::checkAllNow()
{
    m_session.pollAll();
}

void MonitorWiring::chooseServer(int index)
{
    const TServerList &list = m_session.list();
    if (index < 0 || index >= list.count())
        return;
    showWindow();
    list.at(index)->btnClick();
}

void MonitorWiring::startMonitoringIfWanted()
{
    if (m_preferences.startMonitoringAtLaunch() && !m_session.list().isEmpty()
        && !m_session.monitoring())
        m_window.bStartMonitorClick();
}

void MonitorWiring::openPreferences()
{
    if (m_preferencesWindow) {
        m_preferencesWindow->raise();
        m_preferencesWindow->activateWindow();
        return;
    }
    PreferencesWindow window(m_preferences, MonitorTrayIcon::trayAvailable(),
                             m_window.isVisible() ? &m_window : nullptr);
    // Starting at login is the autostart entry itself, so the box shows what is on disk now.
    const AutostartEntry autostart(QCoreApplication::applicationFilePath());
    auto *startAtLogin = new QCheckBox(QStringLiteral("Start at login"));
    startAtLogin->setObjectName(QStringLiteral("startAtLoginBox"));
    startAtLogin->setFont(segoeUiFont(13));
    startAtLogin->setAccessibleName(startAtLogin->text());
    startAtLogin->setChecked(autostart.isEnabled());
    // A server's own thresholds, below the thresholds they stand in for; kept in their own
    // file, beside Servers.xml.
    QList<ServerThresholdsEditor::Server> servers;
    const TServerList &list = m_session.list();
    for (int i = 0; i < list.count(); ++i)
        servers.append(
            {list.at(i)->ServerName, m_serverThresholds->overrideOf(ServerKey::of(*list.at(i)))});
    auto *ownThresholds = new ServerThresholdsEditor(servers);
    ownThresholds->setObjectName(QStringLiteral("serverThresholdsEditor"));
    window.addOption(ownThresholds);
    window.addOption(startAtLogin);
    connect(&window, &PreferencesWindow::saved, this, [&] {
        saveServerThresholds(*ownThresholds, window);
        applyPreferences();
        emit thresholdsChanged();
        if (startAtLogin->isChecked() == autostart.isEnabled())
            return;
        const AutostartChange change =
            startAtLogin->isChecked() ? autostart.enable() : autostart.disable();
        if (!change.ok)
            Dialogs::showMessage(&window, ApplicationTitle, change.message);
    });
    m_preferencesWindow = &window;
    window.exec();
    m_preferencesWindow = nullptr;
}

void MonitorWiring::saveServerThresholds(const ServerThresholdsEditor &editor, QWidget &window)
{
    const QList<ThresholdOverride> edited = editor.overrides();
    const TServerList &list = m_session.list();
    bool changed = false;
    for (int i = 0; i < list.count() && i < edited.size(); ++i) {
        const ServerKey key = ServerKey::of(*list.at(i));
        if (m_serverThresholds->overrideOf(key) == edited.at(i))
            continue;
        m_serverThresholds->setOverride(key, edited.at(i));
        changed = true;
    }
    QString error;
    if (changed && !m_serverThresholds->save(&error))
        Dialogs::showMessage(&window, ApplicationTitle, error);
}

void MonitorWiring::applyPreferences()
{
    m_notifications->applyPreferences(m_preferences);
    m_session.setBackOffWhileDown(m_preferences.backOffWhileDown());
    m_window.refreshUsageMarks();
    m_certificateNotices->applyPreferences(m_preferences);
    const QString problem = m_metrics.apply(m_preferences);
    if (!problem.isEmpty())
        Dialogs::showMessage(m_preferencesWindow ? static_cast<QWidget *>(m_preferencesWindow)
                                                 : &m_window,
                             ApplicationTitle, problem);
}

void MonitorWiring::serverStateChanged(TQuelvoVM *entry, const ServerState &previous)
{
    const QString key = keyOf(entry);
    m_notifications->serverPolled(key, entry->ServerName, entry->state(), monitored(entry));
    m_certificateNotices->serverPolled(key, *entry, m_session.certificates());
    if (m_trayRefresh.isActive() || !m_tray)
        return;
    // The icon and its tooltip show each server's name and state; the menu is refreshed
    // anyway when it opens.
    const auto shown = m_trayShown.constFind(entry);
    const bool same = previous.status == entry->state().status && shown != m_trayShown.cend()
                      && shown->name == entry->ServerName && shown->monitored == monitored(entry);
    if (!same)
        m_trayRefresh.start();
}

void MonitorWiring::serverReplied(TQuelvoVM *entry)
{
    m_notifications->serverReplied(keyOf(entry), entry->ServerName, entry->LastCommand,
                                   entry->state(), monitored(entry), thresholdsOf(entry));
}

void MonitorWiring::listChanged()
{
    const TServerList &list = m_session.list();
    QStringList keys;
    keys.reserve(list.count());
    for (int i = 0; i < list.count(); ++i)
        keys << keyOf(list.at(i));
    m_notifications->keepOnly(keys);
}

UsageThresholds MonitorWiring::thresholdsOf(const TQuelvoVM *entry) const
{
    return m_serverThresholds->overrideOf(ServerKey::of(*entry))
        .appliedTo(m_preferences.usageThresholds());
}

void MonitorWiring::refreshTray()
{
    m_trayRefresh.stop();
    if (!m_tray)
        return;  // made with the servers as they are then
    const QDateTime now = QDateTime::currentDateTime();
    const TServerList &list = m_session.list();
    QList<TrayServer> servers;
    servers.reserve(list.count());
    m_trayShown.clear();
    m_trayShown.reserve(list.count());
    for (int i = 0; i < list.count(); ++i) {
        const TQuelvoVM *entry = list.at(i);
        m_trayShown.insert(entry, {entry->ServerName, monitored(entry)});
        TrayServer server;
        server.summary = {entry->ServerName, entry->state().status, monitored(entry)};
        const QString key = keyOf(entry);
        server.snooze = m_notifications->decider().snoozeOf(key, now);
        server.snoozedUntil = m_notifications->decider().snoozedUntil(key);
        servers.append(server);
    }
    m_tray->setServers(servers);
    m_tray->setMonitoring(m_session.monitoring());
}

QString MonitorWiring::keyOf(const TQuelvoVM *entry) const
{
    // The same server keeps its key when the list is read anew from the file, and when it is
    // renamed.
    return ServerKey::of(*entry).text();
}

bool MonitorWiring::monitored(const TQuelvoVM *entry) const
{
    return entry->Monitored && m_session.monitoring();
}
