#pragma once

#include "net/CurlHandles.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <functional>
#include <unordered_map>
#include <unordered_set>

class CurlRequest;
class QSocketNotifier;

// The one owner of networking in the process: it holds the curl multi handle (whose connection
// pool keeps connections alive between polls), a share handle for TLS sessions and DNS, and the
// glue that lets Qt's event loop drive curl: the sockets curl wants watched, and one
// single-shot timer for curl's timeouts (with an epoll set, a timer descriptor inside it). Every transfer gets its protocol, redirect, time, size
// and certificate rules here, in prepare() and prepareStep().
//
// Created on first use; destroyed when the application object goes away.
class CurlNetwork : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 DefaultTimeLimitMs = 30000;
    static constexpr qint64 DefaultSizeLimit = 1024 * 1024;
    static constexpr long MaxRedirects = 5;

    // How the sockets reach the event loop. With one notifier per socket the event loop looks
    // at every watched socket on each turn, which grows costly with hundreds of servers; where
    // the system has epoll, one notifier on an epoll set does the same for any number.
    enum class SocketWatching { EpollSet, NotifierPerSocket };

    static CurlNetwork &instance();
    // Null once the network is gone (or before it was first used).
    static CurlNetwork *existing();
    // Takes effect for a network created afterwards (tests run both ways).
    static void setSocketWatching(SocketWatching mode);
    // Whether a network made from now on sets curl up (and with it loads libcurl, when the
    // program loads that late) only for its first transfer instead of at once. The program
    // asks for that before it builds its window; a one-time setup then falls on the first
    // request rather than on the start.
    static void setStartOnFirstTransfer(bool late);
    // Where libcurl is loaded late, this loads it before curl is first set up: it returns
    // empty text when libcurl is there, else what the user is told. Without libcurl no request
    // can be made; each then fails with that text, and libraryUnavailable is emitted once.
    using LibraryLoader = std::function<QString()>;
    static void setLibraryLoader(LibraryLoader loader);
    SocketWatching socketWatching() const { return m_watching; }
    // Why libcurl could not be loaded; empty while nothing went wrong.
    QString libraryProblem() const { return m_libraryProblem; }

    // Trust only the certificates in this PEM file instead of the system's store; an empty path
    // goes back to the system's store. Meant for tests with a certificate authority of their own.
    void setCaFile(const QByteArray &path);
    QByteArray caFile() const { return m_caFile; }
    // Whole-transfer time limit (connecting, sending, waiting and receiving).
    void setTimeLimitMs(qint64 ms);
    qint64 timeLimitMs() const { return m_timeLimitMs; }
    // Largest reply body accepted, in bytes.
    void setSizeLimit(qint64 bytes);
    qint64 sizeLimit() const { return m_sizeLimit; }

    // Number of transfers in the multi handle right now.
    int activeTransfers() const { return m_active; }
    // Number of sockets in the epoll set (zero when sockets are watched one by one): those of
    // transfers under way and those of kept connections waiting for their next request.
    int socketsInEpollSet() const;

    ~CurlNetwork() override;

signals:
    void libraryUnavailable(const QString &message);

private:
    friend class CurlRequest;
    CurlNetwork();

    // What the epoll set holds for a socket. A connection's socket stays in the set between
    // requests, waiting for reading as it did for the last reply, so the next request on the
    // kept connection costs the kernel no change of the set; it leaves the set when it is
    // closed, when it reports while no request is on it (the panel closed the connection), or
    // when curl wanted more than reading. Only sockets opened and closed through our callbacks
    // are kept so, since only for them is a close sure to be seen.
    struct EpollWatch {
        uint32_t events = 0;  // what the set holds; 0: not in the set
        bool opened = false;  // opened by openSocketCallback
        bool idle = false;    // in the set while curl does not watch it
    };

    // Used by CurlRequest.
    void attach(CurlRequest *request);
    void detach(CurlRequest *request);
    // Puts the current rules on a handle; `applied` remembers which rules a handle has, so an
    // unchanged handle is not set up again for every request.
    void prepare(CURL *easy, quint64 &applied) const;
    // The options of a step that a handle holds already; unchanged ones are not set again.
    struct AppliedStep {
        QByteArray url;
        int httpsOnly = -1;
        long timeLeftMs = -1;
    };
    // Puts the address and the rules of one step of a request (its first address, or one it
    // was redirected to) on a handle: the protocols allowed and the time left of the limit.
    void prepareStep(CURL *easy, const QByteArray &url, bool httpsOnly, qint64 elapsedMs,
                     AppliedStep &applied) const;
    bool add(CURL *easy);
    void remove(CURL *easy);
    // Sets curl up (global state, multi and share handles) before the first transfer; false
    // when libcurl cannot be loaded.
    bool startCurl();

    static int socketCallback(CURL *easy, curl_socket_t socket, int what, void *userp,
                              void *socketp);
    static int timerCallback(CURLM *multi, long timeoutMs, void *userp);
    static curl_socket_t openSocketCallback(void *clientp, curlsocktype purpose,
                                            curl_sockaddr *address);
    static int closeSocketCallback(void *clientp, curl_socket_t socket);
    void watchSocket(curl_socket_t socket, int what);
    void unwatchSocket(curl_socket_t socket);
    void forgetSocket(curl_socket_t socket);
    void leaveEpollSet(curl_socket_t socket, EpollWatch &watch);
    void onEpollReady();
    void onSocketReady(curl_socket_t socket, int flags);
    void onTimeout();
    bool timerRunning() const;
    void armTimer(long timeoutMs);
    void disarmTimer();
    void deliverFinished();
    void updateConnectionCache();

    struct SocketNotifiers {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };

    CurlMultiHandle m_multi;
    CurlShareHandle m_share;
    // curl's timeout: a timer descriptor in the epoll set where there is one, else m_timer.
    QTimer m_timer;
    int m_timerFd = -1;
    qint64 m_timerDeadline = -1;  // ms on m_clock while the timer runs, else -1
    QElapsedTimer m_clock;
    std::unordered_set<CurlRequest *> m_requests;
    SocketWatching m_watching = SocketWatching::NotifierPerSocket;
    int m_epoll = -1;
    QSocketNotifier *m_epollNotifier = nullptr;
    QHash<curl_socket_t, EpollWatch> m_epollSockets;
    std::unordered_map<curl_socket_t, SocketNotifiers> m_notifiers;
    QByteArray m_caFile;
    QByteArray m_defaultCaInfo;
    QByteArray m_defaultCaPath;
    qint64 m_timeLimitMs = DefaultTimeLimitMs;
    qint64 m_sizeLimit = DefaultSizeLimit;
    quint64 m_rulesGeneration = 1;
    int m_active = 0;
    bool m_curlStarted = false;
    QString m_libraryProblem;
};
