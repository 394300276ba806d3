#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <sys/types.h>

// A local stream socket named by a path in the file system, owned for its whole life: the
// descriptor is closed when the object goes, and a listening socket also takes its file with
// it. Every descriptor is non-blocking and closed on exec; where a caller has to wait, it waits
// in poll() up to a deadline, and an interrupted call is simply made again.
class UnixSocket {
public:
    UnixSocket() = default;
    ~UnixSocket();
    UnixSocket(UnixSocket &&other) noexcept;
    UnixSocket &operator=(UnixSocket &&other) noexcept;
    UnixSocket(const UnixSocket &) = delete;
    UnixSocket &operator=(const UnixSocket &) = delete;

    bool isOpen() const { return m_descriptor >= 0; }
    int descriptor() const { return m_descriptor; }
    void close();

    // The longest path a local socket can be named by; a longer one is refused, never cut.
    static int maxPathLength();

    // A socket listening on `path` that only this user can connect to. Whatever is left at
    // `path` (the socket of a copy that crashed, or whose lock was taken over) is replaced.
    // On failure the socket is closed and `error` says why.
    static UnixSocket listenOn(const QByteArray &path, int backlog, QString *error);
    // The next connection waiting on a listening socket. When there is none, the socket
    // returned is closed and `error` holds EAGAIN; any other value is a real failure.
    UnixSocket accept(int *error) const;
    // A connection to the socket at `path`. While the listener's queue is full, it tries again
    // until the deadline; closed when nothing listens there or the deadline passed.
    static UnixSocket connectTo(const QByteArray &path, QDeadlineTimer deadline);

    // Whether the process at the other end runs as this user.
    bool peerIsSameUser() const;

    struct Received {
        qsizetype size = 0;  // bytes stored
        bool ended = false;  // the other end closed, or the connection failed
    };
    // Stores what has arrived, at most `room` bytes, without waiting for more.
    Received receive(char *data, qsizetype room) const;
    // Sends all of `data`, waiting for room until the deadline; false when the other end went
    // away or the deadline passed first.
    bool sendAll(const QByteArray &data, QDeadlineTimer deadline) const;
    // Waits until the other end closes, discarding what it sends meanwhile. False at the
    // deadline, and when the other end closed without reading what was sent to it.
    bool waitForClose(QDeadlineTimer deadline) const;

private:
    explicit UnixSocket(int descriptor) : m_descriptor(descriptor) {}
    bool waitFor(short events, QDeadlineTimer deadline) const;

    int m_descriptor = -1;
    // A listening socket's file, removed with the socket only while it is still this one.
    QByteArray m_boundPath;
    dev_t m_boundDevice = 0;
    ino_t m_boundInode = 0;
};
