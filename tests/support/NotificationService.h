#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A small notification service: owns org.freedesktop.Notifications on the bus it is given and
// records every Notify call, as a desktop's notification daemon would receive it.
class NotificationService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        uint id = 0;  // the id it was answered with
    };

    explicit NotificationService(const QDBusConnection &bus, QObject *parent = nullptr);
    ~NotificationService() override;

    // Takes the service name (and the object path); false when the bus refuses.
    bool start();
    void stop();  // gives the name up, as a daemon that quits

    void setCapabilities(const QStringList &capabilities) { m_capabilities = capabilities; }
    // GetCapabilities answers with an error, as a broken service may.
    void setCapabilitiesFail(bool fail) { m_capabilitiesFail = fail; }
    // While holding, Notify calls are recorded but answered only by releaseHeld().
    void setHoldReplies(bool hold) { m_hold = hold; }
    // The same for GetCapabilities: a service that has stopped answering altogether.
    void setHoldCapabilities(bool hold) { m_holdCapabilities = hold; }
    void releaseHeld();

    // The signals a daemon sends when the user clicks a notification, or it goes.
    void invokeAction(uint id, const QString &actionKey);
    void closeNotification(uint id);

    QDBusConnection connection() const { return m_bus; }
    QList<Call> calls() const { return m_calls; }
    QStringList summaries() const;
    void clear() { m_calls.clear(); }

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString &app_name, uint replaces_id, const QString &app_icon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int expire_timeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString &vendor, QString &version, QString &spec_version);

signals:
    void notified(const QString &summary);

private:
    QDBusConnection m_bus;
    QStringList m_capabilities{QStringLiteral("body")};
    bool m_capabilitiesFail = false;
    bool m_hold = false;
    bool m_holdCapabilities = false;
    bool m_registered = false;
    struct Held {
        QDBusMessage message;
        QVariant answer;
    };
    QList<Held> m_held;
    QList<Call> m_calls;
    uint m_lastId = 0;
};
