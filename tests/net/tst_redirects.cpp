// A redirect may only lead a request, with its key and hash, to where the user pointed it: the
// same host and port, or the same host from http to https. Every other redirect ends the
// request with a reason that names where it led, and nothing is sent there.

#include "net/CurlNetwork.h"
#include "tests/support/EntryTestSupport.h"
#include "tools/panel-sim/TestCerts.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

const QByteArray PanelPath = "api/client/command.php";
const QByteArray InfoBody =
    "key=K1&hash=H1&action=info&ipaddr=true&hdd=true&mem=true&bw=true&status=true";
constexpr int Wait = 15000;

// Where a row's redirect points. The addresses are only known once the listeners run.
enum class Target {
    SameHost,             // the panel itself, under another folder
    SameHostHttps,        // the panel's https listener: the same host, from http to https
    OtherPort,            // the recorder on 127.0.0.1
    OtherHostName,        // "localhost" with the panel's own port
    OtherAddress,         // 127.0.0.2 with the panel's own port (the recorder listens there)
    HttpFromHttps,        // the recorder, reached from the panel's https listener
    HttpFromHttpsSpaced,  // the same, with a blank in the path
    ControlCharacter,     // the recorder, with a control character in the path
    BadPort,              // a port number out of range
};

}  // namespace

class RedirectsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void followsOnlyToTheSamePlace_data();
    void followsOnlyToTheSamePlace();
    void versionCheckFollowsTheSameRules_data();
    void versionCheckFollowsTheSameRules();

private:
    QTemporaryDir m_certDir;
    TestCerts m_certs;
};

void RedirectsTest::initTestCase()
{
    QVERIFY(m_certDir.isValid());
    m_certs = makeTestCerts(m_certDir.path());
    QVERIFY2(m_certs.ok, qPrintable(m_certs.error));
}

void RedirectsTest::cleanup()
{
    CurlNetwork::instance().setCaFile({});
}

void RedirectsTest::followsOnlyToTheSamePlace_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("startTls");
    QTest::addColumn<Target>("target");
    // Followed rows: empty. Refused rows: the reason, with PANEL, HTTPS and OTHER standing for
    // the panel's port, its https port and the recorder's port.
    QTest::addColumn<QByteArray>("reason");

    const QByteArray advice = "; change the server's host to that address.";
    for (const int status : {301, 302, 303, 307, 308}) {
        const auto row = [status](const char *name) -> QTestData * {
            return &(QTest::addRow("%d %s", status, name) << status);
        };
        *row("to the same host") << false << Target::SameHost << QByteArray();
        *row("to the same host over https") << false << Target::SameHostHttps << QByteArray();
        *row("to another port") << false << Target::OtherPort
                                << "The control panel moved to http://127.0.0.1:OTHER/" + advice;
        *row("to another host name")
            << false << Target::OtherHostName
            << "The control panel moved to http://localhost:PANEL/" + advice;
        *row("to another address") << false << Target::OtherAddress
                                   << "The control panel moved to http://127.0.0.2:PANEL/" + advice;
        *row("from https to http")
            << true << Target::HttpFromHttps
            << QByteArray("The control panel redirected from https to plain http "
                          "(http://127.0.0.1:OTHER/api/client/command.php); the redirect was "
                          "refused.");
        *row("from https to http, blank in the path")
            << true << Target::HttpFromHttpsSpaced
            << QByteArray("The control panel redirected from https to plain http "
                          "(http://127.0.0.1:OTHER/a%20b); the redirect was refused.");
        *row("to an address with a control character")
            << false << Target::ControlCharacter
            << QByteArray("The control panel redirected to an address that cannot be read: "
                          "\"http://127.0.0.1:OTHER/%01\".");
        *row("to a port out of range")
            << false << Target::BadPort
            << QByteArray("The control panel redirected to an address that cannot be read: "
                          "\"http://127.0.0.1:99999/api/client/command.php\".");
    }
}

void RedirectsTest::followsOnlyToTheSamePlace()
{
    QFETCH(int, status);
    QFETCH(bool, startTls);
    QFETCH(Target, target);
    QFETCH(QByteArray, reason);

    EntryFixture f;
    QVERIFY(f.sim.listenHttp());
    QVERIFY2(f.sim.listenHttps({m_certs.serverCert, m_certs.serverKey}),
             qPrintable(f.sim.errorString()));
    CurlNetwork::instance().setCaFile(m_certs.caCert.toLocal8Bit());
    RawHttpServer other;
    QVERIFY(other.listen());
    // Another address of this machine on the panel's own port: only the host differs.
    RawHttpServer otherAddress;
    QVERIFY(otherAddress.listen(QHostAddress(QStringLiteral("127.0.0.2")), f.sim.httpPort()));

    const QByteArray panelPort = QByteArray::number(f.sim.httpPort());
    const QByteArray otherPort = QByteArray::number(other.port());
    QByteArray location;
    switch (target) {
    case Target::SameHost:
        location = f.sim.httpBase() + "moved/" + PanelPath;
        break;
    case Target::SameHostHttps:
        location = f.sim.httpsBase() + PanelPath;
        break;
    case Target::OtherPort:
    case Target::HttpFromHttps:
        location = other.base() + PanelPath;
        break;
    case Target::OtherHostName:
        location = "http://localhost:" + panelPort + '/' + PanelPath;
        break;
    case Target::OtherAddress:
        location = otherAddress.base() + PanelPath;
        break;
    case Target::HttpFromHttpsSpaced:
        location = other.base() + "a b";
        break;
    case Target::ControlCharacter:
        location = other.base() + '\x01';
        break;
    case Target::BadPort:
        location = "http://127.0.0.1:99999/" + PanelPath;
        break;
    }
    SimFault redirect;
    redirect.kind = SimFault::Kind::Redirect;
    redirect.status = status;
    redirect.location = location;
    redirect.remaining = 1;
    f.sim.setFault("K1", redirect);

    TQuelvoVM *entry = f.add(startTls ? f.sim.httpsBase() : f.sim.httpBase(), "K1");
    entry->Poll();
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 1, Wait);

    // Whatever the redirect, nothing reached the other listeners.
    QCOMPARE(other.received, QByteArray());
    QCOMPARE(other.connections, 0);
    QCOMPARE(otherAddress.received, QByteArray());
    QCOMPARE(otherAddress.connections, 0);

    if (reason.isEmpty()) {
        // Asked again the same way, so the panel's answer reaches the entry.
        QCOMPARE(entry->LastHttpStatus, 200);
        QCOMPARE(entry->CallResult.HostName, QByteArray("web-K1"));
        QCOMPARE(entry->CallResult.Status, QByteArray("success"));
        QCOMPARE(f.sim.requestCount("K1"), 2);
        const SimRequest last = f.sim.lastRequest("K1");
        QCOMPARE(last.method, QByteArray("POST"));
        QCOMPARE(last.body, InfoBody);
        QCOMPARE(last.tls, target == Target::SameHostHttps);
        if (target == Target::SameHost)
            QCOMPARE(last.path, "/moved/" + PanelPath);
        return;
    }
    reason.replace("PANEL", panelPort).replace("OTHER", otherPort);
    QCOMPARE(entry->LastHttpStatus, status);
    QCOMPARE(entry->LastHttpMsg, reason);
    QCOMPARE(entry->CallResult.Status, QByteArray::number(status));
    QCOMPARE(entry->CallResult.StatusMsg, reason);
    QCOMPARE(f.seen.flashes, 1);
    // The panel itself was asked once, under the name the user gave it.
    QCOMPARE(f.sim.totalRequests(), 1);
}

void RedirectsTest::versionCheckFollowsTheSameRules_data()
{
    QTest::addColumn<bool>("toSameHost");
    QTest::addColumn<int>("status");
    QTest::newRow("same host, 302") << true << 302;
    QTest::newRow("same host, 308") << true << 308;
    QTest::newRow("another port, 302") << false << 302;
    QTest::newRow("another port, 307") << false << 307;
}

void RedirectsTest::versionCheckFollowsTheSameRules()
{
    QFETCH(bool, toSameHost);
    QFETCH(int, status);

    PanelSim sim;
    QVERIFY(sim.listenHttp());
    RawHttpServer other;
    QVERIFY(other.listen());
    const QByteArray target = toSameHost ? sim.httpBase() + "sim/state"
                                         : other.base() + "apps/versioncheck.php?app=MyQuelvoVM";
    // The simulator's hop answers a GET with a redirect to `to`.
    const QByteArray hop = sim.httpBase() + "sim/hop/1?code=" + QByteArray::number(status)
                           + "&to=" + QUrl::toPercentEncoding(QString::fromLatin1(target));

    const HttpOutcome outcome = getAndWait(hop);
    QCOMPARE(other.received, QByteArray());
    if (toSameHost) {
        QVERIFY2(!outcome.failed(), outcome.errorText.constData());
        QCOMPARE(outcome.httpStatus, 200);
        QVERIFY(outcome.body.startsWith('{'));
        return;
    }
    QVERIFY(outcome.failed());
    QCOMPARE(outcome.httpStatus, status);
    QCOMPARE(outcome.errorText,
             "The web site moved to " + target + "; the redirect was not followed.");
}

QTEST_MAIN(RedirectsTest)
#include "tst_redirects.moc"
