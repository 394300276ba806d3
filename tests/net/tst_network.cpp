/*
 * Runs CurlRequest and the one CurlNetwork behind it against real servers on the loopback
 * interface, and checks what comes back as an HttpOutcome. A typical case starts a PanelSim or a
 * RawHttpServer, prepares a fault if it wants one, posts through a Client, spins the event loop
 * until the expected number of outcomes has arrived, and then compares the outcome with what the
 * server recorded. The cases share the single CurlNetwork instance, so pooled connections, the CA
 * file and the limits outlive a case unless they are reset. The way of watching sockets has to be
 * chosen before that instance exists, which is why it happens in the setup step.
 */
#include "net/CurlNetwork.h"
#include "net/CurlRequest.h"
#include "tests/support/EntryTestSupport.h"
#include "tools/panel-sim/PanelSim.h"
#include "tools/panel-sim/TestCerts.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <algorithm>
#include <memory>
#include <sys/resource.h>

namespace {

// Has no leading slash because the servers' base addresses end in one. Posted on its own it has
// neither scheme nor host, and some cases use it that way as an unusable address.
const QByteArray PanelPath = "api/client/command.php";
const QByteArray FormType = "application/x-www-form-urlencoded";
// Upper bound in milliseconds for one wait. The waits end as soon as their condition holds, so
// only a failing case takes this long.
constexpr int Wait = 15000;

// Derives the hash and host name from the key, so that a case needs to know the key alone: "K1"
// gives the hash "H-K1" and the host name "host-K1". Cases look for these strings in bodies and
// error texts, so changing the pattern means changing them too.
SimServer networkSimServer(const QByteArray &key)
{
    SimServer server;
    server.key = key;
    server.hash = "H-" + key;
    server.hostname = "host-" + key;
    server.ipaddress = "192.0.2.10";
    server.ipaddr = {"192.0.2.10"};
    server.hdd = {1000, 250};
    server.mem = {1000, 500};
    server.bw = {1000, 100};
    return server;
}

// Must build the hash the same way as networkSimServer(). For "K1" the form is
// "key=K1&hash=H-K1&action=info&status=true".
QByteArray infoBody(const QByteArray &key)
{
    return "key=" + key + "&hash=H-" + key + "&action=info&status=true";
}

// With the default of one remaining use, the request that arrives after the last hop gets the
// panel's normal answer. followsRedirectsWithinRules() counts on this when it expects two requests
// for the key, one redirected and one answered.
SimFault redirectFault(int status, int hops, const QByteArray &location, int remaining = 1)
{
    SimFault fault;
    fault.kind = SimFault::Kind::Redirect;
    fault.status = status;
    fault.hops = hops;
    fault.location = location;
    fault.remaining = remaining;
    return fault;
}

// Collects the outcomes of one client.
struct Client {
    // The handler captures this, so a Client has to stay at the address where it was built. The
    // request is also the context object of the connection, which therefore ends together with it.
    Client()
    {
        QObject::connect(request.get(), &CurlRequest::finished, request.get(),
                         [this](const HttpOutcome &outcome) {
                             // Appended before extra runs, so a handler that looks at
                             // outcomes.size() already finds this outcome counted. Nothing of the
                             // Client may be touched after extra returns, because the handler may
                             // have destroyed it.
                             outcomes.append(outcome);
                             if (extra)
                                 extra(outcome);
                         });
    }
    // Kept in order of arrival. Cases wait for the size to reach a number and then read the last
    // or first entry.
    QList<HttpOutcome> outcomes;
    // Optional hook for a case that has to act from inside the finished signal. It stays empty
    // otherwise, and an empty std::function tests as false.
    std::function<void(const HttpOutcome &)> extra;
    // Declared last, so it is destroyed first, while outcomes and extra still exist for anything
    // it might report on the way out. The label ends up in the error texts, as in "Could not
    // connect to the control panel: ", so the expected texts below depend on its wording.
    std::unique_ptr<CurlRequest> request =
        std::make_unique<CurlRequest>(QByteArray("the control panel"));
};

}  // namespace

// Qt Test runs the private slots in the order of their declaration. A slot with the suffix _data
// fills the table for the slot of the same name, which then runs once per row. Order matters in
// one place: keptConnectionStaysWatchedUntilItCloses() first waits for the connections of earlier
// cases to go.
class NetworkTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void speaksHttp11FormPost();
    void reusesOneConnection();
    void reconnectsAfterServerClosesIdleConnection();
    void keptConnectionStaysWatchedUntilItCloses();
    void checksCertificates_data();
    void checksCertificates();
    void followsRedirectsWithinRules_data();
    void followsRedirectsWithinRules();
    void keepsReasonPhraseOfLastStatusLine();
    void eachOutcomeStandsAlone();
    void wipesBodyOnceTransferIsOver_data();
    void wipesBodyOnceTransferIsOver();
    void honoursProxyVariables_data();
    void honoursProxyVariables();
    void reportsTransportFailures_data();
    void reportsTransportFailures();
    void enforcesLimits_data();
    void enforcesLimits();
    void reportsUnusableAddressLater();
    void abortedTransferNeverReports();
    void newTransferAbortsOneUnderWay();
    void destroyingRequestUnderWayIsSafe();
    void handlerMayRestartOrDestroyRequest();
    void getsWithTheSameClient();

private:
    // Holds the certificate files that the paths in m_certs refer to. The directory is deleted
    // with this object, so it has to live as long as the cases that use them.
    QTemporaryDir m_certDir;
    TestCerts m_certs;
};

// Runs once before the cases. If a check fails here, Qt Test runs none of them, so no case works
// with the wrong kind of socket watching or without certificates.
void NetworkTest::initTestCase()
{
    // The same cases run once for each way of watching sockets.
    QVERIFY(!CurlNetwork::existing());
#ifdef QUELVO_NOTIFIER_PER_SOCKET
    const auto watching = CurlNetwork::SocketWatching::NotifierPerSocket;
#else
    const auto watching = CurlNetwork::SocketWatching::EpollSet;
#endif
    // Comes before the first call of instance(). The check above showed that no network owner
    // existed yet, and the comparison below shows that the new one took this setting over.
    CurlNetwork::setSocketWatching(watching);
    QCOMPARE(CurlNetwork::instance().socketWatching(), watching);
    QVERIFY(m_certDir.isValid());
    m_certs = makeTestCerts(m_certDir.path());
    QVERIFY2(m_certs.ok, qPrintable(m_certs.error));
}

// Runs after each case and each data row, also when a check failed and the case returned early.
// Without it a limit such as 300 ms or 1000 bytes would stay in force in the shared network and
// break cases that have nothing to do with limits, and the test CA would still be trusted in the
// row that expects it not to be.
void NetworkTest::cleanup()
{
    CurlNetwork &network = CurlNetwork::instance();
    network.setCaFile({});
    network.setTimeLimitMs(CurlNetwork::DefaultTimeLimitMs);
    network.setSizeLimit(CurlNetwork::DefaultSizeLimit);
}

// Uses the raw server instead of the simulated panel because it keeps the bytes of the request as
// they came, which allows checks on the request line, the header names and the body.
void NetworkTest::speaksHttp11FormPost()
{
    RawHttpServer raw;
    QVERIFY(raw.listen());
    Client client;
    // Long enough that curl would otherwise ask for "100-continue" first.
    const QByteArray body = "key=" + QByteArray(3000, 'k') + "&hash=h&action=info";
    // Hands over a copy, since post() takes the body and the original is still needed for the
    // comparisons below.
    client.request->post(raw.base() + PanelPath, QByteArray(body), FormType);
    QTRY_COMPARE_WITH_TIMEOUT(client.outcomes.size(), 1, Wait);

    QCOMPARE(raw.requests.size(), 1);
    const QByteArray request = raw.requests.first();
    // The empty line that ends the header. Splitting the part before it at the line feed leaves a
    // carriage return on the lines, which trimmed() takes off, and the body starts four bytes
    // further on.
    const qsizetype headEnd = request.indexOf("\r\n\r\n");
    const QList<QByteArray> head = request.left(headEnd).split('\n');
    QCOMPARE(head.first().trimmed(), QByteArray("POST /api/client/command.php HTTP/1.1"));
    QList<QByteArray> names;
    QByteArray contentType, contentLength;
    // Skips the request line. Names are compared in lower case because HTTP header names ignore
    // case, and the value is whatever follows the first colon, without the blank and the carriage
    // return.
    for (const QByteArray &headerLine : head.mid(1)) {
        const QByteArray name = headerLine.left(headerLine.indexOf(':')).toLower();
        names.append(name);
        if (name == "content-type")
            contentType = headerLine.mid(headerLine.indexOf(':') + 1).trimmed();
        if (name == "content-length")
            contentLength = headerLine.mid(headerLine.indexOf(':') + 1).trimmed();
    }
    QCOMPARE(contentType, FormType);
    // Here the length is 4 bytes for "key=", 3000 for the key and 19 for the rest, 3023 in all.
    QCOMPARE(contentLength, QByteArray::number(body.size()));
    QVERIFY(!names.contains("expect"));
    QVERIFY(!names.contains("user-agent"));  // the program adds no header of its own
    QCOMPARE(request.mid(headEnd + 4), body);
    QVERIFY(!client.outcomes.first().failed());
    QCOMPARE(client.outcomes.first().httpStatus, 200);
    QCOMPARE(client.outcomes.first().reasonPhrase, QByteArray("OK"));
    QCOMPARE(client.outcomes.first().body, QByteArray("ok"));
}

// Counts connections at the server, the one place where reuse shows: four requests from two
// clients must arrive over a single connection.
void NetworkTest::reusesOneConnection()
{
    PanelSim sim;
    sim.addServer(networkSimServer("K1"));
    QVERIFY(sim.listenHttp());
    Client client;
    for (int i = 1; i <= 3; ++i) {
        client.request->post(sim.httpBase() + PanelPath, infoBody("K1"), FormType);
        // Each request has to be finished before the next is posted. A post during a running
        // transfer would abort it, and the connection would not be back in the pool for reuse.
        QTRY_COMPARE_WITH_TIMEOUT(client.outcomes.size(), i, Wait);
        QVERIFY(!client.outcomes.last().failed());
    }
    // A second client shares the pool of the one network owner.
    Client other;
    other.request->post(sim.httpBase() + PanelPath, infoBody("K1"), FormType);
    QTRY_COMPARE_WITH_TIMEOUT(other.outcomes.size(), 1, Wait);
    QCOMPARE(sim.requestCount("K1"), 4);
    QCOMPARE(sim.connectionCount(), 1);
}

// Two things are checked about a pooled connection that the server has closed: it costs no
// processor time while it lies idle, and the next request opens a new connection instead of
// failing on the dead one.
void NetworkTest::reconnectsAfterServerClosesIdleConnection()
{
    RawHttpServer raw;
    raw.closeAfterReplyMs = 0;  // as a server whose keep-alive time ran out
    QVERIFY(raw.listen());
    Client client;
    client.request->post(raw.base() + PanelPath, "key=a", FormType);
    QTRY_COMPARE_WITH_TIMEOUT(client.outcomes.size(), 1, Wait);

    // While the closed connection waits in the pool, the loop must not spin on it.
    const auto cpuMs = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        // User and system time of the whole process in milliseconds, the servers in this process
        // included. For example, 1 s and 250000 µs give 1000 + 250 = 1250.
        return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
               + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
    };
    QElapsedTimer clock;
    clock.start();
    const long cpuBefore = cpuMs();
    // Keeps the event loop running while it waits. A closed socket counts as readable for as long
    // as it is watched, so a loop that kept being woken by it would use nearly the full 400 ms.
    // The limit is half of the elapsed time, about 200 ms.
    QTest::qWait(400);
    const long cpuUsed = cpuMs() - cpuBefore;
    QVERIFY2(cpuUsed < clock.elapsed() / 2, qPrintable(QString::number(cpuUsed)));

    // The outcome must be a success. A reset on the old connection must not reach the caller, and
    // the count of two connections shows that a new one was opened.
    client.request->post(raw.base() + PanelPath, "key=b", FormType);
    QTRY_COMPARE_WITH_TIMEOUT(client.outcomes.size(), 2, Wait);
    QVERIFY2(!client.outcomes.last().failed(), client.outcomes.last().errorText.constData());
    QCOMPARE(client.outcomes.last().body, QByteArray("ok"));
    QCOMPARE(raw.connections, 2);
}

// Looks at the number of sockets in the epoll set, which has to follow the pool: one entry while a
// connection is kept, none once the server has closed it.
void NetworkTest::keptConnectionStaysWatchedUntilItCloses()
{
    CurlNetwork &network = CurlNetwork::instance();
    // Without an epoll set there is no count to look at, so the case only applies to the other way
    // of watching.
    if (network.socketWatching() != CurlNetwork::SocketWatching::EpollSet)
        QSKIP("sockets are watched one by one");
    // The servers of earlier cases are gone, and with them the connections kept to them.
    QTRY_COMPARE_WITH_TIMEOUT(network.socketsInEpollSet(), 0, Wait);

    auto sim = std::make_unique<PanelSim>();
    sim->addServer(networkSimServer("K1"));
    QVERIFY(sim->listenHttp());
    Client client;
    for (int i = 1; i <= 3; ++i) {
        client.request->post(sim->httpBase() + PanelPath, infoBody("K1"), FormType);
        QTRY_COMPARE_WITH_TIMEOUT(client.outcomes.size(), i, Wait);
        QVERIFY(!client.outcomes.last().failed());
        // Between requests the kept connection waits in the set for the next one.
        QCOMPARE(network.socketsInEpollSet(), 1);
    }
    QCOMPARE(sim->connectionCount(), 1);

    // A panel that closes a kept connection takes it out of the set.
    sim.reset();
    // Waits instead of comparing at once, because the close is noticed only when the event loop
    // gets to run.
    QTRY_COMPARE_WITH_TIMEOUT(network.socketsInEpollSet(), 0, Wait);

    // And one that closes it right after its reply, while other connections stay kept.
    PanelSim kept;
    kept.addServer(networkSimServer("K2"));
    QVERIFY(kept.listenHttp());
    // This client's kept connection is the one entry that has to remain in the set while the
    // connections to the raw server come and go.
    Client other;
    other.request->post(kept.httpBase() + PanelPath, infoBody("K2"), FormType);
    QTRY_COMPARE_WITH_TIMEOUT(other.outcomes.size(), 1, Wait);
    RawHttpServer raw;
    raw.closeAfterReplyMs = 0;
    QVERIFY(raw.listen());
    for (int i = 1; i <= 2; ++i) {
        client.request->post(raw.base() + PanelPath, "key=a", FormType);
        // The client already holds three outcomes from the loop above, so these two rounds wait
        // for the fourth and the fifth.
        QTRY_COMPARE_WITH_TIMEOUT(client.outcomes.size(), 3 + i, Wait);
        QVERIFY2(!client.outcomes.last().failed(), client.outcomes.last().errorText.constData());
        // The raw server's socket may still be in the set when the outcome arrives. Once its close
        // has been handled, only the connection to the other panel is left.
        QTRY_COMPARE_WITH_TIMEOUT(network.socketsInEpollSet(), 1, Wait);
    }
    QCOMPARE(raw.connections, 2);
    // Shows that the remaining entry was the right one: the request succeeds and the panel still
    // counts a single connection, so the kept one was used again.
    other.request->post(kept.httpBase() + PanelPath, infoBody("K2"), FormType);
    QTRY_COMPARE_WITH_TIMEOUT(other.outcomes.size(), 2, Wait);
    QVERIFY(!other.outcomes.last().failed());
    QCOMPARE(kept.connectionCount(), 1);
}

// The first two rows use the same certificate and differ only in whether the test CA is set.
// Together they show that the first succeeds because of setCaFile() and not because the system
// would accept the certificate anyway.
void NetworkTest::checksCertificates_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("trustTestCa");
    QTest::addColumn<bool>("succeeds");

    QTest::newRow("signed by the test CA")
        << m_certs.serverCert << m_certs.serverKey << true << true;
    QTest::newRow("test CA not trusted outside the test")
        << m_certs.serverCert << m_certs.serverKey << false << false;
    QTest::newRow("self-signed") << m_certs.untrustedCert << m_certs.untrustedKey << true << false;
    QTest::newRow("wrong host name")
        << m_certs.wrongHostCert << m_certs.wrongHostKey << true << false;
    QTest::newRow("expired") << m_certs.expiredCert << m_certs.expiredKey << true << false;
}

void NetworkTest::checksCertificates()
{
    QFETCH(QString, certificate);
    QFETCH(QString, key);
    QFETCH(bool, trustTestCa);
    QFETCH(bool, succeeds);

    PanelSim sim;
    sim.addServer(networkSimServer("K1"));
    QVERIFY2(sim.listenHttps({certificate, key}), qPrintable(sim.errorString()));
    // In the row without the test CA nothing is set here, and the state left by cleanup() applies.
    if (trustTestCa)
        CurlNetwork::instance().setCaFile(m_certs.caCert.toLocal8Bit());

    Client client;
    client.request->post(sim.httpsBase() + PanelPath, infoBody("K1"), FormType);
    QTRY_COMPARE_WITH_TIMEOUT(client.outcomes.size(), 1, Wait);
    const HttpOutcome outcome = client.outcomes.first();
    if (succeeds) {
        QVERIFY2(!outcome.failed(), outcome.errorText.constData());
        QCOMPARE(outcome.httpStatus, 200);
        QVERIFY(outcome.body.startsWith("<status>success</status>"));
        QCOMPARE(sim.requestCount("K1"), 1);
    } else {
        QVERIFY(outcome.failed());
        QVERIFY2(outcome.errorText.startsWith("The control panel's certificate could not be "
                                              "verified: "),
                 outcome.errorText.constData());
        // No status and no request at the panel: the connection ended during the TLS handshake,
        // before the form with key and hash was sent.
        QCOMPARE(outcome.httpStatus, 0);
        QCOMPARE(sim.requestCount("K1"), 0);
    }
}

// An empty failure text marks a row whose redirects must be followed. The other texts are compared
// as beginnings, so they may stop before parts that change from run to run.
void NetworkTest::followsRedirectsWithinRules_data()
{
    QTest::addColumn<bool>("startTls");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("hops");
    QTest::addColumn<QString>("target");  // "http", "https" (the API there) or a full address
    QTest::addColumn<QByteArray>("failure");

    // This row and the next enclose the limit: five redirects are followed and the sixth is
    // refused.
    QTest::newRow("five hops") << false << 307 << 5 << "http" << QByteArray();
    QTest::newRow("six hops") << false << 307 << 6 << "http"
                              << QByteArray("Too many redirects (more than 5).");
    QTest::newRow("five hops over https") << true << 307 << 5 << "https" << QByteArray();
    QTest::newRow("http to https") << false << 307 << 1 << "https" << QByteArray();
    // Stops right after the scheme because the rest of the address contains a port that is known
    // only at run time.
    const QByteArray toHttp = "The control panel redirected from https to plain http (http://";
    QTest::newRow("https to http") << true << 302 << 1 << "http" << toHttp;
    QTest::newRow("https to http after hops") << true << 307 << 3 << "http" << toHttp;
    QTest::newRow("to another protocol")
        << false << 302 << 1 << "ftp://127.0.0.1/file"
        << QByteArray("The control panel redirected to ftp://127.0.0.1/file, which is not an "
                      "http or https address; the redirect was refused.");
}

// Both listeners run in each row, since a row may start on one and be sent to the other. The test
// CA is set for the same reason.
void NetworkTest::followsRedirectsWithinRules()
{
    QFETCH(bool, startTls);
    QFETCH(int, status);
    QFETCH(int, hops);
    QFETCH(QString, target);
    QFETCH(QByteArray, failure);

    PanelSim sim;
    sim.addServer(networkSimServer("K1"));
    QVERIFY(sim.listenHttp());
    QVERIFY(sim.listenHttps({m_certs.serverCert, m_certs.serverKey}));
    CurlNetwork::instance().setCaFile(m_certs.caCert.toLocal8Bit());

    // The words "http" and "https" stand for the panel's own addresses, which exist only after
    // listening. Other targets are used as they are.
    QByteArray location = target.toUtf8();
    if (target == QLatin1String("http"))
        location = sim.httpBase() + PanelPath;
    else if (target == QLatin1String("https"))
        location = sim.httpsBase() + PanelPath;
    sim.setFault("K1", redirectFault(status, hops, location));

    Client client;
    const QByteArray start = startTls ? sim.httpsBase() : sim.httpBase();
    client.request->post(start + PanelPath, infoBody("K1"), FormType);
    QTRY_COMPARE_WITH_TIMEOUT(client.outcomes.size(), 1, Wait);
    const HttpOutcome outcome = client.outcomes.first();
    if (failure.isEmpty()) {
        QVERIFY2(!outcome.failed(), outcome.errorText.constData());
        QCOMPARE(outcome.httpStatus, 200);
        QCOMPARE(outcome.reasonPhrase, QByteArray("OK"));
        // A 307 keeps the form, so the last hop reaches the panel with key and hash.
        QVERIFY(outcome.body.startsWith("<status>success</status><statusmsg></statusmsg>"));
        // One request that met the redirect and one that was answered. The hops between them are
        // not counted, so the rows with one hop and with five both expect two.
        QCOMPARE(sim.requestCount("K1"), 2);
    } else {
        QVERIFY(outcome.failed());
        QVERIFY2(outcome.errorText.startsWith(failure), outcome.errorText.constData());
        // A refused redirect is a failure that still carries a status, the one of the redirect
        // itself, for instance 302. The count of one shows that the form did not reach the panel's
        // API a second time.
        QCOMPARE(outcome.httpStatus, status);
        QCOMPARE(sim.requestCount("K1"), 1);
        QVERIFY(outcome.body.isEmpty());
    }
}

// Three status lines arrive in one transfer, two with 302 and then one with 404. Status and phrase
// have to come from the last.
void NetworkTest::keepsReasonPhraseOfLastStatusLine()
{
    PanelSim sim;
    sim.addServer(networkSimServer("K1"));
    QVERIFY(sim.listenHttp());
    sim.setFault("K1", redirectFault(302, 2, sim.httpBase() + "nowhere"));
    Client client;
    client.request->post(sim.httpBase() + PanelPath, infoBody("K1"), FormType);
    QTRY_COMPARE_WITH_TIMEOUT(client.outcomes.size(), 1, Wait);
    const HttpOutcome outcome = client.outcomes.first();
    // An HTTP error status is not a failed transfer. failed() stays false for a 404, and message()
    // then gives the reason phrase.
    QVERIFY(!outcome.failed());
    QCOMPARE(outcome.httpStatus, 404);
    QCOMPARE(outcome.reasonPhrase, QByteArray("Not Found"));
    QCOMPARE(outcome.message(), QByteArray("Not Found"));
}

// The request keeps its reply buffer and reason phrase from one transfer to the next. What a
// receiver kept of an earlier outcome must stay as it was, nothing of it may show in a later
// one, and a transfer that got no answer has no reason phrase.
void NetworkTest::eachOutcomeStandsAlone()
{
    RawHttpServer server;
    QVERIFY(server.listen());
    Client client;
    // Returns a bool for the caller to check, because a QVERIFY or QTRY macro inside a lambda
    // would only leave the lambda and let the case run on.
    const auto postAndWait = [&](const QByteArray &base, int count) {
        client.request->post(base + PanelPath, QByteArray("a=1"), FormType);
        return QTest::qWaitFor([&] { return client.outcomes.size() == count; }, Wait);
    };
    server.reply = "HTTP/1.1 200 OK\r\nContent-Length: 26\r\n\r\nthe first and longer reply";
    QVERIFY(postAndWait(server.base(), 1));
    // Shorter than the first reply on purpose: 3 bytes after 26. If the kept buffer were not cut
    // to size, the tail of the first reply would show in this one.
    server.reply = "HTTP/1.1 200 Fine\r\nContent-Length: 3\r\n\r\ntwo";
    QVERIFY(postAndWait(server.base(), 2));
    // Nobody listens on this port, so the transfer ends without a status line. A phrase left over
    // from the second transfer would show up as "Fine".
    QVERIFY(postAndWait("http://127.0.0.1:" + QByteArray::number(closedLoopbackPort()) + '/', 3));

    // Compared only after all three transfers, so that the later ones had their chance to
    // overwrite what the first outcome holds.
    QCOMPARE(client.outcomes[0].body, QByteArray("the first and longer reply"));
    QCOMPARE(client.outcomes[0].reasonPhrase, QByteArray("OK"));
    QCOMPARE(client.outcomes[1].body, QByteArray("two"));
    QCOMPARE(client.outcomes[1].reasonPhrase, QByteArray("Fine"));
    QVERIFY(client.outcomes[2].failed());
    QCOMPARE(client.outcomes[2].httpStatus, 0);
    QVERIFY(client.outcomes[2].reasonPhrase.isEmpty());
    QVERIFY(client.outcomes[2].body.isEmpty());
}

// Each row is another way for a transfer to end, since each has to lead to the wipe. The aborted
// one reports no outcome, so the case cannot wait for one there.
void NetworkTest::wipesBodyOnceTransferIsOver_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("reported");

    QTest::newRow("answered") << "answered" << true;
    QTest::newRow("answered after a redirect") << "followed" << true;
    QTest::newRow("redirect refused") << "refused" << true;
    QTest::newRow("no connection") << "unreachable" << true;
    QTest::newRow("unusable address") << "unusable" << true;
    QTest::newRow("aborted") << "aborted" << false;
    QTest::newRow("body the caller keeps a copy of") << "shared" << true;
}

// Follows the body's buffer by its address from the call of post() to the end of the transfer,
// then reads the same memory through postBodyBuffer() and expects zeros.
void NetworkTest::wipesBodyOnceTransferIsOver()
{
    QFETCH(QString, ending);
    QFETCH(bool, reported);

    PanelSim sim;
    sim.addServer(networkSimServer("K1"));
    QVERIFY(sim.listenHttp());
    QByteArray url = sim.httpBase() + PanelPath;
    if (ending == QLatin1String("followed"))
        sim.setFault("K1", redirectFault(308, 1, sim.httpBase() + "moved/" + PanelPath));
    else if (ending == QLatin1String("refused"))
        sim.setFault("K1", redirectFault(307, 1, "http://localhost:1/" + PanelPath));
    else if (ending == QLatin1String("unreachable"))
        url = "http://127.0.0.1:" + QByteArray::number(closedLoopbackPort()) + '/' + PanelPath;
    else if (ending == QLatin1String("unusable"))
        url = PanelPath;
    if (ending == QLatin1String("aborted"))
        sim.setFault("K1", SimFault::hang());
    QSignalSpy received(&sim, &PanelSim::requestReceived);

    Client client;
    QByteArray body = infoBody("K1");
    // QByteArray shares its data, so at this point both names refer to one buffer. This copy also
    // serves as the reference for the comparisons below.
    const QByteArray sent = body;
    const bool shared = ending == QLatin1String("shared");
    // Gives body a buffer of its own, which post() can then take over as it is. In the row
    // "shared" the step is left out, and post() meets data that somebody else still refers to.
    if (!shared)
        body.detach();
    // Taken before the move, after which body no longer has to refer to this buffer. constData()
    // is used because data() would detach and so change the address in the shared row.
    const char *bytes = body.constData();
    client.request->post(url, std::move(body), FormType);
    // Taken over, not copied: these are the bytes curl sends from. A body still shared with
    // the caller gets a buffer of its own first, which is then the one wiped. A body that
    // cannot be sent at all is wiped at once.
    if (shared) {
        QVERIFY(client.request->postBodyBuffer().data() != sent.constData());
        bytes = client.request->postBodyBuffer().data();
    }
    QCOMPARE(client.request->postBodyBuffer().data(), bytes);
    // Left out for the unusable address, where the bytes are already zero when post() returns.
    if (ending != QLatin1String("unusable"))
        QCOMPARE(client.request->postBodyBuffer(), QByteArrayView(sent));

    if (reported) {
        QTRY_COMPARE_WITH_TIMEOUT(client.outcomes.size(), 1, Wait);
    } else {
        // Waits until the panel has the request, so that the abort meets a transfer under way. The
        // hang keeps an answer from coming first.
        QVERIFY(received.wait(Wait));
        client.request->abort();
    }
    if (ending == QLatin1String("answered") || ending == QLatin1String("followed") || shared) {
        QVERIFY2(!client.outcomes.first().failed(), client.outcomes.first().errorText.constData());
        // The panel received the full form, also after a redirect, so the wipe did not come too
        // early.
        QCOMPARE(sim.lastBody("K1"), sent);
    }
    // Same address and same size, but zeros: the body is overwritten in place and the buffer kept.
    // This is what makes it possible to read the result here without touching freed memory.
    const QByteArrayView buffer = client.request->postBodyBuffer();
    QCOMPARE(buffer.data(), bytes);
    QCOMPARE(buffer.size(), sent.size());
    QVERIFY2(std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == '\0'; }),
             buffer.toByteArray().constData());
    QCOMPARE(sent, infoBody("K1"));  // the caller's own copy is the caller's
}

// The column direct says whether the request is expected to reach the panel itself, past the
// proxy. It is true where no_proxy names the host and where the variable must be ignored.
void NetworkTest::honoursProxyVariables_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<bool>("https");
    QTest::addColumn<QByteArray>("exempt");  // no_proxy, naming the panel's host
    QTest::addColumn<bool>("direct");

    QTest::newRow("http_proxy") << QByteArray("http_proxy") << false << QByteArray() << false;
    QTest::newRow("https_proxy") << QByteArray("https_proxy") << true << QByteArray() << false;
    QTest::newRow("HTTPS_PROXY") << QByteArray("HTTPS_PROXY") << true << QByteArray() << false;
    QTest::newRow("ALL_PROXY") << QByteArray("ALL_PROXY") << false << QByteArray() << false;
    QTest::newRow("all_proxy") << QByteArray("all_proxy") << false << QByteArray() << false;
    QTest::newRow("no_proxy") << QByteArray("http_proxy") << false << QByteArray("no_proxy")
                              << true;
    QTest::newRow("NO_PROXY") << QByteArray("http_proxy") << false << QByteArray("NO_PROXY")
                              << true;
    // Web servers set it from a request header for the programs they run.
    QTest::newRow("HTTP_PROXY is not for us")
        << QByteArray("HTTP_PROXY") << false << QByteArray() << true;
}

void NetworkTest::honoursProxyVariables()
{
    QFETCH(QByteArray, variable);
    QFETCH(bool, https);
    QFETCH(QByteArray, exempt);
    QFETCH(bool, direct);

    PanelSim sim;
    sim.addServer(networkSimServer("K1"));
    QVERIFY(sim.listenHttp());
    RawHttpServer proxy;
    // A proxy that refuses every tunnel, so an https request ends at once.
    if (https)
        proxy.reply = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
    QVERIFY(proxy.listen());
    // Set up before the variables are, and run however the case ends. A variable left behind would
    // send the requests of later cases to a proxy that no longer exists. The names are captured by
    // value, so the guard does not depend on the row's variables.
    const auto restore = qScopeGuard([variable, exempt] {
        qunsetenv(variable.constData());
        if (!exempt.isEmpty())
            qunsetenv(exempt.constData());
    });
    qputenv(variable.constData(), proxy.base());
    if (!exempt.isEmpty())
        qputenv(exempt.constData(), "127.0.0.1");

    // A name that does not resolve: only a proxy can take the request further.
    const QByteArray panel =
        direct ? sim.httpBase() : QByteArray(https ? "https" : "http") + "://panel.invalid/";
    Client client;
    client.request->post(panel + PanelPath, infoBody("K1"), FormType);
    QTRY_COMPARE_WITH_TIMEOUT(client.outcomes.size(), 1, Wait);
    if (direct) {
        QVERIFY2(!client.outcomes.first().failed(), client.outcomes.first().errorText.constData());
        QCOMPARE(sim.requestCount("K1"), 1);
        // The proxy was running and named in the variable, yet received not a single byte.
        QCOMPARE(proxy.received, QByteArray());
    } else if (https) {
        // The proxy is asked for a tunnel, and the key and hash only ever go through it
        // encrypted (here not at all, since no TLS server answers at its end).
        QVERIFY2(proxy.received.startsWith("CONNECT panel.invalid:443 HTTP/1.1\r\n"),
                 proxy.received.constData());
        QVERIFY(!proxy.received.contains("H-K1"));
    } else {
        // A proxy for plain http is given the full address in the request line, where a server
        // would get the path alone. It also sees the form, as the next check shows.
        QVERIFY2(proxy.received.startsWith("POST http://panel.invalid/api/client/command.php "
                                           "HTTP/1.1\r\n"),
                 proxy.received.constData());
        QVERIFY(proxy.received.endsWith(infoBody("K1")));
    }
}

// The address "close" is a marker, not an address: it makes the case cut the reply short and use
// the panel's own address. The texts are beginnings, since details from the system or from curl
// may follow the colon.
void NetworkTest::reportsTransportFailures_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("connection refused")
        << "http://127.0.0.1:" + QByteArray::number(closedLoopbackPort()) + "/" << 0
        << QByteArray("Could not connect to the control panel: ");
    QTest::newRow("unknown host") << QByteArray("http://nonexistent.invalid/") << 0
                                  << QByteArray("The control panel's host name could not be "
                                                "resolved: ");
    // With nothing in front of it, only the relative path is posted.
    QTest::newRow("no scheme, no host") << QByteArray() << 0
                                        << QByteArray("The control panel's address is not a "
                                                      "complete http:// or https:// address.");
    QTest::newRow("empty host") << QByteArray("http://:8080/") << 0
                                << QByteArray("The control panel's address is not a complete "
                                              "http:// or https:// address.");
    QTest::newRow("other scheme") << QByteArray("ftp://127.0.0.1/") << 0
                                  << QByteArray("The control panel's address is not a complete "
                                                "http:// or https:// address.");
    // The status line arrived before the connection broke, so this failure carries status 200.
    // Callers have to ask failed() before they trust the status.
    QTest::newRow("cut off reply") << QByteArray("close") << 200
                                   << QByteArray("The connection to the control panel was "
                                                 "lost: ");
}

void NetworkTest::reportsTransportFailures()
{
    QFETCH(QByteArray, address);
    QFETCH(int, status);
    QFETCH(QByteArray, text);

    PanelSim sim;
    sim.addServer(networkSimServer("K1"));
    QVERIFY(sim.listenHttp());
    if (address == "close") {
        SimFault fault;
        fault.kind = SimFault::Kind::CloseMidReply;
        // Sends 10 bytes where 1000 were announced, so the client can tell the early close from a
        // complete reply.
        fault.size = 10;
        fault.declaredLength = 1000;
        sim.setFault("K1", fault);
        address = sim.httpBase();
    }
    Client client;
    client.request->post(address + PanelPath, infoBody("K1"), FormType);
    QTRY_COMPARE_WITH_TIMEOUT(client.outcomes.size(), 1, Wait);
    const HttpOutcome outcome = client.outcomes.first();
    QVERIFY(outcome.failed());
    QVERIFY2(outcome.errorText.startsWith(text), outcome.errorText.constData());
    QCOMPARE(outcome.httpStatus, status);
    // For a failed transfer message() gives the error text, while for an answered one such as a
    // 404 it gives the reason phrase.
    QCOMPARE(outcome.message(), outcome.errorText);
    // Error texts may be shown or logged, so the hash from the form must not appear in them.
    QVERIFY(!outcome.errorText.contains("H-K1"));
}

// The kind travels through the table as an int and is turned back in enforcesLimits(). The ll
// suffixes are needed because Qt Test compares the type of a value with that of its column, and a
// plain int does not match qint64.
void NetworkTest::enforcesLimits_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("withLength");
    QTest::addColumn<qint64>("timeLimit");
    QTest::addColumn<qint64>("sizeLimit");
    QTest::addColumn<QByteArray>("text");  // empty: the reply gets through

    const int hang = int(SimFault::Kind::Hang);
    const int oversized = int(SimFault::Kind::Oversized);
    const int body = int(SimFault::Kind::Body);
    const qint64 timeDefault = CurlNetwork::DefaultTimeLimitMs;
    const qint64 sizeDefault = CurlNetwork::DefaultSizeLimit;
    QTest::newRow("time limit") << hang << 0ll << true << 300ll << sizeDefault
                                << QByteArray("The control panel did not answer within 300 "
                                              "milliseconds.");
    QTest::newRow("time limit in seconds")
        << hang << 0ll << true << 1000ll << sizeDefault
        << QByteArray("The control panel did not answer within 1 second.");
    // 2 MiB, or 2097152 bytes, against the default limit that the text gives as 1 MiB.
    QTest::newRow("default size limit")
        << oversized << 2ll * 1024 * 1024 << true << timeDefault << sizeDefault
        << QByteArray("The control panel's reply was larger than 1 MiB.");
    QTest::newRow("size limit, announced length")
        << oversized << 5000ll << true << timeDefault << 1000ll
        << QByteArray("The control panel's reply was larger than 1000 bytes.");
    // Without an announced length there is nothing to compare in advance, so the limit has to act
    // on the bytes as they arrive.
    QTest::newRow("size limit, no length")
        << oversized << 5000ll << false << timeDefault << 1000ll
        << QByteArray("The control panel's reply was larger than 1000 bytes.");
    // The limit itself is still allowed: 1000 bytes pass and 1001 do not.
    QTest::newRow("exactly at the size limit")
        << body << 1000ll << true << timeDefault << 1000ll << QByteArray();
    QTest::newRow("one byte over the size limit")
        << body << 1001ll << true << timeDefault << 1000ll
        << QByteArray("The control panel's reply was larger than 1000 bytes.");
}

void NetworkTest::enforcesLimits()
{
    QFETCH(int, kind);
    QFETCH(qint64, size);
    QFETCH(bool, withLength);
    QFETCH(qint64, timeLimit);
    QFETCH(qint64, sizeLimit);
    QFETCH(QByteArray, text);

    PanelSim sim;
    sim.addServer(networkSimServer("K1"));
    QVERIFY(sim.listenHttp());
    SimFault fault;
    fault.kind = SimFault::Kind(kind);
    fault.size = size;
    fault.withLength = withLength;
    if (fault.kind == SimFault::Kind::Body)
        fault.body = QByteArray(size, 'x');
    sim.setFault("K1", fault);
    // Set before the post so that the transfer starts under these limits. cleanup() restores the
    // defaults afterwards.
    CurlNetwork::instance().setTimeLimitMs(timeLimit);
    CurlNetwork::instance().setSizeLimit(sizeLimit);

    Client client;
    QElapsedTimer clock;
    clock.start();
    client.request->post(sim.httpBase() + PanelPath, infoBody("K1"), FormType);
    QTRY_COMPARE_WITH_TIMEOUT(client.outcomes.size(), 1, Wait);
    const HttpOutcome outcome = client.outcomes.first();
    if (text.isEmpty()) {
        QVERIFY2(!outcome.failed(), outcome.errorText.constData());
        QCOMPARE(outcome.body.size(), size);
        return;
    }
    QVERIFY(outcome.failed());
    QCOMPARE(outcome.errorText, text);
    // What had arrived before the limit was reached is not handed on, so a caller cannot take part
    // of a reply for a whole one.
    QVERIFY(outcome.body.isEmpty());
    if (fault.kind == SimFault::Kind::Hang) {
        QCOMPARE(outcome.httpStatus, 0);
        // Shows that the error came from the limit running out and not at once. With 50 ms of
        // slack, a limit of 300 ms needs at least 250 ms to have passed.
        QVERIFY(clock.elapsed() >= timeLimit - 50);
    }
}

void NetworkTest::reportsUnusableAddressLater()
{
    Client client;
    client.request->post("api/client/command.php", "key=a", FormType);
    // Never from inside post(): the caller is not re-entered.
    QCOMPARE(client.outcomes.size(), 0);
    // A start that failed counts as under way until its outcome has been reported, so a caller
    // sees the same sequence as with a real transfer.
    QVERIFY(client.request->underWay());
    QTRY_COMPARE_WITH_TIMEOUT(client.outcomes.size(), 1, Wait);
    QVERIFY(!client.request->underWay());
    QVERIFY(client.outcomes.first().failed());
}

void NetworkTest::abortedTransferNeverReports()
{
    PanelSim sim;
    sim.addServer(networkSimServer("K1"));
    QVERIFY(sim.listenHttp());
    sim.setFault("K1", SimFault::delay(300));
    QSignalSpy received(&sim, &PanelSim::requestReceived);

    Client client;
    client.request->post(sim.httpBase() + PanelPath, infoBody("K1"), FormType);
    // Makes sure the abort comes after the panel has received the request and, thanks to the
    // delay, before it has answered.
    QVERIFY(received.wait(Wait));
    client.request->abort();
    QVERIFY(!client.request->underWay());
    // Also a start that failed and has not reported yet.
    client.request->post(QByteArray(), "key=a", FormType);
    client.request->abort();
    // The wait must run out for the check to pass. Its 800 ms are longer than the panel's delay of
    // 300 ms, so a late answer would still be noticed.
    QVERIFY(!QTest::qWaitFor([&] { return !client.outcomes.isEmpty(); }, 800));
    QCOMPARE(CurlNetwork::instance().activeTransfers(), 0);
}

// The first transfer would hang without an answer, so the only way to an outcome is that the
// second post ends it and goes through itself.
void NetworkTest::newTransferAbortsOneUnderWay()
{
    PanelSim sim;
    sim.addServer(networkSimServer("K1"));
    sim.addServer(networkSimServer("K2"));
    QVERIFY(sim.listenHttp());
    sim.setFault("K1", SimFault::hang());
    QSignalSpy received(&sim, &PanelSim::requestReceived);

    Client client;
    client.request->post(sim.httpBase() + PanelPath, infoBody("K1"), FormType);
    QVERIFY(received.wait(Wait));
    client.request->post(sim.httpBase() + PanelPath, infoBody("K2"), FormType);
    QTRY_COMPARE_WITH_TIMEOUT(client.outcomes.size(), 1, Wait);
    // The count alone would not tell which transfer reported. The two keys make the answers
    // different, and only the second contains "host-K2".
    QVERIFY(client.outcomes.first().body.contains("host-K2"));
    QCOMPARE(sim.totalRequests(), 2);
    // Gives the aborted transfer another 500 ms in which it could wrongly report.
    QVERIFY(!QTest::qWaitFor([&] { return client.outcomes.size() > 1; }, 500));
}

void NetworkTest::destroyingRequestUnderWayIsSafe()
{
    PanelSim sim;
    sim.addServer(networkSimServer("K1"));
    QVERIFY(sim.listenHttp());
    sim.setFault("K1", SimFault::delay(200));
    QSignalSpy received(&sim, &PanelSim::requestReceived);
    QSignalSpy sent(&sim, &PanelSim::replySent);
    int reports = 0;
    {
        // Uses a bare CurlRequest instead of a Client because the counter has to outlive the
        // request. The end of the block destroys it after the panel has received the form and
        // while the answer is still held back.
        auto doomed = std::make_unique<CurlRequest>(QByteArray("the control panel"));
        connect(doomed.get(), &CurlRequest::finished, this, [&reports] { ++reports; });
        doomed->post(sim.httpBase() + PanelPath, infoBody("K1"), FormType);
        QVERIFY(received.wait(Wait));
    }
    QCOMPARE(CurlNetwork::instance().activeTransfers(), 0);
    // The server's late answer finds nobody, and the next client works as usual.
    Client client;
    client.request->post(sim.httpBase() + PanelPath, infoBody("K1"), FormType);
    QTRY_COMPARE_WITH_TIMEOUT(client.outcomes.size(), 1, Wait);
    QVERIFY(!client.outcomes.first().failed());
    // Checked last, after another full exchange has kept the event loop running, so that a report
    // still queued for the destroyed request would have been delivered.
    QCOMPARE(reports, 0);
}

void NetworkTest::handlerMayRestartOrDestroyRequest()
{
    PanelSim sim;
    sim.addServer(networkSimServer("K1"));
    QVERIFY(sim.listenHttp());
    const QByteArray url = sim.httpBase() + PanelPath;

    auto client = std::make_unique<Client>();
    // Captures the unique_ptr by reference, so it always reaches the current client. The first
    // outcome starts the second transfer and the second destroys the client, both while finished
    // is still being emitted.
    client->extra = [&](const HttpOutcome &) {
        if (client->outcomes.size() == 1)
            client->request->post(url, infoBody("K1"), FormType);  // again, from the handler
        else
            client.reset();  // the handler destroys its own client
    };
    client->request->post(url, infoBody("K1"), FormType);
    // An empty pointer is the sign that both outcomes came, as the counter in outcomes is gone
    // with the client.
    QTRY_VERIFY_WITH_TIMEOUT(!client, Wait);
    QCOMPARE(sim.requestCount("K1"), 2);
    QCOMPARE(CurlNetwork::instance().activeTransfers(), 0);
}

void NetworkTest::getsWithTheSameClient()
{
    PanelSim sim;
    QVERIFY(sim.listenHttp());
    // Another label than the panel cases use. It belongs to the request, while the connections
    // belong to the shared network.
    CurlRequest request(QByteArray("the web site"));
    QSignalSpy finished(&request, &CurlRequest::finished);
    request.get(sim.httpBase() + "sim/state");
    QVERIFY(request.underWay());
    QVERIFY(finished.wait(Wait));
    QCOMPARE(finished.size(), 1);
    // The spy stores the arguments of each emission as QVariant: the first first() picks the
    // emission and the second its only argument.
    const auto state = finished.first().first().value<HttpOutcome>();
    QVERIFY2(!state.failed(), state.errorText.constData());
    QCOMPARE(state.httpStatus, 200);
    QCOMPARE(state.reasonPhrase, QByteArray("OK"));
    QVERIFY(state.body.startsWith('{'));
    QVERIFY(!request.underWay());

    const HttpOutcome missing = getAndWait(sim.httpBase() + "apps/versioncheck.php");
    QVERIFY(!missing.failed());
    QCOMPARE(missing.httpStatus, 404);
    QCOMPARE(missing.reasonPhrase, QByteArray("Not Found"));

    const HttpOutcome refused =
        getAndWait("http://127.0.0.1:" + QByteArray::number(closedLoopbackPort()) + "/x");
    // The text names the web site, so the label given to a request replaces the control panel
    // throughout the sentence.
    QVERIFY(refused.failed());
    QVERIFY2(refused.errorText.startsWith("Could not connect to the web site: "),
             refused.errorText.constData());
}

// Supplies main() with the application object whose event loop the waits above depend on. The
// class is declared in a source file with Q_OBJECT, so its moc output has to be included here,
// after the declaration.
QTEST_MAIN(NetworkTest)
#include "tst_network.moc"
