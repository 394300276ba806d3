/*
 * Runs a display, a session bus and the accessibility bus launcher for tests, and takes them down
 * again. They start in that order because the launcher's environment is built from the other two,
 * and they stop in reverse. The connection named "a11y-desktop" is shared: start() opens it,
 * registryProcess() reuses it by name and stop() drops it.
 */
#include "tests/accessibility/AccessibilityDesktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <QTest>

#include <cerrno>
#include <csignal>

namespace {

const QString Launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
const QString BusService = QStringLiteral("org.a11y.Bus");
const QString RegistryService = QStringLiteral("org.a11y.atspi.Registry");
constexpr int ReadyTimeoutMs = 20000;

bool processRuns(qint64 pid)
{
    // Signal 0 delivers nothing and only tests whether the process exists; EPERM means it does,
    // under another user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

AccessibilityDesktop::~AccessibilityDesktop()
{
    stop();
}

// On failure, what was already started keeps running until stop() or the destructor.
bool AccessibilityDesktop::start(QString *error)
{
    if (!QFile::exists(Launcher)) {
        *error = QStringLiteral("%1 is missing (package at-spi2-core; scripts/setup-deps.sh "
                                "installs it)")
                     .arg(Launcher);
        return false;
    }
    if (!m_runtime.isValid()) {
        *error = QStringLiteral("no runtime folder for the accessibility bus");
        return false;
    }
    if (!m_display.start(error) || !m_bus.start(error))
        return false;
    // As a desktop session that has screen readers switched on starts it; the bus's socket goes
    // into the session's own runtime folder.
    if (!m_launcher.start(Launcher,
                          {QStringLiteral("--launch-immediately"), QStringLiteral("--a11y=1")},
                          error, environment()))
        return false;
    QDBusConnection bus =
        QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("a11y-desktop"));
    const bool ready = QTest::qWaitFor(
        [&] {
            // A launcher that exits ends the wait early, so its state is checked again below.
            return !m_launcher.isRunning()
                   || (bus.isConnected() && bus.interface()->isServiceRegistered(BusService));
        },
        ReadyTimeoutMs);
    if (!ready || !m_launcher.isRunning()) {
        *error = QStringLiteral("at-spi-bus-launcher did not take its place on the session bus");
        return false;
    }
    return true;
}

// Asks the launcher for the accessibility bus's address, then asks that bus who owns the registry
// name; 0 if either step finds nothing.
qint64 AccessibilityDesktop::registryProcess() const
{
    QDBusConnection session =
        QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("a11y-desktop"));
    const QDBusReply<QString> address = session.call(QDBusMessage::createMethodCall(
        BusService, QStringLiteral("/org/a11y/bus"), BusService, QStringLiteral("GetAddress")));
    if (!address.isValid())
        return 0;
    QDBusConnection accessibility =
        QDBusConnection::connectToBus(address.value(), QStringLiteral("a11y-registry"));
    qint64 pid = 0;
    if (accessibility.isConnected()
        && accessibility.interface()->isServiceRegistered(RegistryService))
        pid = accessibility.interface()->servicePid(RegistryService).value();
    QDBusConnection::disconnectFromBus(QStringLiteral("a11y-registry"));
    return pid;
}

bool AccessibilityDesktop::stop()
{
    // Read first, because once the launcher is gone nothing answers the lookup.
    const qint64 registry = m_launcher.isRunning() ? registryProcess() : 0;
    QDBusConnection::disconnectFromBus(QStringLiteral("a11y-desktop"));
    // The launcher ends its bus with it; the registry, which that bus started, ends when the
    // session bus goes.
    m_launcher.stop();
    m_bus.stop();
    m_display.stop();
    // Zero must not reach the kill below, where it would signal the test's own process group.
    if (registry == 0)
        return true;
    if (QTest::qWaitFor([&] { return !processRuns(registry); }, ReadyTimeoutMs))
        return true;
    ::kill(pid_t(registry), SIGKILL);
    // False tells the caller that the registry outlived its session and had to be killed.
    return false;
}

QProcessEnvironment AccessibilityDesktop::environment() const
{
    QProcessEnvironment env = m_display.environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    return env;
}
