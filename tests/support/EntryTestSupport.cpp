/*
 * Gives entry tests a recording HTTP server, a blocking GET, an unused port and a fixture with a
 * simulated panel. The raw server works through socket signals, so it reads and answers only while
 * its thread's event loop runs; getAndWait() runs that loop while it waits.
 */
#include "tests/support/EntryTestSupport.h"

#include "net/CurlRequest.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTimer>

// The lambdas write to the public members, which are declared before m_server and so outlive it
// and its sockets.
RawHttpServer::RawHttpServer()
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++connections;
            // Held by the readyRead lambda, so each connection gathers its own partial request.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                const QByteArray bytes = socket->readAll();
                received += bytes;
                *buffer += bytes;
                // One read may bring part of a request or several at once, so whole requests are
                // cut off the front until too little is left.
                for (;;) {
                    const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
                    if (headEnd < 0)
                        return;
                    qsizetype length = 0;
                    for (const QByteArray &line : buffer->left(headEnd).split('\n')) {
                        // "content-length:" has 15 characters, so mid(15) is the value; trimmed()
                        // drops the CR that splitting at LF leaves. Without this header the body
                        // counts as empty.
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    }
                    // The 4 is the blank line's CR LF CR LF: a head of 60 bytes with a 10-byte
                    // body makes 74.
                    const qsizetype total = headEnd + 4 + length;
                    if (buffer->size() < total)
                        return;
                    requests.append(buffer->left(total));
                    buffer->remove(0, total);
                    socket->write(reply);
                    if (closeAfterReplyMs >= 0)
                        QTimer::singleShot(closeAfterReplyMs, socket,
                                           [socket] { socket->disconnectFromHost(); });
                }
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

bool RawHttpServer::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

QByteArray RawHttpServer::base() const
{
    return "http://" + m_server.serverAddress().toString().toLatin1() + ':'
           + QByteArray::number(m_server.serverPort()) + '/';
}

quint16 RawHttpServer::port() const
{
    return m_server.serverPort();
}

// Returns a default HttpOutcome when nothing finishes within 30 s.
HttpOutcome getAndWait(const QByteArray &url, const QByteArray &peer)
{
    CurlRequest request(peer);
    QSignalSpy finished(&request, &CurlRequest::finished);
    request.get(url);
    if (!finished.wait(30000))
        return {};
    return finished.first().first().value<HttpOutcome>();
}

// Port 0 lets the system pick a free port, which is given back before returning and isn't reserved
// for the caller.
quint16 closedLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

EntryFixture::EntryFixture()
{
    sim.setDrift(false);
    for (const QByteArray suffix : {"1", "2", "3"})
        sim.addServer(simServer("K" + suffix, "H" + suffix));
}

// Entries go while `done`, which their handlers count up, still exists; the list itself outlives
// the fixture.
EntryFixture::~EntryFixture()
{
    list.clear();
}

TQuelvoVM *EntryFixture::add(const QByteArray &apiHost, const QByteArray &key, bool monitored,
                             quint32 interval, const QString &name)
{
    auto entry =
        std::make_unique<TQuelvoVM>(apiHost, key, "H" + key.mid(1), name, monitored, interval);
    QObject::connect(entry.get(), &TQuelvoVM::OnReqDone, entry.get(), [this] { ++done; });
    // The list takes the entry over, so the pointer returned is read back from it and belongs to
    // it.
    list.append(std::move(entry));
    return list.last();
}

TQuelvoVM *EntryFixture::addPanelEntry(const QByteArray &key, bool monitored, quint32 interval)
{
    return add(sim.httpBase(), key, monitored, interval);
}
