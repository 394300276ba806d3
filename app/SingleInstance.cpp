#include "SingleInstance.h"

#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int TokenSize = sizeof(quint32);
constexpr int HandOverTimeoutMs = 2000;

QString runtimeFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

// The socket file already lies in a folder only the user can enter, but a peer check costs
// little and keeps another account out even where that folder is shared.
bool peerIsSameUser(QLocalSocket *socket)
{
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length)
        != 0)
        return false;
    return credentials.uid == getuid();
}

}  // namespace

SingleInstance::SingleInstance(QObject *parent, const QString &folder)
    : QObject(parent), m_folder(folder.isEmpty() ? runtimeFolder() : folder)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::lockPath() const
{
    return m_folder + QStringLiteral("/MyQuelvoVM.lock");
}

QString SingleInstance::socketPath() const
{
    return m_folder + QStringLiteral("/MyQuelvoVM.socket");
}

bool SingleInstance::claim()
{
    m_lock = std::make_unique<QLockFile>(lockPath());
    // A lock left by a crashed copy is recognised by its dead process id and taken over.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError)
            return false;
        m_lock.reset();
        return true;
    }

    QLocalServer::removeServer(socketPath());  // a socket file left by a crashed copy
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->listen(socketPath());
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::readConnection);
    return true;
}

void SingleInstance::readConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket)) {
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
            socket->disconnectFromServer();
            if (exact)
                emit showRequested();
        };
        connect(socket, &QLocalSocket::readyRead, this, readToken);
        readToken();  // the token may have arrived before the connection was taken
    }
}

bool SingleInstance::notifyRunningCopy(quint32 token) const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(HandOverTimeoutMs))
        return false;
    QDataStream stream(&socket);
    stream << token;
    socket.flush();
    const bool written = socket.bytesToWrite() == 0 || socket.waitForBytesWritten(HandOverTimeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(HandOverTimeoutMs);
    return written;
}
