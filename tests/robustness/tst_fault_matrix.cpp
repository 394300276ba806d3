// Every way a panel or the way to it can fail, one at a time, against a server entry as the
// main window runs it: the entry must end in one clear failure, stay usable, and the event
// loop must keep turning meanwhile.

#include "net/CurlNetwork.h"
#include "core/MonitorSession.h"
#include "core/QuelvoVM.h"
#include "tests/support/EntryTestSupport.h"
#include "tests/robustness/FakeResolver.h"
#include "tests/robustness/StallMeter.h"
#include "tests/support/PanelSimProcess.h"
#include "tools/panel-sim/TestCerts.h"

#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <sys/socket.h>

// Where the entry's panel address points.
enum class Panel {
    Http,           // the simulator, plain
    Https,          // the simulator, certificate from the test CA
    Refused,        // a loopback port nobody listens on
    UnknownName,    // a name that does not exist
    SilentDns,      // a name whose name server never answers
    Untrusted,      // a self-signed certificate
    Expired,        // an expired certificate
    WrongHost,      // a certificate for another host name
    ResetMidReply,  // a server that resets the connection halfway through its reply
};
Q_DECLARE_METATYPE(Panel)

namespace {

constexpr qint64 TimeLimitMs = 3000;
constexpr int Wait = 20000;
// The longest the event loop may stand still because of the program. The sanitizers slow every
// step several times over, so their build gets a looser limit; a blocking wait, which is what
// this guards against, lasts seconds and still stands far above it.
#ifdef QUELVO_SANITIZED_BUILD
constexpr double StallLimitMs = 250.0;
#else
constexpr double StallLimitMs = 50.0;
#endif
// Time given to a second, wrong report of the same request to show up.
constexpr int QuietMs = 300;
// A stall the program causes comes back every time its fault does; one the machine causes
// (another process, the host of a virtual machine) does not. A case whose measurement stalls
// is therefore measured again, up to this many times in all, and fails only if every one stalls.
constexpr int StallAttempts = 3;

const QByteArray Key = "K1";
const QByteArray Hash = "H1";

// Counts an entry's OnReqDone and passes it on, so waiting for it runs a plain event loop: the
// polling waits of QTRY_* sleep between their rounds, which would count as stalls.
class DoneSignal : public QObject {
    Q_OBJECT
public:
    void attach(TQuelvoVM *entry)
    {
        connect(entry, &TQuelvoVM::OnReqDone, this, [this] {
            ++count;
            emit reported();
        });
    }
    int count = 0;

signals:
    void reported();
};

// What one run of a case measured.
struct Stall {
    double gapMs = 0;
    double ownGapMs = 0;
    long diskFaults = 0;
    qint64 callMs = 0;  // how long a single call into the client took, where one is timed
};

struct Measured {
    QByteArray row;
    double gapMs = 0;
    double ownGapMs = 0;
    long diskFaults = 0;
};

// A server that answers the first part of a reply and then resets the connection (RST), as a
// crashing panel or a middlebox would.
class ResettingServer {
public:
    ResettingServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n<status>succ");
                    socket->flush();
                    const linger reset{1, 0};
                    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset,
                                 sizeof reset);
                    socket->abort();
                    socket->deleteLater();
                });
            }
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QByteArray base() const
    {
        return "http://127.0.0.1:" + QByteArray::number(m_server.serverPort()) + '/';
    }

private:
    QTcpServer m_server;
};

}  // namespace

class FaultMatrixTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void failsClearlyAndRecovers_data();
    void failsClearlyAndRecovers();
    void lookupWithoutAnswerNeverBlocksTheWindow_data();
    void lookupWithoutAnswerNeverBlocksTheWindow();

private:
    void runFaultAndRecovery(Panel panel, QByteArray fault, const QList<QByteArray> &status,
                             const QByteArray &message, bool failurePath, Stall &stall);
    void runAbortDuringLookup(const QString &action, Stall &stall);
    bool startPanel(PanelSimProcess &panel, const PanelSimProcess::Options &options);
    PanelSimProcess::Options tlsOptions(const QString &certificate, const QString &key) const;
    void record(double gapMs, double ownGapMs, long diskFaults);

    QTemporaryDir m_dir;
    TestCerts m_certs;
    QString m_config;
    QString m_simPath = QStringLiteral(QUELVO_PANELSIM_PATH);
    PanelSimProcess m_panel;  // HTTP and HTTPS (trusted certificate), server K1/H1
    QList<Measured> m_measured;
};

void FaultMatrixTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_certs = makeTestCerts(m_dir.path());
    QVERIFY2(m_certs.ok, qPrintable(m_certs.error));
    m_config = m_dir.filePath(QStringLiteral("servers.json"));
    QFile config(m_config);
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(R"({"servers": [{"key": "K1", "hash": "H1", "hostname": "web1.example.net",
        "ipaddress": "192.0.2.10", "ipaddr": ["192.0.2.10"], "state": "online",
        "hdd": {"total": 1000, "used": 250}, "mem": {"total": 2000, "used": 1000},
        "bw": {"total": 3000, "used": 30}}]})");
    config.close();

    PanelSimProcess::Options both = tlsOptions(m_certs.serverCert, m_certs.serverKey);
    both.https = false;
    both.alsoHttps = true;
    QVERIFY(startPanel(m_panel, both));

    StallMeter::preloadMappedFiles();
    StallMeter probe;
    if (!probe.separatesProcessorWait())
        qWarning("this system does not tell how long a thread waits for a processor; stalls "
                 "are measured including that wait");
}

void FaultMatrixTest::init()
{
    CurlNetwork &network = CurlNetwork::instance();
    network.setCaFile(m_certs.caCert.toLocal8Bit());
    network.setTimeLimitMs(TimeLimitMs);
    network.setSizeLimit(CurlNetwork::DefaultSizeLimit);
}

void FaultMatrixTest::cleanup()
{
    FakeResolver::release();
    QVERIFY(m_panel.setFault("*", R"({"type": "none"})"));
    QVERIFY(m_panel.setFault(Key, R"({"type": "none"})"));
}

void FaultMatrixTest::cleanupTestCase()
{
    FakeResolver::release();
    if (m_measured.isEmpty())
        return;
    const auto worst = std::max_element(
        m_measured.cbegin(), m_measured.cend(),
        [](const Measured &a, const Measured &b) { return a.ownGapMs < b.ownGapMs; });
    double worstWall = 0;
    for (const Measured &m : m_measured)
        worstWall = std::max(worstWall, m.gapMs);
    qInfo("longest event-loop stall over %lld cases: %.1f ms (%s), %.1f ms including waits for "
          "a processor",
          static_cast<long long>(m_measured.size()), worst->ownGapMs, worst->row.constData(),
          worstWall);
}

bool FaultMatrixTest::startPanel(PanelSimProcess &panel, const PanelSimProcess::Options &options)
{
    PanelSimProcess::Options withConfig = options;
    withConfig.config = m_config;
    if (panel.start(m_simPath, withConfig))
        return true;
    qWarning("panel simulator: %s", qPrintable(panel.error()));
    return false;
}

PanelSimProcess::Options FaultMatrixTest::tlsOptions(const QString &certificate,
                                                     const QString &key) const
{
    PanelSimProcess::Options options;
    options.https = true;
    options.certificate = certificate;
    options.privateKey = key;
    return options;
}

void FaultMatrixTest::record(double gapMs, double ownGapMs, long diskFaults)
{
    m_measured.append({QByteArray(QTest::currentDataTag()), gapMs, ownGapMs, diskFaults});
    qInfo("longest stall %.1f ms (%.1f ms including waits for a processor; %ld pages read from "
          "disk)",
          ownGapMs, gapMs, diskFaults);
}

void FaultMatrixTest::failsClearlyAndRecovers_data()
{
    QTest::addColumn<Panel>("panel");
    QTest::addColumn<QByteArray>("fault");          // simulator fault for the first request
    QTest::addColumn<QList<QByteArray>>("status");  // acceptable CallResult.Status
    QTest::addColumn<QByteArray>("message");        // StatusMsg, or its start when it ends in ": "
    QTest::addColumn<bool>("failurePath");          // tile red, window flashed

    const QByteArray timedOut = "The control panel did not answer within 3 seconds.";
    const QByteArray tooLarge = "The control panel's reply was larger than 1 MiB.";
    const QByteArray unverified = "The control panel's certificate could not be verified: ";
    const QByteArray lost = "The connection to the control panel was lost: ";
    const QList<QByteArray> none{"0"};
    const QList<QByteArray> ok{"200"};

    QTest::newRow("connection refused")
        << Panel::Refused << QByteArray() << none
        << QByteArray("Could not connect to the control panel: ") << true;
    QTest::newRow("name that does not resolve")
        << Panel::UnknownName << QByteArray() << none
        << QByteArray("The control panel's host name could not be resolved: ") << true;
    QTest::newRow("name server that never answers")
        << Panel::SilentDns << QByteArray() << none << timedOut << true;
    QTest::newRow("panel never answers")
        << Panel::Http << QByteArray(R"({"type": "hang", "count": 1})") << none << timedOut << true;
    QTest::newRow("answer within the time limit")
        << Panel::Http << QByteArray(R"({"type": "none", "delay": 2500, "count": 1})")
        << QList<QByteArray>{"success"} << QByteArray() << false;
    QTest::newRow("answer after the time limit")
        << Panel::Http << QByteArray(R"({"type": "none", "delay": 3500, "count": 1})") << none
        << timedOut << true;
    QTest::newRow("connection closed mid-reply")
        << Panel::Http << QByteArray(R"({"type": "close", "length": 1000, "size": 10, "count": 1})")
        << ok << lost << true;
    // Whether the status line got in before the reset is up to the network.
    QTest::newRow("connection reset mid-reply")
        << Panel::ResetMidReply << QByteArray() << QList<QByteArray>{"200", "0"} << lost << true;
    QTest::newRow("HTTP 500") << Panel::Http
                              << QByteArray(R"({"type": "status", "status": 500, "count": 1})")
                              << QList<QByteArray>{"500"} << QByteArray("Internal Server Error")
                              << true;
    QTest::newRow("HTTP 404") << Panel::Http
                              << QByteArray(R"({"type": "status", "status": 404, "count": 1})")
                              << QList<QByteArray>{"404"} << QByteArray("Not Found") << true;
    QTest::newRow("empty 200") << Panel::Http << QByteArray(R"({"type": "empty", "count": 1})")
                               << ok << QByteArray("OK") << true;
    // Bytes without a single item read as a reply in which every item is missing: no failure
    // of the client, and the panel's status stays empty.
    QTest::newRow("binary garbage")
        << Panel::Http << QByteArray(R"({"type": "garbage", "count": 1})") << QList<QByteArray>{""}
        << QByteArray() << false;
    QTest::newRow("reply that cannot be read")
        << Panel::Http
        << QByteArray(R"({"type": "body", "body": "<status>x</status><ApiQuelvoVM>", "count": 1})")
        << none << QByteArray("Data parsing failed.") << true;
    QTest::newRow("50 MiB with length")
        << Panel::Http
        << QByteArray(R"({"type": "oversized", "size": 52428800, "withLength": true, "count": 1})")
        << ok << tooLarge << true;
    QTest::newRow("50 MiB without length")
        << Panel::Http
        << QByteArray(R"({"type": "oversized", "size": 52428800, "withLength": false, "count": 1})")
        << ok << tooLarge << true;
    QTest::newRow("50 MiB over https")
        << Panel::Https
        << QByteArray(R"({"type": "oversized", "size": 52428800, "withLength": false, "count": 1})")
        << ok << tooLarge << true;
    QTest::newRow("untrusted certificate")
        << Panel::Untrusted << QByteArray() << none << unverified << true;
    QTest::newRow("expired certificate")
        << Panel::Expired << QByteArray() << none << unverified << true;
    QTest::newRow("wrong host name")
        << Panel::WrongHost << QByteArray() << none << unverified << true;
    QTest::newRow("redirect loop")
        << Panel::Http << QByteArray(R"({"type": "redirect", "loop": true, "count": 1})")
        << QList<QByteArray>{"302"} << QByteArray("Too many redirects (more than 5).") << true;
    // The location is filled in with the simulator's own plain address.
    QTest::newRow("https to http")
        << Panel::Https << QByteArray(R"({"type": "redirect", "status": 302, "count": 1})")
        << QList<QByteArray>{"302"}
        << "The control panel redirected from https to plain http (" + m_panel.httpBase()
               + "api/client/command.php); the redirect was refused."
        << true;
}

void FaultMatrixTest::failsClearlyAndRecovers()
{
    QFETCH(Panel, panel);
    QFETCH(QByteArray, fault);
    QFETCH(QList<QByteArray>, status);
    QFETCH(QByteArray, message);
    QFETCH(bool, failurePath);

    for (int attempt = 1;; ++attempt) {
        Stall stall;
        runFaultAndRecovery(panel, fault, status, message, failurePath, stall);
        if (QTest::currentTestFailed())
            return;
        if (stall.ownGapMs < StallLimitMs || attempt == StallAttempts) {
            record(stall.gapMs, stall.ownGapMs, stall.diskFaults);
            QVERIFY2(stall.ownGapMs < StallLimitMs,
                     qPrintable(QStringLiteral("the event loop stood still for %1 ms, %2 times "
                                               "in a row")
                                    .arg(stall.ownGapMs)
                                    .arg(StallAttempts)));
            return;
        }
        qInfo("the event loop stood still for %.1f ms (%ld pages read from disk); measuring again",
              stall.ownGapMs, stall.diskFaults);
    }
}

void FaultMatrixTest::runFaultAndRecovery(Panel panel, QByteArray fault,
                                          const QList<QByteArray> &status,
                                          const QByteArray &message, bool failurePath, Stall &stall)
{
    // The panel as the fault needs it, and how the fault is cleared afterwards.
    QByteArray address;
    PanelSimProcess faulty;
    ResettingServer resetting;
    quint16 refusedPort = 0;
    switch (panel) {
    case Panel::Http:
        address = m_panel.httpBase();
        break;
    case Panel::Https:
        address = m_panel.httpsBase();
        break;
    case Panel::Refused:
        refusedPort = closedLoopbackPort();
        address = "http://127.0.0.1:" + QByteArray::number(refusedPort) + '/';
        break;
    case Panel::UnknownName:
        address = "http://panel.example.invalid/";
        break;
    case Panel::SilentDns:
        address = "http://panel.no-dns-answer.invalid/";
        break;
    case Panel::Untrusted:
        QVERIFY(startPanel(faulty, tlsOptions(m_certs.untrustedCert, m_certs.untrustedKey)));
        address = faulty.httpsBase();
        break;
    case Panel::Expired:
        QVERIFY(startPanel(faulty, tlsOptions(m_certs.expiredCert, m_certs.expiredKey)));
        address = faulty.httpsBase();
        break;
    case Panel::WrongHost:
        QVERIFY(startPanel(faulty, tlsOptions(m_certs.wrongHostCert, m_certs.wrongHostKey)));
        address = faulty.httpsBase();
        break;
    case Panel::ResetMidReply:
        QVERIFY(resetting.listen());
        address = resetting.base();
        break;
    }
    if (fault.contains("\"redirect\"") && !fault.contains("\"loop\"")) {
        fault.chop(1);
        fault += ", \"location\": \"" + m_panel.httpBase() + "api/client/command.php\"}";
    }
    if (!fault.isEmpty())
        QVERIFY2(m_panel.setFault(Key, fault), qPrintable(m_panel.error()));

    MonitorSession session;
    session.setMonitoring(true);
    SessionWatch host(session);
    TServerList &list = session.list();
    list.append(std::make_unique<TQuelvoVM>(address, Key, Hash, QStringLiteral("web 1"), true, 60));
    TQuelvoVM *entry = list.last();
    DoneSignal done;
    done.attach(entry);
    QSignalSpy reported(&done, &DoneSignal::reported);

    StallMeter meter;
    meter.start();
    entry->Poll();
    QVERIFY(reported.wait(Wait));
    // Exactly one report, also when the failure happens late in the transfer.
    QVERIFY(!reported.wait(QuietMs));
    meter.stop();
    double gap = meter.longestGapMs();
    double ownGap = meter.longestOwnGapMs();
    long diskFaults = meter.diskFaults();
    QCOMPARE(done.count, 1);

    const ApiCallResult &result = entry->CallResult;
    QVERIFY2(status.contains(result.Status), result.Status.constData());
    if (message.endsWith(": ")) {
        QVERIFY2(result.StatusMsg.startsWith(message), result.StatusMsg.constData());
        QVERIFY2(result.StatusMsg.size() > message.size(), "the detail is missing");
    } else {
        QCOMPARE(result.StatusMsg, message);
    }
    if (!failurePath) {
        QCOMPARE(entry->LastHttpStatus, 200);
        QCOMPARE(host.flashes, 0);
        QVERIFY(entry->tileTint() != TileTint::Failed);
    } else {
        QCOMPARE(entry->LastHttpStatus, result.Status.toInt());
        QCOMPARE(entry->tileTint(), TileTint::Failed);
        QCOMPARE(host.flashes, 1);
    }
    QVERIFY(!entry->requestUnderWay());
    QVERIFY2(entry->tme->isActive(), "a watched entry polls again after a failure");
    QCOMPARE(CurlNetwork::instance().activeTransfers(), 0);

    // The fault clears: the panel comes back, gets a proper certificate, or the user corrects
    // the address.
    PanelSimProcess recovered;
    switch (panel) {
    case Panel::Refused: {
        PanelSimProcess::Options options;
        options.port = refusedPort;
        QVERIFY(startPanel(recovered, options));
        break;
    }
    case Panel::Untrusted:
    case Panel::Expired:
    case Panel::WrongHost: {
        PanelSimProcess::Options options = tlsOptions(m_certs.serverCert, m_certs.serverKey);
        options.port = faulty.httpsPort();
        faulty.stop();
        QVERIFY(startPanel(recovered, options));
        break;
    }
    case Panel::UnknownName:
    case Panel::SilentDns:
    case Panel::ResetMidReply:
        entry->RedoSettings(m_panel.httpBase(), Key, Hash, entry->ServerName, true, 60);
        break;
    case Panel::Http:
    case Panel::Https:
        break;  // the fault was for one request only
    }

    meter.start();
    entry->Poll();
    QVERIFY(reported.wait(Wait));
    meter.stop();
    QCOMPARE(done.count, 2);
    gap = std::max(gap, meter.longestGapMs());
    ownGap = std::max(ownGap, meter.longestOwnGapMs());
    diskFaults += meter.diskFaults();
    QCOMPARE(result.Status, QByteArray("success"));
    QCOMPARE(result.HostName, QByteArray("web1.example.net"));
    QCOMPARE(result.InfoHDD.Perc, quint8(25));
    QVERIFY(entry->tme->isActive());

    stall.gapMs = gap;
    stall.ownGapMs = ownGap;
    stall.diskFaults = diskFaults;
}

void FaultMatrixTest::lookupWithoutAnswerNeverBlocksTheWindow_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("new request while looking up") << QStringLiteral("poll again");
    QTest::newRow("power command while looking up") << QStringLiteral("boot");
    QTest::newRow("entry removed while looking up") << QStringLiteral("remove");
    QTest::newRow("list rebuilt while looking up") << QStringLiteral("clear");
}

// Aborting a transfer whose name lookup hangs must not wait for the lookup to end.
void FaultMatrixTest::lookupWithoutAnswerNeverBlocksTheWindow()
{
    QFETCH(QString, action);
#ifdef QUELVO_SANITIZED_BUILD
    // Under AddressSanitizer the lookups of curl's resolver threads did not always reach the
    // test's own resolver in time; the case runs in the normal build.
    QSKIP("unreliable under the sanitizers; covered by the normal build");
#endif
    for (int attempt = 1;; ++attempt) {
        Stall stall;
        runAbortDuringLookup(action, stall);
        if (QTest::currentTestFailed())
            return;
        const bool stalled = stall.ownGapMs >= StallLimitMs || stall.callMs >= StallLimitMs;
        if (!stalled || attempt == StallAttempts) {
            record(stall.gapMs, stall.ownGapMs, stall.diskFaults);
            QVERIFY2(stall.callMs < StallLimitMs,
                     qPrintable(QStringLiteral("the abort took %1 ms").arg(stall.callMs)));
            QVERIFY2(
                stall.ownGapMs < StallLimitMs,
                qPrintable(
                    QStringLiteral("the event loop stood still for %1 ms").arg(stall.ownGapMs)));
            return;
        }
        qInfo("the abort took %lld ms and the event loop stood still for %.1f ms; measuring again",
              static_cast<long long>(stall.callMs), stall.ownGapMs);
    }
}

void FaultMatrixTest::runAbortDuringLookup(const QString &action, Stall &stall)
{
    // No time limit gets in the way: only the abort can end these transfers.
    CurlNetwork::instance().setTimeLimitMs(CurlNetwork::DefaultTimeLimitMs);

    MonitorSession session;
    session.setMonitoring(true);
    SessionWatch host(session);
    TServerList &list = session.list();
    list.append(std::make_unique<TQuelvoVM>("http://panel.no-dns-answer.invalid/", Key, Hash,
                                            QStringLiteral("web 1"), true, 60));
    QPointer<TQuelvoVM> entry = list.last();
    DoneSignal done;
    done.attach(entry);
    QSignalSpy reported(&done, &DoneSignal::reported);

    // Counted by lookups started, which only grows: the number waiting also drops when a
    // lookup of an earlier case gives up, and could hide this one starting.
    const int lookupsBefore = FakeResolver::lookups();
    entry->Poll();
    QTRY_VERIFY_WITH_TIMEOUT(FakeResolver::lookups() > lookupsBefore, Wait);

    StallMeter meter;
    meter.start();
    QElapsedTimer call;
    call.start();
    if (action == QLatin1String("poll again")) {
        entry->RedoSettings(m_panel.httpBase(), Key, Hash, entry->ServerName, true, 60);
        entry->Poll();
    } else if (action == QLatin1String("boot")) {
        entry->RedoSettings(m_panel.httpBase(), Key, Hash, entry->ServerName, true, 60);
        entry->DoApi(ApiCallBoot, {}, true);
    } else if (action == QLatin1String("remove")) {
        list.removeAt(0);
    } else {
        list.clear();
    }
    stall.callMs = call.elapsed();

    if (entry) {
        QVERIFY(reported.wait(Wait));
        QCOMPARE(done.count, 1);
        QCOMPARE(entry->CallResult.Status, QByteArray("success"));
    } else {
        QVERIFY(!reported.wait(QuietMs));
        QCOMPARE(CurlNetwork::instance().activeTransfers(), 0);
    }
    meter.stop();
    stall.gapMs = meter.longestGapMs();
    stall.ownGapMs = meter.longestOwnGapMs();
    stall.diskFaults = meter.diskFaults();
}

QTEST_GUILESS_MAIN(FaultMatrixTest)
#include "tst_fault_matrix.moc"
