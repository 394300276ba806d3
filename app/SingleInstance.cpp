#include "app/SingleInstance.h"

#include "app/OwnFolder.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int TokenSize = sizeof(quint32);
constexpr int RetryPauseMs = 50;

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

// Both ends check who is on the other side: a copy of this program runs as the same user.
bool peerIsSameUser(const QLocalSocket &socket)
{
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length)
        != 0)
        return false;
    return credentials.uid == getuid();
}

}  // namespace

SingleInstance::SingleInstance(QObject *parent, const QString &folder)
    : QObject(parent)
{
    if (folder.isEmpty())
        m_folder = privateInstanceFolder();
    else if (folderState(folder) == FolderState::Private)
        m_folder = QDir::cleanPath(folder);
}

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
    QLocalServer::removeServer(socketPath());  // left by a crashed copy or a holder taken over
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        // No later copy could reach this one; holding the lock would only make each of them
        // wait before it takes the lock over. Let it go, so they start at once instead.
        qWarning("Cannot listen on %s (%s); later copies of the program open windows of their "
                 "own.",
                 qPrintable(socketPath()), qPrintable(m_server->errorString()));
        delete m_server;
        m_server = nullptr;
        m_lock->unlock();
        m_lock.reset();
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::readConnection);
}

void SingleInstance::readConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(*socket)) {
            socket->abort();
            continue;
        }
        auto readToken = [this, socket] {
            if (socket->bytesAvailable() < TokenSize)
                return;
            QDataStream stream(socket);
            quint32 token = 0;
            stream >> token;
            const bool exact = socket->bytesAvailable() == 0 && token == InstanceToken;
            // Closing is the answer the other copy waits for.
            socket->disconnectFromServer();
            if (exact)
                emit showRequested();
        };
        connect(socket, &QLocalSocket::readyRead, this, readToken);
        readToken();  // the token may have arrived before the connection was taken
    }
}

SingleInstance::HandOver SingleInstance::handOver(quint32 token, QDeadlineTimer deadline) const
{
    if (m_folder.isEmpty())
        return HandOver::NoListener;
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return HandOver::NoListener;
    if (!peerIsSameUser(socket))
        return HandOver::NoAnswer;
    QDataStream stream(&socket);
    stream << token;
    socket.flush();
    // Taken once the running copy has read the token and closed its end; a copy that hangs
    // never does.
    while (socket.state() == QLocalSocket::ConnectedState && socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            break;
    }
    if (socket.state() == QLocalSocket::ConnectedState
        && !socket.waitForDisconnected(int(deadline.remainingTime())))
        return HandOver::NoAnswer;
    return socket.bytesToWrite() == 0 ? HandOver::Taken : HandOver::NoAnswer;
}

bool SingleInstance::notifyRunningCopy(quint32 token, QDeadlineTimer deadline) const
{
    return handOver(token, deadline) == HandOver::Taken;
}
