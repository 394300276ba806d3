/*
 * Keeps two programs from changing the server list at once, by means of a QLockFile beside the
 * settings file. acquire tells a lock that someone else holds from one that cannot be made, and
 * words the reason only when asked for it. The lock lasts until release or the end of the object.
 */
#include "storage/settings/ServersFileLock.h"

#include "ProgramInfo.h"

#include <QDir>

ServersFileLock::ServersFileLock(const QString &serversFilePath)
    : m_path(serversFilePath + QStringLiteral(".lock")),
      m_lock(m_path)
{
    // Only a lock whose process has ended is stale: a settings window may stay open for hours.
    m_lock.setStaleLockTime(0);
}

ServersFileLock::~ServersFileLock() = default;

ServersFileLock::Outcome ServersFileLock::acquire(int timeoutMs, QString *why)
{
    if (m_lock.tryLock(timeoutMs))
        return Outcome::Held;
    qint64 pid = 0;
    QString host;
    QString program;
    const bool elsewhere = m_lock.error() == QLockFile::LockFailedError;
    if (!why)
        return elsewhere ? Outcome::HeldElsewhere : Outcome::Unavailable;
    // The holder may have let go since the attempt, or its details may be unreadable; the message
    // then calls the program "unknown".
    if (elsewhere && !m_lock.getLockInfo(&pid, &host, &program))
        program.clear();
    if (elsewhere) {
        *why = QStringLiteral("The server list is being changed by another program (%1, process "
                              "%2): close the settings window of %3, or wait for the other "
                              "command to end, and try again.")
                   .arg(program.isEmpty() ? QStringLiteral("unknown") : program)
                   .arg(pid)
                   .arg(ProgramName);
    } else {
        *why = QStringLiteral("The lock file \"%1\" cannot be made: check that the folder is "
                              "yours and writable.")
                   .arg(QDir::toNativeSeparators(m_path));
    }
    return elsewhere ? Outcome::HeldElsewhere : Outcome::Unavailable;
}

void ServersFileLock::release()
{
    m_lock.unlock();
}
