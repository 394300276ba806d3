#include "net/CurlNetwork.h"
#include "net/CurlRequest.h"
#include "tests/support/SimServers.h"
#include "tools/panel-sim/PanelSim.h"
#include "tools/panel-sim/TestCerts.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

const QByteArray PanelPath = "api/client/command.php";
const QByteArray FormType = "application/x-www-form-urlencoded";
constexpr int Wait = 15000;

QByteArray infoBody()
{
    return "key=K1&hash=H1&action=info&status=true";
}

// One request and what it told.
struct Client {
    Client()
    {
        QObject::connect(request.get(), &CurlRequest::certificateSeen, request.get(),
                         [this](const PeerCertificate &certificate) {
                             certificates.append(certificate);
                             finishedBeforeCertificate = outcomes.size();
                         });
        QObject::connect(request.get(), &CurlRequest::finished, request.get(),
                         [this](const HttpOutcome &outcome) { outcomes.append(outcome); });
    }
    void poll(const QByteArray &base) { request->post(base + PanelPath, infoBody(), FormType); }
    QList<HttpOutcome> outcomes;
    QList<PeerCertificate> certificates;
    qsizetype finishedBeforeCertificate = -1;
    std::unique_ptr<CurlRequest> request =
        std::make_unique<CurlRequest>(QByteArray("the control panel"));
};

}  // namespace

Q_DECLARE_METATYPE(CertificateProblem)

class PeerCertificatesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void readsTheVerifiedPeersCertificate_data();
    void readsTheVerifiedPeersCertificate();
    void readsOncePerConnection();
    void tellsNothingOfPlainHttpOrRefusedPeers_data();
    void tellsNothingOfPlainHttpOrRefusedPeers();
    void probeReadsWithoutSending_data();
    void probeReadsWithoutSending();
    void pinnedKeyStandsInForTheAuthorities_data();
    void pinnedKeyStandsInForTheAuthorities();

private:
    QTemporaryDir m_certDir;
    TestCerts m_certs;
};

void PeerCertificatesTest::initTestCase()
{
    QVERIFY(m_certDir.isValid());
    m_certs = makeTestCerts(m_certDir.path());
    QVERIFY2(m_certs.ok, qPrintable(m_certs.error));
}

void PeerCertificatesTest::cleanup()
{
    CurlNetwork::instance().setCaFile({});
}

void PeerCertificatesTest::readsTheVerifiedPeersCertificate_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("key");
    QTest::newRow("valid for years") << m_certs.serverCert << m_certs.serverKey;
    QTest::newRow("expires in 3 days") << m_certs.soonCert << m_certs.soonKey;
}

void PeerCertificatesTest::readsTheVerifiedPeersCertificate()
{
    QFETCH(QString, certificate);
    QFETCH(QString, key);
    PanelSim sim;
    sim.addServer(simServer("K1", "H1"));
    QVERIFY2(sim.listenHttps({certificate, key}), qPrintable(sim.errorString()));
    CurlNetwork::instance().setCaFile(m_certs.caCert.toLocal8Bit());

    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    Client client;
    client.poll(sim.httpsBase());
    QTRY_COMPARE_WITH_TIMEOUT(client.outcomes.size(), 1, Wait);
    QVERIFY2(!client.outcomes.first().failed(), client.outcomes.first().errorText.constData());
    QCOMPARE(client.certificates.size(), 1);
    QCOMPARE(client.finishedBeforeCertificate, 0);  // told before the reply

    const PeerCertificate seen = client.certificates.first();
    QCOMPARE(seen.subject, QStringLiteral("CN=127.0.0.1"));
    QCOMPARE(seen.issuer, QStringLiteral("CN=Quelvo Panel Sim Test CA"));
    const QByteArray expectedHash = publicKeyHashOf(certificate);
    QCOMPARE(expectedHash.size(), 32);
    QCOMPARE(seen.spkiSha256, expectedHash);
    QCOMPARE(seen.pinnedKeyOption(), "sha256//" + expectedHash.toBase64());
    QCOMPARE(seen.fingerprintText().size(), 32 * 3 - 1);
    const QDateTime notAfter = notAfterOf(certificate);
    QVERIFY(notAfter.isValid());
    QCOMPARE(seen.notAfter, notAfter);
    QCOMPARE(seen.notAfter.timeSpec(), Qt::UTC);
    QVERIFY(seen.notBefore < seen.notAfter);
    QVERIFY(seen.seenAt >= before && seen.seenAt <= QDateTime::currentDateTimeUtc());
}

void PeerCertificatesTest::readsOncePerConnection()
{
    auto sim = std::make_unique<PanelSim>();
    sim->addServer(simServer("K1", "H1"));
    QVERIFY(sim->listenHttps({m_certs.serverCert, m_certs.serverKey}));
    CurlNetwork::instance().setCaFile(m_certs.caCert.toLocal8Bit());
    const QByteArray base = sim->httpsBase();

    Client client;
    client.poll(base);
    QTRY_COMPARE_WITH_TIMEOUT(client.outcomes.size(), 1, Wait);
    // The connection is kept: the next polls make no handshake and read nothing.
    for (int poll = 2; poll <= 3; ++poll) {
        client.poll(base);
        QTRY_COMPARE_WITH_TIMEOUT(client.outcomes.size(), poll, Wait);
        QVERIFY(!client.outcomes.last().failed());
    }
    QCOMPARE(client.certificates.size(), 1);

    // Another request reuses the pooled connection, and still learns the certificate once.
    Client other;
    other.poll(base);
    QTRY_COMPARE_WITH_TIMEOUT(other.outcomes.size(), 1, Wait);
    QCOMPARE(other.certificates.size(), 1);
    QCOMPARE(other.certificates.first().spkiSha256, client.certificates.first().spkiSha256);
    QCOMPARE(sim->totalRequests(), 4);
    other.poll(base);
    QTRY_COMPARE_WITH_TIMEOUT(other.outcomes.size(), 2, Wait);
    QCOMPARE(other.certificates.size(), 1);

    // A new panel on the same address with another certificate: the old connection is gone,
    // the new one is read.
    const quint16 port = sim->httpsPort();
    sim.reset();
    PanelSim renewed;
    renewed.addServer(simServer("K1", "H1"));
    QVERIFY(
        renewed.listenHttps({m_certs.soonCert, m_certs.soonKey}, QHostAddress::LocalHost, port));
    client.poll(renewed.httpsBase());
    QTRY_COMPARE_WITH_TIMEOUT(client.outcomes.size(), 4, Wait);
    QVERIFY2(!client.outcomes.last().failed(), client.outcomes.last().errorText.constData());
    QCOMPARE(client.certificates.size(), 2);
    QCOMPARE(client.certificates.last().spkiSha256, publicKeyHashOf(m_certs.soonCert));
}

void PeerCertificatesTest::tellsNothingOfPlainHttpOrRefusedPeers_data()
{
    QTest::addColumn<QString>("certificate");  // empty: plain http
    QTest::addColumn<QString>("key");
    QTest::addColumn<CertificateProblem>("problem");
    QTest::newRow("plain http") << QString() << QString() << CertificateProblem::None;
    QTest::newRow("self-signed") << m_certs.untrustedCert << m_certs.untrustedKey
                                 << CertificateProblem::Untrusted;
    QTest::newRow("expired") << m_certs.expiredCert << m_certs.expiredKey
                             << CertificateProblem::Expired;
    QTest::newRow("wrong host") << m_certs.wrongHostCert << m_certs.wrongHostKey
                                << CertificateProblem::OtherCheck;
}

void PeerCertificatesTest::tellsNothingOfPlainHttpOrRefusedPeers()
{
    QFETCH(QString, certificate);
    QFETCH(QString, key);
    QFETCH(CertificateProblem, problem);
    PanelSim sim;
    sim.addServer(simServer("K1", "H1"));
    CurlNetwork::instance().setCaFile(m_certs.caCert.toLocal8Bit());
    if (certificate.isEmpty())
        QVERIFY(sim.listenHttp());
    else
        QVERIFY(sim.listenHttps({certificate, key}));

    Client client;
    client.poll(certificate.isEmpty() ? sim.httpBase() : sim.httpsBase());
    QTRY_COMPARE_WITH_TIMEOUT(client.outcomes.size(), 1, Wait);
    QCOMPARE(client.outcomes.first().failed(), !certificate.isEmpty());
    QCOMPARE(client.outcomes.first().certificateProblem, problem);
    QVERIFY(client.certificates.isEmpty());
}

void PeerCertificatesTest::probeReadsWithoutSending_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("read");
    QTest::newRow("self-signed") << m_certs.untrustedCert << m_certs.untrustedKey << true;
    QTest::newRow("expired") << m_certs.expiredCert << m_certs.expiredKey << true;
    // The host name is checked even here: no pin could make such a panel work.
    QTest::newRow("wrong host") << m_certs.wrongHostCert << m_certs.wrongHostKey << false;
}

void PeerCertificatesTest::probeReadsWithoutSending()
{
    QFETCH(QString, certificate);
    QFETCH(QString, key);
    QFETCH(bool, read);
    PanelSim sim;
    sim.addServer(simServer("K1", "H1"));
    QVERIFY(sim.listenHttps({certificate, key}));
    QVERIFY(sim.listenHttp());
    int requests = 0;
    connect(&sim, &PanelSim::requestReceived, this, [&] { ++requests; });

    Client client;
    client.request->probeCertificate(sim.httpsBase() + PanelPath);
    QTRY_COMPARE_WITH_TIMEOUT(client.outcomes.size(), 1, Wait);
    const HttpOutcome outcome = client.outcomes.first();
    QCOMPARE(outcome.failed(), !read);
    QCOMPARE(outcome.httpStatus, 0);
    QCOMPARE(client.certificates.size(), read ? 1 : 0);
    if (read)
        QCOMPARE(client.certificates.first().spkiSha256, publicKeyHashOf(certificate));
    QCOMPARE(requests, 0);
    QCOMPARE(sim.totalRequests(), 0);

    // Plain http has no certificate to show; nothing is asked there either.
    Client plain;
    plain.request->probeCertificate(sim.httpBase() + PanelPath);
    QTRY_COMPARE_WITH_TIMEOUT(plain.outcomes.size(), 1, Wait);
    QVERIFY(plain.outcomes.first().failed());
    QCOMPARE(requests, 0);
}

void PeerCertificatesTest::pinnedKeyStandsInForTheAuthorities_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("pinnedTo");  // the certificate whose key is pinned
    QTest::addColumn<CertificateProblem>("problem");
    QTest::addColumn<QByteArray>("reasonStart");

    QTest::newRow("self-signed, its key pinned")
        << m_certs.untrustedCert << m_certs.untrustedKey << m_certs.untrustedCert
        << CertificateProblem::None << QByteArray();
    QTest::newRow("another self-signed key on the address")
        << m_certs.otherUntrustedCert << m_certs.otherUntrustedKey << m_certs.untrustedCert
        << CertificateProblem::KeyChanged
        << QByteArray("The panel's certificate changed since you trusted it");
    QTest::newRow("authority-signed, another key pinned")
        << m_certs.serverCert << m_certs.serverKey << m_certs.untrustedCert
        << CertificateProblem::KeyChanged
        << QByteArray("The panel's certificate changed since you trusted it");
    QTest::newRow("pinned, but for another host name")
        << m_certs.wrongHostCert << m_certs.wrongHostKey << m_certs.wrongHostCert
        << CertificateProblem::OtherCheck
        << QByteArray("The control panel's certificate could not be verified: ");
    QTest::newRow("pinned, but expired")
        << m_certs.expiredCert << m_certs.expiredKey << m_certs.expiredCert
        << CertificateProblem::Expired
        << QByteArray("The control panel's certificate could not be verified: it expired on "
                      "2020-02-01T00:00:00Z.");
}

void PeerCertificatesTest::pinnedKeyStandsInForTheAuthorities()
{
    QFETCH(QString, certificate);
    QFETCH(QString, key);
    QFETCH(QString, pinnedTo);
    QFETCH(CertificateProblem, problem);
    QFETCH(QByteArray, reasonStart);
    PanelSim sim;
    sim.addServer(simServer("K1", "H1"));
    QVERIFY(sim.listenHttps({certificate, key}));
    // The test CA is not trusted here: the pin alone decides.

    Client client;
    const QByteArray hash = publicKeyHashOf(pinnedTo);
    QCOMPARE(hash.size(), 32);
    client.request->setPinnedKey("sha256//" + hash.toBase64());
    client.poll(sim.httpsBase());
    QTRY_COMPARE_WITH_TIMEOUT(client.outcomes.size(), 1, Wait);
    const HttpOutcome outcome = client.outcomes.first();
    QCOMPARE(outcome.certificateProblem, problem);
    if (problem == CertificateProblem::None) {
        QVERIFY2(!outcome.failed(), outcome.errorText.constData());
        QCOMPARE(outcome.httpStatus, 200);
        QCOMPARE(sim.requestCount("K1"), 1);
        QCOMPARE(client.certificates.size(), 1);
        QCOMPARE(client.certificates.first().spkiSha256, hash);
    } else {
        QVERIFY(outcome.failed());
        QVERIFY2(outcome.errorText.startsWith(reasonStart), outcome.errorText.constData());
        QCOMPARE(sim.requestCount("K1"), 0);  // the key and hash never left
        QVERIFY(client.certificates.isEmpty());
    }

    // Another request with another pin never rides on the connection the first one made.
    Client other;
    other.request->setPinnedKey("sha256//" + QByteArray(32, 'x').toBase64());
    other.poll(sim.httpsBase());
    QTRY_COMPARE_WITH_TIMEOUT(other.outcomes.size(), 1, Wait);
    QVERIFY(other.outcomes.first().failed());
    if (problem == CertificateProblem::None)
        QCOMPARE(other.outcomes.first().certificateProblem, CertificateProblem::KeyChanged);

    // Without the pin, the same request is checked against the authorities again.
    client.request->setPinnedKey({});
    client.poll(sim.httpsBase());
    QTRY_COMPARE_WITH_TIMEOUT(client.outcomes.size(), 2, Wait);
    QVERIFY(client.outcomes.last().failed());
}

QTEST_GUILESS_MAIN(PeerCertificatesTest)
#include "tst_peer_certificates.moc"
