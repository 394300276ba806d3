/*
 * Launches Xvfb, reads the display number it prints and keeps it as the name that environment()
 * puts into DISPLAY for client programs. start() therefore has to succeed before environment() is
 * of use. Failures after the launch go through stop(), so no server is left running without a
 * known number.
 */
#include "tests/e2e/XvfbDisplay.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

namespace {

constexpr int StartTimeoutMs = 30000;

}  // namespace

XvfbDisplay::~XvfbDisplay()
{
    stop();
}

bool XvfbDisplay::start(QString *error)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty()) {
        *error = QStringLiteral("Xvfb is not installed");
        return false;
    }
    // -displayfd 1: the server picks a free display number and prints it on stdout once it
    // accepts connections, which is exactly the moment we may go on.
    m_process.setProgram(program);
    m_process.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                            QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp"), QStringLiteral("-noreset")});
    // Only stderr is passed through; stdout has to stay readable here because the display number
    // arrives on it.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(StartTimeoutMs)) {
        *error = QStringLiteral("Xvfb did not start: %1").arg(m_process.errorString());
        return false;
    }
    // A fresh limit that begins after the launch, so start() can take nearly twice StartTimeoutMs.
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!m_process.canReadLine()) {
        if (m_process.state() != QProcess::Running || deadline.hasExpired()
            || !m_process.waitForReadyRead(int(deadline.remainingTime()))) {
            // The wait can fail although the full line is already buffered, so look once more
            // before giving up.
            if (m_process.canReadLine())
                break;
            *error = QStringLiteral("Xvfb did not report a display number");
            stop();
            return false;
        }
    }
    bool ok = false;
    // For example, "99\n" is trimmed to 99 and gives the name ":99".
    const int number = m_process.readLine().trimmed().toInt(&ok);
    if (!ok) {
        *error = QStringLiteral("Xvfb reported no usable display number");
        stop();
        return false;
    }
    m_name = QStringLiteral(":%1").arg(number);
    return true;
}

void XvfbDisplay::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QProcessEnvironment XvfbDisplay::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_name);
    // Otherwise toolkits that prefer Wayland could open their windows on the user's own desktop.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}
