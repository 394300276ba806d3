#include "app/UnixSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int SocketFlags = SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK;
// How long a connecting copy pauses before it knocks again on a listener whose queue is full.
constexpr qint64 FullQueuePauseMs = 10;

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// False when `path` does not fit: the address is never cut short, which would name another
// file, and always ends in a zero byte.
bool toAddress(const QByteArray &path, sockaddr_un &address)
{
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || path.size() > UnixSocket::maxPathLength() || path.contains('\0'))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

const sockaddr *asAddress(const sockaddr_un &address)
{
    return reinterpret_cast<const sockaddr *>(&address);
}

// poll() takes an int of milliseconds; -1 waits without end.
int pollTimeout(QDeadlineTimer deadline)
{
    const qint64 remaining = deadline.remainingTime();
    return remaining < 0 ? -1 : int(std::min<qint64>(remaining, std::numeric_limits<int>::max()));
}

}  // namespace

UnixSocket::~UnixSocket()
{
    close();
}

UnixSocket::UnixSocket(UnixSocket &&other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)),
      m_boundPath(std::exchange(other.m_boundPath, {})),
      m_boundDevice(other.m_boundDevice),
      m_boundInode(other.m_boundInode)
{
}

UnixSocket &UnixSocket::operator=(UnixSocket &&other) noexcept
{
    if (this != &other) {
        close();
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_boundPath = std::exchange(other.m_boundPath, {});
        m_boundDevice = other.m_boundDevice;
        m_boundInode = other.m_boundInode;
    }
    return *this;
}

void UnixSocket::close()
{
    if (!m_boundPath.isEmpty()) {
        // Another copy may have taken the lock over and put a socket of its own there since;
        // that one stays.
        struct stat info {};
        if (::lstat(m_boundPath.constData(), &info) == 0 && S_ISSOCK(info.st_mode)
            && info.st_dev == m_boundDevice && info.st_ino == m_boundInode)
            ::unlink(m_boundPath.constData());
        m_boundPath.clear();
    }
    if (m_descriptor >= 0) {
        // Not repeated on EINTR: on Linux the descriptor is gone whatever close() says.
        ::close(m_descriptor);
        m_descriptor = -1;
    }
}

int UnixSocket::maxPathLength()
{
    return int(sizeof(sockaddr_un::sun_path)) - 1;
}

UnixSocket UnixSocket::listenOn(const QByteArray &path, int backlog, QString *error)
{
    sockaddr_un address;
    if (!toAddress(path, address)) {
        *error = QStringLiteral("the path is longer than the %1 bytes a local socket's address "
                                "can hold")
                     .arg(maxPathLength());
        return {};
    }
    UnixSocket socket(::socket(AF_UNIX, SocketFlags, 0));
    if (!socket.isOpen()) {
        *error = errorText(errno);
        return {};
    }
    if (::unlink(path.constData()) != 0 && errno != ENOENT) {
        *error = errorText(errno);
        return {};
    }
    if (::bind(socket.m_descriptor, asAddress(address), sizeof(address)) != 0) {
        *error = errorText(errno);
        return {};
    }
    struct stat info {};
    const bool recorded = ::lstat(path.constData(), &info) == 0;
    if (recorded) {
        socket.m_boundPath = path;
        socket.m_boundDevice = info.st_dev;
        socket.m_boundInode = info.st_ino;
    }
    // The folder is this user's alone already; the socket itself is too before anyone can
    // connect, as nothing is accepted until listen().
    if (!recorded || ::chmod(path.constData(), S_IRUSR | S_IWUSR) != 0
        || ::listen(socket.m_descriptor, backlog) != 0) {
        *error = errorText(errno);
        if (!recorded)
            ::unlink(path.constData());
        return {};  // the socket's file goes with it
    }
    return socket;
}

UnixSocket UnixSocket::accept(int *error) const
{
    for (;;) {
        const int descriptor =
            ::accept4(m_descriptor, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor >= 0) {
            *error = 0;
            return UnixSocket(descriptor);
        }
        // A connection given up before it was taken is no reason to stop taking the next one.
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        *error = errno == EWOULDBLOCK ? EAGAIN : errno;
        return {};
    }
}

UnixSocket UnixSocket::connectTo(const QByteArray &path, QDeadlineTimer deadline)
{
    sockaddr_un address;
    if (!toAddress(path, address))
        return {};
    for (;;) {
        // A fresh socket for each attempt: after a failed connect() a socket's state is not
        // one to build on.
        UnixSocket socket(::socket(AF_UNIX, SocketFlags, 0));
        if (!socket.isOpen())
            return {};
        if (::connect(socket.m_descriptor, asAddress(address), sizeof(address)) == 0)
            return socket;
        switch (errno) {
        case EINPROGRESS: {
            int failure = 0;
            socklen_t length = sizeof(failure);
            if (socket.waitFor(POLLOUT, deadline)
                && ::getsockopt(socket.m_descriptor, SOL_SOCKET, SO_ERROR, &failure, &length) == 0
                && failure == 0)
                return socket;
            return {};
        }
        case EAGAIN:  // the listener's queue of connections is full; it takes them in turn
        case EINTR:
            if (deadline.hasExpired())
                return {};
            ::poll(nullptr, 0,
                   int(deadline.isForever()
                           ? FullQueuePauseMs
                           : std::min(FullQueuePauseMs, deadline.remainingTime())));
            break;
        default:
            return {};
        }
    }
}

bool UnixSocket::peerIsSameUser() const
{
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    return ::getsockopt(m_descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0
           && length == sizeof(credentials) && credentials.uid == ::getuid();
}

UnixSocket::Received UnixSocket::receive(char *data, qsizetype room) const
{
    Received received;
    while (received.size < room) {
        const ssize_t count =
            ::recv(m_descriptor, data + received.size, size_t(room - received.size), 0);
        if (count > 0) {
            received.size += count;
        } else if (count == 0) {
            received.ended = true;
            break;
        } else if (errno != EINTR) {
            received.ended = errno != EAGAIN && errno != EWOULDBLOCK;
            break;
        }
    }
    return received;
}

bool UnixSocket::sendAll(const QByteArray &data, QDeadlineTimer deadline) const
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL: an end that went away is an error to report, not a SIGPIPE that kills.
        const ssize_t count =
            ::send(m_descriptor, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (count >= 0)
            sent += count;
        else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitFor(POLLOUT, deadline))
                return false;
        } else if (errno != EINTR)
            return false;
    }
    return true;
}

bool UnixSocket::waitForClose(QDeadlineTimer deadline) const
{
    char discarded[256];
    for (;;) {
        if (!waitFor(POLLIN, deadline))
            return false;
        const ssize_t count = ::recv(m_descriptor, discarded, sizeof(discarded), 0);
        if (count == 0)
            return true;
        // A reset means the other end closed with some of what was sent still unread.
        if (count < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
    }
}

bool UnixSocket::waitFor(short events, QDeadlineTimer deadline) const
{
    for (;;) {
        pollfd watched{m_descriptor, events, 0};
        const int ready = ::poll(&watched, 1, pollTimeout(deadline));
        if (ready > 0)
            return true;  // also on an error or a hang-up: the next call reports it
        if (ready == 0 || errno != EINTR)
            return false;
    }
}
