#include "app/SingleInstance.h"

#include "util/OwnFolder.h"
#include "app/TokenListener.h"
#include "app/UnixSocket.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace {

constexpr int RetryPauseMs = 50;
static_assert(HandOverMessage::TokenSize == sizeof(InstanceToken));

// The user's runtime folder when it is private to the user, else a private folder in the
// user's cache; never a shared folder such as /tmp, where another account could take the
// names first and keep every start of the program from happening. Empty when neither can be
// had.
QString privateInstanceFolder()
{
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (QDir::isAbsolutePath(runtime) && folderState(runtime) == FolderState::Private)
        return QDir::cleanPath(runtime);

    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir().mkpath(cache))
        return {};
    const QString own = cache + QStringLiteral("/MyQuelvoVM");
    switch (folderState(own)) {
    case FolderState::Missing:
        makeOwnerOnlyFolder(own);
        break;
    case FolderState::OpenToOthers:
        narrowToOwner(own);
        break;
    default:
        break;
    }
    return folderState(own) == FolderState::Private ? own : QString();
}

}  // namespace

SingleInstance::SingleInstance(QObject *parent, const QString &folder) : QObject(parent)
{
    if (folder.isEmpty())
        m_folder = privateInstanceFolder();
    else if (folderState(folder) == FolderState::Private)
        m_folder = QDir::cleanPath(folder);
}

// Out of line: the listener is only declared in the header.
SingleInstance::~SingleInstance() = default;

QString SingleInstance::lockPath() const
{
    return m_folder.isEmpty() ? QString() : m_folder + QStringLiteral("/MyQuelvoVM.lock");
}

QString SingleInstance::socketPath() const
{
    return m_folder.isEmpty() ? QString() : m_folder + QStringLiteral("/MyQuelvoVM.socket");
}

bool SingleInstance::claim()
{
    if (m_folder.isEmpty())
        return true;
    m_lock = std::make_unique<QLockFile>(lockPath());
    // A lock left by a crashed copy is recognised by its dead process id and taken over.
    m_lock->setStaleLockTime(0);
    // Twice at most: a second holder can only be a copy that took the lock over at the same
    // moment as this one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_lock->tryLock(0)) {
            listen();
            return true;
        }
        if (m_lock->error() != QLockFile::LockFailedError)
            break;
        const qint64 holder = lockHolder();
        if (waitForHolder())
            return false;
        // The holder lives but does not answer: it hangs, or it is not this program at all.
        // Its lock is taken over rather than obeyed for ever. It still holds the file open, so
        // the file is removed by name, and only if it still names the holder waited for.
        if (lockHolder() == holder)
            QFile::remove(lockPath());
    }
    m_lock.reset();
    return true;
}

qint64 SingleInstance::lockHolder() const
{
    qint64 pid = 0;
    QString host;
    QString application;
    return m_lock && m_lock->getLockInfo(&pid, &host, &application) ? pid : 0;
}

bool SingleInstance::waitForHolder()
{
    const QDeadlineTimer noListener(NoListenerPatienceMs);
    const QDeadlineTimer noAnswer(NoAnswerPatienceMs);
    for (;;) {
        switch (handOver(InstanceToken, noAnswer)) {
        case HandOver::Taken:
            return true;
        case HandOver::NoAnswer:
            return false;
        case HandOver::NoListener:
            // The holder listens right after it takes the lock; give it that moment.
            if (noListener.hasExpired())
                return false;
            QThread::msleep(RetryPauseMs);
            break;
        }
    }
}

void SingleInstance::listen()
{
    auto listener = std::make_unique<TokenListener>();
    QString error;
    if (!listener->listen(socketPath(), &error)) {
        // No later copy could reach this one; holding the lock would only make each of them
        // wait before it takes the lock over. Let it go, so they start at once instead.
        qWarning("Cannot listen on %s (%s); later copies of the program open windows of their "
                 "own.",
                 qPrintable(socketPath()), qPrintable(error));
        m_lock->unlock();
        m_lock.reset();
        return;
    }
    connect(listener.get(), &TokenListener::tokenReceived, this,
            [this](quint32 token, const QByteArray &activationToken) {
                if (token == InstanceToken || token == InstanceTokenWithActivation)
                    emit showRequested(activationToken);
            });
    m_listener = std::move(listener);
}

SingleInstance::HandOver SingleInstance::handOver(quint32 token, QDeadlineTimer deadline) const
{
    if (m_folder.isEmpty())
        return HandOver::NoListener;
    const UnixSocket socket = UnixSocket::connectTo(QFile::encodeName(socketPath()), deadline);
    if (!socket.isOpen())
        return HandOver::NoListener;
    // Both ends check who is on the other side: a copy of this program runs as the same user.
    if (!socket.peerIsSameUser())
        return HandOver::NoAnswer;
    const QByteArray message = HandOverMessage::write(token, m_activationToken);
    // Taken once the running copy has read the token and closed its end; a copy that hangs
    // never does.
    if (!socket.sendAll(message, deadline) || !socket.waitForClose(deadline))
        return HandOver::NoAnswer;
    return HandOver::Taken;
}

bool SingleInstance::notifyRunningCopy(quint32 token, QDeadlineTimer deadline) const
{
    return handOver(token, deadline) == HandOver::Taken;
}
