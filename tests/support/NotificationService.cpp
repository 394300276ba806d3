/*
 * Plays a desktop's notification daemon on a given bus. Qt D-Bus calls the public slots for a
 * client's requests; Notify() records them, and answers are sent at once or kept in m_held until
 * releaseHeld(). Clients reach it between start() and stop().
 */
#include "tests/support/NotificationService.h"

#include <QDBusConnectionInterface>

namespace {

// Serves both as the bus name and as the interface of the signals sent below.
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");

}  // namespace

NotificationService::NotificationService(const QDBusConnection &bus, QObject *parent)
    : QObject(parent),
      m_bus(bus)
{
}

// Held calls are answered first, so that no client is left waiting for a reply.
NotificationService::~NotificationService()
{
    releaseHeld();
    stop();
}

// The object comes before the name, since clients may call as soon as the name is owned. If the
// name is refused, the object stays registered until stop().
bool NotificationService::start()
{
    if (!m_bus.registerObject(Path, this, QDBusConnection::ExportAllSlots))
        return false;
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
    // Empties the list before sending, so a call is answered once.
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held &call : held)
        m_bus.send(call.message.createReply(call.answer));
}

void NotificationService::invokeAction(uint id, const QString &actionKey)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(Path, Service, QStringLiteral("ActionInvoked"));
    signal << id << actionKey;
    m_bus.send(signal);
}

void NotificationService::closeNotification(uint id)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(Path, Service, QStringLiteral("NotificationClosed"));
    signal << id << uint(2);  // dismissed by the user
    m_bus.send(signal);
}

QStringList NotificationService::summaries() const
{
    QStringList result;
    for (const Call &call : m_calls)
        result << call.summary;
    return result;
}

// Failing wins over holding. In both cases Qt D-Bus sends no reply of its own, and the returned
// list is ignored.
QStringList NotificationService::GetCapabilities()
{
    if (m_capabilitiesFail) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("capabilities are not known here"));
        return {};
    }
    if (m_holdCapabilities) {
        setDelayedReply(true);
        // The answer is fixed now; a later setCapabilities() doesn't change it.
        m_held.append({message(), QVariant(m_capabilities)});
        return {};
    }
    return m_capabilities;
}

// Ids count up from 1, and a call with replaces_id set gets a new one too.
uint NotificationService::Notify(const QString &app_name, uint replaces_id, const QString &app_icon,
                                 const QString &summary, const QString &body,
                                 const QStringList &actions, const QVariantMap &hints,
                                 int expire_timeout)
{
    const uint id = ++m_lastId;
    m_calls.append(
        {app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout, id});
    // Emitted before m_hold is read, so a directly connected slot can still hold this very call.
    emit notified(summary);
    if (m_hold) {
        setDelayedReply(true);
        // fromValue() keeps the id a uint, the type the method declares for its reply.
        m_held.append({message(), QVariant::fromValue(id)});
        return 0;
    }
    return id;
}

// Closes nothing and sends no signal; tests use closeNotification() for that.
void NotificationService::CloseNotification(uint)
{
}

// Qt D-Bus returns the reference parameters as further output values after the result.
QString NotificationService::GetServerInformation(QString &vendor, QString &version,
                                                  QString &spec_version)
{
    vendor = QStringLiteral("tests");
    version = QStringLiteral("1");
    spec_version = QStringLiteral("1.2");
    return QStringLiteral("recording notification service");
}
