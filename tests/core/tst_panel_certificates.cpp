/*
 * Checks how a session remembers the certificates its https panels present, and when it forgets
 * them. Servers are added to a session and polled against a simulator that uses certificates made
 * for the test. PanelCertificates then holds one certificate per panel address and signals what it
 * saw or dropped. The last test covers the pinned key of a single entry, which depends on address
 * and API key.
 */
#include "core/PanelCertificates.h"
#include "net/CurlNetwork.h"
#include "tests/support/EntryTestSupport.h"
#include "tools/panel-sim/TestCerts.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int Wait = 15000;

}  // namespace

// The session keeps what each https panel showed, by the address its servers use.
class PanelCertificatesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void keptPerPanelAddress();
    void followsTheServersThatUseIt();
    void trustedKeyGoesWithAnotherAddressOrKey_data();
    void trustedKeyGoesWithAnotherAddressOrKey();

private:
    // Holds the certificate files and deletes them when this object goes, so they last for all the
    // tests.
    QTemporaryDir m_certDir;
    TestCerts m_certs;
};

void PanelCertificatesTest::initTestCase()
{
    QVERIFY(m_certDir.isValid());
    m_certs = makeTestCerts(m_certDir.path());
    QVERIFY2(m_certs.ok, qPrintable(m_certs.error));
    // Set on the shared network object before any request, so that the certificates of the test
    // authority pass the check.
    CurlNetwork::instance().setCaFile(m_certs.caCert.toLocal8Bit());
}

void PanelCertificatesTest::keptPerPanelAddress()
{
    EntryFixture f;
    QVERIFY(f.sim.listenHttp());
    // This certificate ends within days, which lets the check of the remaining days recognise it.
    QVERIFY(f.sim.listenHttps({m_certs.soonCert, m_certs.soonKey}));
    PanelCertificates &certificates = f.session.certificates();
    QSignalSpy seen(&certificates, &PanelCertificates::certificateSeen);
    // Two servers on one https panel, one on a plain-http panel.
    f.add(f.sim.httpsBase(), "K1");
    f.add(f.sim.httpsBase(), "K2");
    f.add(f.sim.httpBase(), "K3");
    StartAll();
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 3, Wait);

    // Two servers share one address, and the plain-http panel adds none, so a single entry is
    // expected.
    QCOMPARE(certificates.addresses(), QList<QByteArray>{f.sim.httpsBase()});
    QVERIFY(!certificates.certificate(f.sim.httpBase()));
    const std::optional<PeerCertificate> kept = certificates.certificate(f.sim.httpsBase());
    QVERIFY(kept);
    QCOMPARE(kept->subject, QStringLiteral("CN=127.0.0.1"));
    // daysTo counts changes of date rather than full days, so the result can be 2 or 3 depending
    // on the hour.
    const qint64 daysLeft = QDateTime::currentDateTimeUtc().daysTo(kept->notAfter);
    QVERIFY2(daysLeft >= 2 && daysLeft <= 3, qPrintable(QString::number(daysLeft)));

    // Each server's request told it once; only the first told something new.
    QCOMPARE(seen.size(), 2);
    // The signal carries the address, the certificate, and whether it was new for that address.
    QCOMPARE(seen.at(0).at(0).toByteArray(), f.sim.httpsBase());
    QCOMPARE(seen.at(0).at(2).toBool(), true);
    QCOMPARE(seen.at(1).at(2).toBool(), false);
    QVERIFY(seen.at(1).at(1).value<PeerCertificate>().sameAs(*kept));

    // Polls on the kept connections tell nothing more.
    f.session.pollAll();
    // Three more requests finished, and the spy must still hold the two signals from before.
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 6, Wait);
    QCOMPARE(seen.size(), 2);
}

void PanelCertificatesTest::followsTheServersThatUseIt()
{
    EntryFixture f;
    QVERIFY(f.sim.listenHttp());
    QVERIFY(f.sim.listenHttps({m_certs.serverCert, m_certs.serverKey}));
    const QByteArray panel = f.sim.httpsBase();
    PanelCertificates &certificates = f.session.certificates();
    QSignalSpy forgotten(&certificates, &PanelCertificates::certificateForgotten);
    const ServerConfig one{QStringLiteral("one"), panel, "K1", "H1", true, 60};
    const ServerConfig two{QStringLiteral("two"), panel, "K2", "H2", true, 60};
    f.session.replaceServers({one, two});
    StartAll();
    // The certificate arrives with the first finished request, so the changes below start from a
    // filled entry.
    QTRY_VERIFY_WITH_TIMEOUT(certificates.certificate(panel).has_value(), Wait);

    // The same panels again: kept, though the pooled connections are not made anew.
    f.session.replaceServers({two, one});
    QVERIFY(certificates.certificate(panel));
    // One server moves elsewhere, the other still uses the panel.
    ServerConfig moved = one;
    moved.host = f.sim.httpBase();
    // Index 1 is now "one", because the list was last replaced in the order two, one.
    f.session.updateServer(1, moved);
    QVERIFY(certificates.certificate(panel));
    QCOMPARE(forgotten.size(), 0);
    // The last one goes: so does the certificate.
    f.session.removeServer(0);
    // Index 0 was "two", the last server on the https panel; "one" already uses the plain-http
    // address.
    QVERIFY(!certificates.certificate(panel));
    // Exactly one signal for the whole sequence: replacing the list and moving one server must not
    // have sent any.
    QCOMPARE(forgotten.size(), 1);
    QCOMPARE(forgotten.first().first().toByteArray(), panel);
    QVERIFY(certificates.addresses().isEmpty());
}

void PanelCertificatesTest::trustedKeyGoesWithAnotherAddressOrKey_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("kept");
    QTest::newRow("renamed only") << QByteArray("https://panel.example/") << QByteArray("K1")
                                  << true;
    // Addresses that differ only in the final slash count as the same panel.
    QTest::newRow("the same address without its slash")
        << QByteArray("https://panel.example") << QByteArray("K1") << true;
    // A pin vouches for one panel's key, so it must not be carried to another address.
    QTest::newRow("another address")
        << QByteArray("https://other.example/") << QByteArray("K1") << false;
    QTest::newRow("another API key")
        << QByteArray("https://panel.example/") << QByteArray("K2") << false;
}

void PanelCertificatesTest::trustedKeyGoesWithAnotherAddressOrKey()
{
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, key);
    QFETCH(bool, kept);
    TQuelvoVM entry("https://panel.example/", "K1", "H1", QStringLiteral("one"), false, 60);
    // The form libcurl expects for a pinned key: "sha256//" and the base64 text of a 32-byte hash.
    const QByteArray pin = "sha256//" + QByteArray(32, 'p').toBase64();
    entry.setPinnedKey(pin);
    // Name, watching and interval change in every row, so the rows that keep the pin also show
    // that these three do not matter.
    entry.RedoSettings(host, key, "H1", QStringLiteral("renamed"), true, 30);
    QCOMPARE(entry.pinnedKey(), kept ? pin : QByteArray());
}

QTEST_GUILESS_MAIN(PanelCertificatesTest)
#include "tst_panel_certificates.moc"
