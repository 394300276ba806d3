#pragma once

#include "tools/panel-sim/SimFault.h"
#include "tools/panel-sim/SimServer.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QRandomGenerator>
#include <QString>

#include <map>
#include <memory>

class QHttpServerRequest;
class QTcpServer;
class QTcpSocket;
class SimHttpServer;

// One request as it arrived, for tests that check the exact bytes a client sent.
struct SimRequest {
    QByteArray method;  // "POST"
    QByteArray path;    // "/api/client/command.php"
    QByteArray query;   // without "?"
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool tls = false;

    // The first header of that name, any letter case; empty when there is none.
    QByteArray header(const QByteArray &name) const;
};

// Certificate and private key (PEM files) of an HTTPS listener.
struct TlsFiles {
    QString certificate;
    QString privateKey;
};

// A simulated control panel: answers the client API ("api/client/command.php", form-encoded
// POST with key, hash, action and flags) for a set of virtual servers, over HTTP and HTTPS on
// loopback, and misbehaves on request (see SimFault).
//
// Every path ending in "/api/client/command.php" is the API, so a panel under a sub-folder
// works too. Answers keep the connection open (HTTP/1.1 keep-alive) unless the request asks
// for "Connection: close". Other paths and methods get 404. Paths under "/sim/" are for
// control and redirect hops and answer loopback peers only:
//   POST /sim/fault   {"key": "...", "fault": {...}}   ("*" as key: every request whose
//                                                      server has no fault of its own)
//   POST /sim/server  a server object (added, or replacing the one with the same key)
//   GET  /sim/state   JSON with the servers, their counters and the last request
//
// Typical use in a test:
//   PanelSim sim;
//   sim.addServer(server);
//   QVERIFY(sim.listenHttp());
//   ... post to sim.httpBase() + "api/client/command.php" ...
//   QCOMPARE(sim.lastBody("key1"), "key=key1&hash=...");
class PanelSim : public QObject {
    Q_OBJECT
public:
    explicit PanelSim(QObject *parent = nullptr);
    ~PanelSim() override;

    // Replaces all servers by those of a configuration file: {"servers": [ server, ... ]}
    // (server objects as SimServer::fromJson reads them). On failure nothing changes.
    bool loadConfig(const QString &path, QString *error);
    bool loadConfigJson(const QByteArray &json, QString *error);

    // Listeners; port 0 picks a free port. Each can be opened once; both may run at once.
    bool listenHttp(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    bool listenHttps(const TlsFiles &tls, const QHostAddress &address = QHostAddress::LocalHost,
                     quint16 port = 0);
    QString errorString() const;  // why the last listen failed
    quint16 httpPort() const;     // 0 when not listening
    quint16 httpsPort() const;
    QByteArray httpBase() const;   // "http://127.0.0.1:PORT/", empty when not listening
    QByteArray httpsBase() const;  // "https://127.0.0.1:PORT/"

    // Servers. addServer replaces a server with the same key and keeps its counters.
    void addServer(const SimServer &server);
    void removeServer(const QByteArray &key);
    SimServer *server(const QByteArray &key);  // nullptr when unknown; valid until removed
                                               // or replaced by loadConfig
    QList<QByteArray> keys() const;            // in the order they were added

    // Faults. A server's fault applies to requests with its key (whatever the hash); the
    // fault of key "*" to every other API request. SimFault{} clears one.
    void setFault(const QByteArray &key, const SimFault &fault);
    SimFault fault(const QByteArray &key) const;
    void clearFaults();

    // Usage drift on info requests; deterministic for a given seed (default 1).
    void setDrift(bool on);
    void setSeed(quint32 seed);

    // What arrived. Per key: API requests that carried that key (whatever the hash).
    int requestCount(const QByteArray &key) const;
    QByteArray lastBody(const QByteArray &key) const;
    QByteArray lastAction(const QByteArray &key) const;
    SimRequest lastRequest(const QByteArray &key) const;
    // All API requests, known key or not.
    int totalRequests() const;
    QByteArray lastBody() const;
    SimRequest lastRequest() const;
    // Connections that carried at least one request (of any path).
    int connectionCount() const;
    void resetCounters();

signals:
    // An API request arrived (before any delay); `key` is as sent, known or not.
    void requestReceived(const QByteArray &key, const QByteArray &body);
    // The whole answer to an API request was handed to the socket.
    void replySent(const QByteArray &key);

private:
    struct Record {
        SimServer server;
        int requests = 0;
        QByteArray lastAction;
        SimRequest lastRequest;
    };

    void handle(const QHttpServerRequest &request, QTcpSocket *socket);
    void handleApi(const SimRequest &request, QTcpSocket *socket);
    void handleControl(const SimRequest &request, QTcpSocket *socket);
    void deliver(QTcpSocket *socket, const SimFault &fault, const QByteArray &reply,
                 const QByteArray &key, bool closeAfter);
    SimFault takeFault(const QByteArray &key);
    const Record *record(const QByteArray &key) const;
    QByteArray stateJson() const;
    bool listenOn(QTcpServer *server, const QHostAddress &address, quint16 port);

    std::unique_ptr<SimHttpServer> m_http;
    QTcpServer *m_plainServer = nullptr;
    QTcpServer *m_tlsServer = nullptr;
    QString m_error;
    // A map keeps its nodes in place, so server() pointers survive adding other servers.
    std::map<QByteArray, Record> m_records;
    QList<QByteArray> m_order;
    SimFault m_wildcardFault;
    bool m_drift = true;
    QRandomGenerator m_random{1};
    int m_totalRequests = 0;
    SimRequest m_lastRequest;
    int m_connections = 0;
};
