#pragma once

#include "net/HttpOutcome.h"
#include "core/MonitorSession.h"
#include "core/QuelvoVM.h"
#include "tests/support/SessionWatch.h"
#include "tests/support/SimServers.h"
#include "tools/panel-sim/PanelSim.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpServer>

// A bare HTTP/1.1 server on loopback that keeps every request exactly as it came in (request
// line, headers, body) and answers each with one fixed reply, keeping the connection open.
class RawHttpServer {
public:
    RawHttpServer();
    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    QByteArray base() const;  // "http://127.0.0.1:PORT/"
    quint16 port() const;

    QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    QList<QByteArray> requests;  // whole requests, head and body
    QByteArray received;         // every byte that came in, on any connection
    int connections = 0;
    int closeAfterReplyMs = -1;  // >= 0: close the connection that long after each reply

private:
    QTcpServer m_server;
};

// A GET through the program's own client, as the version check makes it, waited for here.
HttpOutcome getAndWait(const QByteArray &url, const QByteArray &peer = "the web site");

// A port on 127.0.0.1 where nothing listens right now.
quint16 closedLoopbackPort();

// A session (its list is the process-wide one), what its entries announce, and a simulated
// panel (servers K1/H1, K2/H2, K3/H3, no drift) for one test. Entries added here count their
// OnReqDone in `done`.
struct EntryFixture {
    MonitorSession session;
    TServerList &list = session.list();
    SessionWatch seen{session};
    PanelSim sim;
    int done = 0;

    EntryFixture();
    ~EntryFixture();
    bool listen() { return sim.listenHttp(); }
    // The hash is the key with "H" for its first letter.
    TQuelvoVM *add(const QByteArray &apiHost, const QByteArray &key, bool monitored = true,
                   quint32 interval = 60, const QString &name = QStringLiteral("alpha"));
    TQuelvoVM *addPanelEntry(const QByteArray &key = "K1", bool monitored = true,
                             quint32 interval = 60);
};
