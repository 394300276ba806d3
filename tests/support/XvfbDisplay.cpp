/*
 * Starts Xvfb, reads the display number it reports and builds from it the environment for clients.
 * start() has to succeed before name() and environment() are of use.
 */
#include "tests/support/XvfbDisplay.h"

#include <QStandardPaths>

bool XvfbDisplay::start(QString *error)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty()) {
        *error = QStringLiteral("Xvfb is not installed");
        return false;
    }
    // -displayfd 1: the server picks a free display number and prints it on stdout once it
    // accepts connections, which is exactly the moment we may go on.
    if (!m_server.start(program,
                        {QStringLiteral("-displayfd"), QStringLiteral("1"),
                         QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp"), QStringLiteral("-noreset")},
                        error))
        return false;
    const std::optional<QByteArray> line = m_server.readLine();
    bool ok = false;
    // ok stays false both when no line came and when the line holds no number, so one test covers
    // both.
    const int number = line ? line->toInt(&ok) : 0;
    if (!ok) {
        *error = line ? QStringLiteral("Xvfb reported no usable display number")
                      : QStringLiteral("Xvfb did not report a display number");
        // The server process has already been started at this point and must not outlive the
        // failed call.
        stop();
        return false;
    }
    m_name = QStringLiteral(":%1").arg(number);
    return true;
}

QProcessEnvironment XvfbDisplay::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_name);
    // With this variable left in, a toolkit could open its windows on the caller's Wayland desktop
    // instead.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}
