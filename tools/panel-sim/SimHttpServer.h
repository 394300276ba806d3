#pragma once

#include <QAbstractHttpServer>

#include <functional>

// Hands every parsed request to one callback together with its raw socket, so the simulator
// writes the answer byte by byte itself (needed for replies a well-behaved server never sends).
class SimHttpServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    using Handler = std::function<void(const QHttpServerRequest &, QTcpSocket *)>;

    explicit SimHttpServer(Handler handler, QObject *parent = nullptr);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    Handler m_handler;
};
