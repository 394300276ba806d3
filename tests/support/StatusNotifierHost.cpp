/*
 * Runs the tray as a child process, but learns its state over D-Bus. start() reports on the launch
 * alone; whether a tray host is registered is asked separately with isReady(). The two queries are
 * static and use this process's session bus connection, so the environment given to start() must
 * name that same bus.
 */
#include "tests/support/StatusNotifierHost.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStandardPaths>

namespace {

const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
constexpr int TrayHeight = 32;

// Reads one property of the watcher with a blocking call. An error, no answer within 5000 ms or an
// empty answer gives an invalid QVariant, which isReady() turns into false and registeredItems()
// into an empty list.
QVariant watcherProperty(const QString &name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        WatcherService, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    // Get takes the interface name, then the property name; the watcher's interface is called the
    // same as its service.
    get << WatcherService << name;
    const QDBusMessage answer = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return {};
    // Get returns its value wrapped in a D-Bus variant, which must be unwrapped before toBool() or
    // toStringList() can convert it.
    return answer.arguments().constFirst().value<QDBusVariant>().variant();
}

}  // namespace

StatusNotifierHost::~StatusNotifierHost()
{
    stop();
}

bool StatusNotifierHost::start(const QProcessEnvironment &environment, QString *error)
{
    const QString program =
        QStandardPaths::findExecutable(QStringLiteral("gtk-sni-tray-standalone"));
    if (program.isEmpty()) {
        *error = QStringLiteral(
            "gtk-sni-tray-standalone is not installed (package haskell-gtk-sni-tray-utils)");
        return false;
    }
    // A copy, so the caller's environment stays as it was.
    QProcessEnvironment env = environment;
    // The private bus offers no accessibility service to start; GTK need not look for one.
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    // It tells every event on its standard output; nobody reads that here.
    m_process.process().setStandardOutputFile(QProcess::nullDevice());
    return m_process.start(program,
                           {QStringLiteral("--watcher"), QStringLiteral("--top"),
                            QStringLiteral("--size"), QString::number(TrayHeight),
                            QStringLiteral("--log-level"), QStringLiteral("ERROR")},
                           error, env);
}

void StatusNotifierHost::stop()
{
    m_process.stop();
}

bool StatusNotifierHost::isReady()
{
    return watcherProperty(QStringLiteral("IsStatusNotifierHostRegistered")).toBool();
}

QStringList StatusNotifierHost::registeredItems()
{
    return watcherProperty(QStringLiteral("RegisteredStatusNotifierItems")).toStringList();
}
