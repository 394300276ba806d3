#pragma once

#include "desktop/Notice.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>

class QSystemTrayIcon;

// Shows notifications on the desktop through the freedesktop Notifications service on the
// session bus. When no such service answers, the tray icon's balloon shows them instead; with
// no tray either, they are dropped. Every D-Bus call is asynchronous: the window never waits
// for the notification service.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    enum class Route { Desktop, TrayBalloon, Nowhere };
    Q_ENUM(Route)

    static const QString AppName;  // "My Quelvo VM"
    static const QString AppId;    // the desktop entry's name, also the icon's

    explicit DesktopNotifier(QObject *parent = nullptr);  // the session bus
    DesktopNotifier(const QDBusConnection &bus, QObject *parent);

    void setTray(QSystemTrayIcon *tray);  // the balloon fallback; may be null
    void send(const Notice &notice);

signals:
    // Once per notice sent, when it is known where it went.
    void delivered(const QString &summary, DesktopNotifier::Route route);

private:
    void notify(const Notice &notice, bool bodyIsMarkup);
    void showInTray(const Notice &notice);

    QDBusConnection m_bus;
    QPointer<QSystemTrayIcon> m_tray;
};
