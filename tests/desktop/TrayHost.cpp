/*
 * Runs the trayer program as a child process on whichever display the given environment names.
 * start() returns once the process has launched, which is earlier than the tray being usable, so
 * callers still have to wait for the tray itself. stop() ends the process and also runs from the
 * destructor.
 */
#include "tests/desktop/TrayHost.h"

#include <QStandardPaths>

namespace {

constexpr int StartTimeoutMs = 30000;
constexpr int TrayHeight = 32;  // the icons are drawn at about this size

}  // namespace

TrayHost::~TrayHost()
{
    stop();
}

bool TrayHost::start(const QProcessEnvironment &displayEnvironment, QString *error)
{
    // Searched in the PATH of the calling process, not the one in displayEnvironment.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    if (program.isEmpty()) {
        *error = QStringLiteral("trayer is not installed (package trayer)");
        return false;
    }
    m_process.setProgram(program);
    m_process.setArguments({QStringLiteral("--edge"), QStringLiteral("top"),
                            QStringLiteral("--align"), QStringLiteral("left"),
                            QStringLiteral("--widthtype"), QStringLiteral("request"),
                            QStringLiteral("--heighttype"), QStringLiteral("pixel"),
                            QStringLiteral("--height"), QString::number(TrayHeight),
                            QStringLiteral("--transparent"), QStringLiteral("false"),
                            QStringLiteral("--SetDockType"), QStringLiteral("false")});
    m_process.setProcessEnvironment(displayEnvironment);
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_process.start();
    if (!m_process.waitForStarted(StartTimeoutMs)) {
        *error = QStringLiteral("trayer did not start: %1").arg(m_process.errorString());
        return false;
    }
    return true;
}

void TrayHost::stop()
{
    // Makes stop() harmless before start() or when called twice, as happens when the destructor
    // follows an explicit stop().
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // May block for up to 15 seconds: 10 after the polite request, 5 after the kill.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}
