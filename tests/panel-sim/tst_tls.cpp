/*
 * Checks the simulator's HTTPS side with real QSslSocket clients: which certificates pass
 * verification, which fail and why, and whether requests and faults work over TLS as they do over
 * plain HTTP. initTestCase() creates the certificate files once, and the tests share them
 * read-only. Each test starts its own PanelSim with the pair it needs and connects with a socket
 * from trustingSocket(), which accepts nothing but the test CA. Once encrypted, that socket is
 * moved into a RawHttp, which sends the requests and reads the replies.
 */
#include "tests/panel-sim/RawHttp.h"
#include "tests/panel-sim/SimFixtures.h"
#include "tools/panel-sim/PanelSim.h"
#include "tools/panel-sim/TestCerts.h"

#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

class TlsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void servesHttpsToAClientTrustingTheTestCa_data();
    void servesHttpsToAClientTrustingTheTestCa();
    void certificatesFailVerificationForTheirReason_data();
    void certificatesFailVerificationForTheirReason();
    void servesHttpAndHttpsAtOnce();
    void streamsOversizedBodyOverTls_data();
    void streamsOversizedBodyOverTls();
    void refusesMissingCertificateOrKey();

private:
    std::unique_ptr<QSslSocket> trustingSocket() const;

    // Holds the certificate and key files and deletes them when the test object is destroyed, so
    // it must live as long as the paths in m_certs are used.
    QTemporaryDir m_dir;
    TestCerts m_certs;
};

void TlsTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_certs = makeTestCerts(m_dir.path());
    QVERIFY2(m_certs.ok, qPrintable(m_certs.error));
}

// The CA list is replaced, not extended, so the result does not depend on the certificates
// installed on the machine. With VerifyPeer a verification error ends the handshake, since no test
// ignores errors.
std::unique_ptr<QSslSocket> TlsTest::trustingSocket() const
{
    auto socket = std::make_unique<QSslSocket>();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromPath(m_certs.caCert));
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket->setSslConfiguration(configuration);
    return socket;
}

void TlsTest::servesHttpsToAClientTrustingTheTestCa_data()
{
    QTest::addColumn<QString>("peerName");
    // An empty peer name makes Qt verify the certificate against the address it connects to;
    // otherwise the given name is used. The two rows together require the server certificate to be
    // valid for both.
    QTest::newRow("by address") << QString();
    QTest::newRow("by name") << QStringLiteral("localhost");
}

void TlsTest::servesHttpsToAClientTrustingTheTestCa()
{
    QFETCH(QString, peerName);
    PanelSim sim;
    sim.setDrift(false);
    sim.addServer(alphaServer());
    QVERIFY2(sim.listenHttps({m_certs.serverCert, m_certs.serverKey}),
             qPrintable(sim.errorString()));
    QCOMPARE(sim.httpsBase(), "https://127.0.0.1:" + QByteArray::number(sim.httpsPort()) + '/');
    // No plain port is opened along with the HTTPS one.
    QCOMPARE(sim.httpPort(), quint16(0));

    auto socket = trustingSocket();
    // Both spies are set up before connecting and while the socket is still owned here, because it
    // is moved into RawHttp further down.
    QSignalSpy encrypted(socket.get(), &QSslSocket::encrypted);
    QSignalSpy errors(socket.get(), &QSslSocket::sslErrors);
    socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), sim.httpsPort(), peerName);
    QVERIFY(encrypted.wait());
    QCOMPARE(errors.count(), 0);

    RawHttp http(std::move(socket));
    http.post(alphaInfoBody());
    const RawReply first = http.read();
    QVERIFY(first.complete);
    QVERIFY(first.body.contains("<hdd>1000,250,750,25</hdd>"));
    http.post(alphaBody("&action=shutdown&status=true"));
    QVERIFY(http.read().body.endsWith("<vmstat>offline</vmstat>"));
    QVERIFY(sim.lastRequest("alphaKEY1").tls);
    // Both requests went over the same connection, so the simulator keeps TLS connections open
    // between replies.
    QCOMPARE(sim.connectionCount(), 1);
}

void TlsTest::certificatesFailVerificationForTheirReason_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("peerName");
    QTest::addColumn<QSslError::SslError>("expected");
    QTest::newRow("wrong host") << QStringLiteral("wronghost") << QString()
                                << QSslError::HostNameMismatch;
    // The name that suits the normal server certificate must be refused here as well as the
    // address.
    QTest::newRow("wrong host by name")
        << QStringLiteral("wronghost") << QStringLiteral("localhost")
        << QSslError::HostNameMismatch;
    QTest::newRow("expired") << QStringLiteral("expired") << QString()
                             << QSslError::CertificateExpired;
    QTest::newRow("self-signed") << QStringLiteral("untrusted") << QString()
                                 << QSslError::SelfSignedCertificate;
}

void TlsTest::certificatesFailVerificationForTheirReason()
{
    QFETCH(QString, which);
    QFETCH(QString, peerName);
    QFETCH(QSslError::SslError, expected);
    // Every value other than "wronghost" and "expired" selects the untrusted pair, so a new row
    // needs its own branch here.
    const TlsFiles files =
        which == QLatin1String("wronghost") ? TlsFiles{m_certs.wrongHostCert, m_certs.wrongHostKey}
        : which == QLatin1String("expired") ? TlsFiles{m_certs.expiredCert, m_certs.expiredKey}
                                            : TlsFiles{m_certs.untrustedCert, m_certs.untrustedKey};
    // No server is added: the handshake fails before any request could be sent.
    PanelSim sim;
    QVERIFY2(sim.listenHttps(files), qPrintable(sim.errorString()));

    auto socket = trustingSocket();
    QSignalSpy errors(socket.get(), &QSslSocket::sslErrors);
    socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), sim.httpsPort(), peerName);
    QVERIFY(errors.wait());
    QList<QSslError::SslError> kinds;
    // One signal carries the whole list of errors found in the handshake, so the expected kind is
    // searched for among them and need not come first or alone.
    for (const QSslError &error : errors.at(0).at(0).value<QList<QSslError>>())
        kinds.append(error.error());
    QVERIFY2(kinds.contains(expected), qPrintable(QString::number(kinds.size())));
    // A certificate meant to fail for another reason must still match the host. Otherwise the
    // expired and self-signed rows could fail for the wrong name as well.
    QVERIFY(!kinds.contains(QSslError::HostNameMismatch)
            || expected == QSslError::HostNameMismatch);
}

void TlsTest::servesHttpAndHttpsAtOnce()
{
    PanelSim sim;
    sim.addServer(alphaServer());
    QVERIFY(sim.listenHttp());
    QVERIFY(sim.listenHttps({m_certs.serverCert, m_certs.serverKey}));
    QVERIFY(sim.httpPort() != sim.httpsPort());
    // A second call while the plain port is open is refused, and the requests below show that the
    // first listener goes on working.
    QVERIFY(!sim.listenHttp());

    RawHttp plain;
    QVERIFY(plain.connectTo(sim.httpPort()));
    plain.post(alphaBody("&action=status"));
    QVERIFY(plain.read().complete);
    // Has to be checked before the secure request is sent, which then becomes the last request.
    QVERIFY(!sim.lastRequest().tls);

    auto socket = trustingSocket();
    QSignalSpy encrypted(socket.get(), &QSslSocket::encrypted);
    socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), sim.httpsPort());
    QVERIFY(encrypted.wait());
    RawHttp secure(std::move(socket));
    secure.post(alphaBody("&action=status"));
    QVERIFY(secure.read().complete);
    QVERIFY(sim.lastRequest().tls);
    // Requests are counted per key across both ports, and connections across both as well: one
    // plain and one secure make 2 and 2.
    QCOMPARE(sim.requestCount("alphaKEY1"), 2);
    QCOMPARE(sim.connectionCount(), 2);
}

void TlsTest::streamsOversizedBodyOverTls_data()
{
    QTest::addColumn<bool>("withLength");
    QTest::newRow("with length") << true;
    QTest::newRow("ended by closing") << false;
}

void TlsTest::streamsOversizedBodyOverTls()
{
    QFETCH(bool, withLength);
    // 3 MiB, or 3145728 bytes. When the end is marked by closing, the connection may not be shut
    // down before all of it has been encrypted and sent, or the size check fails.
    const qint64 size = 3 * 1024 * 1024;
    PanelSim sim;
    sim.addServer(alphaServer());
    SimFault fault;
    fault.kind = SimFault::Kind::Oversized;
    fault.size = size;
    fault.withLength = withLength;
    sim.setFault("alphaKEY1", fault);
    QVERIFY(sim.listenHttps({m_certs.serverCert, m_certs.serverKey}));

    auto socket = trustingSocket();
    QSignalSpy encrypted(socket.get(), &QSslSocket::encrypted);
    socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), sim.httpsPort());
    QVERIFY(encrypted.wait());
    RawHttp http(std::move(socket));
    http.post(alphaInfoBody());
    const RawReply reply = http.read();
    QVERIFY(reply.complete);
    QCOMPARE(reply.body.size(), size);
}

void TlsTest::refusesMissingCertificateOrKey()
{
    PanelSim sim;
    QVERIFY(!sim.listenHttps({m_dir.filePath(QStringLiteral("none.pem")), m_certs.serverKey}));
    QVERIFY(sim.errorString().contains(QStringLiteral("none.pem")));
    QVERIFY(!sim.listenHttps({m_certs.serverCert, m_dir.filePath(QStringLiteral("none.key"))}));
    QVERIFY(sim.errorString().contains(QStringLiteral("none.key")));
    // This file exists and can be read, but it holds a certificate where a private key is
    // expected, so being present is not enough.
    QVERIFY(!sim.listenHttps({m_certs.serverCert, m_certs.caCert}));
    // None of the three failed attempts may leave a port open.
    QCOMPARE(sim.httpsPort(), quint16(0));
}

QTEST_GUILESS_MAIN(TlsTest)
#include "tst_tls.moc"
