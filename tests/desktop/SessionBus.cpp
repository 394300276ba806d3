/*
 * Runs a private dbus-daemon for tests, with its configuration and its socket in the object's own
 * temporary folder. start() writes the configuration, launches the daemon and waits until it has
 * printed the address that clients connect to; stop(), which the destructor also calls, ends it.
 */
#include "tests/desktop/SessionBus.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

namespace {

// Applies twice in start(), once to the launch and once to the wait for the address.
constexpr int StartTimeoutMs = 30000;

// The session bus's own rules, without the standard service folders: a service that a test
// does not start itself must not appear by activation.
const char BusConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

SessionBus::~SessionBus()
{
    stop();
}

// On failure the reason goes into error, which must not be null; on success it is left untouched.
bool SessionBus::start(QString *error)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        *error = QStringLiteral("dbus-daemon is not installed (package dbus)");
        return false;
    }
    if (!m_folder.isValid()) {
        *error = QStringLiteral("no temporary folder for the bus");
        return false;
    }
    const QString configPath = m_folder.filePath(QStringLiteral("session.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly)
        || config.write(QString::fromLatin1(BusConfig).arg(m_folder.path()).toUtf8()) < 0) {
        *error = QStringLiteral("cannot write %1").arg(configPath);
        return false;
    }
    // Closing flushes the buffered text, so the daemon finds the whole file when it starts.
    config.close();

    // --print-address writes the address once the bus takes clients: then we may go on.
    m_process.setProgram(program);
    // With --nofork the daemon stays the direct child of m_process, so stop() can end it.
    m_process.setArguments({QStringLiteral("--config-file=") + configPath,
                            QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                            QStringLiteral("--print-address")});
    // Only stderr is passed through to the test's output; stdout stays readable for the address.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(StartTimeoutMs)) {
        *error = QStringLiteral("dbus-daemon did not start: %1").arg(m_process.errorString());
        return false;
    }
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!m_process.canReadLine()) {
        if (m_process.state() != QProcess::Running || deadline.hasExpired()
            || !m_process.waitForReadyRead(int(deadline.remainingTime()))) {
            // The line may have arrived just as the daemon ended or the time ran out, so look once
            // more before giving up.
            if (m_process.canReadLine())
                break;
            *error = QStringLiteral("dbus-daemon did not report its address");
            stop();
            return false;
        }
    }
    m_address = QString::fromUtf8(m_process.readLine().trimmed());
    if (m_address.isEmpty()) {
        *error = QStringLiteral("dbus-daemon reported an empty address");
        stop();
        return false;
    }
    return true;
}

// Does nothing when no daemon is running, so it may be called repeatedly. Otherwise it can block
// for up to 15 seconds: 10 for a polite end, then 5 after the kill.
void SessionBus::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}
