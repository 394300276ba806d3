#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QTcpSocket>

#include <memory>

// One HTTP response as it came off the wire.
struct RawReply {
    bool complete = false;  // the whole announced body, or the body up to the close
    int status = 0;
    QByteArray reason;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
};

// A deliberately plain HTTP/1.1 client on one socket, so tests see exactly what the simulator
// writes. Waiting spins the event loop, since the simulator runs in the same thread.
class RawHttp {
public:
    explicit RawHttp(std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>());

    bool connectTo(quint16 port);
    void send(const QByteArray &method, const QByteArray &path, const QByteArray &body = {},
              const QByteArray &extraHeaders = {});
    void post(const QByteArray &body, const QByteArray &extraHeaders = {});
    // Reads one response; incomplete when it did not end within the time.
    RawReply read(int timeoutMs = 10000);
    // True when the peer closed the connection within the time.
    bool waitClosed(int timeoutMs = 10000);
    QByteArray unread() const { return m_buffer; }
    QTcpSocket *socket() const { return m_socket.get(); }

private:
    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_buffer;
};
