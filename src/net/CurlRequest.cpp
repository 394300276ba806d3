#include "net/CurlRequest.h"

#include "util/ByteScan.h"
#include "net/CurlNetwork.h"
#include "net/PeerCertificateReader.h"
#include "net/RedirectRule.h"
#include "util/WipeBytes.h"

#include <QPointer>
#include <QTimer>
#include <utility>

namespace {

constexpr qint64 MiB = 1024 * 1024;
// Addresses from a server are cut to this many bytes in a message.
constexpr qsizetype LongestShownAddress = 200;

// The scheme of an address, in lower case, when it is a complete http or https address.
// curl would guess a scheme and take the first path word for a host ("api/client/..."), so an
// address is only handed over when it names its scheme and host itself.
QByteArray httpSchemeOf(const QByteArray &url)
{
    if (url.isEmpty() || url.contains('\0'))
        return {};
    CurlUrl parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.constData(), 0) != CURLUE_OK)
        return {};
    char *scheme = nullptr;
    char *host = nullptr;
    const bool hasScheme = curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
    CurlString schemeText(scheme);
    const bool hasHost = curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK;
    CurlString hostText(host);
    if (!hasScheme || !scheme || !hasHost || !host || !*host)
        return {};
    const QByteArray text = QByteArray(scheme).toLower();
    return text == "http" || text == "https" ? text : QByteArray();
}

// An address a server sent, fit for a message: blanks and control characters show as %XX, and
// a very long one is cut.
QByteArray shownAddress(const QByteArray &address)
{
    QByteArray text;
    const QByteArray kept = address.left(LongestShownAddress);
    for (const char c : kept) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f)
            text += '%' + QByteArray::number(byte, 16).toUpper().rightJustified(2, '0');
        else
            text += c;
    }
    if (address.size() > kept.size())
        text += "...";
    return text;
}

// OpenSSL's verification results (X509_V_ERR_*) that tell why a chain was refused; their
// numbers are part of OpenSSL's interface, and the program does not include its headers here.
constexpr long X509VerifyOk = 0;
constexpr long X509UnableToGetIssuerCert = 2;
constexpr long X509CertHasExpired = 10;
constexpr long X509SelfSignedLeaf = 18;
constexpr long X509SelfSignedInChain = 19;
constexpr long X509UnableToGetIssuerCertLocally = 20;
constexpr long X509UnableToVerifyLeafSignature = 21;

QByteArray limitText(qint64 bytes)
{
    if (bytes > 0 && bytes % MiB == 0)
        return QByteArray::number(bytes / MiB) + " MiB";
    if (bytes > 0 && bytes % 1024 == 0)
        return QByteArray::number(bytes / 1024) + " KiB";
    return QByteArray::number(bytes) + (bytes == 1 ? " byte" : " bytes");
}

QByteArray durationText(qint64 ms)
{
    if (ms % 1000 == 0)
        return QByteArray::number(ms / 1000) + (ms == 1000 ? " second" : " seconds");
    return QByteArray::number(ms) + " milliseconds";
}

}  // namespace

CurlRequest::CurlRequest(const QByteArray &peer, QObject *parent) : QObject(parent), m_peer(peer)
{
    m_network = &CurlNetwork::instance();
    m_network->attach(this);
}

// The handle is made for the first request, not with the client: a configured server that is
// never polled then costs a few hundred bytes instead of a handle of several kilobytes.
CURL *CurlRequest::easyHandle()
{
    if (m_easy)
        return m_easy.get();
    m_easy.reset(curl_easy_init());
    m_appliedRules = 0;
    m_appliedStep = CurlNetwork::AppliedStep();
    m_appliedHeaders = nullptr;
    m_appliedBodySize = -1;
    if (CURL *easy = m_easy.get()) {
        curl_easy_setopt(easy, CURLOPT_PRIVATE, static_cast<void *>(this));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlRequest::writeCallback);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, static_cast<void *>(this));
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlRequest::headerCallback);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, static_cast<void *>(this));
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorBuffer);
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &CurlRequest::prereqCallback);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, static_cast<void *>(this));
    }
    return m_easy.get();
}

CurlRequest::~CurlRequest()
{
    abort();
    if (m_network)
        m_network->detach(this);
    m_easy.reset();
    m_postHeaders.reset();
}

void CurlRequest::post(const QByteArray &url, QByteArray &&body, QByteArrayView contentType)
{
    begin(url, true, std::move(body), contentType);
}

void CurlRequest::get(const QByteArray &url)
{
    begin(url, false, QByteArray(), QByteArrayView());
}

void CurlRequest::setPinnedKey(const QByteArray &pin)
{
    m_pinnedKey = pin;
}

void CurlRequest::applyPin(CURL *easy)
{
    if (!m_probing && m_appliedPin == m_pinnedKey && !m_appliedPin.isNull())
        return;
    if (m_probing) {
        // Only to show the certificate to the user; the host name must still match.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, nullptr);
    } else if (m_pinnedKey.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, nullptr);
    } else {
        // The key stands in for the authorities; the host name is checked as before.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, m_pinnedKey.constData());
    }
    m_appliedPin = m_pinnedKey.isNull() ? QByteArray("") : m_pinnedKey;
}

void CurlRequest::probeCertificate(const QByteArray &url)
{
    if (!url.startsWith("https://")) {
        abort();
        failLater(CURLE_UNSUPPORTED_PROTOCOL,
                  capitalPeer() + "'s address is not an https:// address.");
        return;
    }
    m_probing = true;
    begin(url, false, QByteArray(), QByteArrayView());
}

void CurlRequest::abort()
{
    if (m_state == State::Running && m_network && m_easy)
        m_network->remove(m_easy.get());
    m_state = State::Idle;
    ++m_generation;
    endTransfer();
}

void CurlRequest::endTransfer()
{
    forgetBody();
    wipePostBody();
}

void CurlRequest::forgetBody()
{
    // Emptied in place while it is small, so the next reply fills the same room.
    constexpr qsizetype LargestKeptRoom = 64 * 1024;
    if (m_body.capacity() > LargestKeptRoom)
        m_body.clear();
    else
        m_body.truncate(0);
}

void CurlRequest::wipePostBody()
{
    // The body's buffer is this object's alone (see begin()), so these are the bytes curl sent
    // from, and writing to them makes no copy.
    wipeBytes(m_postBody);
}

void CurlRequest::begin(const QByteArray &url, bool post, QByteArray &&body,
                        QByteArrayView contentType)
{
    abort();
    m_seenCertificate.reset();
    m_pinnedOutOfDate = false;
    m_postBody = std::move(body);
    // A buffer shared with another array would be copied by the first write to it, so the
    // wipe would miss the bytes curl read; the body gets its own before curl sees it.
    if (!m_postBody.isEmpty())
        m_postBody.detach();
    if (m_network && !m_network->startCurl()) {
        failLater(CURLE_FAILED_INIT, m_network->libraryProblem().toUtf8());
        return;
    }
    if (!m_network || !easyHandle()) {
        failLater(CURLE_FAILED_INIT, "The request to " + m_peer + " could not be started.");
        return;
    }
    // A server is asked at the same address every poll; reading it anew each time took
    // several allocations inside curl per poll.
    if (url != m_checkedUrl) {
        m_checkedScheme = httpSchemeOf(url);
        m_checkedUrl = url;
    }
    const QByteArray scheme = m_checkedScheme;
    if (scheme.isEmpty()) {
        failLater(CURLE_URL_MALFORMAT,
                  capitalPeer() + "'s address is not a complete http:// or https:// address.");
        return;
    }

    CURL *easy = m_easy.get();
    const quint64 rulesBefore = m_appliedRules;
    m_network->prepare(easy, m_appliedRules);
    if (m_appliedRules != rulesBefore)
        m_appliedPin = QByteArray();  // the rules put the system's authorities back
    applyPin(easy);
    if (m_probing) {
        // A connection of its own that nobody reuses, and no TLS session kept from it: what
        // was not checked never serves a request.
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    }
    if (post) {
        if (!m_postHeaders || QByteArrayView(m_postHeaderContentType) != contentType) {
            // No "Expect: 100-continue": a long key would otherwise stall every poll.
            curl_slist *list = curl_slist_append(nullptr, "Expect:");
            if (list)
                list = curl_slist_append(
                    list, QByteArray("Content-Type: ").append(contentType).constData());
            m_postHeaders.reset(list);
            m_postHeaderContentType = contentType.toByteArray();
        }
        if (m_appliedHeaders != m_postHeaders.get() || !m_appliedHeaders) {
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_postHeaders.get());
            m_appliedHeaders = m_postHeaders.get();
        }
        if (m_appliedBodySize != m_postBody.size()) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_postBody.size()));
            m_appliedBodySize = m_postBody.size();
        }
        // curl reads the body from this very buffer; it is not copied for the handle.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, m_postBody.constData());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        m_appliedHeaders = nullptr;
        m_appliedBodySize = -1;
    }

    m_url = url;
    m_httpsOnly = scheme == "https";
    m_redirects = 0;
    m_clock.start();
    if (!startTransfer()) {
        failLater(CURLE_FAILED_INIT, "The request to " + m_peer + " could not be started.");
        return;
    }
    m_state = State::Running;
}

bool CurlRequest::startTransfer()
{
    forgetBody();
    m_statusLineSeen = false;
    m_location.clear();
    m_responseCode = 0;
    m_sizeExceeded = false;
    m_errorBuffer[0] = '\0';
    m_network->prepareStep(m_easy.get(), m_url, m_httpsOnly, m_clock.elapsed(), m_appliedStep);
    return m_network->add(m_easy.get());
}

void CurlRequest::failLater(int curlCode, const QByteArray &text)
{
    // Nothing was sent, and the body is not needed again.
    wipePostBody();
    m_state = State::FailurePending;
    m_pendingFailure = HttpOutcome();
    m_pendingFailure.curlCode = curlCode;
    m_pendingFailure.errorText = text;
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (m_state != State::FailurePending || generation != m_generation)
            return;
        m_state = State::Idle;
        const HttpOutcome outcome = std::exchange(m_pendingFailure, HttpOutcome());
        emit finished(outcome);
    });
}

void CurlRequest::transferDone(int curlCode)
{
    long status = 0;
    curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &status);
    // Like curl, any 3xx answer with a Location is a redirect; without one it is the reply.
    if (curlCode == CURLE_OK && status >= 300 && status < 400 && !m_location.isEmpty()) {
        followRedirect(qint32(status));
        return;
    }

    HttpOutcome outcome;
    if (m_probing && curlCode == CURLE_ABORTED_BY_CALLBACK && m_seenCertificate)
        curlCode = CURLE_OK;  // stopped on purpose once the certificate was read
    const bool outOfDate = std::exchange(m_pinnedOutOfDate, false);
    if (outOfDate && curlCode == CURLE_ABORTED_BY_CALLBACK)
        curlCode = CURLE_PEER_FAILED_VERIFICATION;
    outcome.curlCode = curlCode;
    outcome.httpStatus = qint32(status);
    outcome.reasonPhrase = reasonPhrase();
    outcome.certificateProblem = certificateProblem(curlCode);
    // Shared, not moved out: once the receivers are done with it, the buffer is this
    // request's alone again and keeps its room for the next reply. So it is not emptied
    // here (that would copy it while shared, and lose the room) but when the next transfer
    // starts or this one is aborted.
    if (curlCode == CURLE_OK) {
        outcome.body = m_body;
    } else if (outOfDate) {
        // Not told as seen: it did not pass.
        const std::optional<PeerCertificate> seen = std::exchange(m_seenCertificate, std::nullopt);
        const bool expired = seen && QDateTime::currentDateTimeUtc() > seen->notAfter;
        outcome.certificateProblem =
            expired ? CertificateProblem::Expired : CertificateProblem::OtherCheck;
        outcome.errorText =
            !seen ? capitalPeer() + "'s certificate could not be read."
            : expired
                ? capitalPeer() + "'s certificate could not be verified: it expired on "
                      + seen->notAfter.toString(Qt::ISODate).toLatin1() + "."
                : capitalPeer() + "'s certificate could not be verified: it is valid only from "
                      + seen->notBefore.toString(Qt::ISODate).toLatin1() + ".";
    } else {
        outcome.errorText = failureText(curlCode);
    }
    m_state = State::Idle;
    ++m_generation;
    wipePostBody();
    if (m_seenCertificate) {
        const PeerCertificate certificate = *std::exchange(m_seenCertificate, std::nullopt);
        // A receiver may destroy this request.
        QPointer<CurlRequest> self(this);
        emit certificateSeen(certificate);
        if (!self)
            return;
    }
    emit finished(outcome);
}

void CurlRequest::followRedirect(qint32 status)
{
    // curl works the new address out of the Location header (relative to the address asked)
    // but does not check it; it gives none at all when it could not read the header.
    char *address = nullptr;
    curl_easy_getinfo(m_easy.get(), CURLINFO_REDIRECT_URL, &address);
    RedirectVerdict verdict;
    verdict.target = m_location;
    if (address)
        verdict = judgeRedirect(m_url, QByteArray(address));

    switch (verdict.kind) {
    case RedirectVerdict::Kind::Follow:
        break;
    case RedirectVerdict::Kind::Unreadable:
        finishWithFailure(CURLE_URL_MALFORMAT, status, refusalText(verdict));
        return;
    case RedirectVerdict::Kind::NotHttp:
    case RedirectVerdict::Kind::Insecure:
        finishWithFailure(CURLE_UNSUPPORTED_PROTOCOL, status, refusalText(verdict));
        return;
    case RedirectVerdict::Kind::Elsewhere:
        finishWithFailure(CURLE_REMOTE_ACCESS_DENIED, status, refusalText(verdict));
        return;
    }
    if (m_redirects >= CurlNetwork::MaxRedirects) {
        finishWithFailure(CURLE_TOO_MANY_REDIRECTS, status, failureText(CURLE_TOO_MANY_REDIRECTS));
        return;
    }
    if (m_clock.elapsed() >= m_network->timeLimitMs()) {
        finishWithFailure(CURLE_OPERATION_TIMEDOUT, status, failureText(CURLE_OPERATION_TIMEDOUT));
        return;
    }
    ++m_redirects;
    m_url = verdict.target;
    if (m_url.startsWith("https:"))
        m_httpsOnly = true;
    // The same handle asks again the same way: a POST stays a POST with the same body, also
    // after 301, 302 and 303, so the panel's answer to the command is what comes back.
    if (!startTransfer()) {
        finishWithFailure(CURLE_FAILED_INIT, status,
                          "The request to " + m_peer + " could not be started.");
    }
}

void CurlRequest::finishWithFailure(int curlCode, qint32 status, const QByteArray &text)
{
    HttpOutcome outcome;
    outcome.curlCode = curlCode;
    outcome.httpStatus = status;
    outcome.reasonPhrase = reasonPhrase();
    outcome.errorText = text;
    m_state = State::Idle;
    ++m_generation;
    endTransfer();
    emit finished(outcome);
}

void CurlRequest::networkGone()
{
    if (m_state == State::Running && m_easy)
        m_network->remove(m_easy.get());
    m_state = State::Idle;
    ++m_generation;
    endTransfer();
    m_easy.reset();
    m_network = nullptr;
}

QByteArray CurlRequest::reasonPhrase() const
{
    return m_statusLineSeen ? m_reason : QByteArray();
}

QByteArray CurlRequest::capitalPeer() const
{
    QByteArray text = m_peer;
    if (!text.isEmpty())
        text[0] = QByteArray(1, text[0]).toUpper()[0];
    return text;
}

QByteArray CurlRequest::failureText(int curlCode) const
{
    const auto code = CURLcode(curlCode);
    QByteArray detail = QByteArray(m_errorBuffer).trimmed();
    if (detail.isEmpty())
        detail = curl_easy_strerror(code);
    const QByteArray peer = m_peer;
    const QByteArray Peer = capitalPeer();
    const qint64 sizeLimit = m_network ? m_network->sizeLimit() : CurlNetwork::DefaultSizeLimit;
    const qint64 timeLimit = m_network ? m_network->timeLimitMs() : CurlNetwork::DefaultTimeLimitMs;

    if (m_sizeExceeded || code == CURLE_FILESIZE_EXCEEDED)
        return Peer + "'s reply was larger than " + limitText(sizeLimit) + ".";
    switch (code) {
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        // Keys are pinned for panels alone; the user trusted this one by hand.
        return "The panel's certificate changed since you trusted it. It is not trusted by "
               "itself: check the new one with your host before you trust it.";
    case CURLE_OPERATION_TIMEDOUT:
        return Peer + " did not answer within " + durationText(timeLimit) + ".";
    case CURLE_TOO_MANY_REDIRECTS:
        return "Too many redirects (more than " + QByteArray::number(CurlNetwork::MaxRedirects)
               + ").";
    case CURLE_COULDNT_RESOLVE_HOST:
        return Peer + "'s host name could not be resolved: " + detail;
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "The proxy's host name could not be resolved: " + detail;
    case CURLE_COULDNT_CONNECT:
        return "Could not connect to " + peer + ": " + detail;
    case CURLE_PEER_FAILED_VERIFICATION:
        return Peer + "'s certificate could not be verified: " + detail;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
        return "TLS connection to " + peer + " failed: " + detail;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return Peer + "'s address leads to a protocol other than http or https: " + detail;
    case CURLE_URL_MALFORMAT:
        return Peer + "'s address is not valid: " + detail;
    case CURLE_GOT_NOTHING:
        return Peer + " closed the connection without answering.";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        return "The connection to " + peer + " was lost: " + detail;
    case CURLE_WEIRD_SERVER_REPLY:
        return Peer + " sent a reply that is not HTTP: " + detail;
    default:
        return "The request to " + peer + " failed: " + detail;
    }
}

CertificateProblem CurlRequest::certificateProblem(int curlCode) const
{
    if (curlCode == CURLE_SSL_PINNEDPUBKEYNOTMATCH)
        return CertificateProblem::KeyChanged;
    if (curlCode != CURLE_PEER_FAILED_VERIFICATION)
        return CertificateProblem::None;
    long result = X509VerifyOk;
    curl_easy_getinfo(m_easy.get(), CURLINFO_SSL_VERIFYRESULT, &result);
    switch (result) {
    case X509CertHasExpired:
        return CertificateProblem::Expired;
    case X509UnableToGetIssuerCert:
    case X509SelfSignedLeaf:
    case X509SelfSignedInChain:
    case X509UnableToGetIssuerCertLocally:
    case X509UnableToVerifyLeafSignature:
        return CertificateProblem::Untrusted;
    default:
        return CertificateProblem::OtherCheck;
    }
}

QByteArray CurlRequest::refusalText(const RedirectVerdict &verdict) const
{
    const QByteArray Peer = capitalPeer();
    switch (verdict.kind) {
    case RedirectVerdict::Kind::Follow:
        break;
    case RedirectVerdict::Kind::Unreadable:
        return Peer + " redirected to an address that cannot be read: \""
               + shownAddress(verdict.target) + "\".";
    case RedirectVerdict::Kind::NotHttp:
        return Peer + " redirected to " + shownAddress(verdict.target)
               + ", which is not an http or https address; the redirect was refused.";
    case RedirectVerdict::Kind::Insecure:
        return Peer + " redirected from https to plain http (" + shownAddress(verdict.target)
               + "); the redirect was refused.";
    case RedirectVerdict::Kind::Elsewhere:
        return Peer + " moved to " + shownAddress(verdict.movedTo) + "; "
               + (m_movedAdvice.isEmpty() ? QByteArray("the redirect was not followed")
                                          : m_movedAdvice)
               + ".";
    }
    return {};
}

size_t CurlRequest::writeCallback(char *data, size_t size, size_t count, void *userp)
{
    auto *self = static_cast<CurlRequest *>(userp);
    const size_t length = size * count;
    const qint64 limit =
        self->m_network ? self->m_network->sizeLimit() : CurlNetwork::DefaultSizeLimit;
    if (qint64(self->m_body.size()) + qint64(length) > limit) {
        self->m_sizeExceeded = true;
        return 0;
    }
    self->m_body.append(data, qsizetype(length));
    return length;
}

int CurlRequest::prereqCallback(void *clientp, char *, char *, int, int)
{
    // Called once the connection is there (handshake and checks done) and before anything is
    // sent, also on a reused connection; the certificate is read only when this transfer made
    // the connection (or this request has read none yet), so a poll on a pooled connection
    // costs one look-up here.
    auto *self = static_cast<CurlRequest *>(clientp);
    if (self->m_probing) {
        self->m_seenCertificate = readPeerCertificate(self->m_easy.get());
        return CURL_PREREQFUNC_ABORT;  // the handshake was all it was for
    }
    if (!self->m_httpsOnly)
        return CURL_PREREQFUNC_OK;  // plain http: no certificate
    long connects = 0;
    CURL *easy = self->m_easy.get();
    if (!self->m_certificateRead
        || (curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK
            && connects > 0)) {
        if (std::optional<PeerCertificate> certificate = readPeerCertificate(easy)) {
            self->m_seenCertificate = std::move(certificate);
            self->m_certificateRead = true;
        }
        // A pinned key stands in for the authorities' check, which also checks the dates;
        // they are checked here instead, before anything is sent.
        if (!self->m_pinnedKey.isEmpty()) {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            const std::optional<PeerCertificate> &seen = self->m_seenCertificate;
            if (!seen || now > seen->notAfter || now < seen->notBefore) {
                self->m_pinnedOutOfDate = true;
                return CURL_PREREQFUNC_ABORT;
            }
        }
    }
    return CURL_PREREQFUNC_OK;
}

size_t CurlRequest::headerCallback(char *data, size_t size, size_t count, void *userp)
{
    auto *self = static_cast<CurlRequest *>(userp);
    const size_t length = size * count;
    const QByteArrayView line = trimmedBlanks(QByteArrayView(data, qsizetype(length)));

    if (line.startsWith("HTTP/")) {
        // Each response of a redirect chain (and an interim 100) starts anew; only the last
        // status line and body count.
        const qsizetype codeStart = findByte(line, ' ');
        const qsizetype codeEnd = codeStart < 0 ? -1 : findByte(line, ' ', codeStart + 1);
        const QByteArrayView code =
            codeStart < 0
                ? QByteArrayView()
                : line.sliced(codeStart + 1, (codeEnd < 0 ? line.size() : codeEnd) - codeStart - 1);
        self->m_responseCode = code.toInt();
        // Kept when it says the same as last time ("OK" at every poll), so it costs nothing.
        const QByteArrayView reason =
            codeEnd < 0 ? QByteArrayView() : trimmedBlanks(line.sliced(codeEnd + 1));
        if (QByteArrayView(self->m_reason) != reason)
            self->m_reason = reason.toByteArray();
        self->m_statusLineSeen = true;
        self->forgetBody();
        self->m_location.clear();
        return length;
    }

    // Only kept to tell whether the answer is a redirect, and to name the address when curl
    // could not read it; curl itself works out where a redirect leads.
    constexpr QByteArrayView locationName("location:");
    if (self->m_responseCode >= 300 && self->m_responseCode < 400 && self->m_location.isEmpty()
        && line.size() > locationName.size()
        && line.first(locationName.size()).compare(locationName, Qt::CaseInsensitive) == 0)
        self->m_location = line.sliced(locationName.size()).trimmed().toByteArray();
    return length;
}
