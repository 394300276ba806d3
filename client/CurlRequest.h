#pragma once

#include "CurlHandles.h"
#include "HttpOutcome.h"

#include <QByteArray>
#include <QObject>
#include <functional>

class CurlNetwork;

// One reusable HTTP client: one easy handle, at most one transfer under way. Starting a new
// transfer aborts the one under way, and an aborted transfer never reports. The outcome is
// always reported later from the event loop, never from inside get() or post(), also when the
// transfer cannot even start (an address without host, say).
//
// The handler may destroy this object.
class CurlRequest : public QObject {
    Q_OBJECT
public:
    using DoneHandler = std::function<void(const HttpOutcome &outcome)>;

    // peer names the other side in failure texts, in lower case ("the control panel").
    CurlRequest(const QByteArray &peer, DoneHandler onDone, QObject *parent = nullptr);
    ~CurlRequest() override;

    void post(const QByteArray &url, const QByteArray &body, const QByteArray &contentType);
    void get(const QByteArray &url);
    void abort();
    bool underWay() const { return m_state != State::Idle; }

private:
    friend class CurlNetwork;
    enum class State { Idle, Running, FailurePending };

    CURL *easyHandle();
    void begin(const QByteArray &url, bool post, const QByteArray &body,
               const QByteArray &contentType);
    void failLater(int curlCode, const QByteArray &text);
    void finished(int curlCode);               // from the network, handle already removed
    void networkGone();                         // the network shuts down before us
    void deliver(const HttpOutcome &outcome);
    QByteArray failureText(int curlCode) const;
    QByteArray capitalPeer() const;
    bool refusesRedirect(const QByteArray &location) const;

    static size_t writeCallback(char *data, size_t size, size_t count, void *userp);
    static size_t headerCallback(char *data, size_t size, size_t count, void *userp);

    QByteArray m_peer;
    DoneHandler m_onDone;
    CurlNetwork *m_network = nullptr;
    CurlEasyHandle m_easy;
    CurlSlist m_postHeaders;
    QByteArray m_postHeaderContentType;
    State m_state = State::Idle;
    quint64 m_generation = 0;
    quint64 m_appliedRules = 0;

    // State of the transfer under way.
    QByteArray m_postBody;
    QByteArray m_body;
    QByteArray m_reason;
    int m_responseCode = 0;
    bool m_sizeExceeded = false;
    bool m_redirectRefused = false;
    HttpOutcome m_pendingFailure;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
};
