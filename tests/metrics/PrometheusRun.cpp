/*
 * Runs a Prometheus server as a child process for a test and reads back what it has scraped.
 * start() writes the configuration, picks a port, launches the server and polls the API until it
 * answers. After that query() and value() narrow down what api() returns. The calls block the
 * caller but keep the event loop running, which also collects the server's output in m_log for the
 * error text.
 */
#include "tests/metrics/PrometheusRun.h"

#include <QFile>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>

namespace {

// Listening without a port number lets the system choose one. The probe closes on return, which
// frees the port for the caller; 0 means that listening failed.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

}  // namespace

PrometheusRun::PrometheusRun()
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&m_process, &QProcess::readyRead, &m_process,
                     [this] { m_log += m_process.readAll(); });
}

PrometheusRun::~PrometheusRun()
{
    // The process is ended here, while m_log still exists: members are destroyed in reverse order,
    // so m_log goes before m_process and the folder in m_dir goes last. A polite stop gets 10
    // seconds before the kill, and the last wait collects the killed process.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished();
    }
}

bool PrometheusRun::start(const QByteArray &scrapeJobs)
{
    const QString config = m_dir.filePath(QStringLiteral("prometheus.yml"));
    QFile file(config);
    const QByteArray text = "global:\n"
                            "  scrape_interval: 1s\n"
                            "  scrape_timeout: 1s\n"
                            "  evaluation_interval: 1s\n"
                            "scrape_configs:\n"
                            + scrapeJobs;
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        m_error = QStringLiteral("cannot write %1").arg(config);
        return false;
    }
    // Writes are buffered, so the file must be closed before Prometheus reads it.
    file.close();
    // The port is free a moment before Prometheus takes it; no other program of the run picks
    // ports this way.
    m_port = freeLoopbackPort();
    m_process.start(
        QStringLiteral(PROMETHEUS),
        {QStringLiteral("--config.file=") + config,
         QStringLiteral("--storage.tsdb.path=") + m_dir.filePath(QStringLiteral("data")),
         QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(m_port)});
    if (!m_process.waitForStarted(StartTimeoutMs)) {
        m_error = QStringLiteral("cannot start %1").arg(QStringLiteral(PROMETHEUS));
        return false;
    }
    const bool ready = QTest::qWaitFor(
        [&] {
            // An early exit ends the wait as well, so a bad configuration is told at once and not
            // after the full timeout. The check after the wait tells the two endings apart.
            return m_process.state() == QProcess::NotRunning || !api("status/buildinfo").isEmpty();
        },
        StartTimeoutMs);
    if (!ready || m_process.state() == QProcess::NotRunning) {
        m_error = QStringLiteral("Prometheus did not come up:\n") + QString::fromUtf8(m_log);
        return false;
    }
    return true;
}

QJsonObject PrometheusRun::api(const QByteArray &pathAndQuery)
{
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/").arg(m_port)
                                 + QString::fromLatin1(pathAndQuery)));
    QNetworkReply *reply = m_network.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QJsonObject data;
    // A timeout, a network or HTTP error and a status other than "success" all leave data empty.
    if (finished.wait(10000) && reply->error() == QNetworkReply::NoError) {
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        if (answer.value(QStringLiteral("status")).toString() == u"success")
            data = answer.value(QStringLiteral("data")).toObject();
    }
    reply->deleteLater();
    return data;
}

QJsonArray PrometheusRun::query(const QByteArray &promql)
{
    // Encoding matters for PromQL: a bare + in a query string can be read as a space, so a+b goes
    // out as a%2Bb.
    return api("query?query=" + QUrl::toPercentEncoding(QString::fromUtf8(promql)))
        .value(QStringLiteral("result"))
        .toArray();
}

double PrometheusRun::value(const QByteArray &promql)
{
    const QJsonArray result = query(promql);
    // NaN equals nothing, so a comparison with an expected number fails when the query matches no
    // series or several.
    if (result.size() != 1)
        return std::nan("");
    // Prometheus gives a sample as [time, "value"], with the number as a string, hence index 1 and
    // the detour through text.
    return result.at(0)
        .toObject()
        .value(QStringLiteral("value"))
        .toArray()
        .at(1)
        .toString()
        .toDouble();
}
