/*
 * Serves a simulated control panel by writing raw HTTP/1.1 answers straight to each socket, so
 * that status lines, lengths and closes can be made wrong on purpose. Requests from the plain and
 * TLS listeners meet in handle(), which sends them to the API path, the "/sim/" control path or a
 * 404. An API request is recorded first, then announced by signal, then takes its fault and gets
 * its reply computed; deliver() finally shapes what goes out, at once or after a delay. The
 * records, the wildcard fault and the counters are shared between the C++ interface and the
 * control path.
 */
#include "tools/panel-sim/PanelSim.h"

#include "tools/panel-sim/SimHttpServer.h"

#include <QFile>
#include <QHash>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace {

const QByteArray apiPath = QByteArrayLiteral("/api/client/command.php");
// Name of the dynamic property that handle() sets on a socket, so a keep-alive connection is
// counted once however many requests it carries.
const QByteArray countedMarker = QByteArrayLiteral("quelvoSimSeen");
// The stream stops feeding a socket once this many bytes wait in its buffers. The test comes
// before a chunk of about 64 KiB is written, so the backlog can rise to roughly 320 KiB.
constexpr qint64 streamWindow = 256 * 1024;

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    case QHttpServerRequest::Method::Connect:
        return "CONNECT";
    case QHttpServerRequest::Method::Trace:
        return "TRACE";
    default:
        return "UNKNOWN";
    }
}

// application/x-www-form-urlencoded, read the way PHP reads it: "+" is a space, the last of
// repeated names wins.
QHash<QByteArray, QByteArray> parseForm(const QByteArray &body)
{
    QHash<QByteArray, QByteArray> fields;
    for (const QByteArray &pair : body.split('&')) {
        // Skips the empty pieces of input such as "a=1&&b=2" or a trailing "&".
        if (pair.isEmpty())
            continue;
        // Only the first "=" separates, so "a=b=c" gives the value "b=c". A piece without "="
        // becomes a name with an empty value.
        const qsizetype equals = pair.indexOf('=');
        QByteArray name = equals < 0 ? pair : pair.left(equals);
        QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        // "+" has to be replaced before percent-decoding, or an encoded plus would turn into a
        // space too: "a%2Bb+c" must give "a+b c".
        name.replace('+', ' ');
        value.replace('+', ' ');
        fields.insert(QByteArray::fromPercentEncoding(name),
                      QByteArray::fromPercentEncoding(value));
    }
    return fields;
}

QByteArray hostText(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4).toString().toLatin1();
    return '[' + address.toString().toLatin1() + ']';
}

QByteArray baseOf(const QTcpServer *server, const char *scheme)
{
    if (!server || !server->isListening())
        return {};
    return QByteArray(scheme) + "://" + hostText(server->serverAddress()) + ':'
           + QByteArray::number(server->serverPort()) + '/';
}

// Built from the local end of this very connection, so a redirect leads back to the same listener,
// scheme and address that the client has already reached.
QByteArray ownBase(QTcpSocket *socket)
{
    const bool tls = qobject_cast<QSslSocket *>(socket) != nullptr;
    return QByteArray(tls ? "https" : "http") + "://" + hostText(socket->localAddress()) + ':'
           + QByteArray::number(socket->localPort()) + '/';
}

// Where a redirect hop points when `left` more hops are to come before `target`.
QByteArray hopLocation(QTcpSocket *socket, int left, int code, const QByteArray &target)
{
    // The last hop points at the target itself. With left 2 the location is "sim/hop/2", whose
    // answer calls this with 1, whose answer calls it with 0 and so names the target.
    if (left <= 0)
        return target;
    // The target is percent-encoded so that its own "?" and "&" stay inside the "to" parameter;
    // handleControl() decodes it again.
    return ownBase(socket) + "sim/hop/" + QByteArray::number(left) + "?code="
           + QByteArray::number(code) + "&to=" + QUrl::toPercentEncoding(QString::fromUtf8(target));
}

// Without a length no Content-Length line is written, and the client can find the end of the body
// only by the connection closing. Callers that pass no length therefore have to close the socket
// after the body.
QByteArray head(int status, const QByteArray &reason, std::optional<qint64> length, bool close,
                const QByteArray &location = {})
{
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n"
                      + "Server: quelvo-panel-sim\r\n"
                      + "Content-Type: text/html; charset=UTF-8\r\n";
    if (length)
        text += "Content-Length: " + QByteArray::number(*length) + "\r\n";
    if (!location.isEmpty())
        text += "Location: " + location + "\r\n";
    if (close)
        text += "Connection: close\r\n";
    return text + "\r\n";
}

void respond(QTcpSocket *socket, int status, const QByteArray &reason, const QByteArray &body,
             bool close, const QByteArray &location = {})
{
    // Content-Length comes from the body itself, so answers sent this way always announce their
    // true size.
    socket->write(head(status, reason, body.size(), close, location) + body);
    // disconnectFromHost() still sends what is waiting in the buffer before it closes, so the
    // answer is not cut off.
    if (close)
        socket->disconnectFromHost();
}

void respondJson(QTcpSocket *socket, int status, const QJsonObject &object, bool close)
{
    respond(socket, status, standardReasonPhrase(status),
            QJsonDocument(object).toJson(QJsonDocument::Compact), close);
}

// Data on a TLS socket waits in two places, first as plain bytes and then as encrypted ones.
// Counting only the first would let the encrypted buffer grow without limit.
qint64 pendingBytes(QTcpSocket *socket)
{
    qint64 pending = socket->bytesToWrite();
    if (auto *tls = qobject_cast<QSslSocket *>(socket))
        pending += tls->encryptedBytesToWrite();
    return pending;
}

// Writes `total` body bytes (`start`, then filler lines) as fast as the peer takes them, so a
// huge body never sits in memory whole.
void streamBody(QTcpSocket *socket, const QByteArray &start, qint64 total, bool closeAtEnd)
{
    // The pump lambda is copied into each signal connection, so its progress and the connection
    // handles live in one shared object that all copies see.
    struct State {
        qint64 sent = 0;
        QMetaObject::Connection written;
        QMetaObject::Connection encryptedWritten;
    };
    auto state = std::make_shared<State>();
    const QByteArray filler = QByteArray(1023, 'x') + '\n';
    auto pump = [socket, state, start, total, closeAtEnd, filler]() {
        while (state->sent < total && pendingBytes(socket) < streamWindow) {
            QByteArray chunk;
            // The first chunks carry the start text, the later ones filler alone. A start of 100
            // bytes is followed by 64 filler lines of 1024 bytes, which makes a first chunk of
            // 65636 bytes.
            if (state->sent < start.size())
                chunk = start.mid(state->sent);
            while (chunk.size() < 64 * 1024)
                chunk += filler;
            // Cuts the last chunk so that exactly `total` bytes go out. With a total of 100000 and
            // 65636 already sent, 34364 remain. A start longer than `total` is cut as well.
            chunk.truncate(qMin<qint64>(chunk.size(), total - state->sent));
            socket->write(chunk);
            state->sent += chunk.size();
        }
        // The connections have to go once the body is complete, because later answers on a
        // kept-open socket also emit bytesWritten and would run the pump again.
        if (state->sent >= total) {
            QObject::disconnect(state->written);
            QObject::disconnect(state->encryptedWritten);
            if (closeAtEnd)
                socket->disconnectFromHost();
        }
    };
    // Connected before the first direct call of the pump, so that a body which fits into the
    // window at once finds valid handles to disconnect. The socket is also the context object, so
    // the connections end with it.
    state->written = QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    // A TLS socket reports plain bytes when it encrypts them, and only this signal when the
    // encrypted bytes leave; without it the stream stalls once the encrypted buffer is full.
    if (auto *tls = qobject_cast<QSslSocket *>(socket))
        state->encryptedWritten =
            QObject::connect(tls, &QSslSocket::encryptedBytesWritten, socket, pump);
    pump();
}

}  // namespace

QByteArray SimRequest::header(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    }
    return {};
}

// The callback captures this, which holds because m_http is owned by this object and cannot
// outlive it. It passes the socket along, since the answers are written there directly.
PanelSim::PanelSim(QObject *parent)
    : QObject(parent),
      m_http(
          std::make_unique<SimHttpServer>([this](const QHttpServerRequest &request,
                                                 QTcpSocket *socket) { handle(request, socket); }))
{
}

// Defined here because the header only forward-declares SimHttpServer, and unique_ptr needs the
// complete type to delete it.
PanelSim::~PanelSim() = default;

bool PanelSim::loadConfig(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    return loadConfigJson(file.readAll(), error);
}

bool PanelSim::loadConfigJson(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isObject()) {
        if (error)
            *error = QStringLiteral("configuration is not a JSON object: %1")
                         .arg(parseError.errorString());
        return false;
    }
    // Servers are collected in a local list first, so an error in the third of five leaves the
    // current servers untouched.
    QList<SimServer> servers;
    // A missing "servers" entry, or one that is not an array, reads as an empty list: "{}" loads
    // successfully and leaves no servers.
    const QJsonArray list = document.object().value(QLatin1String("servers")).toArray();
    for (const QJsonValue &value : list) {
        QString serverError;
        SimServer server = SimServer::fromJson(value.toObject(), &serverError);
        if (!serverError.isEmpty()) {
            if (error)
                *error = serverError;
            return false;
        }
        servers.append(server);
    }
    // Per-server counters go with the old records, while the overall totals and the wildcard fault
    // stay. If the list repeats a key, the later server replaces the earlier one in its place.
    m_records.clear();
    m_order.clear();
    for (const SimServer &server : servers)
        addServer(server);
    return true;
}

bool PanelSim::listenOn(QTcpServer *server, const QHostAddress &address, quint16 port)
{
    if (!server->listen(address, port)) {
        // The text is copied now because the callers delete the server object when listening
        // fails.
        m_error = server->errorString();
        return false;
    }
    m_http->bind(server);
    return true;
}

bool PanelSim::listenHttp(const QHostAddress &address, quint16 port)
{
    if (m_plainServer) {
        m_error = QStringLiteral("HTTP is already listening");
        return false;
    }
    // The parent owns the listener, so it is deleted together with m_http. The member pointer is
    // set only after success, which lets a failed attempt be repeated, for example on another
    // port.
    auto *server = new QTcpServer(m_http.get());
    if (!listenOn(server, address, port)) {
        delete server;
        return false;
    }
    m_plainServer = server;
    return true;
}

bool PanelSim::listenHttps(const TlsFiles &tls, const QHostAddress &address, quint16 port)
{
    if (m_tlsServer) {
        m_error = QStringLiteral("HTTPS is already listening");
        return false;
    }
    if (!QSslSocket::supportsSsl()) {
        m_error = QStringLiteral("this Qt has no TLS backend");
        return false;
    }
    // Reads every certificate in the file. The server's own certificate must come first, followed
    // by any intermediates, as the local chain expects that order.
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(tls.certificate);
    if (chain.isEmpty()) {
        m_error = QStringLiteral("no certificate in %1").arg(tls.certificate);
        return false;
    }
    QFile keyFile(tls.privateKey);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read %1: %2").arg(tls.privateKey, keyFile.errorString());
        return false;
    }
    const QByteArray keyPem = keyFile.readAll();
    // QSslKey has to be told the algorithm and is null when the key does not match it, so RSA is
    // tried first and EC second.
    QSslKey key(keyPem, QSsl::Rsa);
    if (key.isNull())
        key = QSslKey(keyPem, QSsl::Ec);
    if (key.isNull()) {
        m_error = QStringLiteral("no RSA or EC private key in %1").arg(tls.privateKey);
        return false;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    // Clients are not asked for a certificate of their own.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);

    auto *server = new QSslServer(m_http.get());
    // Set before listening, so that even the first connection is accepted with the certificate and
    // key in place.
    server->setSslConfiguration(configuration);
    if (!listenOn(server, address, port)) {
        delete server;
        return false;
    }
    m_tlsServer = server;
    return true;
}

QString PanelSim::errorString() const
{
    return m_error;
}
quint16 PanelSim::httpPort() const
{
    return m_plainServer ? m_plainServer->serverPort() : 0;
}
quint16 PanelSim::httpsPort() const
{
    return m_tlsServer ? m_tlsServer->serverPort() : 0;
}
QByteArray PanelSim::httpBase() const
{
    return baseOf(m_plainServer, "http");
}
QByteArray PanelSim::httpsBase() const
{
    return baseOf(m_tlsServer, "https");
}

// An existing record is overwritten in place, so its position in m_order and pointers handed out
// by server() stay valid. The fault is part of the server object, so the new server's fault
// replaces the old one.
void PanelSim::addServer(const SimServer &server)
{
    auto found = m_records.find(server.key);
    if (found != m_records.end()) {
        found->second.server = server;
        return;
    }
    Record record;
    record.server = server;
    m_records.emplace(server.key, record);
    m_order.append(server.key);
}

// m_records and m_order must hold the same keys: stateJson() looks up each ordered key with at(),
// which throws when the record is missing.
void PanelSim::removeServer(const QByteArray &key)
{
    m_records.erase(key);
    m_order.removeAll(key);
}

const PanelSim::Record *PanelSim::record(const QByteArray &key) const
{
    const auto found = m_records.find(key);
    return found == m_records.end() ? nullptr : &found->second;
}

SimServer *PanelSim::server(const QByteArray &key)
{
    auto found = m_records.find(key);
    return found == m_records.end() ? nullptr : &found->second.server;
}

QList<QByteArray> PanelSim::keys() const
{
    return m_order;
}

void PanelSim::setFault(const QByteArray &key, const SimFault &fault)
{
    if (key == "*") {
        m_wildcardFault = fault;
        return;
    }
    // An unknown key is ignored without notice. handleControl() checks the key beforehand so that
    // it can report the error to its client.
    if (SimServer *known = server(key))
        known->fault = fault;
}

SimFault PanelSim::fault(const QByteArray &key) const
{
    if (key == "*")
        return m_wildcardFault;
    const Record *known = record(key);
    return known ? known->server.fault : SimFault();
}

void PanelSim::clearFaults()
{
    m_wildcardFault = {};
    for (auto &[key, record] : m_records)
        record.server.fault = {};
}

void PanelSim::setDrift(bool on)
{
    m_drift = on;
}
// Seeding restarts the sequence. All servers draw from this one generator, so repeatable figures
// also need the info requests to come in the same order.
void PanelSim::setSeed(quint32 seed)
{
    m_random.seed(seed);
}

int PanelSim::requestCount(const QByteArray &key) const
{
    const Record *known = record(key);
    return known ? known->requests : 0;
}

QByteArray PanelSim::lastBody(const QByteArray &key) const
{
    const Record *known = record(key);
    return known ? known->lastRequest.body : QByteArray();
}

QByteArray PanelSim::lastAction(const QByteArray &key) const
{
    const Record *known = record(key);
    return known ? known->lastAction : QByteArray();
}

SimRequest PanelSim::lastRequest(const QByteArray &key) const
{
    const Record *known = record(key);
    return known ? known->lastRequest : SimRequest();
}

int PanelSim::totalRequests() const
{
    return m_totalRequests;
}
QByteArray PanelSim::lastBody() const
{
    return m_lastRequest.body;
}
SimRequest PanelSim::lastRequest() const
{
    return m_lastRequest;
}
int PanelSim::connectionCount() const
{
    return m_connections;
}

// Servers, faults and the drift setting are kept. Sockets stay marked as counted, so a connection
// that remains open across the reset does not appear in the new connection count.
void PanelSim::resetCounters()
{
    m_totalRequests = 0;
    m_lastRequest = {};
    m_connections = 0;
    for (auto &[key, record] : m_records) {
        record.requests = 0;
        record.lastAction.clear();
        record.lastRequest = {};
    }
}

void PanelSim::handle(const QHttpServerRequest &request, QTcpSocket *socket)
{
    if (!socket->property(countedMarker.constData()).toBool()) {
        socket->setProperty(countedMarker.constData(), true);
        ++m_connections;
    }
    SimRequest received;
    received.method = methodName(request.method());
    // The path and query keep their percent-escapes, so a test sees them encoded instead of
    // decoded.
    received.path = request.url().path(QUrl::FullyEncoded).toLatin1();
    received.query = request.url().query(QUrl::FullyEncoded).toLatin1();
    received.headers = request.headers();
    received.body = request.body();
    received.tls = qobject_cast<QSslSocket *>(socket) != nullptr;

    // The control prefix is tested first, so "/sim/api/client/command.php" is not an API call. The
    // API accepts POST only; a GET on its path ends in the 404 below.
    if (received.path.startsWith("/sim/"))
        handleControl(received, socket);
    else if (received.path.endsWith(apiPath) && received.method == "POST")
        handleApi(received, socket);
    else
        respond(socket, 404, "Not Found", "<html><body><h1>Not Found</h1></body></html>",
                received.header("Connection").toLower().contains("close"));
}

// A server's own fault goes before the wildcard, and only the one chosen is counted down. With
// remaining 2, the first request leaves 1 and the second clears the fault. A remaining of 0 is
// never counted down, so that fault lasts until it is replaced or cleared.
SimFault PanelSim::takeFault(const QByteArray &key)
{
    SimFault *fault = &m_wildcardFault;
    if (SimServer *known = server(key); known && !known->fault.isNone())
        fault = &known->fault;
    // Copied before the countdown, because the final use resets the stored fault and the caller
    // still needs its contents.
    const SimFault taken = *fault;
    if (fault->remaining > 0 && --fault->remaining == 0)
        *fault = {};
    return taken;
}

void PanelSim::handleApi(const SimRequest &request, QTcpSocket *socket)
{
    const QHash<QByteArray, QByteArray> form = parseForm(request.body);
    const QByteArray key = form.value("key");
    const QByteArray hash = form.value("hash");
    const QByteArray action = form.value("action");

    // The counters are updated before the signal, so a receiver that reads them already sees this
    // request.
    ++m_totalRequests;
    m_lastRequest = request;
    auto found = m_records.find(key);
    if (found != m_records.end()) {
        ++found->second.requests;
        found->second.lastAction = action;
        found->second.lastRequest = request;
    }
    emit requestReceived(key, request.body);

    // A receiver of the signal may have changed the servers.
    found = m_records.find(key);
    // Taken after the signal, so a receiver can still set the fault for this very request. It is
    // used up whatever the hash, and even if the client has gone by the time a delayed answer is
    // due.
    const SimFault fault = takeFault(key);

    // The command takes effect when it arrives, even if its answer is then lost or late.
    QByteArray reply;
    // An unknown key, an empty key and a wrong hash all get the same answer. It still passes
    // through deliver(), so faults apply to refused requests too.
    if (found == m_records.end() || key.isEmpty() || hash != found->second.server.hash) {
        reply = panelErrorReply("Invalid key or hash");
    } else {
        // Only the exact text "true" sets a flag; "1", "TRUE" or a missing field leave it off.
        const auto flag = [&form](const char *name) { return form.value(name) == "true"; };
        // Drift comes before the answer, so this reply already shows the changed figures.
        if (action == "info" && m_drift)
            found->second.server.drift(m_random);
        reply = found->second.server.answer(action, flag("ipaddr"), flag("hdd"), flag("mem"),
                                            flag("bw"), flag("status"));
    }
    const bool close = request.header("Connection").toLower().contains("close");
    if (fault.delayMs > 0) {
        // With the socket as context the timer does nothing once the socket is destroyed.
        // Everything else is captured by value, since the locals of this call are gone when the
        // timer fires.
        QTimer::singleShot(fault.delayMs, socket, [this, socket, fault, reply, key, close]() {
            deliver(socket, fault, reply, key, close);
        });
    } else {
        deliver(socket, fault, reply, key, close);
    }
}

void PanelSim::deliver(QTcpSocket *socket, const SimFault &fault, const QByteArray &reply,
                       const QByteArray &key, bool closeAfter)
{
    // The client may have disconnected during the delay. Then nothing is written and replySent is
    // not emitted.
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    switch (fault.kind) {
    case SimFault::Kind::None:
        respond(socket, 200, "OK", reply, closeAfter);
        break;
    // Writes nothing, leaves the connection open and skips replySent, so the client waits until
    // its own timeout.
    case SimFault::Kind::Hang:
        return;
    case SimFault::Kind::CloseMidReply: {
        // Sends exactly fault.size body bytes: a reply of 4 bytes with size 10 gets 6 filler
        // bytes, a longer reply is cut. The header announces declaredLength instead, so with 100
        // declared the client gets 10 of 100 bytes before the close.
        QByteArray part = reply.left(fault.size);
        part += QByteArray(fault.size - part.size(), 'x');
        socket->write(head(200, "OK", fault.declaredLength, false) + part);
        socket->disconnectFromHost();
        break;
    }
    case SimFault::Kind::Status: {
        // reasonSet tells a reason that was deliberately left empty from one that was not given;
        // only the latter gets the standard phrase.
        const QByteArray reason =
            fault.reasonSet ? fault.reason : standardReasonPhrase(fault.status);
        const QByteArray body =
            fault.body.isEmpty() ? "<html><body><h1>" + reason + "</h1></body></html>" : fault.body;
        respond(socket, fault.status, reason, body, closeAfter);
        break;
    }
    case SimFault::Kind::Garbage:
    case SimFault::Kind::Body:
        respond(socket, 200, "OK", fault.body, closeAfter);
        break;
    case SimFault::Kind::Empty:
        respond(socket, 200, "OK", QByteArray(), closeAfter);
        break;
    case SimFault::Kind::Oversized: {
        // Without a Content-Length only the close marks the end of the body, so the connection is
        // closed even if the client wanted to keep it.
        const bool closeAtEnd = closeAfter || !fault.withLength;
        socket->write(head(200, "OK",
                           fault.withLength ? std::optional<qint64>(fault.size) : std::nullopt,
                           closeAtEnd));
        // The genuine reply and its newline count towards fault.size; filler makes up the rest.
        streamBody(socket, reply + '\n', fault.size, closeAtEnd);
        break;
    }
    case SimFault::Kind::Redirect: {
        // This answer is itself the first redirect, hence hops - 1: with hops 3 the client is sent
        // to "sim/hop/2", then "sim/hop/1", then the final location, three redirects in all. A
        // loop leads to an address that redirects to itself.
        const QByteArray location =
            fault.loop ? ownBase(socket) + "sim/loop?code=" + QByteArray::number(fault.status)
                       : hopLocation(socket, fault.hops - 1, fault.status, fault.location);
        respond(socket, fault.status, standardReasonPhrase(fault.status), QByteArray(), closeAfter,
                location);
        break;
    }
    }
    emit replySent(key);
}

void PanelSim::handleControl(const SimRequest &request, QTcpSocket *socket)
{
    const bool close = request.header("Connection").toLower().contains("close");
    // Checked before any path, so peers on other machines can neither change faults or servers nor
    // read the state, even if a listener is bound to an outside address.
    if (!socket->peerAddress().isLoopback()) {
        respond(socket, 403, "Forbidden", QByteArray(), close);
        return;
    }
    const QUrlQuery query(QString::fromLatin1(request.query));
    // Keeps the code within 3xx: 307 stays 307, while 200, 404, or a missing or unreadable value
    // becomes 302.
    const auto redirectCode = [&query]() {
        const int code = query.queryItemValue(QStringLiteral("code")).toInt();
        return code >= 300 && code < 400 ? code : 302;
    };

    if (request.path.startsWith("/sim/hop/")) {
        bool ok = false;
        // Skips the 9 characters of "/sim/hop/", so "/sim/hop/2" gives 2. Anything but a whole
        // number after the prefix ends in the 404 below.
        const int left = request.path.mid(9).toInt(&ok);
        const QByteArray target =
            query.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded).toUtf8();
        if (!ok || target.isEmpty()) {
            respond(socket, 404, "Not Found", QByteArray(), close);
            return;
        }
        const int code = redirectCode();
        respond(socket, code, standardReasonPhrase(code), QByteArray(), close,
                hopLocation(socket, left - 1, code, target));
    } else if (request.path == "/sim/loop") {
        const int code = redirectCode();
        respond(socket, code, standardReasonPhrase(code), QByteArray(), close,
                ownBase(socket) + "sim/loop?code=" + QByteArray::number(code));
    } else if (request.path == "/sim/fault" && request.method == "POST") {
        // A body that is not a JSON object reads as an empty object, so the key is empty and goes
        // through the same checks as any other.
        const QJsonObject object = QJsonDocument::fromJson(request.body).object();
        const QByteArray key = object.value(QLatin1String("key")).toString().toUtf8();
        QString error;
        const SimFault fault =
            SimFault::fromJson(object.value(QLatin1String("fault")).toObject(), &error);
        // An error in the fault description is reported ahead of an unknown key. The "*" key
        // belongs to no server and is let through.
        if (error.isEmpty() && key != "*" && !server(key))
            error = QStringLiteral("unknown key");
        if (!error.isEmpty()) {
            respondJson(socket, 400, {{QLatin1String("error"), error}}, close);
            return;
        }
        setFault(key, fault);
        respondJson(socket, 200, {{QLatin1String("ok"), true}}, close);
    } else if (request.path == "/sim/server" && request.method == "POST") {
        QString error;
        const SimServer added =
            SimServer::fromJson(QJsonDocument::fromJson(request.body).object(), &error);
        if (!error.isEmpty()) {
            respondJson(socket, 400, {{QLatin1String("error"), error}}, close);
            return;
        }
        // Reached only when the description was read without error, so a bad request leaves the
        // existing server as it was.
        addServer(added);
        respondJson(socket, 200, {{QLatin1String("ok"), true}}, close);
    } else if (request.path == "/sim/state" && request.method == "GET") {
        respond(socket, 200, "OK", stateJson(), close);
    } else {
        respond(socket, 404, "Not Found", QByteArray(), close);
    }
}

QByteArray PanelSim::stateJson() const
{
    QJsonArray servers;
    // Follows m_order because the map itself is sorted by key, not by when a server was added.
    for (const QByteArray &key : m_order) {
        const Record &record = m_records.at(key);
        QJsonObject object = record.server.toJson();
        object.insert(QLatin1String("requests"), record.requests);
        object.insert(QLatin1String("lastAction"), QString::fromUtf8(record.lastAction));
        // Latin-1 turns each byte into one character, so a body that is not valid UTF-8 keeps all
        // its bytes distinguishable in the JSON text.
        object.insert(QLatin1String("lastBody"), QString::fromLatin1(record.lastRequest.body));
        servers.append(object);
    }
    QJsonObject state;
    state.insert(QLatin1String("servers"), servers);
    state.insert(QLatin1String("totalRequests"), m_totalRequests);
    state.insert(QLatin1String("lastBody"), QString::fromLatin1(m_lastRequest.body));
    // Connections are counted for any path, so the one that fetches this state is included,
    // whereas totalRequests covers API requests only.
    state.insert(QLatin1String("connections"), m_connections);
    state.insert(QLatin1String("wildcardFault"), m_wildcardFault.toJson());
    return QJsonDocument(state).toJson(QJsonDocument::Compact);
}
