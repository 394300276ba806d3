/*
 * Drives a TQuelvoVM entry through its request cycle against a simulated control panel and checks
 * what it sends, stores and signals. Tests that need a panel build an EntryFixture, start its
 * simulator, set a fault for a key where one is wanted, add an entry and then call Poll, DoApi or
 * btnClick. Replies come in through the event loop, so these tests wait for the fixture's done
 * counter before they read CallResult or the tile's tint. Transfer limits belong to the shared
 * CurlNetwork instance and outlast a single test, so they are restored after each one.
 */
#include "net/CurlNetwork.h"
#include "core/QuelvoVM.h"
#include "tests/support/EntryTestSupport.h"
#include "tools/panel-sim/PanelSim.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <climits>

namespace {

// Milliseconds a wait may take at most. The waiting macros return as soon as their condition
// holds, so the generous limit costs time only in a run that fails anyway.
constexpr int Wait = 15000;

}  // namespace

// QtTest calls the private slots in the order they are declared here. A slot whose name ends in
// _data fills a table, and the slot of the same name without the ending runs once per row of it,
// so the two must agree on column names and types.
class ServerEntryTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();

    void createNormalizesHostAndInterval_data();
    void createNormalizesHostAndInterval();
    void createTintsTileByMonitoring();
    void entryRunsWithoutSession();
    void redoSettingsTakesIntervalUnchanged_data();
    void redoSettingsTakesIntervalUnchanged();
    void sendsExactBodies_data();
    void sendsExactBodies();
    void fillsCallResultFromReply();
    void takesFailurePath_data();
    void takesFailurePath();
    void failureKeepsFieldsOfLastGoodReply();
    void readsBinaryGarbageAsReplyWithoutItems();
    void tileColoursFollowOutcomes();
    void secondDoApiAbortsFirst();
    void pollsReuseOneConnection();
    void raisesBeforeSocketCallBeforeSending();
    void entryMayBeDestroyedInsideOnReqDone();
    void destroyingEntryUnderWayIsSafe();
    void makeActiveAnnouncesShownServer();
    void tileClickPollsByRule_data();
    void tileClickPollsByRule();
};

// Runs after each test and after each row of a table, also when that row failed. The "hang" row
// lowers the shared time limit to 300 ms; without the reset, later tests would give up on replies
// that are merely slow.
void ServerEntryTest::cleanup()
{
    CurlNetwork::instance().setTimeLimitMs(CurlNetwork::DefaultTimeLimitMs);
    CurlNetwork::instance().setSizeLimit(CurlNetwork::DefaultSizeLimit);
}

// Intervals are given in seconds and the timer's period in milliseconds, so 7 is expected to
// become 7000. The host must end in a slash because the request path is put behind it, but an
// empty host gets none and stays recognisable as empty.
void ServerEntryTest::createNormalizesHostAndInterval_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("expectedHost");
    QTest::addColumn<quint32>("interval");
    QTest::addColumn<quint32>("expectedInterval");
    QTest::addColumn<int>("period");

    QTest::newRow("slash added") << QByteArray("https://panel.example.net")
                                 << QByteArray("https://panel.example.net/") << 7u << 7u << 7000;
    QTest::newRow("slash kept") << QByteArray("http://panel.example.net/vm/")
                                << QByteArray("http://panel.example.net/vm/") << 7u << 7u << 7000;
    QTest::newRow("empty host stays empty") << QByteArray() << QByteArray() << 5u << 5u << 5000;
    // The constructor replaces 0 by 5 in MonInterval itself, so both the stored number and the
    // period change. RedoSettings treats 0 differently: there only the period falls back to 5
    // seconds.
    QTest::newRow("interval 0 becomes 5")
        << QByteArray("http://h") << QByteArray("http://h/") << 0u << 5u << 5000;
    // 4294967295 seconds are 4294967295000 ms, far above the 2147483647 an int can hold. The
    // period has to stop at INT_MAX instead of wrapping round to a short or negative one, while
    // MonInterval keeps the full number.
    QTest::newRow("period without overflow") << QByteArray("http://h/") << QByteArray("http://h/")
                                             << 4294967295u << 4294967295u << INT_MAX;
}

void ServerEntryTest::createNormalizesHostAndInterval()
{
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, expectedHost);
    QFETCH(quint32, interval);
    QFETCH(quint32, expectedInterval);
    QFETCH(int, period);

    TQuelvoVM entry(host, "k", "h", QStringLiteral("alpha"), true, interval);
    QCOMPARE(entry.XApiHost, expectedHost);
    QCOMPARE(entry.XApiKey, QByteArray("k"));
    QCOMPARE(entry.XApiHash, QByteArray("h"));
    QCOMPARE(entry.ServerName, QStringLiteral("alpha"));
    QVERIFY(entry.Monitored);
    QCOMPARE(entry.MonInterval, expectedInterval);
    QCOMPARE(entry.tme->interval(), period);
    // Building an entry has no side effects: the timer has its period but does not run, and no
    // request goes out until somebody calls Poll, DoApi or btnClick.
    QVERIFY(!entry.tme->isActive());
    QVERIFY(!entry.requestUnderWay());
}

// Before the first request the tint depends on the monitored flag alone. Tests that want to see a
// click turn the tile Silver therefore start from an unmonitored entry or count the signals, since
// a monitored one is Silver already.
void ServerEntryTest::createTintsTileByMonitoring()
{
    TQuelvoVM monitored("http://h/", "k", "h", QStringLiteral("alpha"), true, 5);
    TQuelvoVM unmonitored("http://h/", "k", "h", QStringLiteral("beta"), false, 5);
    QCOMPARE(monitored.tileTint(), TileTint::Silver);
    QCOMPARE(unmonitored.tileTint(), TileTint::NotMonitored);
}

void ServerEntryTest::entryRunsWithoutSession()
{
    // Outside any session's list: nothing is shown and the switch reads as off, so a click
    // polls at once and the timer is never re-armed.
    TQuelvoVM entry("http://127.0.0.1:1/", "k", "h", QStringLiteral("alpha"), true, 5);
    // The entry is monitored and so Silver from the start. The single signal expected below shows
    // that a click announces the tint even when the colour itself stays the same.
    QSignalSpy tint(&entry, &TQuelvoVM::tileTintChanged);
    entry.btnClick();
    QCOMPARE(tint.size(), 1);
    QCOMPARE(entry.tileTint(), TileTint::Silver);
    QVERIFY(entry.requestUnderWay());
    // Start() must ask the session's switch before arming the timer. With no session to ask, the
    // timer stays off although Monitored is true. The event loop never turns in this test, so the
    // entry goes out of scope with its request still unfinished.
    entry.Start();
    QVERIFY(!entry.tme->isActive());
}

// Only the period is corrected here; MonInterval keeps what was passed. For 0 the entry ends up
// with MonInterval 0 and a period of 5000 ms, for 4294967295 with the full number and a period
// capped at INT_MAX.
void ServerEntryTest::redoSettingsTakesIntervalUnchanged_data()
{
    QTest::addColumn<quint32>("interval");
    QTest::addColumn<int>("period");
    QTest::newRow("zero") << 0u << 5000;
    QTest::newRow("nine") << 9u << 9000;
    QTest::newRow("largest") << 4294967295u << INT_MAX;
}

void ServerEntryTest::redoSettingsTakesIntervalUnchanged()
{
    QFETCH(quint32, interval);
    QFETCH(int, period);

    TQuelvoVM entry("http://old/", "k", "h", QStringLiteral("alpha"), false, 7);
    // Started on purpose before the settings change, so that the check for a running timer further
    // down proves something: a new period must not switch off monitoring that is already going on.
    entry.tme->start();
    entry.RedoSettings("https://new.example", "k2", "h2", QStringLiteral("renamed"), true,
                       interval);
    QCOMPARE(entry.XApiHost, QByteArray("https://new.example/"));
    QCOMPARE(entry.XApiKey, QByteArray("k2"));
    QCOMPARE(entry.XApiHash, QByteArray("h2"));
    QCOMPARE(entry.ServerName, QStringLiteral("renamed"));
    QVERIFY(entry.Monitored);
    QCOMPARE(entry.MonInterval, interval);
    QCOMPARE(entry.tme->interval(), period);
    // Timer state and the tile's colouring stay as they were.
    QVERIFY(entry.tme->isActive());
    // The entry was created unmonitored and RedoSettings has just set Monitored to true, yet the
    // tint still shows the old answer. Whoever changes the flag cannot rely on this call to
    // recolour the tile.
    QCOMPARE(entry.tileTint(), TileTint::NotMonitored);
}

// The bodies are compared byte by byte, so the order of the fields counts as well. Poll asks for
// the info action with its extra fields, while the power commands send only key, hash, action and
// status.
void ServerEntryTest::sendsExactBodies_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("call");  // -1: Poll()
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("poll") << QByteArray("K1") << -1
                          << QByteArray("key=K1&hash=H1&action=info&ipaddr=true&hdd=true"
                                        "&mem=true&bw=true&status=true");
    QTest::newRow("boot") << QByteArray("K1") << int(ApiCallBoot)
                          << QByteArray("key=K1&hash=H1&action=boot&status=true");
    QTest::newRow("reboot") << QByteArray("K1") << int(ApiCallReboot)
                            << QByteArray("key=K1&hash=H1&action=reboot&status=true");
    QTest::newRow("shutdown") << QByteArray("K1") << int(ApiCallShutdown)
                              << QByteArray("key=K1&hash=H1&action=shutdown&status=true");
    // The key contains & and =, which separate fields in a form body. Encoded as %26 and %3D they
    // remain part of the value; sent raw, "K&action=shutdown" would give the panel a second action
    // field and could turn a harmless poll into a shutdown.
    QTest::newRow("key that looks like form fields")
        << QByteArray("K&action=shutdown") << -1
        << QByteArray("key=K%26action%3Dshutdown&hash=H%26action%3Dshutdown&action=info"
                      "&ipaddr=true&hdd=true&mem=true&bw=true&status=true");
}

void ServerEntryTest::sendsExactBodies()
{
    QFETCH(QByteArray, key);
    QFETCH(int, call);
    QFETCH(QByteArray, body);

    EntryFixture f;
    // The hash is made from the key by swapping its first letter: "K1" gives "H1" and
    // "K&action=shutdown" gives "H&action=shutdown". The expected bodies in the table follow the
    // same rule.
    f.sim.addServer(simServer(key, "H" + key.mid(1)));
    QVERIFY(f.listen());
    TQuelvoVM *entry = f.addPanelEntry(key);
    QByteArray bufferWhileSent;
    // The simulator signals while the request is still under way, the one moment at which the
    // buffer can be seen filled. toByteArray() makes a copy, because a view kept for later would
    // show the bytes after they were overwritten.
    connect(&f.sim, &PanelSim::requestReceived, this,
            [&] { bufferWhileSent = entry->requestBodyBuffer().toByteArray(); });
    // The table cannot name a method, so a negative number stands for Poll and other numbers are
    // cast back to the ApiCalls value they were made from.
    if (call < 0)
        entry->Poll();
    else
        entry->DoApi(ApiCalls(call), QByteArray(), true);
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 1, Wait);
    QCOMPARE(f.sim.lastBody(), body);
    // The body was sent from the request's buffer, which holds only zeros once it is over.
    QCOMPARE(bufferWhileSent, body);
    const QByteArrayView buffer = entry->requestBodyBuffer();
    // The size is checked first because std::all_of is true for an empty range. Without this line,
    // a buffer that had been dropped instead of overwritten would pass the next check unnoticed.
    QCOMPARE(buffer.size(), body.size());
    QVERIFY2(std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == '\0'; }),
             buffer.toByteArray().constData());
    QCOMPARE(f.sim.requestCount(key), 1);  // the panel read key and hash back as sent
    const SimRequest request = f.sim.lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray("/api/client/command.php"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // Poll leaves ApiCallInfo in LastCommand just as a direct DoApi call leaves its own command
    // there, so a handler can tell from the entry which action a result belongs to.
    QCOMPARE(entry->LastCommand, call < 0 ? ApiCallInfo : ApiCalls(call));
    QCOMPARE(entry->CallResult.Status, QByteArray("success"));
}

// Follows one good poll from start to end against the simulator's standard server and compares the
// stored fields one by one. The later failure tests build on these values, for instance the host
// name "web-K1" and the disk total of 1000.
void ServerEntryTest::fillsCallResultFromReply()
{
    EntryFixture f;
    QVERIFY(f.listen());
    TQuelvoVM *entry = f.addPanelEntry();
    entry->Poll();
    // Checked before any waiting: the start of a poll is announced from within Poll() itself, not
    // later from the event loop.
    QCOMPARE(f.seen.pollStarts, 1);
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 1, Wait);

    const ApiCallResult &r = entry->CallResult;
    QCOMPARE(entry->LastHttpStatus, 200);
    QCOMPARE(entry->LastHttpMsg, QByteArray("OK"));
    QCOMPARE(r.Status, QByteArray("success"));
    QCOMPARE(r.StatusMsg, QByteArray());
    QCOMPARE(r.VMStat, QByteArray("online"));
    QCOMPARE(r.HostName, QByteArray("web-K1"));
    QCOMPARE(r.IpAddress, QByteArray("192.0.2.10"));
    // The addresses are not split up. The list holds one string with both of them and the comma
    // between, so its size is 1 and not 2.
    QCOMPARE(r.InfoIPs, QStringList{QStringLiteral("192.0.2.10,192.0.2.11")});
    QCOMPARE(r.InfoHDD.Total, 1000ull);
    QCOMPARE(r.InfoHDD.Used, 250ull);
    QCOMPARE(r.InfoHDD.Free, 750ull);
    // 250 used of 1000 makes 25 percent. The cast to int gives both sides of QCOMPARE the same
    // type, which the macro requires.
    QCOMPARE(int(r.InfoHDD.Perc), 25);
    QCOMPARE(int(r.InfoMEM.Perc), 50);
    QCOMPARE(int(r.InfoBW.Perc), 1);
    // Flashes are counted for failures only; the failure tests expect exactly one where this good
    // reply has none.
    QCOMPARE(f.seen.flashes, 0);
    QCOMPARE(entry->tileTint(), TileTint::Silver);
    QVERIFY(!entry->requestUnderWay());
}

// The status is the HTTP code as text, or "0" where no usable reply exists. The same number must
// appear in LastHttpStatus, so one column serves both checks. A message ending in ": " is only a
// beginning, because the detail behind it is not fixed by this table.
void ServerEntryTest::takesFailurePath_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("message");  // whole text, or its start when it ends in ": "

    QTest::newRow("connection refused")
        << "refused" << QByteArray("0") << QByteArray("Could not connect to the control panel: ");
    QTest::newRow("unknown host name") << "badhost" << QByteArray("0")
                                       << QByteArray("The control panel's host name could not "
                                                     "be resolved: ");
    QTest::newRow("empty host") << "emptyhost" << QByteArray("0")
                                << QByteArray("The control panel's address is not a complete "
                                              "http:// or https:// address.");
    QTest::newRow("404") << "404" << QByteArray("404") << QByteArray("Not Found");
    QTest::newRow("503 with own reason")
        << "503" << QByteArray("503") << QByteArray("Custom Reason");
    // An HTTP 200 is not enough to count as success. With nothing in the body, the entry takes the
    // failure path and reports the code and reason it received, here "200" and "OK".
    QTest::newRow("empty 200") << "empty" << QByteArray("200") << QByteArray("OK");
    // A body that cannot be parsed is reported with 0 instead of an HTTP code, unlike the empty
    // and the oversized reply, which both keep 200.
    QTest::newRow("unreadable reply")
        << "unreadable" << QByteArray("0") << QByteArray("Data parsing failed.");
    // The number in the message is the limit in force at the time, so it has to match the 300 ms
    // that the test sets for this scenario.
    QTest::newRow("no answer in time") << "hang" << QByteArray("0")
                                       << QByteArray("The control panel did not answer within "
                                                     "300 milliseconds.");
    // The simulator sends 2 * 1024 * 1024 = 2097152 bytes, twice the 1048576 that the message
    // names as the limit. The code 200 had already come in when the size went over, and it is
    // kept.
    QTest::newRow("reply too large") << "oversized" << QByteArray("200")
                                     << QByteArray("The control panel's reply was larger than "
                                                   "1 MiB.");
}

// A scenario changes either the host or the simulator's fault. The first three leave the fault at
// its default, which means a normal answer, and never reach the simulator with their address. The
// checks afterwards are the same for every row: one set of rules covers all the ways to fail.
void ServerEntryTest::takesFailurePath()
{
    QFETCH(QString, scenario);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, message);

    EntryFixture f;
    QVERIFY(f.listen());
    QByteArray host = f.sim.httpBase();
    SimFault fault;
    if (scenario == QLatin1String("refused")) {
        host = "http://127.0.0.1:" + QByteArray::number(closedLoopbackPort());
    } else if (scenario == QLatin1String("badhost")) {
        // The top-level domain .invalid is reserved and never has an address, so the lookup fails
        // on any machine and no real host is contacted.
        host = "http://nonexistent.invalid";
    } else if (scenario == QLatin1String("emptyhost")) {
        host = QByteArray();
    } else if (scenario == QLatin1String("404")) {
        fault.kind = SimFault::Kind::Status;
        fault.status = 404;
    } else if (scenario == QLatin1String("503")) {
        fault.kind = SimFault::Kind::Status;
        fault.status = 503;
        fault.reason = "Custom Reason";
        // Marks the reason text as given. Where the flag is left alone, as in the 404 row, the
        // expected message is the standard phrase for the code, "Not Found".
        fault.reasonSet = true;
    } else if (scenario == QLatin1String("empty")) {
        fault.kind = SimFault::Kind::Empty;
    } else if (scenario == QLatin1String("unreadable")) {
        fault.kind = SimFault::Kind::Body;
        fault.body = "<apiquelvovm><status>success</status></apiquelvovm>";
    } else if (scenario == QLatin1String("hang")) {
        fault.kind = SimFault::Kind::Hang;
        // Has to be set before Poll() so that it applies to this request. The value is shared by
        // the whole process and is put back by cleanup().
        CurlNetwork::instance().setTimeLimitMs(300);
    } else if (scenario == QLatin1String("oversized")) {
        fault.kind = SimFault::Kind::Oversized;
        fault.size = 2 * 1024 * 1024;
    }
    f.sim.setFault("K1", fault);

    TQuelvoVM *entry = f.add(host, "K1");
    entry->Poll();
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 1, Wait);

    QCOMPARE(entry->CallResult.Status, status);
    QCOMPARE(entry->LastHttpStatus, status.toInt());
    if (message.endsWith(": "))
        QVERIFY2(entry->CallResult.StatusMsg.startsWith(message),
                 entry->CallResult.StatusMsg.constData());
    else
        QCOMPARE(entry->CallResult.StatusMsg, message);
    // Both fields carry the same text, so the checks for key and hash below cover
    // CallResult.StatusMsg too. Neither value may turn up there, as the message is meant for
    // people to read.
    QCOMPARE(entry->LastHttpMsg, entry->CallResult.StatusMsg);
    QVERIFY(!entry->LastHttpMsg.contains("K1"));
    QVERIFY(!entry->LastHttpMsg.contains("H1"));
    QCOMPARE(entry->tileTint(), TileTint::Failed);
    QCOMPARE(f.seen.flashes, 1);
    QVERIFY(!entry->requestUnderWay());
    // Exactly one end per request.
    QVERIFY(!QTest::qWaitFor([&] { return f.done > 1; }, 300));
    QCOMPARE(f.seen.flashes, 1);
}

// A failure replaces Status and StatusMsg and nothing else that is checked here. Somebody looking
// at the server during an outage still has the figures of the last good poll, so the failure path
// must not clear CallResult as a whole.
void ServerEntryTest::failureKeepsFieldsOfLastGoodReply()
{
    EntryFixture f;
    QVERIFY(f.listen());
    TQuelvoVM *entry = f.addPanelEntry();
    entry->Poll();
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 1, Wait);
    f.sim.setFault("K1", SimFault::withStatus(503));
    entry->Poll();
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 2, Wait);
    QCOMPARE(entry->CallResult.Status, QByteArray("503"));
    QCOMPARE(entry->CallResult.StatusMsg, QByteArray("Service Unavailable"));
    QCOMPARE(entry->CallResult.HostName, QByteArray("web-K1"));
    QCOMPARE(entry->CallResult.InfoHDD.Total, 1000ull);
    QCOMPARE(entry->CallResult.InfoIPs.size(), 1);
}

// Sets this case apart from the empty 200, which is a failure. Here there are bytes to read, so
// the request ends without a flash and with Status empty, neither "success" nor an error code.
void ServerEntryTest::readsBinaryGarbageAsReplyWithoutItems()
{
    // Bytes without any item still make a line, which reads as a reply with nothing in it.
    EntryFixture f;
    QVERIFY(f.listen());
    SimFault fault;
    fault.kind = SimFault::Kind::Garbage;
    // The length is passed because the third byte is zero: without it the text would end after two
    // bytes. It counts 4 bytes, 24 characters of text, 4 more bytes and 8 characters, 40 together,
    // and must be changed along with the literal.
    fault.body = QByteArray("\xff\xfe\x00\x01 this is no panel reply \x02\x03\x7f\x80 %%% &&&", 40);
    f.sim.setFault("K1", fault);
    TQuelvoVM *entry = f.addPanelEntry();
    entry->Poll();
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 1, Wait);
    QCOMPARE(entry->LastHttpStatus, 200);
    QVERIFY(entry->CallResult.Status.isEmpty());
    QVERIFY(entry->CallResult.HostName.isEmpty());
    QCOMPARE(f.seen.flashes, 0);
}

// The red of a failure is sticky. It comes with the failed request, outlives the next good reply
// and goes only when the user clicks the tile.
void ServerEntryTest::tileColoursFollowOutcomes()
{
    EntryFixture f;
    QVERIFY(f.listen());
    TQuelvoVM *entry = f.addPanelEntry("K1", false);
    QCOMPARE(entry->tileTint(), TileTint::NotMonitored);
    // The spy sits on the list, not on the entry. The list passes the entry's signal on and adds
    // which entry it was, so one connection is enough to follow all tiles.
    QSignalSpy tintChanges(&f.list, &TServerList::tileTintChanged);

    SimFault fault = SimFault::withStatus(500);
    // The fault is used up by one request, so the second poll gets a normal answer without the
    // test having to clear anything.
    fault.remaining = 1;
    f.sim.setFault("K1", fault);
    entry->Poll();
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 1, Wait);
    QCOMPARE(entry->tileTint(), TileTint::Failed);
    QCOMPARE(tintChanges.size(), 1);
    QCOMPARE(tintChanges.at(0).at(0).value<TQuelvoVM *>(), entry);

    entry->Poll();  // a good reply leaves the red
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 2, Wait);
    QCOMPARE(entry->CallResult.Status, QByteArray("success"));
    QCOMPARE(entry->tileTint(), TileTint::Failed);
    QCOMPARE(tintChanges.size(), 1);

    entry->btnClick();  // the click clears it
    // Silver although the entry is not monitored: a click does not bring back the tint the tile
    // had at the start.
    QCOMPARE(entry->tileTint(), TileTint::Silver);
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 3, Wait);
    QCOMPARE(entry->tileTint(), TileTint::Silver);
}

// An entry has at most one request at a time. A new call drops the one before it without
// OnReqDone, so the results of an abandoned command never reach CallResult or the listeners.
void ServerEntryTest::secondDoApiAbortsFirst()
{
    EntryFixture f;
    QVERIFY(f.listen());
    f.sim.setFault("K1", SimFault::delay(300));
    QSignalSpy received(&f.sim, &PanelSim::requestReceived);

    TQuelvoVM *entry = f.addPanelEntry();
    entry->DoApi(ApiCallShutdown, QByteArray(), true);
    // Waits until the simulator has the first request while its reply is held back for 300 ms.
    // Only then does the second call meet a request that is really under way; sooner, the first
    // might never have been sent and the count of 2 below would fail.
    QVERIFY(received.wait(Wait));
    entry->Poll();
    QVERIFY(entry->requestUnderWay());
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 1, Wait);
    QCOMPARE(f.sim.requestCount("K1"), 2);
    QCOMPARE(entry->LastCommand, ApiCallInfo);
    QCOMPARE(entry->CallResult.HostName, QByteArray("web-K1"));
    // 800 ms is well beyond the 300 ms delay, so a late end of the dropped request would show up
    // here as a second one.
    QVERIFY(!QTest::qWaitFor([&] { return f.done > 1; }, 800));
    QVERIFY(!entry->requestUnderWay());
}

// The second poll starts only after the first has finished, when its connection is free again. Two
// requests over one connection show that it is kept open between polls and not set up anew each
// time.
void ServerEntryTest::pollsReuseOneConnection()
{
    EntryFixture f;
    QVERIFY(f.listen());
    TQuelvoVM *entry = f.addPanelEntry();
    entry->Poll();
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 1, Wait);
    entry->Poll();
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 2, Wait);
    QCOMPARE(f.sim.requestCount("K1"), 2);
    QCOMPARE(f.sim.connectionCount(), 1);
}

void ServerEntryTest::raisesBeforeSocketCallBeforeSending()
{
    EntryFixture f;
    QVERIFY(f.listen());
    TQuelvoVM *entry = f.addPanelEntry();
    int calls = 0;
    // Both variables start with the wrong answer. If the handler never ran, the checks after DoApi
    // would fail instead of passing by accident.
    bool sentBefore = true;
    ApiCalls commandSeen = ApiCallInfo;
    connect(entry, &TQuelvoVM::OnBeforeSocketCall, this, [&](TQuelvoVM *sender) {
        ++calls;
        QCOMPARE(sender, entry);
        // The handler must come before any sending: nothing has reached the simulator and the
        // entry has no request yet. LastCommand, however, is already the new one, so a listener
        // can tell what is about to go out.
        sentBefore = f.sim.totalRequests() > 0 || sender->requestUnderWay();
        commandSeen = sender->LastCommand;
    });
    entry->DoApi(ApiCallReboot, QByteArray(), true);
    // No waiting is needed, because the signal is raised inside DoApi and the handler has run by
    // the time the call returns.
    QCOMPARE(calls, 1);
    QVERIFY(!sentBefore);
    QCOMPARE(commandSeen, ApiCallReboot);
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 1, Wait);
}

// The handler clears the list and so deletes the entry whose signal is just being delivered. Once
// OnReqDone is out, the entry must not touch its own members again. The second entry goes at the
// same time with its reply still pending, and its transfer has to be cancelled as well.
void ServerEntryTest::entryMayBeDestroyedInsideOnReqDone()
{
    EntryFixture f;
    QVERIFY(f.listen());
    f.sim.setFault("K2", SimFault::delay(300));
    TQuelvoVM *first = f.addPanelEntry("K1");
    TQuelvoVM *second = f.addPanelEntry("K2");
    int secondDone = 0;
    connect(second, &TQuelvoVM::OnReqDone, this, [&] { ++secondDone; });
    // As the settings window does when it rebuilds the list.
    connect(first, &TQuelvoVM::OnReqDone, this, [&] { f.list.clear(); });
    first->Poll();
    second->Poll();
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 1, Wait);
    QCOMPARE(f.list.count(), 0);
    // The held-back reply would come after 300 ms. Waiting 800 ms proves that it is not delivered
    // to the deleted entry. Neither first nor second may be used from here on.
    QVERIFY(!QTest::qWaitFor([&] { return secondDone > 0; }, 800));
    QCOMPARE(CurlNetwork::instance().activeTransfers(), 0);
    QCOMPARE(f.session.shownServer(), nullptr);
}

void ServerEntryTest::destroyingEntryUnderWayIsSafe()
{
    EntryFixture f;
    QVERIFY(f.listen());
    f.sim.setFault("K1", SimFault::delay(200));
    QSignalSpy received(&f.sim, &PanelSim::requestReceived);
    TQuelvoVM *entry = f.addPanelEntry();
    entry->Poll();
    QVERIFY(received.wait(Wait));
    // Removing the entry deletes it, which cancels its transfer on the spot: the count of active
    // transfers is already 0 on the next line, with no turn of the event loop between. The pointer
    // entry is dangling from now on.
    f.list.removeAt(0);
    QCOMPARE(CurlNetwork::instance().activeTransfers(), 0);
    QVERIFY(!QTest::qWaitFor([&] { return f.done > 0; }, 500));
}

void ServerEntryTest::makeActiveAnnouncesShownServer()
{
    // What the window and the tile strip take from MakeActive: the power buttons, the caption,
    // and which tile the strip lays itself out around.
    EntryFixture f;
    // A first entry that stays inactive, so that the caption and the active entry can be told
    // apart from those of whichever server comes first. Nothing polls here, so the made-up host is
    // never contacted.
    f.add("http://h/", "K1", true, 5, QStringLiteral("vm0"));
    TQuelvoVM *active = f.add("http://h/", "K1", true, 5, QStringLiteral("vm1"));
    QSignalSpy caption(active, &TQuelvoVM::captionChanged);
    active->MakeActive();

    QVERIFY(f.seen.powerButtonsEnabled);
    QCOMPARE(f.seen.caption, QStringLiteral("Server: vm1"));
    QCOMPARE(f.seen.madeActive, active);
    QCOMPARE(f.seen.madeActiveCount, 1);
    QCOMPARE(caption.size(), 1);
    QCOMPARE(caption.at(0).at(0).toString(), QStringLiteral("Server: vm1"));
    // Made active is not yet shown: the session's shown server is written by a click (or the
    // one who rebuilds the list), not by MakeActive.
    QCOMPARE(f.session.shownServer(), nullptr);
}

// A click polls at once unless the entry is monitored and monitoring is on; in that one case the
// timer does the polling and an extra request would be superfluous.
void ServerEntryTest::tileClickPollsByRule_data()
{
    QTest::addColumn<bool>("monitored");
    QTest::addColumn<bool>("switchDown");
    QTest::addColumn<bool>("polls");

    QTest::newRow("monitored, monitoring on") << true << true << false;
    QTest::newRow("monitored, monitoring off") << true << false << true;
    QTest::newRow("not monitored, monitoring on") << false << true << true;
    QTest::newRow("not monitored, monitoring off") << false << false << true;
}

void ServerEntryTest::tileClickPollsByRule()
{
    QFETCH(bool, monitored);
    QFETCH(bool, switchDown);
    QFETCH(bool, polls);

    EntryFixture f;
    QVERIFY(f.listen());
    f.addPanelEntry("K2");
    TQuelvoVM *entry = f.addPanelEntry("K1", monitored);
    // Set after the entries are in the list. Turning the switch on does not send anything by
    // itself, otherwise the first row would count a poll start.
    f.session.setMonitoring(switchDown);
    QSignalSpy picked(&f.session, &MonitorSession::serverPicked);

    entry->btnClick();
    QCOMPARE(f.session.shownServer(), entry);
    QCOMPARE(picked.size(), 1);
    QCOMPARE(entry->tileTint(), TileTint::Silver);
    QCOMPARE(f.seen.caption, QStringLiteral("Server: alpha"));
    QCOMPARE(f.seen.madeActive, entry);
    QCOMPARE(entry->requestUnderWay(), polls);
    QCOMPARE(f.seen.pollStarts, polls ? 1 : 0);
    if (polls) {
        QTRY_COMPARE_WITH_TIMEOUT(f.done, 1, Wait);
        QCOMPARE(f.sim.requestCount("K1"), 1);
    } else {
        // Counts requests for both keys, so the neighbouring K2 entry must have stayed quiet too.
        QCOMPARE(f.sim.totalRequests(), 0);
        QCOMPARE(f.done, 0);
    }
}

// Runs the tests with a QCoreApplication, which supplies the event loop but needs no display. The
// .moc file has to be included below because the class with Q_OBJECT is declared in this source
// file and not in a header.
QTEST_GUILESS_MAIN(ServerEntryTest)
#include "tst_server_entry.moc"
