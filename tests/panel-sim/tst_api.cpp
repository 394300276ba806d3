/*
 * Checks the simulator from the client's side of a socket, and compares what it answers with what
 * it recorded about the requests. Each test gets a fresh simulator with two servers and steady
 * figures, so faults, counters and power states do not carry over. Single questions go through
 * ask(), which opens a connection per call; tests about connection reuse or the control paths hold
 * one RawHttp instead. Most API replies are compared byte for byte, which makes the order of the
 * fields part of what is tested.
 */
#include "tests/panel-sim/RawHttp.h"
#include "tests/panel-sim/SimFixtures.h"
#include "tools/panel-sim/PanelSim.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

class ApiTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void answersApiRequest_data();
    void answersApiRequest();
    void powerActionsSwitchTheServer();
    void decodesFormEncoding();
    void recordsWhatArrived();
    void answersOtherPathsAndMethodsWithNotFound_data();
    void answersOtherPathsAndMethodsWithNotFound();
    void servesSeveralRequestsOnOneConnection();
    void closesWhenTheClientAsks();
    void driftIsSeededAndBounded();
    void loadsConfiguration();
    void refusesBadConfigurationAndKeepsServers_data();
    void refusesBadConfigurationAndKeepsServers();
    void controlEndpointSetsFaultsAndReportsState();

private:
    RawReply ask(const QByteArray &body);

    std::unique_ptr<PanelSim> m_sim;
};

// Qt Test calls this before every test function and every data row, so rows do not depend on their
// order.
void ApiTest::init()
{
    m_sim = std::make_unique<PanelSim>();
    // With drift on, the used figures would move between requests and the exact replies expected
    // below would not match.
    m_sim->setDrift(false);
    m_sim->addServer(alphaServer());
    m_sim->addServer(betaServer());
    QVERIFY2(m_sim->listenHttp(), qPrintable(m_sim->errorString()));
}

void ApiTest::cleanup()
{
    m_sim.reset();
}

// Sends one API request on a new connection, which is dropped on return. If connecting fails, the
// reply is a default one with complete false and status 0, so callers that check either will
// notice.
RawReply ApiTest::ask(const QByteArray &body)
{
    RawHttp http;
    if (!http.connectTo(m_sim->httpPort()))
        return {};
    http.post(body);
    return http.read();
}

void ApiTest::answersApiRequest_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("reply");

    const QByteArray ok = "<status>success</status><statusmsg></statusmsg>";
    const QByteArray invalid = "<status>error</status><statusmsg>Invalid key or hash</statusmsg>";
    // The figures are total, used, free and percent used. Memory shows that the percentage is cut,
    // not rounded: 2 of 3 gives 66. Bandwidth shows use beyond the total: 150 of 100 leaves 0
    // free, not a negative number, and 150 percent.
    QTest::newRow("poll") << alphaInfoBody()
                          << ok
                                 + "<vmstat>online</vmstat><hostname>alpha.example.net</hostname>"
                                   "<ipaddress>192.0.2.1</ipaddress>"
                                   "<ipaddr>192.0.2.1,192.0.2.2</ipaddr>"
                                   "<hdd>1000,250,750,25</hdd><mem>3,2,1,66</mem>"
                                   "<bw>100,150,0,150</bw>";
    // The host name and main address come with every successful info; the other fields appear only
    // when asked for, so the missing status flag means no vmstat.
    QTest::newRow("info, some flags, no status")
        << alphaBody("&action=info&mem=true&bw=true")
        << ok
               + "<hostname>alpha.example.net</hostname><ipaddress>192.0.2.1</ipaddress>"
                 "<mem>3,2,1,66</mem><bw>100,150,0,150</bw>";
    // A total of 0 must give 0 percent instead of a division by zero.
    QTest::newRow("info of an offline server, zero totals")
        << QByteArray("key=betaKEY2&hash=betaHASH2&action=info&mem=true&status=true")
        << ok
               + "<vmstat>offline</vmstat><hostname>beta.example.net</hostname>"
                 "<ipaddress>198.51.100.9</ipaddress><mem>0,0,0,0</mem>";
    // The flag has to carry the value true; being present is not enough.
    QTest::newRow("flag not true") << alphaBody("&action=info&hdd=false")
                                   << ok
                                          + "<hostname>alpha.example.net</hostname>"
                                            "<ipaddress>192.0.2.1</ipaddress>";
    // This action reports the state without the status flag, and leaves out the host name and
    // address that info would add.
    QTest::newRow("status action") << alphaBody("&action=status") << ok + "<vmstat>online</vmstat>";
    QTest::newRow("unknown action") << alphaBody("&action=explode&status=true")
                                    << QByteArray("<status>error</status>"
                                                  "<statusmsg>Invalid action</statusmsg>");
    QTest::newRow("no action") << alphaBody({})
                               << QByteArray("<status>error</status>"
                                             "<statusmsg>Invalid action</statusmsg>");
    // The hash is a valid one, but belongs to the other server. It gets the same answer as an
    // unknown key, so the reply does not tell which of the two was wrong.
    QTest::newRow("wrong hash") << QByteArray("key=alphaKEY1&hash=betaHASH2&action=info")
                                << invalid;
    QTest::newRow("unknown key") << QByteArray("key=nobody&hash=alphaHASH1&action=info") << invalid;
    QTest::newRow("key in other case")
        << QByteArray("key=ALPHAKEY1&hash=alphaHASH1&action=info") << invalid;
    QTest::newRow("no key or hash") << QByteArray("action=info") << invalid;
    QTest::newRow("empty body") << QByteArray() << invalid;
}

void ApiTest::answersApiRequest()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, reply);

    const RawReply answer = ask(body);
    QVERIFY(answer.complete);
    // Refusals by the API also come with HTTP 200; only the status field in the body tells them
    // from success.
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.reason, QByteArray("OK"));
    QCOMPARE(answer.body, reply);
    QCOMPARE(answer.header("Content-Length"), QByteArray::number(reply.size()));
}

void ApiTest::powerActionsSwitchTheServer()
{
    // The status flag makes each action report the state it leaves behind, so one reply shows both
    // that the command was taken and what it did.
    const auto vmstat = [this](const QByteArray &action) {
        return ask(alphaBody("&action=" + action + "&status=true")).body;
    };
    const QByteArray ok = "<status>success</status><statusmsg></statusmsg>";
    QCOMPARE(vmstat("shutdown"), ok + "<vmstat>offline</vmstat>");
    QVERIFY(!m_sim->server("alphaKEY1")->online);
    // A later request on another connection still sees the server offline, so the state belongs to
    // the simulator and not to the connection.
    QVERIFY(vmstat("info").startsWith(ok + "<vmstat>offline</vmstat><hostname>"));
    // The server is offline at this point: a reboot also brings up a stopped server.
    QCOMPARE(vmstat("reboot"), ok + "<vmstat>online</vmstat>");
    QCOMPARE(vmstat("shutdown"), ok + "<vmstat>offline</vmstat>");
    QCOMPARE(vmstat("boot"), ok + "<vmstat>online</vmstat>");
    // Without the status flag the reply carries no vmstat, yet the switch takes place, as the next
    // request shows.
    QCOMPARE(ask(alphaBody("&action=shutdown")).body, ok);
    QCOMPARE(vmstat("status"), ok + "<vmstat>offline</vmstat>");

    // A command with a wrong hash changes nothing.
    QCOMPARE(ask("key=alphaKEY1&hash=wrong&action=boot").body,
             QByteArray("<status>error</status><statusmsg>Invalid key or hash</statusmsg>"));
    // The server was left offline above, so a boot that got through despite the wrong hash would
    // show here.
    QVERIFY(!m_sim->server("alphaKEY1")->online);
}

// Key and hash hold the characters that have a meaning in a form body. The body must be split at &
// and = before it is decoded: decoding first would turn the key into "a+b&c=d" and cut it at the
// &.
void ApiTest::decodesFormEncoding()
{
    SimServer odd = alphaServer();
    odd.key = "a+b&c=d";
    odd.hash = "h s%";
    m_sim->addServer(odd);
    // Here %2B, %26, %3D and %25 stand for +, &, = and %, while the bare + in the hash stands for
    // a blank.
    const RawReply reply = ask("key=a%2Bb%26c%3Dd&hash=h+s%25&action=status");
    QCOMPARE(reply.body,
             QByteArray("<status>success</status><statusmsg></statusmsg><vmstat>online</vmstat>"));
    // Requests are counted under the decoded key, not under its form on the wire.
    QCOMPARE(m_sim->requestCount("a+b&c=d"), 1);
}

void ApiTest::recordsWhatArrived()
{
    // Both spies must exist before the first request, since they record only what is emitted after
    // they are attached.
    QSignalSpy received(m_sim.get(), &PanelSim::requestReceived);
    QSignalSpy sent(m_sim.get(), &PanelSim::replySent);

    QVERIFY(ask(alphaInfoBody()).complete);
    QVERIFY(ask("key=alphaKEY1&hash=wrong&action=boot").complete);
    QVERIFY(ask("key=stranger&hash=x&action=reboot").complete);

    // A request with a wrong hash still counts for the key it names, and its action and body are
    // recorded although it was refused.
    QCOMPARE(m_sim->requestCount("alphaKEY1"), 2);
    QCOMPARE(m_sim->lastAction("alphaKEY1"), QByteArray("boot"));
    QCOMPARE(m_sim->lastBody("alphaKEY1"), QByteArray("key=alphaKEY1&hash=wrong&action=boot"));
    QCOMPARE(m_sim->requestCount("betaKEY2"), 0);
    // A key that no server has gets no counter of its own; its request shows only in the total and
    // in the body last seen overall.
    QCOMPARE(m_sim->requestCount("stranger"), 0);
    QCOMPARE(m_sim->totalRequests(), 3);
    QCOMPARE(m_sim->lastBody(), QByteArray("key=stranger&hash=x&action=reboot"));
    QCOMPARE(m_sim->connectionCount(), 3);

    const SimRequest request = m_sim->lastRequest("alphaKEY1");
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray("/api/client/command.php"));
    // The client sent the name as "Content-Type", so the lookup must ignore case.
    QCOMPARE(request.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    QVERIFY(!request.tls);

    QCOMPARE(received.count(), 3);
    // The signal carries the key as sent, then the raw body; the third one shows that unknown keys
    // are reported too.
    QCOMPARE(received.at(0).at(0).toByteArray(), QByteArray("alphaKEY1"));
    QCOMPARE(received.at(0).at(1).toByteArray(), alphaInfoBody());
    QCOMPARE(received.at(2).at(0).toByteArray(), QByteArray("stranger"));
    QCOMPARE(sent.count(), 3);

    m_sim->resetCounters();
    QCOMPARE(m_sim->requestCount("alphaKEY1"), 0);
    QCOMPARE(m_sim->totalRequests(), 0);
    QVERIFY(m_sim->lastBody().isEmpty());
}

void ApiTest::answersOtherPathsAndMethodsWithNotFound_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("GET of the API") << QByteArray("GET") << QByteArray("/api/client/command.php");
    QTest::newRow("other path") << QByteArray("POST") << QByteArray("/api/client/other.php");
    QTest::newRow("root") << QByteArray("GET") << QByteArray("/");
}

void ApiTest::answersOtherPathsAndMethodsWithNotFound()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    RawHttp http;
    QVERIFY(http.connectTo(m_sim->httpPort()));
    http.send(method, path, alphaInfoBody());
    const RawReply reply = http.read();
    QVERIFY(reply.complete);
    QCOMPARE(reply.status, 404);
    QCOMPARE(reply.reason, QByteArray("Not Found"));
    // The valid body does not matter here: what is answered with 404 is not counted as an API
    // request.
    QCOMPARE(m_sim->totalRequests(), 0);
}

void ApiTest::servesSeveralRequestsOnOneConnection()
{
    RawHttp http;
    QVERIFY(http.connectTo(m_sim->httpPort()));
    http.post(alphaBody("&action=shutdown&status=true"));
    const RawReply first = http.read();
    QVERIFY(first.complete);
    QVERIFY(first.body.endsWith("<vmstat>offline</vmstat>"));
    // An HTTP/1.1 connection stays open unless one side says otherwise, so the next request can go
    // out on the same socket.
    QCOMPARE(http.socket()->state(), QAbstractSocket::ConnectedState);

    // A sub-folder in front of the API path is served like a panel installed there.
    http.send("POST", "/panel/api/client/command.php", alphaBody("&action=boot&status=true"));
    const RawReply second = http.read();
    QVERIFY(second.complete);
    QVERIFY(second.body.endsWith("<vmstat>online</vmstat>"));
    QCOMPARE(m_sim->lastRequest().path, QByteArray("/panel/api/client/command.php"));

    http.send("GET", "/nothing");
    // A 404 must leave the connection usable as well, which the request after it proves.
    QCOMPARE(http.read().status, 404);
    http.post(alphaInfoBody());
    QVERIFY(http.read().complete);

    // Three API requests count for the key; the GET in between does not.
    QCOMPARE(m_sim->requestCount("alphaKEY1"), 3);
    QCOMPARE(m_sim->connectionCount(), 1);
}

void ApiTest::closesWhenTheClientAsks()
{
    RawHttp http;
    QVERIFY(http.connectTo(m_sim->httpPort()));
    http.post(alphaInfoBody(), "Connection: close\r\n");
    const RawReply reply = http.read();
    QVERIFY(reply.complete);
    QCOMPARE(reply.header("Connection"), QByteArray("close"));
    // The header alone is only an announcement, so the close itself is awaited too.
    QVERIFY(http.waitClosed());
}

// Drift must repeat exactly for the same seed, differ for another one, and keep the used figures
// within their limits.
void ApiTest::driftIsSeededAndBounded()
{
    SimServer full = alphaServer();
    full.key = "fullKEY";
    // The disk starts 10 below its total and the memory at 5, close to both ends of the range, so
    // small steps are enough to meet a bound. The bandwidth starts halfway, as it may only grow.
    full.hdd = {1000000, 999990};
    full.mem = {1000000, 5};
    full.bw = {1000000, 500000};
    // Asks a new simulator 40 times and returns the replies. Drift is left at its default, which
    // is on. A failed listen, a failed connect or a figure out of bounds gives a list shorter than
    // 40, so the size check below has to come before the comparisons.
    const auto run = [&full](quint32 seed) {
        PanelSim sim;
        sim.setSeed(seed);
        sim.addServer(full);
        if (!sim.listenHttp())
            return QList<QByteArray>();
        QList<QByteArray> replies;
        RawHttp http;
        if (!http.connectTo(sim.httpPort()))
            return replies;
        quint64 lastBw = 0;
        for (int i = 0; i < 40; ++i) {
            http.post("key=fullKEY&hash=alphaHASH1&action=info&hdd=true&mem=true&bw=true");
            replies.append(http.read().body);
            const SimServer *now = sim.server("fullKEY");
            // Read from the server itself after each reply: drift changes the stored figures, not
            // just the text that is sent. Used bandwidth must never fall from one reply to the
            // next.
            if (now->hdd.used > now->hdd.total || now->mem.used > now->mem.total
                || now->bw.used < lastBw || now->bw.used > now->bw.total)
                return QList<QByteArray>();
            lastBw = now->bw.used;
        }
        return replies;
    };
    const QList<QByteArray> first = run(7);
    QCOMPARE(first.size(), 40);
    QCOMPARE(run(7), first);
    QVERIFY(run(8) != first);
    // Without this, a simulator that did not drift at all could still repeat itself perfectly for
    // one seed.
    QVERIFY(first.first() != first.last());

    // With drift off the figures stay as configured.
    QVERIFY(ask(alphaInfoBody()).body.contains("<hdd>1000,250,750,25</hdd>"));
    // The second question matters: a change made by the first request would show only now.
    QVERIFY(ask(alphaInfoBody()).body.contains("<hdd>1000,250,750,25</hdd>"));
}

void ApiTest::loadsConfiguration()
{
    QString error;
    QVERIFY2(m_sim->loadConfig(QStringLiteral(QUELVO_PANELSIM_DEMO), &error), qPrintable(error));
    QCOMPARE(m_sim->keys().size(), 3);
    // Loading replaces the servers that init() added instead of joining them.
    QVERIFY(!m_sim->server("alphaKEY1"));
    const SimServer *second = m_sim->server(m_sim->keys().at(1));
    QVERIFY(!second->online);
    QVERIFY(second->hdd.total > 0);
    QCOMPARE(m_sim->fault(m_sim->keys().at(2)).delayMs, 1500);

    // The second load replaces the demo servers in turn. Its fault has a count of 2, so the first
    // two requests get status 503 and the third is answered normally.
    QVERIFY(m_sim->loadConfigJson(R"({"servers": [{"key": "k", "hash": "h", "hostname": "x",
        "ipaddr": ["a", "b"], "state": "offline", "hdd": {"total": 4, "used": 1},
        "fault": {"type": "status", "status": 503, "reason": "Custom Reason", "count": 2}}]})",
                                  &error));
    QCOMPARE(m_sim->keys(), QList<QByteArray>{"k"});
    QCOMPARE(ask("key=k&hash=h&action=info&ipaddr=true&hdd=true").reason,
             QByteArray("Custom Reason"));
    // One of the two faulty replies has been used up by the request above.
    QCOMPARE(m_sim->fault("k").remaining, 1);
    QCOMPARE(ask("key=k&hash=h&action=info&ipaddr=true&hdd=true").status, 503);
    // The fault is spent. The main address was not configured and stays empty rather than being
    // taken from the ipaddr list; 1 of 4 used gives 3 free and 25 percent.
    QCOMPARE(ask("key=k&hash=h&action=info&ipaddr=true&hdd=true").body,
             QByteArray("<status>success</status><statusmsg></statusmsg>"
                        "<hostname>x</hostname><ipaddress></ipaddress><ipaddr>a,b</ipaddr>"
                        "<hdd>4,1,3,25</hdd>"));
}

void ApiTest::refusesBadConfigurationAndKeepsServers_data()
{
    QTest::addColumn<QByteArray>("json");
    // Only a part of the message is given, enough to show that the error names the field or value
    // at fault.
    QTest::addColumn<QString>("message");
    QTest::newRow("not JSON") << QByteArray("{servers: ") << QStringLiteral("not a JSON object");
    QTest::newRow("no hash") << QByteArray(R"({"servers": [{"key": "k"}]})")
                             << QStringLiteral("\"hash\"");
    QTest::newRow("bad state") << QByteArray(
        R"({"servers": [{"key": "k", "hash": "h", "state": "up"}]})")
                               << QStringLiteral("\"state\"");
    QTest::newRow("bad fault") << QByteArray(
        R"({"servers": [{"key": "k", "hash": "h", "fault": {"type": "melt"}}]})")
                               << QStringLiteral("unknown fault type \"melt\"");
    QTest::newRow("status fault without status")
        << QByteArray(R"({"servers": [{"key": "k", "hash": "h", "fault": {"type": "status"}}]})")
        << QStringLiteral("\"status\"");
    QTest::newRow("redirect without location")
        << QByteArray(R"({"servers": [{"key": "k", "hash": "h", "fault": {"type": "redirect"}}]})")
        << QStringLiteral("\"location\"");
}

void ApiTest::refusesBadConfigurationAndKeepsServers()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    QString error;
    QVERIFY(!m_sim->loadConfigJson(json, &error));
    QVERIFY2(error.contains(message), qPrintable(error));
    // The servers from init() must survive a refused configuration whole, with none lost and none
    // added.
    QCOMPARE(m_sim->keys(), (QList<QByteArray>{"alphaKEY1", "betaKEY2"}));

    QVERIFY(!m_sim->loadConfig(QStringLiteral("/nonexistent/sim.json"), &error));
    QVERIFY(error.contains(QStringLiteral("/nonexistent/sim.json")));
}

void ApiTest::controlEndpointSetsFaultsAndReportsState()
{
    RawHttp http;
    QVERIFY(http.connectTo(m_sim->httpPort()));
    http.send("POST", "/sim/fault",
              R"({"key": "alphaKEY1", "fault": {"type": "status", "status": 500}})");
    RawReply reply = http.read();
    QCOMPARE(reply.status, 200);
    QCOMPARE(m_sim->fault("alphaKEY1").kind, SimFault::Kind::Status);

    http.post(alphaInfoBody());
    reply = http.read();
    QCOMPARE(reply.status, 500);
    // The fault named no reason, so the usual phrase for the status is sent.
    QCOMPARE(reply.reason, QByteArray("Internal Server Error"));

    // A fault for a key that no server has is refused, so a mistyped key does not pass unnoticed.
    http.send("POST", "/sim/fault", R"({"key": "nobody", "fault": {"type": "hang"}})");
    QCOMPARE(http.read().status, 400);
    // The key "*" also reaches requests with unknown keys: the next one gets an empty 200 instead
    // of the invalid key message.
    http.send("POST", "/sim/fault", R"({"key": "*", "fault": {"type": "empty"}})");
    QCOMPARE(http.read().status, 200);
    http.post("key=nobody&hash=x&action=info");
    reply = http.read();
    QCOMPARE(reply.status, 200);
    QVERIFY(reply.body.isEmpty());

    http.send("POST", "/sim/server",
              R"({"key": "gammaKEY", "hash": "g", "hostname": "gamma", "state": "offline"})");
    QCOMPARE(http.read().status, 200);
    QVERIFY(m_sim->server("gammaKEY"));

    http.send("GET", "/sim/state");
    reply = http.read();
    QCOMPARE(reply.status, 200);
    const QJsonObject state = QJsonDocument::fromJson(reply.body).object();
    // Only the two API requests count; those to the control paths do not.
    QCOMPARE(state.value(QLatin1String("totalRequests")).toInt(), 2);
    QCOMPARE(state.value(QLatin1String("lastBody")).toString(),
             QStringLiteral("key=nobody&hash=x&action=info"));
    const QJsonArray servers = state.value(QLatin1String("servers")).toArray();
    QCOMPARE(servers.size(), 3);
    // The request answered with the 500 fault was still counted, and its action recorded.
    QCOMPARE(servers.at(0).toObject().value(QLatin1String("requests")).toInt(), 1);
    QCOMPARE(servers.at(0).toObject().value(QLatin1String("lastAction")).toString(),
             QStringLiteral("info"));
    // The server added over the control path comes after the two from init().
    QCOMPARE(servers.at(2).toObject().value(QLatin1String("state")).toString(),
             QStringLiteral("offline"));
}

QTEST_GUILESS_MAIN(ApiTest)
#include "tst_api.moc"
