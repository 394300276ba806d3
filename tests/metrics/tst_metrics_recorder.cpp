#include "core/MonitorSession.h"
#include "core/QuelvoVM.h"
#include "metrics/MetricsRecorder.h"
#include "metrics/PanelLabel.h"
#include "tests/support/EntryTestSupport.h"

#include "net/CurlNetwork.h"
#include "tools/panel-sim/TestCerts.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The page kept from a session whose entries poll a simulated panel on loopback.
class MetricsRecorderTest : public QObject {
    Q_OBJECT
private slots:
    void panelLabelLeavesOutUserAndPassword_data();
    void panelLabelLeavesOutUserAndPassword();
    void followsEachPollOfTheWatchedServers();
    void countsPollsByOutcomeAndPanel();
    void namesStayUniqueAndCountersSurviveARebuild();
    void pausedServerKeepsItsLastFigures();
    void panelTextIsMadeHarmless();
    void keepsTheCertificateExpiryOfHttpsPanels();
};

namespace {

const ServerMetrics *row(const MetricsPage &page, const QByteArray &name)
{
    for (const ServerMetrics &s : page.servers) {
        if (s.server == name)
            return &s;
    }
    return nullptr;
}

// Polls every entry of the list once and waits until all have answered.
bool pollEach(EntryFixture &f)
{
    const int before = f.done;
    for (int i = 0; i < f.list.count(); ++i)
        f.list.at(i)->Poll();
    return QTest::qWaitFor([&] { return f.done == before + f.list.count(); }, 10000);
}

}  // namespace

void MetricsRecorderTest::panelLabelLeavesOutUserAndPassword_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("label");
    QTest::newRow("plain") << QByteArray("https://panel.example:4083/")
                           << QByteArray("https://panel.example:4083/");
    QTest::newRow("user and password") << QByteArray("https://admin:s3cret@panel.example/x/")
                                       << QByteArray("https://panel.example/x/");
    QTest::newRow("@ in the password")
        << QByteArray("http://u:p@ss@panel.example/") << QByteArray("http://panel.example/");
    QTest::newRow("@ in the path stays")
        << QByteArray("http://panel.example/a@b/") << QByteArray("http://panel.example/a@b/");
    QTest::newRow("@ in the query stays")
        << QByteArray("http://panel.example?u=a@b") << QByteArray("http://panel.example?u=a@b");
    QTest::newRow("no scheme") << QByteArray("user:pw@panel.example/")
                               << QByteArray("panel.example/");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void MetricsRecorderTest::panelLabelLeavesOutUserAndPassword()
{
    QFETCH(QByteArray, host);
    QTEST(panelLabel(host), "label");
}

void MetricsRecorderTest::followsEachPollOfTheWatchedServers()
{
    EntryFixture f;
    QVERIFY(f.listen());
    f.sim.server("K2")->online = false;
    f.add(f.sim.httpBase(), "K1", true, 60, QStringLiteral("alpha"));
    f.add(f.sim.httpBase(), "K2", true, 60, QStringLiteral("beta"));
    f.add(f.sim.httpBase(), "K3", false, 60, QStringLiteral("not watched"));
    f.add("http://127.0.0.1:" + QByteArray::number(closedLoopbackPort()) + '/', "K1", true, 60,
          QStringLiteral("gone"));
    MetricsRecorder recorder(f.session);
    f.session.setMonitoring(true);

    MetricsPage page = recorder.copy();
    QCOMPARE(page.servers.size(), size_t(3));
    QVERIFY(!row(page, "not watched"));
    QCOMPARE(row(page, "alpha")->state, MetricState::Unknown);
    QVERIFY(!row(page, "alpha")->hasFigures);

    QVERIFY(pollEach(f));
    page = recorder.copy();
    const ServerMetrics *alpha = row(page, "alpha");
    QCOMPARE(alpha->state, MetricState::Online);
    QCOMPARE(alpha->panel, f.sim.httpBase());
    QVERIFY(alpha->hasFigures);
    QCOMPARE(alpha->disk.used, 250u);
    QCOMPARE(alpha->disk.total, 1000u);
    QCOMPARE(alpha->memory.used, 1000u);
    QCOMPARE(alpha->bandwidth.total, 3000u);
    QCOMPARE(alpha->hostName, QByteArray("web-K1"));
    QCOMPARE(alpha->mainAddress, QByteArray("192.0.2.10"));
    QVERIFY(alpha->lastSuccess);
    QVERIFY(qAbs(*alpha->lastSuccess - QDateTime::currentSecsSinceEpoch()) < 60);
    QCOMPARE(row(page, "beta")->state, MetricState::Offline);
    const ServerMetrics *gone = row(page, "gone");
    QCOMPARE(gone->state, MetricState::Unreachable);
    QCOMPARE(gone->consecutiveFailures, 1);
    QVERIFY(!gone->lastSuccess);

    // A panel that fails keeps the last good figures and counts the failures.
    f.sim.setFault("K1", SimFault::withStatus(503));
    QVERIFY(pollEach(f));
    QVERIFY(pollEach(f));
    page = recorder.copy();
    alpha = row(page, "alpha");
    QCOMPARE(alpha->state, MetricState::PanelError);
    QCOMPARE(alpha->consecutiveFailures, 2);
    QVERIFY(alpha->hasFigures);
    QCOMPARE(alpha->disk.used, 250u);
    QCOMPARE(row(page, "gone")->consecutiveFailures, 3);
}

void MetricsRecorderTest::countsPollsByOutcomeAndPanel()
{
    EntryFixture f;
    QVERIFY(f.listen());
    f.add(f.sim.httpBase(), "K1", true, 60, QStringLiteral("alpha"));
    f.add(f.sim.httpBase(), "K2", true, 60, QStringLiteral("beta"));
    MetricsRecorder recorder(f.session);
    f.session.setMonitoring(true);
    QVERIFY(pollEach(f));
    QVERIFY(pollEach(f));
    f.sim.setFault("K2", SimFault::withStatus(500));
    QVERIFY(pollEach(f));

    // A power command's reply changes the state but is no poll.
    f.session.setShownServer(f.list.at(0));
    QVERIFY(f.session.sendCommand(ApiCallReboot));
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 7, 10000);

    const MetricsPage page = recorder.copy();
    const std::array<quint64, PollOutcomeCount> alpha{3, 0, 0, 0};
    const std::array<quint64, PollOutcomeCount> beta{2, 0, 1, 0};
    QCOMPARE(row(page, "alpha")->polls, alpha);
    QCOMPARE(row(page, "beta")->polls, beta);
    // Both servers share one panel, so one histogram holds their six polls.
    QCOMPARE(page.panels.size(), size_t(1));
    const PanelPollTimes &times = page.panels.front();
    QCOMPARE(times.panel, f.sim.httpBase());
    QCOMPARE(times.count, 6u);
    quint64 inBuckets = 0;
    for (const quint64 n : times.buckets)
        inBuckets += n;
    QCOMPARE(inBuckets, 6u);
    QVERIFY(times.sumSeconds >= 0 && times.sumSeconds < 60);
}

void MetricsRecorderTest::namesStayUniqueAndCountersSurviveARebuild()
{
    EntryFixture f;
    QVERIFY(f.listen());
    PanelSim other;
    other.setDrift(false);
    other.addServer(simServer("K1", "H1"));
    QVERIFY(other.listenHttp());
    f.add(f.sim.httpBase(), "K1", true, 60, QStringLiteral("web"));
    f.add(f.sim.httpBase(), "K2", true, 60, QStringLiteral("web"));
    f.add(other.httpBase(), "K1", true, 60, QStringLiteral("web"));
    MetricsRecorder recorder(f.session);
    f.session.setMonitoring(true);
    QVERIFY(pollEach(f));
    MetricsPage page = recorder.copy();
    QCOMPARE(page.servers.size(), size_t(3));
    QCOMPARE(page.servers[0].server, QByteArray("web"));
    QCOMPARE(page.servers[1].server, QByteArray("web (2)"));
    // Another panel tells it apart already.
    QCOMPARE(page.servers[2].server, QByteArray("web"));
    QCOMPARE(page.servers[2].panel, other.httpBase());
    QCOMPARE(page.panels.size(), size_t(2));

    // The settings window builds every entry anew; the counts go on where they were.
    f.session.replaceServers(f.session.serverConfigs());
    QCOMPARE(f.list.count(), 3);
    page = recorder.copy();
    QCOMPARE(page.servers[1].polls[0], 1u);
    QCOMPARE(page.panels[0].count, 2u);
    for (int i = 0; i < f.list.count(); ++i)
        QObject::connect(f.list.at(i), &TQuelvoVM::OnReqDone, f.list.at(i), [&f] { ++f.done; });
    QVERIFY(pollEach(f));
    page = recorder.copy();
    QCOMPARE(page.servers[1].polls[0], 2u);
    QCOMPARE(page.panels[0].count, 4u);
    QCOMPARE(page.panels[1].count, 2u);

    // A server taken off the list leaves the page, and so does its panel.
    f.session.removeServer(2);
    page = recorder.copy();
    QCOMPARE(page.servers.size(), size_t(2));
    QCOMPARE(page.panels.size(), size_t(1));
}

void MetricsRecorderTest::pausedServerKeepsItsLastFigures()
{
    EntryFixture f;
    QVERIFY(f.listen());
    f.add(f.sim.httpBase(), "K1", true, 1, QStringLiteral("alpha"));
    MetricsRecorder recorder(f.session);
    f.session.setMonitoring(true);
    f.list.startAll();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.copy().servers.front().state, MetricState::Online, 10000);
    f.session.setMonitoring(false);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.copy().servers.front().state, MetricState::Paused, 10000);
    const MetricsPage page = recorder.copy();
    QVERIFY(page.servers.front().hasFigures);
    QCOMPARE(page.servers.front().disk.used, 250u);
}

void MetricsRecorderTest::panelTextIsMadeHarmless()
{
    EntryFixture f;
    QVERIFY(f.listen());
    f.sim.server("K1")->hostname = "evil\x1b[2J" + QByteArray(400, 'h');
    f.add(f.sim.httpBase(), "K1", true, 60, QStringLiteral("alpha"));
    MetricsRecorder recorder(f.session);
    f.session.setMonitoring(true);
    QVERIFY(pollEach(f));
    const QByteArray hostName = recorder.copy().servers.front().hostName;
    QVERIFY(!hostName.contains('\x1b'));
    QVERIFY(hostName.startsWith("evil\xef\xbf\xbd[2J"));
    QCOMPARE(QString::fromUtf8(hostName).size(), 255);
}

void MetricsRecorderTest::keepsTheCertificateExpiryOfHttpsPanels()
{
    QTemporaryDir folder;
    const TestCerts certs = makeTestCerts(folder.path());
    QVERIFY2(certs.ok, qPrintable(certs.error));
    EntryFixture f;
    QVERIFY(f.sim.listenHttps({certs.serverCert, certs.serverKey}));
    PanelSim unwatched;
    unwatched.addServer(simServer("K1", "H1"));
    QVERIFY(unwatched.listenHttps({certs.soonCert, certs.soonKey}));
    CurlNetwork::instance().setCaFile(certs.caCert.toLocal8Bit());
    // Two watched servers on one panel give one line; a panel of unwatched servers none.
    f.add(f.sim.httpsBase(), "K1", true, 60, QStringLiteral("alpha"));
    f.add(f.sim.httpsBase(), "K2", true, 60, QStringLiteral("beta"));
    f.add(unwatched.httpsBase(), "K1", false, 60, QStringLiteral("idle"));
    MetricsRecorder recorder(f.session);
    f.session.setMonitoring(true);
    QVERIFY(recorder.copy().certificates.empty());
    QVERIFY(pollEach(f));
    const MetricsPage page = recorder.copy();
    CurlNetwork::instance().setCaFile({});
    QCOMPARE(page.certificates.size(), size_t(1));
    QCOMPARE(page.certificates.front().panel, f.sim.httpsBase());
    // As the openssl tool reads the certificate's end, not as the program does.
    QCOMPARE(page.certificates.front().notAfter, notAfterOf(certs.serverCert).toSecsSinceEpoch());
}

QTEST_GUILESS_MAIN(MetricsRecorderTest)
#include "tst_metrics_recorder.moc"
