/*
 * Runs the panel simulator as a child process and steers it over HTTP. start() passes the options
 * as arguments and waits for the lines in which the simulator reports its listeners; the addresses
 * in them give the ports and the base for later requests. Control requests go through control(),
 * which blocks in a local event loop and uses the plain HTTP listener. With https alone that
 * listener is absent, and setFault() and replaceServer() refuse.
 */
#include "tests/support/PanelSimProcess.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {

constexpr int ControlTimeoutMs = 10000;
const QByteArray ListeningPrefix = "listening ";

quint16 portOf(const QByteArray &base)
{
    // "scheme://127.0.0.1:PORT/"
    const qsizetype colon = base.lastIndexOf(':');
    return colon < 0 ? 0 : quint16(base.mid(colon + 1).chopped(1).toUInt());
}

}  // namespace

PanelSimProcess::PanelSimProcess()
{
    // The simulator is on loopback; a proxy from the environment must not stand in between.
    m_network.setProxy(QNetworkProxy::NoProxy);
}

// Writes {"servers": [...]}, replacing what the file held. False when it can't be opened or takes
// fewer bytes than given.
bool PanelSimProcess::writeConfig(const QString &path, const QJsonArray &servers)
{
    QFile file(path);
    const QByteArray text =
        QJsonDocument(QJsonObject{{QStringLiteral("servers"), servers}}).toJson();
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// Ends an earlier run first, so the object can be started again. On failure the reason is in
// m_error and no simulator is left running.
bool PanelSimProcess::start(const QString &program, const Options &options)
{
    stop();
    QStringList arguments{QStringLiteral("--port"), QString::number(options.port)};
    if (!options.drift)
        arguments << QStringLiteral("--no-drift");
    if (!options.config.isEmpty())
        arguments << QStringLiteral("--config") << options.config;
    if (options.https)
        arguments << QStringLiteral("--https");
    // Port 0 asks for any free port; the real one is known from the listener's line.
    if (options.alsoHttps)
        arguments << QStringLiteral("--https-port") << QStringLiteral("0");
    if (options.https || options.alsoHttps)
        arguments << QStringLiteral("--cert") << options.certificate << QStringLiteral("--key")
                  << options.privateKey;
    if (!m_child.start(program, arguments, &m_error))
        return false;
    // One line per listener, each once it takes connections.
    const int listeners = options.alsoHttps ? 2 : 1;
    // Lines may come in either order, as the scheme decides which base they set. A run without
    // alsoHttps sets just one of the two.
    for (int found = 0; found < listeners; ++found) {
        const std::optional<QByteArray> line = m_child.readLine();
        if (!line) {
            m_error = QStringLiteral("the simulator did not report its listeners");
            stop();
            return false;
        }
        const QByteArray base = line->mid(ListeningPrefix.size());
        if (!line->startsWith(ListeningPrefix) || !base.endsWith('/')) {
            m_error = QStringLiteral("unexpected line of the simulator: %1")
                          .arg(QString::fromUtf8(*line));
            stop();
            return false;
        }
        (base.startsWith("https://") ? m_httpsBase : m_httpBase) = base;
    }
    return true;
}

// Clearing the bases makes both ports 0 and has setFault() and replaceServer() refuse until the
// next start.
void PanelSimProcess::stop()
{
    m_child.stop();
    m_httpBase.clear();
    m_httpsBase.clear();
}

quint16 PanelSimProcess::httpPort() const
{
    return portOf(m_httpBase);
}

quint16 PanelSimProcess::httpsPort() const
{
    return portOf(m_httpsBase);
}

// Sends a GET when jsonBody is empty, else a POST, and returns status and body. Status 0 means
// that no HTTP answer came in time. Other events of this thread are handled during the wait.
std::pair<int, QByteArray> PanelSimProcess::control(const QByteArray &path,
                                                    const QByteArray &jsonBody)
{
    // The base ends with a slash, so path must not begin with one: "sim/state".
    QNetworkRequest request(QUrl(QString::fromLatin1(m_httpBase + path)));
    request.setTransferTimeout(ControlTimeoutMs);
    QNetworkReply *reply = nullptr;
    if (jsonBody.isEmpty()) {
        reply = m_network.get(request);
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        reply = m_network.post(request, jsonBody);
    }
    // Either the reply or the timer ends the loop. A reply that has already finished won't signal
    // again, hence the test before exec().
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(ControlTimeoutMs, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    std::pair<int, QByteArray> answer;
    if (reply->isFinished()) {
        answer.first = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.second = reply->readAll();
    }
    // Ends a request that is still under way after the timeout.
    reply->abort();
    reply->deleteLater();
    return answer;
}

// An empty object stands for any failure, so callers can't tell a missing answer from an error
// status.
QJsonObject PanelSimProcess::state()
{
    const auto [status, body] = control("sim/state");
    return status == 200 ? QJsonDocument::fromJson(body).object() : QJsonObject();
}

// Asks the simulator anew on each call and returns the first server with this key, or an empty
// object.
QJsonObject PanelSimProcess::server(const QByteArray &key)
{
    const QJsonArray servers = state().value(QLatin1String("servers")).toArray();
    for (const QJsonValue &value : servers) {
        const QJsonObject object = value.toObject();
        if (object.value(QLatin1String("key")).toString() == QString::fromUtf8(key))
            return object;
    }
    return {};
}

// faultJson goes in as it is and must be valid JSON; the key isn't escaped, so it must hold no
// quotes or backslashes. "K1" with "{}" sends {"key": "K1", "fault": {}}.
bool PanelSimProcess::setFault(const QByteArray &key, const QByteArray &faultJson)
{
    if (m_httpBase.isEmpty()) {
        m_error = QStringLiteral("faults are set over the HTTP listener, which is not open");
        return false;
    }
    const auto [status, body] =
        control("sim/fault", "{\"key\": \"" + key + "\", \"fault\": " + faultJson + '}');
    // Holds the answer's text after success too, so the return value tells whether it worked, not
    // m_error.
    m_error = status == 0 ? QStringLiteral("no answer") : QString::fromUtf8(body);
    return status == 200;
}

// The object is sent whole. Even an empty one is written as "{}", so control() makes it a POST.
bool PanelSimProcess::replaceServer(const QJsonObject &server)
{
    if (m_httpBase.isEmpty()) {
        m_error = QStringLiteral("servers are replaced over the HTTP listener, which is not open");
        return false;
    }
    const auto [status, body] =
        control("sim/server", QJsonDocument(server).toJson(QJsonDocument::Compact));
    m_error = status == 0 ? QStringLiteral("no answer") : QString::fromUtf8(body);
    return status == 200;
}
