#pragma once

#include "core/ServerState.h"
#include "storage/settings/DesktopPreferences.h"
#include "storage/settings/ServerThresholdsFile.h"

#include "app/DesktopMetrics.h"

#include <QObject>
#include <QString>
#include <QHash>
#include <QTimer>

#include <memory>

class DesktopNotifier;
class MonitorSession;
class MonitorTrayIcon;
class PreferencesWindow;
class ServerThresholdsEditor;
class QWidget;
class CertificateNotifications;
class StateNotifications;
class TQuelVM;
class TQuelvoVM;

// The program's place on the desktop, observing the session: the tray icon and its menu, the
// desktop notifications and the desktop preferences. Made once the servers are read; it
// follows the session from then on.
class MonitorWiring : public QObject {
    Q_OBJECT
public:
    MonitorWiring(TQuelVM &window, MonitorSession &session);
    ~MonitorWiring() override;

    // Puts the icon in the tray. The window calls it once it has been painted: the icon, its
    // menu with an entry for each server, and registering it with the desktop are not needed
    // to see the window. Later calls change nothing.
    void showTray();
    // Whether the tray icon is shown (the desktop has a tray).
    bool trayShown() const;
    // The tray icon and its menu; made on first use or when the icon is shown.
    MonitorTrayIcon &trayIcon();
    StateNotifications &notifications() { return *m_notifications; }
    CertificateNotifications &certificateNotifications() { return *m_certificateNotices; }
    DesktopNotifier &notifier() { return *m_notifier; }
    DesktopPreferences &preferences() { return m_preferences; }
    // The thresholds of single servers, edited in the Preferences window.
    ServerThresholdsFile &serverThresholds() { return *m_serverThresholds; }
    // The usage thresholds in force for a server: its own where it has them, else the
    // preferences'.
    UsageThresholds thresholdsOf(const TQuelvoVM *entry) const;
    // The port the metrics page is served on; 0 while it is not.
    quint16 metricsPort() const { return m_metrics.port(); }

    // The window is about to close: true when it goes to the tray instead (then it is hidden).
    bool closeToTray();
    // Puts the window away in the tray: it is hidden, and closing other windows meanwhile does
    // not end the program.
    void hideToTray();
    void showWindow();
    void toggleWindow();
    // Ends the program whatever the preferences say.
    void quit();
    // Whether quit() was called: the program is on its way out.
    bool quitting() const { return m_quitting; }
    // The Preferences window, modal; what it saves applies at once.
    void openPreferences();
    void checkAllNow();

    // Where the Preferences window is while it is open, for whoever needs to answer it.
    PreferencesWindow *preferencesWindow() const { return m_preferencesWindow; }

    // Called once the program has started: switches monitoring on when the preference asks.
    void startMonitoringIfWanted();

signals:
    void historyRequested();   // the tray's "History…"; the history window answers it
    void thresholdsChanged();  // the Preferences window saved

private:
    void serverStateChanged(TQuelvoVM *entry, const ServerState &previous);
    void serverReplied(TQuelvoVM *entry);
    void listChanged();
    void makeTray();
    void refreshTray();
    void applyPreferences();
    void saveServerThresholds(const ServerThresholdsEditor &editor, QWidget &window);
    void chooseServer(int index);
    QString keyOf(const TQuelvoVM *entry) const;
    bool monitored(const TQuelvoVM *entry) const;

    TQuelVM &m_window;
    MonitorSession &m_session;
    DesktopPreferences m_preferences;
    std::unique_ptr<ServerThresholdsFile> m_serverThresholds;
    std::unique_ptr<MonitorTrayIcon> m_tray;
    std::unique_ptr<DesktopNotifier> m_notifier;
    std::unique_ptr<StateNotifications> m_notifications;
    std::unique_ptr<CertificateNotifications> m_certificateNotices;
    DesktopMetrics m_metrics;
    PreferencesWindow *m_preferencesWindow = nullptr;
    bool m_quitting = false;
    static constexpr int TrayRefreshDelayMs = 250;
    QTimer m_trayRefresh;  // gathers the replies of a short while into one tray refresh
    // What the tray last showed of each entry, so that a reply that changes none of it (most
    // replies) does not refresh the tray.
    struct TrayShown {
        QString name;
        bool monitored = false;
    };
    QHash<const TQuelvoVM *, TrayShown> m_trayShown;
};
