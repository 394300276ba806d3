/*
 * Runs one child at a time through a single reused QProcess: start() and the destructor both go
 * through stop(), so an earlier child is ended first. All waits block, so the caller needs no
 * running event loop.
 */
#include "tests/support/ChildProcess.h"

#include <QDeadlineTimer>
#include <QFileInfo>

ChildProcess::~ChildProcess()
{
    stop();
}

bool ChildProcess::start(const QString &program, const QStringList &arguments, QString *error,
                         const QProcessEnvironment &environment)
{
    stop();
    m_process.setProgram(program);
    m_process.setArguments(arguments);
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (m_process.waitForStarted(StartTimeoutMs))
        return true;
    *error = QStringLiteral("%1 did not start: %2")
                 .arg(QFileInfo(program).fileName(), m_process.errorString());
    return false;
}

std::optional<QByteArray> ChildProcess::readLine(int timeoutMs)
{
    // One deadline covers the whole loop, so output that arrives without a line end does not
    // restart the time.
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_process.canReadLine()) {
        if (m_process.state() != QProcess::Running || deadline.hasExpired()
            || !m_process.waitForReadyRead(int(deadline.remainingTime()))) {
            // The wait also fails when the program ends; a last line read during it still counts.
            if (m_process.canReadLine())
                break;
            return std::nullopt;
        }
    }
    return m_process.readLine().trimmed();
}

void ChildProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // Both waits together hold the caller for up to 15 seconds.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}
