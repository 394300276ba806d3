#pragma once

#include "core/NotificationDecider.h"
#include "core/StateLook.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>

#include <memory>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;

// One server as the tray menu lists it.
struct TrayServer {
    ServerSummary summary;
    std::optional<NotificationDecider::Snooze> snooze;  // the snooze in force, if any
    QDateTime snoozedUntil;                             // for a one-hour snooze
};

// The program's icon in the system tray: drawn in the colour of the worst state of the
// monitored servers, with the servers and their states in its tooltip, and a menu. It only
// shows and asks: every choice is a signal, and the owner does the work.
class MonitorTrayIcon : public QObject {
    Q_OBJECT
public:
    explicit MonitorTrayIcon(QObject *parent = nullptr);
    ~MonitorTrayIcon() override;

    // Whether the desktop has a tray to show the icon in, and the words that say it has none.
    static bool trayAvailable();
    static QString noTrayText();

    void setServers(const QList<TrayServer> &servers);
    void setMonitoring(bool on);  // the "Monitoring" item's check mark
    void show();
    void hide();
    bool isVisible() const;

    QColor iconColor() const { return m_iconColor; }
    QString toolTip() const;  // as plain text, whatever the tray is sent
    QSystemTrayIcon *trayIcon() const { return m_tray.get(); }  // for the notification balloon
    QMenu *menu() const { return m_menu.get(); }

signals:
    void serverChosen(int index);  // index into the list given to setServers
    void checkAllRequested();
    void monitoringToggled(bool on);
    void showWindowRequested();
    void preferencesRequested();
    void historyRequested();  // the history of the server shown in the window
    void quitRequested();
    void snoozeRequested(int index, NotificationDecider::Snooze kind);
    void snoozeCancelled(int index);
    void toggleWindowRequested();  // the icon itself was clicked

private:
    void buildMenu();
    void rebuildServerItems(int count);
    void updateServerItems(const QList<TrayServer> &servers);
    QIcon markIcon(ServerStatus status);

    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;  // after the menu, so it goes first: it uses it
    bool m_dbusMenu = false;  // the menu goes out over D-Bus; after the icon, where Qt chooses
    QAction *m_noServers = nullptr;  // below the servers' items, shown when there are none
    QAction *m_monitoring = nullptr;
    QMenu *m_snoozeMenu = nullptr;
    struct ServerItems {
        QAction *choose = nullptr;
        QMenu *snooze = nullptr;
        QAction *oneHour = nullptr;
        QAction *untilBack = nullptr;
        QAction *stop = nullptr;
    };
    QList<ServerItems> m_items;
    QColor m_iconColor;
    QString m_toolTip;
    QHash<QRgb, QIcon> m_markIcons;
};
