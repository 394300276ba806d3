/*
 * Binds Qt's HTTP server to one callback, which must write the whole reply itself.
 */
#include "tools/panel-sim/SimHttpServer.h"

#include <QTcpSocket>

SimHttpServer::SimHttpServer(Handler handler, QObject *parent)
    : QAbstractHttpServer(parent),
      m_handler(std::move(handler))
{
}

bool SimHttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    m_handler(request, socket);
    // True marks the request as handled, so Qt does not call missingHandler.
    return true;
}

void SimHttpServer::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    // Not reached: handleRequest answers everything.
    socket->abort();
}
