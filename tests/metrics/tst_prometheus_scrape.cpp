#include "core/ServerKey.h"
#include "storage/settings/CertificatePins.h"
#include "storage/settings/DesktopPreferences.h"
#include "storage/settings/KeyProtection.h"
#include "tests/headless/HeadlessRun.h"
#include "tests/metrics/PrometheusRun.h"
#include "tests/support/EntryTestSupport.h"
#include "tests/support/ProgramHome.h"
#include "tests/support/ServersFileText.h"
#include "tests/support/SimServers.h"
#include "tools/panel-sim/PanelSim.h"
#include "tools/panel-sim/TestCerts.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>
#include <sys/stat.h>

// A real Prometheus scrapes the real program without a window, which polls a simulated panel on
// loopback; what Prometheus stored is compared with what the panel holds.
class PrometheusScrapeTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void prometheusSeesThePanelsTruth();
    void bearerTokenIsAskedFor();
    void refusesToServeOpenly_data();
    void refusesToServeOpenly();
    void desktopProgramServesAnHttpsPanelsCertificate();

private:
    bool startHeadless(HeadlessRun &run, const QStringList &extra);
    QString writeToken(const QString &name, const QByteArray &token, int mode = 0600);

    std::unique_ptr<ProgramHome> m_home;
    std::unique_ptr<PanelSim> m_sim;
    quint16 m_metricsPort = 0;
};

namespace {

constexpr int SettleTimeoutMs = 30000;
const QByteArray HostileName = "beta \"quoted\" \\ back";

QByteArray get(quint16 port, const QByteArray &accept = {})
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port)));
    if (!accept.isEmpty())
        request.setRawHeader("Accept", accept);
    QNetworkReply *reply = network.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    const QByteArray body = finished.wait(10000) ? reply->readAll() : QByteArray();
    delete reply;
    return body;
}

QByteArray job(const QByteArray &name, quint16 port, const QByteArray &credentialsFile = {})
{
    QByteArray text = "  - job_name: " + name + "\n"
                      + "    static_configs:\n"
                        "      - targets: ['127.0.0.1:"
                      + QByteArray::number(port) + "']\n";
    if (!credentialsFile.isEmpty())
        text += "    authorization:\n"
                "      credentials_file: "
                + credentialsFile + "\n";
    return text;
}

}  // namespace

void PrometheusScrapeTest::init()
{
    m_home = std::make_unique<ProgramHome>();
    QVERIFY(m_home->isValid());
    m_sim = std::make_unique<PanelSim>();
    m_sim->setDrift(false);
    for (const QByteArray key : {"K1", "K2", "K3"})
        m_sim->addServer(simServer(key, "H" + key.mid(1)));
    m_sim->server("K2")->online = false;
    QVERIFY(m_sim->listenHttp());
    const QByteArray closed = "http://127.0.0.1:" + QByteArray::number(closedLoopbackPort()) + '/';
    QVERIFY(m_home->writeServers({
        serverLines("alpha", m_sim->httpBase(), "K1", "H1", true, 1),
        serverLines(HostileName, m_sim->httpBase(), "K2", "H2", true, 1),
        serverLines("gamma", closed, "K1", "H1", true, 1),
        serverLines("idle", m_sim->httpBase(), "K3", "H3", false, 1),
    }));
}

bool PrometheusScrapeTest::startHeadless(HeadlessRun &run, const QStringList &extra)
{
    if (!run.start(QStringList{QStringLiteral("--headless"), QStringLiteral("--metrics"),
                               QStringLiteral("127.0.0.1:0")}
                   + extra))
        return false;
    if (!run.waitForLog("/metrics"))
        return false;
    const QRegularExpressionMatch serving =
        QRegularExpression(
            QStringLiteral("Serving metrics at http://127\\.0\\.0\\.1:(\\d+)/metrics"))
            .match(QString::fromUtf8(run.log()));
    m_metricsPort = quint16(serving.captured(1).toUInt());
    return m_metricsPort != 0;
}

QString PrometheusScrapeTest::writeToken(const QString &name, const QByteArray &token, int mode)
{
    const QString path = m_home->path() + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(token + '\n');
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
    return path;
}

void PrometheusScrapeTest::prometheusSeesThePanelsTruth()
{
    HeadlessRun run(*m_home);
    QVERIFY2(startHeadless(run, {}), run.log().constData());
    PrometheusRun prometheus;
    QVERIFY2(prometheus.start(job("quelvo", m_metricsPort)), qPrintable(prometheus.error()));

    // Every watched server known: up for the online one, down for the offline and the
    // unreachable one; the unwatched server is not on the page at all.
    QTRY_COMPARE_WITH_TIMEOUT(prometheus.value("count(quelvo_server_up)"), 3.0, SettleTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(prometheus.value("quelvo_server_up{server=\"alpha\"}"), 1.0,
                              SettleTimeoutMs);
    QCOMPARE(prometheus.value("up{job=\"quelvo\"}"), 1.0);
    QCOMPARE(prometheus.value("quelvo_server_up{server=\""
                              + QByteArray(HostileName).replace("\\", "\\\\").replace("\"", "\\\"")
                              + "\"}"),
             0.0);
    QCOMPARE(prometheus.value("quelvo_server_up{server=\"gamma\"}"), 0.0);
    QVERIFY(prometheus.query("quelvo_server_state{server=\"idle\"}").isEmpty());

    // The states as a set: one series per state, 1 for the current one.
    QCOMPARE(prometheus.value("count(quelvo_server_state{server=\"alpha\"})"), 6.0);
    QCOMPARE(prometheus.value("quelvo_server_state{server=\"alpha\",state=\"online\"}"), 1.0);
    QCOMPARE(prometheus.value("sum(quelvo_server_state{server=\"alpha\"})"), 1.0);
    QCOMPARE(prometheus.value("quelvo_server_state{server=~\"beta.*\",state=\"offline\"}"), 1.0);
    QCOMPARE(prometheus.value("quelvo_server_state{server=\"gamma\",state=\"unreachable\"}"), 1.0);

    // The hostile name arrived whole, quotes and backslash included.
    const QJsonArray beta = prometheus.query("quelvo_server_up{server=~\"beta.*\"}");
    QCOMPARE(beta.size(), 1);
    QCOMPARE(beta.at(0)
                 .toObject()[QLatin1String("metric")]
                 .toObject()[QLatin1String("server")]
                 .toString()
                 .toUtf8(),
             HostileName);
    QCOMPARE(beta.at(0)
                 .toObject()[QLatin1String("metric")]
                 .toObject()[QLatin1String("panel")]
                 .toString()
                 .toUtf8(),
             m_sim->httpBase());

    // Usage bytes as the panel has them.
    const SimServer &truth = *m_sim->server("K1");
    QCOMPARE(prometheus.value("quelvo_server_disk_used_bytes{server=\"alpha\"}"),
             double(truth.hdd.used));
    QCOMPARE(prometheus.value("quelvo_server_disk_total_bytes{server=\"alpha\"}"),
             double(truth.hdd.total));
    QCOMPARE(prometheus.value("quelvo_server_memory_used_bytes{server=\"alpha\"}"),
             double(truth.mem.used));
    QCOMPARE(prometheus.value("quelvo_server_memory_total_bytes{server=\"alpha\"}"),
             double(truth.mem.total));
    QCOMPARE(prometheus.value("quelvo_server_bandwidth_used_bytes{server=\"alpha\"}"),
             double(truth.bw.used));
    QCOMPARE(prometheus.value("quelvo_server_bandwidth_total_bytes{server=\"alpha\"}"),
             double(truth.bw.total));
    QCOMPARE(prometheus.value("quelvo_server_info{server=\"alpha\",hostname=\"web-K1\","
                              "main_ip=\"192.0.2.10\"}"),
             1.0);
    QVERIFY(std::abs(prometheus.value(
                "time() - quelvo_server_last_success_timestamp_seconds{server=\"alpha\"}"))
            < 60);
    QVERIFY(prometheus.query("quelvo_server_last_success_timestamp_seconds{server=\"gamma\"}")
                .isEmpty());

    // Failures: the panel that cannot be reached fails every second poll after poll.
    QTRY_VERIFY_WITH_TIMEOUT(
        prometheus.value("quelvo_server_consecutive_failures{server=\"gamma\"}") >= 2,
        SettleTimeoutMs);
    QCOMPARE(prometheus.value("quelvo_server_consecutive_failures{server=\"alpha\"}"), 0.0);
    QTRY_VERIFY_WITH_TIMEOUT(
        prometheus.value("quelvo_polls_total{server=\"alpha\",outcome=\"online\"}") >= 2,
        SettleTimeoutMs);
    QVERIFY(prometheus.value("quelvo_polls_total{server=\"gamma\",outcome=\"unreachable\"}") >= 2);
    QCOMPARE(prometheus.value("sum(quelvo_polls_total{server=\"alpha\",outcome!=\"online\"})"),
             0.0);
    QVERIFY(prometheus.value("sum(quelvo_poll_duration_seconds_count)") >= 4);
    QCOMPARE(prometheus.value("quelvo_build_info"), 1.0);

    // Prometheus asked for OpenMetrics and read it as such: the families of the counter and
    // of the info series under their OpenMetrics names, units from # UNIT.
    const QJsonObject metadata = prometheus.api("metadata");
    QCOMPARE(metadata[QLatin1String("quelvo_polls")]
                 .toArray()
                 .at(0)
                 .toObject()[QLatin1String("type")]
                 .toString(),
             u"counter");
    QCOMPARE(metadata[QLatin1String("quelvo_server")]
                 .toArray()
                 .at(0)
                 .toObject()[QLatin1String("type")]
                 .toString(),
             u"info");
    QCOMPARE(metadata[QLatin1String("quelvo_server_disk_used_bytes")]
                 .toArray()
                 .at(0)
                 .toObject()[QLatin1String("unit")]
                 .toString(),
             u"bytes");

    // The text page reads clean with promtool; no page, and no log line, holds a key or hash.
    const QByteArray text = get(m_metricsPort);
    const QByteArray open = get(m_metricsPort, "application/openmetrics-text; version=1.0.0");
    QVERIFY(text.contains("quelvo_server_up{server=\"alpha\""));
    QVERIFY(open.endsWith("# EOF\n"));
    QProcess promtool;
    promtool.start(QStringLiteral(PROMTOOL), {QStringLiteral("check"), QStringLiteral("metrics")});
    QVERIFY(promtool.waitForStarted());
    promtool.write(text);
    promtool.closeWriteChannel();
    QVERIFY(promtool.waitForFinished(30000));
    const QByteArray said = promtool.readAll() + promtool.readAllStandardError();
    QVERIFY2(promtool.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());
    for (const QByteArray secret : {"K1", "K2", "K3", "H1", "H2", "H3"}) {
        QVERIFY2(!text.contains(secret) || text.contains("web-" + secret), secret.constData());
        QVERIFY(!text.contains("\"" + secret + "\""));
        QVERIFY(!run.log().contains(secret));
    }

    QVERIFY(run.endWith(SIGTERM, 10000));
    QCOMPARE(run.process().exitCode(), 0);
}

void PrometheusScrapeTest::bearerTokenIsAskedFor()
{
    const QString token = writeToken(QStringLiteral("token"), "ab12-right-token");
    const QString wrong = writeToken(QStringLiteral("wrong"), "ab12-wrong-token");
    QVERIFY(!token.isEmpty() && !wrong.isEmpty());
    HeadlessRun run(*m_home);
    QVERIFY2(startHeadless(run, {QStringLiteral("--metrics-token-file"), token}),
             run.log().constData());
    PrometheusRun prometheus;
    QVERIFY2(prometheus.start(job("right", m_metricsPort, token.toUtf8())
                              + job("wrong", m_metricsPort, wrong.toUtf8())
                              + job("none", m_metricsPort)),
             qPrintable(prometheus.error()));
    QTRY_COMPARE_WITH_TIMEOUT(prometheus.value("up{job=\"right\"}"), 1.0, SettleTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(prometheus.value("up{job=\"wrong\"}"), 0.0, SettleTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(prometheus.value("up{job=\"none\"}"), 0.0, SettleTimeoutMs);
    QCOMPARE(prometheus.value("count(quelvo_server_state{job=\"right\"})"), 18.0);
    QVERIFY(prometheus.query("quelvo_server_state{job!=\"right\"}").isEmpty());
    int refused = 0;
    for (const QJsonValue target :
         prometheus.api("targets").value(QStringLiteral("activeTargets")).toArray()) {
        const QJsonObject t = target.toObject();
        if (t[QLatin1String("labels")].toObject()[QLatin1String("job")].toString() != u"right") {
            QVERIFY2(t[QLatin1String("lastError")].toString().contains(u"401"),
                     qPrintable(t[QLatin1String("lastError")].toString()));
            ++refused;
        }
    }
    QCOMPARE(refused, 2);
    QVERIFY(!run.log().contains("ab12"));
    QVERIFY(run.endWith(SIGTERM, 10000));
}

void PrometheusScrapeTest::refusesToServeOpenly_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("tokenMode");  // "", "open", "group", "link"
    QTest::addColumn<QString>("message");
    QTest::newRow("any address without a token file")
        << QStringList{QStringLiteral("0.0.0.0:0")} << QString() << "needs a token file";
    QTest::newRow("a LAN address without a token file")
        << QStringList{QStringLiteral("192.0.2.7:9787")} << QString() << "needs a token file";
    QTest::newRow("IPv6 any without a token file")
        << QStringList{QStringLiteral("[::]:9787")} << QString() << "needs a token file";
    QTest::newRow("token file others can read")
        << QStringList{QStringLiteral("0.0.0.0:0")} << "open"
        << "can be read or written by others";
    QTest::newRow("token file the group can read")
        << QStringList{QStringLiteral("127.0.0.1:0")} << "group"
        << "can be read or written by others";
    QTest::newRow("token file through a link")
        << QStringList{QStringLiteral("127.0.0.1:0")} << "link"
        << "symbolic link";
    QTest::newRow("host name") << QStringList{QStringLiteral("localhost:9787")} << QString()
                               << "is no IP address";
}

void PrometheusScrapeTest::refusesToServeOpenly()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, tokenMode);
    QFETCH(QString, message);
    QStringList command{QStringLiteral("--headless"), QStringLiteral("--metrics"),
                        arguments.first()};
    if (!tokenMode.isEmpty()) {
        QString path = writeToken(QStringLiteral("token"), "secret-token",
                                  tokenMode == u"open"    ? 0644
                                  : tokenMode == u"group" ? 0640
                                                          : 0600);
        if (tokenMode == u"link") {
            const QString link = m_home->path() + QStringLiteral("/token-link");
            QVERIFY(QFile::link(path, link));
            path = link;
        }
        command << QStringLiteral("--metrics-token-file") << path;
    }
    const CommandRun ran = runCommand(*m_home, command);
    QCOMPARE(ran.exitCode, 2);
    QVERIFY2(ran.err.contains(message.toUtf8()), ran.err.constData());
    QVERIFY(!ran.err.contains("secret-token"));
    // It ended before polling anything.
    QCOMPARE(m_sim->requestCount("K1"), 0);
}

// The desktop program with "Serve metrics for Prometheus" ticked, on Qt's offscreen platform,
// watching a panel over https whose key the user trusted: Prometheus gets the certificate's end.
void PrometheusScrapeTest::desktopProgramServesAnHttpsPanelsCertificate()
{
    QTemporaryDir certFolder;
    const TestCerts certs = makeTestCerts(certFolder.path());
    QVERIFY2(certs.ok, qPrintable(certs.error));
    PanelSim secure;
    secure.setDrift(false);
    secure.addServer(simServer("K1", "H1"));
    QVERIFY(secure.listenHttps({certs.serverCert, certs.serverKey}));
    QVERIFY(m_home->writeServers({serverLines("secure", secure.httpsBase(), "K1", "H1", true, 1)}));

    // The test's authority is no system's: the user trusts the panel's key, as the trust box
    // would, keyed from the key file in the program's home.
    const QProcessEnvironment env = m_home->environment();
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", env.value(QStringLiteral("XDG_DATA_HOME")).toLocal8Bit());
    QByteArray accountKey =
        KeyProtection::forWriting().derivedKey(KeyProtection::Purpose::PinnedKeyIdentity);
    qputenv("XDG_DATA_HOME", savedDataHome);
    CertificatePins pins(m_home->dataFolder(), accountKey);
    QVERIFY(pins.canPin());
    pins.pin(ServerKey{secure.httpsBase(), "K1"}, publicKeyHashOf(certs.serverCert),
             QDateTime::currentDateTimeUtc());
    QString error;
    QVERIFY2(pins.save(&error), qPrintable(error));

    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    DesktopPreferences preferences(m_home->dataFolder());
    preferences.setStartMonitoringAtLaunch(true);
    preferences.setServeMetrics(true);
    preferences.setMetricsAddress(QStringLiteral("127.0.0.1:%1").arg(port));
    QVERIFY2(preferences.save(&error), qPrintable(error));

    QProcess desktop;
    desktop.setProcessEnvironment(env);
    desktop.setProcessChannelMode(QProcess::ForwardedChannels);
    desktop.start(QStringLiteral(MYQUELVOVM_DESKTOP_PATH), {});
    QVERIFY(desktop.waitForStarted());
    PrometheusRun prometheus;
    QVERIFY2(prometheus.start(job("desktop", port)), qPrintable(prometheus.error()));
    QTRY_COMPARE_WITH_TIMEOUT(prometheus.value("quelvo_server_up{server=\"secure\"}"), 1.0,
                              SettleTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(
        prometheus.value("quelvo_panel_certificate_expiry_timestamp_seconds{panel=\""
                         + secure.httpsBase() + "\"}"),
        double(notAfterOf(certs.serverCert).toSecsSinceEpoch()), SettleTimeoutMs);
    QVERIFY(prometheus.value("quelvo_panel_certificate_expiry_timestamp_seconds - time()")
            > 14 * 86400);

    ::kill(pid_t(desktop.processId()), SIGTERM);
    QVERIFY(desktop.waitForFinished(10000));
    QCOMPARE(desktop.exitCode(), 0);
}

QTEST_GUILESS_MAIN(PrometheusScrapeTest)
#include "tst_prometheus_scrape.moc"
