/*
 * Sends each notice to the desktop's notification service in two asynchronous steps: send() asks
 * what the service can do, and its reply leads to notify(), which escapes the body to suit. A
 * missing bus, or an error or timeout in either step, hands the notice to showInTray() instead.
 * The delivered signal closes each of these routes; without a bus it is emitted before send()
 * returns, so listeners must be connected beforehand.
 */
#include "desktop/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSystemTrayIcon>
#include <QVariantMap>

const QString DesktopNotifier::AppName = QStringLiteral("My Quelvo VM");
const QString DesktopNotifier::AppId = QStringLiteral("com.quelvovm.MyQuelvoVM");

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString BodyMarkup = QStringLiteral("body-markup");

// A service that takes longer than this is treated as absent and the balloon is used.
constexpr int CallTimeoutMs = 5000;
constexpr int BalloonMs = 10000;
// Typed as a byte because the notification specification wants the urgency hint in that D-Bus
// type; a plain int would be sent as another type.
constexpr uchar NormalUrgency = 1;
constexpr qint32 ServerDefaultTimeout = -1;

}  // namespace

DesktopNotifier::DesktopNotifier(QObject *parent)
    : DesktopNotifier(QDBusConnection::sessionBus(), parent)
{
}

DesktopNotifier::DesktopNotifier(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_bus(bus)
{
}

void DesktopNotifier::setTray(QSystemTrayIcon *tray)
{
    // Held in a QPointer and not owned: it turns null by itself if the tray icon is destroyed
    // first.
    m_tray = tray;
}

void DesktopNotifier::send(const Notice &notice)
{
    if (!m_bus.isConnected()) {
        showInTray(notice);
        return;
    }
    // A service that reads markup in the body would otherwise act on whatever a panel wrote
    // into its reason, so ask first. Notifications are rare; the extra round trip is cheap.
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("GetCapabilities"));
    // The watcher is a child of this object, so destroying the notifier while a call is pending
    // also drops the callback. The notice is captured by value because the caller's reference may
    // be gone when the reply comes.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notice](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                const QDBusPendingReply<QStringList> reply = *call;
                if (reply.isError()) {
                    showInTray(notice);
                    return;
                }
                notify(notice, reply.value().contains(BodyMarkup));
            });
}

void DesktopNotifier::notify(const Notice &notice, bool bodyIsMarkup)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), AppId},
        {QStringLiteral("urgency"), QVariant::fromValue(NormalUrgency)},
    };
    // The order and integer types follow the Notify signature. The 0 means a new notification that
    // replaces no earlier one, and the empty list means no action buttons. For a service that
    // reads markup, "<" in the body is escaped so that it shows as typed.
    message << AppName << quint32(0) << AppId << notice.summary
            << (bodyIsMarkup ? notice.body.toHtmlEscaped() : notice.body) << QStringList()
            << hints << ServerDefaultTimeout;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notice](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                if (call->isError()) {
                    showInTray(notice);
                    return;
                }
                emit delivered(notice.summary, Route::Desktop);
            });
}

void DesktopNotifier::showInTray(const Notice &notice)
{
    // showMessage() reports no failure, so the tray is checked first; otherwise a notice nobody
    // could see would be reported as a balloon.
    if (!m_tray || !m_tray->isVisible() || !QSystemTrayIcon::isSystemTrayAvailable()) {
        emit delivered(notice.summary, Route::Nowhere);
        return;
    }
    const QSystemTrayIcon::MessageIcon icon = notice.kind == Notice::WentDown
        ? QSystemTrayIcon::Warning
        : QSystemTrayIcon::Information;
    m_tray->showMessage(notice.summary, notice.body, icon, BalloonMs);
    emit delivered(notice.summary, Route::TrayBalloon);
}
