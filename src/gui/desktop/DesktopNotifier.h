#pragma once

#include "core/Notice.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

class NotificationsInterface;
class QSystemTrayIcon;

// Shows notifications on the desktop through the freedesktop Notifications service on the
// session bus. When no such service answers, the tray icon's balloon shows them instead; with
// no tray either, they are dropped. Every D-Bus call is asynchronous: the window never waits
// for the notification service. A click on a notification, or on the balloon, names the
// server it was about.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    enum class Route { Desktop, TrayBalloon, Nowhere };
    Q_ENUM(Route)

    static const QString AppName;  // the program's name
    static const QString AppId;    // the desktop entry's name, also the icon's

    explicit DesktopNotifier(QObject *parent = nullptr);  // the session bus
    DesktopNotifier(const QDBusConnection &bus, QObject *parent);
    ~DesktopNotifier() override;

    void setTray(QSystemTrayIcon *tray);  // the balloon fallback; may be null
    void send(const Notice &notice);

signals:
    // Once per notice sent, when it is known where it went.
    void delivered(const QString &summary, DesktopNotifier::Route route);
    // The user clicked one of the notices (a notification's default action, or the balloon):
    // the server it was about, by its key in the notice.
    void clicked(const QString &serverKey);

private:
    void listen();
    void notify(const Notice &notice, bool bodyIsMarkup);
    void showInTray(const Notice &notice);
    void remember(uint id, const QString &serverKey);
    void actionInvoked(uint id, const QString &actionKey);

    QDBusConnection m_bus;
    QPointer<QSystemTrayIcon> m_tray;
    QMetaObject::Connection m_balloonClicks;
    NotificationsInterface *m_service = nullptr;  // made with the first notice
    QHash<uint, QString> m_shown;  // notifications that may still be clicked: id -> server key
    QList<uint> m_shownOrder;      // the same ids, oldest first
    QString m_balloonServer;       // the server of the balloon last shown
};
