/*
 * Speaks HTTP/1.1 by hand over one socket: requests are put together as plain bytes, and replies
 * are cut out of a buffer that outlives the single read. A connection has to stand before anything
 * is sent, either through connectTo() or because the socket was handed in connected. Bytes that
 * arrive behind one reply stay in m_buffer and begin the next read.
 */
#include "tests/panel-sim/RawHttp.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QTimer>

namespace {

// Runs the event loop until the condition holds, checking it whenever the socket reports
// something; the simulator under test runs in the same loop.
template <typename Condition>
bool waitUntil(QTcpSocket *socket, Condition condition, int timeoutMs)
{
    // Asked before waiting, because something that already holds, such as a whole reply left in
    // the buffer, may raise no further signal and would cost the full timeout.
    if (condition())
        return true;
    QEventLoop loop;
    const auto check = [&] {
        if (condition())
            loop.quit();
    };
    QObject::connect(socket, &QIODevice::readyRead, &loop, check);
    QObject::connect(socket, &QAbstractSocket::stateChanged, &loop, check);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // Asked once more to tell success from a timeout, so a condition must bear being run again
    // after it held.
    return condition();
}

}  // namespace

QByteArray RawReply::header(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    }
    return {};
}

RawHttp::RawHttp(std::unique_ptr<QTcpSocket> socket) : m_socket(std::move(socket))
{
}

bool RawHttp::connectTo(quint16 port)
{
    m_socket->connectToHost(QHostAddress::LocalHost, port);
    return waitUntil(
        m_socket.get(), [this] { return m_socket->state() == QAbstractSocket::ConnectedState; },
        10000);
}

void RawHttp::send(const QByteArray &method, const QByteArray &path, const QByteArray &body,
                   const QByteArray &extraHeaders)
{
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (method == "POST")
        request += "Content-Type: application/x-www-form-urlencoded\r\n"
                   "Content-Length: "
                   + QByteArray::number(body.size()) + "\r\n";
    request += extraHeaders + "\r\n" + body;
    m_socket->write(request);
}

void RawHttp::post(const QByteArray &body, const QByteArray &extraHeaders)
{
    send("POST", "/api/client/command.php", body, extraHeaders);
}

RawReply RawHttp::read(int timeoutMs)
{
    RawReply reply;
    qsizetype bodyStart = -1;
    qint64 length = -1;  // -1: the body ends when the peer closes
    // Runs on every signal, but takes the head apart only once, as bodyStart then marks it as
    // done.
    const auto parse = [&]() {
        m_buffer += m_socket->readAll();
        if (bodyStart < 0) {
            const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return false;
            QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
            for (QByteArray &line : lines)
                line = line.trimmed();
            const QByteArray statusLine = lines.takeFirst();
            const QList<QByteArray> parts = statusLine.split(' ');
            reply.status = parts.value(1).toInt();
            // For "HTTP/1.1 404 Not Found" this skips 8 + 3 characters and two blanks, so the
            // reason keeps its own blanks.
            reply.reason = statusLine.mid(parts.value(0).size() + parts.value(1).size() + 2);
            for (const QByteArray &line : lines) {
                const qsizetype colon = line.indexOf(':');
                reply.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
            }
            const QByteArray lengthText = reply.header("Content-Length");
            if (!lengthText.isEmpty())
                length = lengthText.toLongLong();
            bodyStart = headEnd + 4;
        }
        if (length >= 0 && m_buffer.size() - bodyStart >= length)
            return true;
        // A close ends the wait even when the announced length was not reached; reply.complete
        // tells the two apart.
        return m_socket->state() == QAbstractSocket::UnconnectedState;
    };
    const bool ended = waitUntil(m_socket.get(), parse, timeoutMs);
    if (bodyStart < 0)
        return reply;
    reply.body = length >= 0 ? m_buffer.mid(bodyStart, length) : m_buffer.mid(bodyStart);
    reply.complete = ended && (length < 0 || reply.body.size() == length);
    // Only an ended reply leaves the buffer. After a timeout the bytes stay, and a later read()
    // parses the same reply from its head again.
    if (ended)
        m_buffer.remove(0, bodyStart + reply.body.size());
    return reply;
}

bool RawHttp::waitClosed(int timeoutMs)
{
    return waitUntil(
        m_socket.get(),
        [this] {
            // Late bytes are kept, so unread() can show what came before the close.
            m_buffer += m_socket->readAll();
            return m_socket->state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
}
