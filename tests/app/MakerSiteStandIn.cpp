/*
 * Runs a local HTTPS server that gives one configurable answer to each request and records what
 * was asked. The constructor loads the shared test certificates, starts listening, and only then
 * redirects the maker-site host and the network's certificate authority file. A failure at any
 * step leaves the port at 0 and the reason in error(), so a test checks isListening() first.
 */
#include "tests/app/MakerSiteStandIn.h"

#include "core/MakerSite.h"
#include "net/CurlNetwork.h"
#include "tools/panel-sim/SimHttpServer.h"
#include "tools/panel-sim/TestCerts.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Made once per test run: making certificates takes a while.
const TestCerts &certificates()
{
    // Built on the first call and kept to the end of the process. The folder is declared first, so
    // it is destroyed last and the certificate files stay on disk while certs is in use.
    static QTemporaryDir folder;
    static const TestCerts certs = makeTestCerts(folder.path());
    return certs;
}

}  // namespace

MakerSiteStandIn::MakerSiteStandIn()
{
    const TestCerts &certs = certificates();
    if (!certs.ok) {
        m_error = certs.error;
        return;
    }
    QFile keyFile(certs.serverKey);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        m_error = keyFile.errorString();
        return;
    }
    const QByteArray keyPem = keyFile.readAll();
    QSslKey key(keyPem, QSsl::Rsa);
    // A QSslKey is null when the PEM does not hold the algorithm asked for, so the key is read as
    // RSA first and then as EC.
    if (key.isNull())
        key = QSslKey(keyPem, QSsl::Ec);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(QSslCertificate::fromPath(certs.serverCert));
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);

    // Written byte for byte, so the status line can say anything a hostile site would.
    m_http = std::make_unique<SimHttpServer>([this](const QHttpServerRequest &request,
                                                    QTcpSocket *socket) {
        ++requests;
        lastTarget = request.url().path(QUrl::FullyEncoded).toUtf8();
        if (request.url().hasQuery())
            lastTarget += '?' + request.url().query(QUrl::FullyEncoded).toUtf8();
        lastWasTls = qobject_cast<QSslSocket *>(socket) != nullptr;
        // Composed when the request arrives: changing status, reason or body during the delay
        // affects only later requests.
        const QByteArray answer =
            "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
            + "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\nConnection: close\r\n\r\n" + body;
        // The socket is the timer's context, so a client that goes away during the delay cancels
        // the write, and answers stays behind requests.
        QTimer::singleShot(delayMs, socket, [this, socket, answer] {
            socket->write(answer);
            socket->disconnectFromHost();
            ++answers;
        });
    });
    auto *server = new QSslServer(m_http.get());
    server->setSslConfiguration(tls);
    if (!server->listen(QHostAddress::LocalHost)) {
        m_error = server->errorString();
        return;
    }
    m_http->bind(server);
    m_port = server->serverPort();
    // The port was picked by the system, so the host can be set only after listen() succeeded.
    MakerSite::setHost(QStringLiteral("127.0.0.1:%1").arg(m_port));
    CurlNetwork::instance().setCaFile(QFile::encodeName(certs.caCert));
}

MakerSiteStandIn::~MakerSiteStandIn()
{
    if (CurlNetwork *network = CurlNetwork::existing())
        network->setCaFile({});
}
