#pragma once

#include "net/CurlHandles.h"
#include "net/CurlNetwork.h"
#include "net/HttpOutcome.h"
#include "net/PeerCertificate.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QObject>
#include <optional>

struct RedirectVerdict;

// One reusable HTTP client: one easy handle, at most one transfer under way. Starting a new
// transfer aborts the one under way, and an aborted transfer never reports. The outcome is
// announced by finished(), always later from the event loop, never from inside get() or
// post(), also when the transfer cannot even start (an address without host, say).
//
// Redirects are followed here, not by curl, so every address is judged (judgeRedirect) before
// anything is sent to it: at most CurlNetwork::MaxRedirects of them, each to the same host and
// port or from http to https on the same host, asked the same way (a POST stays a POST with the
// same body). Any other redirect ends the request with a reason that names where it led.
//
// A receiver of finished() may start the next transfer or destroy this object.
class CurlRequest : public QObject {
    Q_OBJECT
public:
    // peer names the other side in failure texts, in lower case ("the control panel").
    explicit CurlRequest(const QByteArray &peer, QObject *parent = nullptr);
    ~CurlRequest() override;

    // The body holds the key and hash: the request takes it over and overwrites it with zeros
    // once the transfer is over (finished, failed or aborted) or the request goes.
    void post(const QByteArray &url, QByteArray &&body, QByteArrayView contentType);
    void get(const QByteArray &url);
    void abort();
    bool underWay() const { return m_state != State::Idle; }

    // Told after "<peer> moved to <address>; " when a redirect to another place is refused.
    // Without it: "the redirect was not followed".
    void setMovedAdvice(const QByteArray &advice) { m_movedAdvice = advice; }

    // Trusts this one public key for https ("sha256//<base64>", see PeerCertificate) instead
    // of the system's authorities: the chain check is skipped, the host name is still
    // checked, and any other key fails. Empty: the system's authorities, as without it.
    void setPinnedKey(const QByteArray &pin);
    QByteArray pinnedKey() const { return m_pinnedKey; }

    // Connects to an https address and completes the handshake without checking who vouches
    // for the certificate (the host name still is), reads the certificate and closes the
    // connection: nothing is sent. certificateSeen() tells it, then finished() with
    // certificateProblem None (curlCode 0, no status) or the failure. A request that probed
    // is used for nothing else.
    void probeCertificate(const QByteArray &url);

    // The very bytes the last POST body was sent from (zeros once its transfer is over).
    QByteArrayView postBodyBuffer() const { return m_postBody; }

signals:
    void finished(const HttpOutcome &outcome);
    // A transfer made a new TLS connection: the certificate that peer showed, told once the
    // transfer is over, just before finished(). A reused connection shows nothing new, except
    // to a request's first https transfer (connections are pooled for all requests, so a new
    // request may never make one of its own). Only what passed the request's checks is told.
    void certificateSeen(const PeerCertificate &certificate);

private:
    friend class CurlNetwork;
    enum class State { Idle, Running, FailurePending };

    CURL *easyHandle();
    void forgetBody();
    QByteArray reasonPhrase() const;
    void begin(const QByteArray &url, bool post, QByteArray &&body, QByteArrayView contentType);
    bool startTransfer();
    void followRedirect(qint32 status);
    void failLater(int curlCode, const QByteArray &text);
    void transferDone(int curlCode);  // from the network, handle already removed
    void finishWithFailure(int curlCode, qint32 status, const QByteArray &text);
    void networkGone();  // the network shuts down before us
    void endTransfer();
    void wipePostBody();
    QByteArray failureText(int curlCode) const;
    CertificateProblem certificateProblem(int curlCode) const;
    void applyPin(CURL *easy);
    QByteArray refusalText(const RedirectVerdict &verdict) const;
    QByteArray capitalPeer() const;

    static size_t writeCallback(char *data, size_t size, size_t count, void *userp);
    static size_t headerCallback(char *data, size_t size, size_t count, void *userp);
    static int prereqCallback(void *clientp, char *primaryIp, char *localIp, int primaryPort,
                              int localPort);

    QByteArray m_peer;
    QByteArray m_movedAdvice;
    QByteArray m_pinnedKey;
    QByteArray m_appliedPin;  // what the handle holds
    bool m_probing = false;
    bool m_pinnedOutOfDate = false;  // a pinned peer's certificate is outside its dates
    CurlNetwork *m_network = nullptr;
    CurlEasyHandle m_easy;
    CurlSlist m_postHeaders;
    QByteArray m_postHeaderContentType;
    State m_state = State::Idle;
    quint64 m_generation = 0;
    quint64 m_appliedRules = 0;
    // What the handle holds already, so that a poll like the last one sets almost nothing.
    CurlNetwork::AppliedStep m_appliedStep;
    const curl_slist *m_appliedHeaders = nullptr;
    qsizetype m_appliedBodySize = -1;  // -1 after a GET

    // State of the transfer under way, across its redirects.
    QByteArray m_postBody;
    QByteArray m_url;         // the address asked right now
    QByteArray m_checkedUrl;  // the last address checked, and its scheme ("" when unusable)
    QByteArray m_checkedScheme;
    bool m_httpsOnly = false;  // once on https, never back to plain http
    int m_redirects = 0;
    QElapsedTimer m_clock;  // since the transfer began, for the time limit of the whole

    // State of the response under way.
    // Kept from one transfer to the next with its room, so a poll's reply is read without
    // allocating; cleared only when it grew large.
    QByteArray m_body;
    QByteArray m_reason;  // of the last status line; only meant while m_statusLineSeen
    bool m_statusLineSeen = false;
    QByteArray m_location;  // as the server sent it, for the response under way
    int m_responseCode = 0;
    bool m_sizeExceeded = false;
    HttpOutcome m_pendingFailure;
    std::optional<PeerCertificate> m_seenCertificate;  // of a new connection in this transfer
    bool m_certificateRead = false;  // whether any transfer of this request read one
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
};
