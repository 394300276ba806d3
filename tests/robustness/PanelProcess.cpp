/*
 * Runs the simulator as a child process and steers it from the test. The command line is built
 * from the options, and the child's standard output is then read until each expected listener has
 * reported its address. Those addresses serve the callers and also carry the fault requests, which
 * go over plain HTTP only. Stopping clears them, so an address is held only for the current run.
 */
#include "tests/robustness/PanelProcess.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QUrl>

namespace {

constexpr int StartTimeoutMs = 20000;

quint16 portOf(const QByteArray &base)
{
    // "scheme://127.0.0.1:PORT/"
    const qsizetype colon = base.lastIndexOf(':');
    return colon < 0 ? 0 : quint16(base.mid(colon + 1).chopped(1).toUInt());
}

}  // namespace

PanelProcess::~PanelProcess()
{
    stop();
}

bool PanelProcess::start(const QString &program, const Options &options)
{
    stop();
    QStringList arguments{QStringLiteral("--no-drift"), QStringLiteral("--port"),
                          QString::number(options.port)};
    if (!options.config.isEmpty())
        arguments << QStringLiteral("--config") << options.config;
    if (options.https)
        arguments << QStringLiteral("--https");
    if (options.alsoHttps)
        arguments << QStringLiteral("--https-port") << QStringLiteral("0");
    if (options.https || options.alsoHttps)
        arguments << QStringLiteral("--cert") << options.certificate << QStringLiteral("--key")
                  << options.privateKey;
    // With both protocols open the child prints one line for each, and returning after the first
    // would leave the other address empty.
    const int expectedLines = options.alsoHttps ? 2 : 1;

    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(StartTimeoutMs)) {
        m_error = m_process.errorString();
        return false;
    }
    int found = 0;
    QElapsedTimer clock;
    clock.start();
    while (found < expectedLines && clock.elapsed() < StartTimeoutMs) {
        // A quiet 500 ms alone does not end the loop; it gives up early only when no line is left
        // and the child has exited.
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(500)
            && m_process.state() == QProcess::NotRunning)
            break;
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith("listening http://")) {
                // "listening " is 10 characters long, so the address is kept from its scheme
                // onwards.
                m_httpBase = line.mid(10);
                ++found;
            } else if (line.startsWith("listening https://")) {
                m_httpsBase = line.mid(10);
                ++found;
            }
        }
    }
    if (found < expectedLines) {
        // The exit code is taken before stop(), which may itself end a child that is still
        // running.
        m_error = QStringLiteral("the simulator did not report its listeners (exit code %1)")
                      .arg(m_process.exitCode());
        stop();
        return false;
    }
    return true;
}

void PanelProcess::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        // The child gets 5 seconds to end by itself before it is killed, so a stop can block for
        // about 10 seconds at worst.
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    m_httpBase.clear();
    m_httpsBase.clear();
}

quint16 PanelProcess::httpsPort() const
{
    return portOf(m_httpsBase);
}

bool PanelProcess::setFault(const QByteArray &key, const QByteArray &faultJson)
{
    if (m_httpBase.isEmpty()) {
        m_error = QStringLiteral("faults are set over the HTTP listener, which is not open");
        return false;
    }
    QNetworkRequest request(QUrl(QString::fromLatin1(m_httpBase + "sim/fault")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    // Both arguments are pasted in unescaped: the fault must be a complete JSON value, and the key
    // must need no escaping.
    QNetworkReply *reply =
        m_control.post(request, "{\"key\": \"" + key + "\", \"fault\": " + faultJson + '}');
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // The wait runs an event loop, which the request needs in order to progress.
    const bool done = reply->isFinished() || finished.wait(StartTimeoutMs);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Holds the reply body even on success, so the return value, not this text, tells the outcome.
    m_error = done ? QString::fromUtf8(reply->readAll()) : QStringLiteral("no answer");
    reply->deleteLater();
    return done && status == 200;
}
