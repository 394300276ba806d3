/*
 * Drives a panel simulator over real HTTP connections and checks how its replies change once a
 * fault is set for a server key. Each test writes its fault as JSON, which setAlphaFault() parses
 * and stores under alpha's key; askAlpha() then posts alpha's info request and hands back the raw
 * reply, so that status line, headers, body and connection state can be compared. The fault has to
 * be set before the request it is meant to hit. init() builds a new simulator for each test or
 * data row and cleanup() destroys it, so faults and request counts do not carry over. Several
 * tests also send beta's key, to see which servers a fault reaches.
 */
#include "tests/panel-sim/RawHttp.h"
#include "tests/panel-sim/SimFixtures.h"
#include "tools/panel-sim/PanelSim.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Text that is not valid JSON gives an empty object here, not a parse error, so a typo in a test's
// literal shows up only through what SimFault::fromJson() makes of an object without members.
QJsonObject faultJson(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

}  // namespace

class FaultsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Qt Test runs a slot once per row of the slot with the same name plus "_data", with init()
    // and cleanup() around every row.
    void answersStatusWithReason_data();
    void answersStatusWithReason();
    void answersFixedBodies_data();
    void answersFixedBodies();
    void closesInTheMiddleOfTheReply();
    void streamsOversizedBody_data();
    void streamsOversizedBody();
    void neverAnswersWhenHanging();
    void delaysTheAnswer();
    void redirectsOnce();
    void redirectsThroughHops();
    void redirectsInALoop();
    void faultClearsAfterItsCount();
    void commandTakesEffectWhenTheAnswerIsLost();
    void wildcardFaultHitsOnlyServersWithoutTheirOwn();

private:
    void setAlphaFault(const QByteArray &json);
    RawReply askAlpha(RawHttp &http);

    // Set only between init() and cleanup(); the helpers below dereference it without a check.
    std::unique_ptr<PanelSim> m_sim;
};

void FaultsTest::init()
{
    m_sim = std::make_unique<PanelSim>();
    m_sim->setDrift(false);
    m_sim->addServer(alphaServer());
    m_sim->addServer(betaServer());
    QVERIFY2(m_sim->listenHttp(), qPrintable(m_sim->errorString()));
}

void FaultsTest::cleanup()
{
    m_sim.reset();
}

void FaultsTest::setAlphaFault(const QByteArray &json)
{
    QString error;
    const SimFault fault = SimFault::fromJson(faultJson(json), &error);
    // A failed check returns from this helper only. The test is marked as failed, but the calling
    // slot runs on without the fault having been set.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_sim->setFault("alphaKEY1", fault);
}

// Connects only if the socket is not connected yet, so repeated calls with the same RawHttp share
// one connection and also show that it survived the previous reply. If connecting fails, the
// caller gets a default-constructed reply.
RawReply FaultsTest::askAlpha(RawHttp &http)
{
    if (http.socket()->state() != QAbstractSocket::ConnectedState
        && !http.connectTo(m_sim->httpPort()))
        return {};
    http.post(alphaInfoBody());
    return http.read();
}

void FaultsTest::answersStatusWithReason_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QByteArray>("body");
    // With neither "reason" nor "body" given, the simulator fills in the standard phrase for the
    // code and an HTML page built around that phrase.
    QTest::newRow("404") << QByteArray(R"({"type": "status", "status": 404})") << 404
                         << QByteArray("Not Found")
                         << QByteArray("<html><body><h1>Not Found</h1></body></html>");
    QTest::newRow("500") << QByteArray(R"({"type": "status", "status": 500})") << 500
                         << QByteArray("Internal Server Error")
                         << QByteArray("<html><body><h1>Internal Server Error</h1></body></html>");
    QTest::newRow("503 custom") << QByteArray(
        R"({"type": "status", "status": 503, "reason": "Custom Reason",
                         "body": "down for maintenance"})")
                                << 503 << QByteArray("Custom Reason")
                                << QByteArray("down for maintenance");
    QTest::newRow("200 with other reason")
        << QByteArray(R"({"type": "status", "status": 200, "reason": "Fine Thanks",
                         "body": "<status>success</status>"})")
        << 200 << QByteArray("Fine Thanks") << QByteArray("<status>success</status>");
    // An empty reason that is given explicitly must stay empty; it is not the same as a missing
    // one, which would bring the standard phrase.
    QTest::newRow("empty reason") << QByteArray(
        R"({"type": "status", "status": 502, "reason": "", "body": "x"})")
                                  << 502 << QByteArray() << QByteArray("x");
}

void FaultsTest::answersStatusWithReason()
{
    QFETCH(QByteArray, fault);
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(QByteArray, body);
    setAlphaFault(fault);
    RawHttp http;
    const RawReply reply = askAlpha(http);
    QVERIFY(reply.complete);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.reason, reason);
    QCOMPARE(reply.body, body);

    // The connection stays usable, and other servers are not touched.
    http.post("key=betaKEY2&hash=betaHASH2&action=status");
    const RawReply other = http.read();
    QCOMPARE(other.status, 200);
    QVERIFY(other.body.contains("<vmstat>offline</vmstat>"));
}

void FaultsTest::answersFixedBodies_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("empty") << QByteArray(R"({"type": "empty"})") << QByteArray();
    QTest::newRow("body") << QByteArray(R"({"type": "body", "body": "\r\n<status>x</status>"})")
                          << QByteArray("\r\n<status>x</status>");
    // The length is passed because the data contains a zero byte, at which a plain C string would
    // end: 3 + 3 + 2 = 8 bytes. Since 0xff cannot occur in UTF-8 either, the row sends the body as
    // Base64 and not as a JSON string.
    const QByteArray binary("\xef\xbb\xbf<a>\x00\xff", 8);
    QTest::newRow("binary body") << R"({"type": "body", "bodyBase64": ")" + binary.toBase64()
                                        + R"("})"
                                 << binary;
}

void FaultsTest::answersFixedBodies()
{
    QFETCH(QByteArray, fault);
    QFETCH(QByteArray, body);
    setAlphaFault(fault);
    RawHttp http;
    const RawReply reply = askAlpha(http);
    QVERIFY(reply.complete);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, body);
    // Holds for the empty body too: the header must then be present and say "0".
    QCOMPARE(reply.header("Content-Length"), QByteArray::number(body.size()));
}

void FaultsTest::closesInTheMiddleOfTheReply()
{
    // The header promises 500 bytes, but only the first 20 of the normal answer are sent before
    // the connection closes: "<status>" is 8, "success" 7 and "</sta" 5. The reply therefore has a
    // valid head and still counts as incomplete.
    setAlphaFault(R"({"type": "close", "length": 500, "size": 20})");
    RawHttp http;
    const RawReply reply = askAlpha(http);
    QVERIFY(!reply.complete);
    QVERIFY(http.waitClosed());
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.header("Content-Length"), QByteArray("500"));
    QCOMPARE(reply.body, QByteArray("<status>success</sta"));
}

void FaultsTest::streamsOversizedBody_data()
{
    QTest::addColumn<bool>("withLength");
    QTest::newRow("with length") << true;
    QTest::newRow("ended by closing") << false;
}

void FaultsTest::streamsOversizedBody()
{
    QFETCH(bool, withLength);
    // Three bytes over a whole number of KiB, so a body that is rounded to full blocks would fail
    // the size check.
    const qint64 size = 2 * 1024 * 1024 + 3;
    setAlphaFault(R"({"type": "oversized", "size": )" + QByteArray::number(size)
                  + R"(, "withLength": )" + (withLength ? "true" : "false") + "}");
    RawHttp http;
    const RawReply reply = askAlpha(http);
    QVERIFY(reply.complete);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body.size(), size);
    // Without a declared length the header is missing, and header() gives an empty array for it.
    QCOMPARE(reply.header("Content-Length"), withLength ? QByteArray::number(size) : QByteArray());
    QVERIFY(reply.body.startsWith("<status>success</status><statusmsg></statusmsg><vmstat>"));
    // The filler has one line break per 1024 bytes: 2097155 / 1024 is 2048 in integer division,
    // and the last 3 bytes add none.
    QCOMPARE(reply.body.count('\n'), size / 1024);
    // A declared length lets the client find the end while the connection stays open. Without it,
    // closing is the only mark of the end, so the socket must be disconnected by now.
    if (withLength)
        QCOMPARE(http.socket()->state(), QAbstractSocket::ConnectedState);
    else
        QCOMPARE(http.socket()->state(), QAbstractSocket::UnconnectedState);
}

void FaultsTest::neverAnswersWhenHanging()
{
    setAlphaFault(R"({"type": "hang"})");
    QSignalSpy received(m_sim.get(), &PanelSim::requestReceived);
    QSignalSpy sent(m_sim.get(), &PanelSim::replySent);
    RawHttp hung;
    QVERIFY(hung.connectTo(m_sim->httpPort()));
    hung.post(alphaInfoBody());
    // The hung request must have arrived before the second one is sent; otherwise the order that
    // the next step relies on would not be certain.
    QVERIFY(received.wait());

    // The simulator handles requests in order, so once a later one is answered the hung one
    // has certainly been dealt with.
    RawHttp other;
    QVERIFY(other.connectTo(m_sim->httpPort()));
    other.post("key=betaKEY2&hash=betaHASH2&action=status");
    QVERIFY(other.read().complete);
    hung.read(0);
    QVERIFY(hung.unread().isEmpty());
    QCOMPARE(hung.socket()->state(), QAbstractSocket::ConnectedState);
    // One reply in all, and it is beta's: the hung request raised requestReceived but never
    // replySent.
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(0).toByteArray(), QByteArray("betaKEY2"));

    // A client giving up does not disturb the simulator.
    hung.socket()->abort();
    // A default-constructed fault puts alpha back to normal answers.
    m_sim->setFault("alphaKEY1", {});
    RawHttp again;
    QVERIFY(askAlpha(again).complete);
}

void FaultsTest::delaysTheAnswer()
{
    setAlphaFault(R"({"type": "none", "delay": 300})");
    QSignalSpy received(m_sim.get(), &PanelSim::requestReceived);
    QSignalSpy sent(m_sim.get(), &PanelSim::replySent);
    RawHttp http;
    // Connected before the clock starts, so the time taken to connect cannot count towards the
    // delay.
    QVERIFY(http.connectTo(m_sim->httpPort()));
    QElapsedTimer clock;
    clock.start();
    http.post(alphaInfoBody());
    QVERIFY(received.wait());
    // The request is reported on arrival and not when the delay is over, so at this point no reply
    // may have gone out.
    QCOMPARE(sent.count(), 0);
    const RawReply reply = http.read();
    QVERIFY(reply.complete);
    // Only the lower bound is checked; a slow machine may take longer without failing the test.
    QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(sent.count(), 1);
    QVERIFY(reply.body.startsWith("<status>success</status>"));

    // A delay goes with other faults too.
    setAlphaFault(R"({"type": "status", "status": 503, "delay": 200})");
    clock.restart();
    const RawReply late = askAlpha(http);
    QVERIFY(clock.elapsed() >= 200);
    QCOMPARE(late.status, 503);
}

void FaultsTest::redirectsOnce()
{
    // The location is passed on as written, absolute here and relative below. Nothing follows it,
    // so the target need not exist. Without a "status" the redirect is a 302.
    setAlphaFault(R"({"type": "redirect", "location": "https://127.0.0.1:1/elsewhere/"})");
    RawHttp http;
    const RawReply reply = askAlpha(http);
    QCOMPARE(reply.status, 302);
    QCOMPARE(reply.reason, QByteArray("Found"));
    QCOMPARE(reply.header("Location"), QByteArray("https://127.0.0.1:1/elsewhere/"));

    setAlphaFault(R"({"type": "redirect", "status": 307, "location": "/moved"})");
    const RawReply kept = askAlpha(http);
    QCOMPARE(kept.status, 307);
    QCOMPARE(kept.header("Location"), QByteArray("/moved"));
}

void FaultsTest::redirectsThroughHops()
{
    const QByteArray target = m_sim->httpBase() + "final/api/client/command.php";
    // Three hops mean three redirects in a row: the first answer points to hop 2, that one to hop
    // 1, and that one to the target. The count of 1 uses up the fault on the first request, so
    // alpha's request at the target is answered normally.
    setAlphaFault(R"({"type": "redirect", "status": 307, "hops": 3, "count": 1, "location": ")"
                  + target + "\"}");
    RawHttp http;
    RawReply reply = askAlpha(http);
    QList<QByteArray> seen;
    // The limit of 10 ends the test if the simulator keeps redirecting; the size check below then
    // fails.
    while (reply.status == 307 && seen.size() < 10) {
        const QByteArray location = reply.header("Location");
        seen.append(location);
        const QUrl url(QString::fromLatin1(location));
        QCOMPARE(url.port(), int(m_sim->httpPort()));
        // Path and query stay percent-encoded because they go straight into the request line. The
        // query has to be sent back too, as the hop addresses carry one.
        const QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
        const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
        http.send("POST", query.isEmpty() ? path : path + '?' + query, alphaInfoBody());
        reply = http.read();
    }
    QCOMPARE(seen.size(), 3);
    QVERIFY(seen.at(0).startsWith(m_sim->httpBase() + "sim/hop/2?"));
    QVERIFY(seen.at(1).startsWith(m_sim->httpBase() + "sim/hop/1?"));
    QCOMPARE(seen.at(2), target);
    QCOMPARE(reply.status, 200);
    QVERIFY(reply.body.startsWith("<status>success</status>"));
    QCOMPARE(m_sim->lastRequest("alphaKEY1").path, QByteArray("/final/api/client/command.php"));
    // Only the first request and the one at the target count for alpha; the two hop requests in
    // between do not.
    QCOMPARE(m_sim->requestCount("alphaKEY1"), 2);
}

void FaultsTest::redirectsInALoop()
{
    setAlphaFault(R"({"type": "redirect", "loop": true})");
    RawHttp http;
    RawReply reply = askAlpha(http);
    const QByteArray loop = reply.header("Location");
    QCOMPARE(loop, m_sim->httpBase() + "sim/loop?code=302");
    // The loop address redirects to itself, so each round must give the same Location again. A GET
    // without any key is enough for it.
    for (int i = 0; i < 3; ++i) {
        http.send("GET", "/sim/loop?code=302");
        reply = http.read();
        QCOMPARE(reply.status, 302);
        QCOMPARE(reply.header("Location"), loop);
    }
}

void FaultsTest::faultClearsAfterItsCount()
{
    setAlphaFault(R"({"type": "status", "status": 500, "count": 2})");
    RawHttp http;
    // The count falls with each request that is hit: 2 gives 500 twice, then the third request is
    // answered normally and the stored fault is back to None.
    QCOMPARE(askAlpha(http).status, 500);
    QCOMPARE(askAlpha(http).status, 500);
    QCOMPARE(askAlpha(http).status, 200);
    QCOMPARE(m_sim->fault("alphaKEY1").kind, SimFault::Kind::None);
}

void FaultsTest::commandTakesEffectWhenTheAnswerIsLost()
{
    setAlphaFault(R"({"type": "close"})");
    RawHttp http;
    QVERIFY(http.connectTo(m_sim->httpPort()));
    http.post(alphaBody("&action=shutdown&status=true"));
    QVERIFY(http.waitClosed());
    // The command is carried out although its answer never arrives whole, so a client cannot
    // conclude from a lost reply that nothing happened.
    QVERIFY(!m_sim->server("alphaKEY1")->online);
}

void FaultsTest::wildcardFaultHitsOnlyServersWithoutTheirOwn()
{
    QString error;
    m_sim->setFault("*",
                    SimFault::fromJson(faultJson(R"({"type": "status", "status": 404})"), &error));
    QVERIFY(error.isEmpty());
    setAlphaFault(R"({"type": "status", "status": 503})");
    RawHttp http;
    // Alpha's own fault wins over the one set for "*". Beta has none of its own and gets the
    // wildcard's 404, and so does a key that belongs to no server.
    QCOMPARE(askAlpha(http).status, 503);
    http.post("key=betaKEY2&hash=betaHASH2&action=status");
    QCOMPARE(http.read().status, 404);
    http.post("key=unknown&hash=x&action=status");
    QCOMPARE(http.read().status, 404);
    m_sim->clearFaults();
    // With the faults gone an unknown key gets HTTP 200, so the 404 above came from the wildcard
    // and not from the key.
    http.post("key=unknown&hash=x&action=status");
    QCOMPARE(http.read().status, 200);
    QCOMPARE(askAlpha(http).status, 200);
}

QTEST_GUILESS_MAIN(FaultsTest)
#include "tst_faults.moc"
