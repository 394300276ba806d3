/*
 * Runs the simulator as a child process and reads its state over HTTP. start() must succeed first:
 * it takes the base address from the first output line, and state() builds its request on that.
 * server() picks one entry out of a fresh state(), so each call is a new request.
 */
#include "tests/e2e/SimProcess.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {

constexpr int StartTimeoutMs = 30000;
constexpr int StateTimeoutMs = 10000;
const QByteArray ListeningPrefix = "listening ";

}  // namespace

SimProcess::SimProcess()
{
    // The simulator is on loopback; a proxy from the environment must not stand in between.
    m_network.setProxy(QNetworkProxy::NoProxy);
}

SimProcess::~SimProcess()
{
    stop();
}

bool SimProcess::start(const QString &program, const QString &configPath, QString *error)
{
    m_process.setProgram(program);
    m_process.setArguments({QStringLiteral("--config"), configPath, QStringLiteral("--no-drift")});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(StartTimeoutMs)) {
        *error = QStringLiteral("the simulator did not start: %1").arg(m_process.errorString());
        return false;
    }
    // One deadline covers the whole wait, so output arriving in pieces does not extend it.
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!m_process.canReadLine()) {
        if (m_process.state() != QProcess::Running || deadline.hasExpired()
            || !m_process.waitForReadyRead(int(deadline.remainingTime()))) {
            // A line that is already complete wins over a timeout or an exit noticed in the same
            // round.
            if (m_process.canReadLine())
                break;
            *error = QStringLiteral("the simulator printed no listening line");
            stop();
            return false;
        }
    }
    const QByteArray line = m_process.readLine().trimmed();
    // The closing slash is required because state() appends "sim/state" directly.
    if (!line.startsWith(ListeningPrefix) || !line.endsWith('/')) {
        *error = QStringLiteral("unexpected first line of the simulator: %1")
                     .arg(QString::fromUtf8(line));
        stop();
        return false;
    }
    m_base = line.mid(ListeningPrefix.size());
    return true;
}

void SimProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // The simulator gets 10 seconds to end by itself before it is killed.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QJsonObject SimProcess::state()
{
    QNetworkRequest request(QUrl(QString::fromLatin1(m_base + "sim/state")));
    request.setTransferTimeout(StateTimeoutMs);
    QNetworkReply *reply = m_network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(StateTimeoutMs, &loop, &QEventLoop::quit);
    // A reply that has already finished would not emit finished() again, and the loop would then
    // run until the timer.
    if (!reply->isFinished())
        loop.exec();
    QJsonObject result;
    if (reply->isFinished() && reply->error() == QNetworkReply::NoError)
        result = QJsonDocument::fromJson(reply->readAll()).object();
    // Ends a request still running after the timeout.
    reply->abort();
    reply->deleteLater();
    return result;
}

QJsonObject SimProcess::server(const QByteArray &key)
{
    const QJsonArray servers = state().value(QLatin1String("servers")).toArray();
    for (const QJsonValue &value : servers) {
        const QJsonObject object = value.toObject();
        if (object.value(QLatin1String("key")).toString() == QString::fromUtf8(key))
            return object;
    }
    // An unknown key and an unreadable state both give an empty object.
    return {};
}
