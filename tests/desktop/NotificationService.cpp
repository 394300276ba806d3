/*
 * Plays the notification daemon on a test's bus. QtDBus turns incoming calls into calls of the
 * public slots; Notify records its arguments, emits notified and then either answers with a new id
 * or keeps the message until releaseHeld().
 */
#include "tests/desktop/NotificationService.h"

#include <QDBusConnectionInterface>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");

}  // namespace

NotificationService::NotificationService(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_bus(bus)
{
}

NotificationService::~NotificationService()
{
    // Answers the held calls first; their senders could otherwise wait until their calls time out.
    releaseHeld();
    stop();
}

bool NotificationService::start()
{
    // The object comes before the name, so a client that sees the name appear already finds
    // something to call.
    if (!m_bus.registerObject(Path, this, QDBusConnection::ExportAllSlots))
        return false;
    // Set before the name is requested, so that stop() also removes the object when the bus
    // refuses the name.
    m_registered = true;
    return m_bus.registerService(Service);
}

void NotificationService::stop()
{
    if (!m_registered)
        return;
    m_bus.unregisterService(Service);
    m_bus.unregisterObject(Path);
    m_registered = false;
}

void NotificationService::releaseHeld()
{
    // Ids are given on release, in order of arrival: with m_lastId at 4, two held calls get 5 and
    // 6.
    const QList<QDBusMessage> held = std::exchange(m_held, {});
    for (const QDBusMessage &call : held)
        m_bus.send(call.createReply(QVariant::fromValue(++m_lastId)));
}

QStringList NotificationService::summaries() const
{
    QStringList result;
    for (const Call &call : m_calls)
        result << call.summary;
    return result;
}

QStringList NotificationService::GetCapabilities()
{
    return m_capabilities;
}

uint NotificationService::Notify(const QString &app_name, uint replaces_id,
                                 const QString &app_icon, const QString &summary,
                                 const QString &body, const QStringList &actions,
                                 const QVariantMap &hints, int expire_timeout)
{
    m_calls.append({app_name, replaces_id, app_icon, summary, body, actions, hints,
                    expire_timeout});
    emit notified(summary);
    // Read after the signal, so a directly connected slot can still decide whether this very call
    // is held.
    if (m_hold) {
        // Tells QtDBus to send no reply on return; the 0 below never reaches the caller.
        setDelayedReply(true);
        m_held.append(message());
        return 0;
    }
    return ++m_lastId;
}

void NotificationService::CloseNotification(uint)
{
}

// QtDBus sends the return value as the first output, followed by the reference parameters in
// order.
QString NotificationService::GetServerInformation(QString &vendor, QString &version,
                                                  QString &spec_version)
{
    vendor = QStringLiteral("tests");
    version = QStringLiteral("1");
    spec_version = QStringLiteral("1.2");
    return QStringLiteral("recording notification service");
}
