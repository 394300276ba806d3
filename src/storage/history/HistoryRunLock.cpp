#include "storage/history/HistoryRunLock.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

int lockRetryingSignals(int fd, int operation)
{
    int result = 0;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

}  // namespace

HistoryRunLock::HistoryRunLock(const QString &historyPath)
{
    // A name of its own rather than one after the history file's: a file of a newer program,
    // which is left as it is, gets nothing beside it that looks like a part of it.
    const QFileInfo history(historyPath);
    const QByteArray path =
        QFile::encodeName(history.absolutePath() + QStringLiteral("/history-runs.lock"));
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        return;
    // Alone when no other run holds the lock in any way; then held shared like the others.
    m_alone = lockRetryingSignals(m_fd, LOCK_EX | LOCK_NB) == 0;
    if (lockRetryingSignals(m_fd, LOCK_SH) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

HistoryRunLock::~HistoryRunLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
