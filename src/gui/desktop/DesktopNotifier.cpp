#include "gui/desktop/DesktopNotifier.h"

#include "ProgramInfo.h"

#include "gui/desktop/NotificationsInterface.h"
#include "gui/desktop/StatusNotifierTray.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSystemTrayIcon>
#include <QVariantMap>

const QString DesktopNotifier::AppName = ProgramName;
const QString DesktopNotifier::AppId = QStringLiteral("com.quelvovm.MyQuelvoVM");

namespace {

const QString BodyMarkup = QStringLiteral("body-markup");
const QString DefaultAction = QStringLiteral("default");

// A service that takes longer than this is treated as absent and the balloon is used.
constexpr int CallTimeoutMs = 5000;
constexpr int BalloonMs = 10000;
constexpr uchar NormalUrgency = 1;
constexpr uchar CriticalUrgency = 2;  // stays until the user dismisses it
constexpr qint32 ServerDefaultTimeout = -1;
// Services that never say a notification was closed would otherwise make the list of
// clickable ones grow for ever; a click on one this old is not worth keeping.
constexpr qsizetype RememberedNotifications = 100;

QDBusMessage serviceCall(const QString &method)
{
    return QDBusMessage::createMethodCall(
        NotificationsInterface::Service, NotificationsInterface::Path,
        QString::fromLatin1(NotificationsInterface::Name), method);
}

// Text that reads the same whether or not its reader takes it as markup: the characters
// markup is made of become their full-width twins, which no markup reads.
QString markupNeutral(QString text)
{
    text.replace(QLatin1Char('&'), QChar(0xFF06));
    text.replace(QLatin1Char('<'), QChar(0xFF1C));
    text.replace(QLatin1Char('>'), QChar(0xFF1E));
    return text;
}

bool timedOut(const QDBusError &error)
{
    return error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout;
}

}  // namespace

DesktopNotifier::DesktopNotifier(QObject *parent)
    : DesktopNotifier(QDBusConnection::sessionBus(), parent)
{
}

DesktopNotifier::DesktopNotifier(const QDBusConnection &bus, QObject *parent)
    : QObject(parent),
      m_bus(bus)
{
}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::setTray(QSystemTrayIcon *tray)
{
    disconnect(m_balloonClicks);
    m_tray = tray;
    if (!tray)
        return;
    m_balloonClicks = connect(tray, &QSystemTrayIcon::messageClicked, this, [this] {
        if (!m_balloonServer.isEmpty())
            emit clicked(m_balloonServer);
    });
}

void DesktopNotifier::listen()
{
    // Made at the first notice, not with the window: nothing of it is needed before.
    if (m_service)
        return;
    m_service = new NotificationsInterface(m_bus, this);
    connect(m_service, &NotificationsInterface::ActionInvoked, this,
            &DesktopNotifier::actionInvoked);
    connect(m_service, &NotificationsInterface::NotificationClosed, this, [this](uint id, uint) {
        if (m_shown.remove(id))
            m_shownOrder.removeOne(id);
    });
}

void DesktopNotifier::send(const Notice &notice)
{
    if (!m_bus.isConnected()) {
        showInTray(notice);
        return;
    }
    listen();
    // A service that reads markup in the body would otherwise act on whatever a panel wrote
    // into its reason, so ask first. Notifications are rare; the extra round trip is cheap.
    auto *watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(serviceCall(QStringLiteral("GetCapabilities")), CallTimeoutMs), this);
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
    QDBusMessage message = serviceCall(QStringLiteral("Notify"));
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), AppId},
        {QStringLiteral("urgency"),
         QVariant::fromValue(notice.kind == Notice::CertificateExpired ? CriticalUrgency
                                                                       : NormalUrgency)},
    };
    // The default action is what a click on the notification does: show that server.
    const QStringList actions{DefaultAction, QStringLiteral("Show")};
    message << AppName << quint32(0) << AppId << notice.summary
            << (bodyIsMarkup ? notice.body.toHtmlEscaped() : notice.body) << actions << hints
            << ServerDefaultTimeout;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notice](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                const QDBusPendingReply<uint> reply = *call;
                if (reply.isError()) {
                    // A service that took the call but answered too late has most likely shown
                    // the notice already: the balloon would tell it a second time.
                    if (timedOut(reply.error())) {
                        emit delivered(notice.summary, Route::Desktop);
                        return;
                    }
                    showInTray(notice);
                    return;
                }
                remember(reply.value(), notice.serverKey);
                emit delivered(notice.summary, Route::Desktop);
            });
}

void DesktopNotifier::remember(uint id, const QString &serverKey)
{
    if (serverKey.isEmpty())
        return;
    if (!m_shown.contains(id))
        m_shownOrder.append(id);
    m_shown.insert(id, serverKey);
    while (m_shownOrder.size() > RememberedNotifications)
        m_shown.remove(m_shownOrder.takeFirst());
}

void DesktopNotifier::actionInvoked(uint id, const QString &actionKey)
{
    if (actionKey != DefaultAction)
        return;
    const auto found = m_shown.constFind(id);
    if (found != m_shown.cend())
        emit clicked(*found);
}

void DesktopNotifier::showInTray(const Notice &notice)
{
    if (!m_tray || !m_tray->isVisible() || !QSystemTrayIcon::isSystemTrayAvailable()) {
        emit delivered(notice.summary, Route::Nowhere);
        return;
    }
    const QSystemTrayIcon::MessageIcon icon =
        (notice.kind == Notice::BackOnline || notice.kind == Notice::PowerFollowUp)
            ? QSystemTrayIcon::Information
            : QSystemTrayIcon::Warning;
    // An X11 tray's balloon shows plain text. A tray over D-Bus passes the text on as it is
    // in a notification of its own, to a service that may read it as markup.
    const QString body = trayIsStatusNotifierItem() ? markupNeutral(notice.body) : notice.body;
    m_balloonServer = notice.serverKey;
    m_tray->showMessage(notice.summary, body, icon, BalloonMs);
    emit delivered(notice.summary, Route::TrayBalloon);
}
