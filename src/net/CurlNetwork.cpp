#include "net/CurlNetwork.h"

#include "net/CurlRequest.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <climits>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/epoll.h>
#include <sys/timerfd.h>
#endif

namespace {

CurlNetwork *s_network = nullptr;

#ifdef Q_OS_LINUX
CurlNetwork::SocketWatching s_watching = CurlNetwork::SocketWatching::EpollSet;
#else
CurlNetwork::SocketWatching s_watching = CurlNetwork::SocketWatching::NotifierPerSocket;
#endif

void destroyNetwork()
{
    delete s_network;
}

QByteArray infoString(CURL *easy, CURLINFO info)
{
    char *text = nullptr;
    if (curl_easy_getinfo(easy, info, &text) == CURLE_OK && text)
        return QByteArray(text);
    return {};
}

const char *orNull(const QByteArray &text)
{
    return text.isEmpty() ? nullptr : text.constData();
}

bool s_startOnFirstTransfer = false;
CurlNetwork::LibraryLoader s_libraryLoader;

}  // namespace

CurlNetwork &CurlNetwork::instance()
{
    if (!s_network) {
        s_network = new CurlNetwork;
        // The application object's destructor frees the network, while the event dispatcher
        // that its notifiers and timer live on still exists.
        qAddPostRoutine(destroyNetwork);
    }
    return *s_network;
}

CurlNetwork *CurlNetwork::existing()
{
    return s_network;
}

void CurlNetwork::setSocketWatching(SocketWatching mode)
{
#ifdef Q_OS_LINUX
    s_watching = mode;
#else
    Q_UNUSED(mode);
#endif
}

void CurlNetwork::setStartOnFirstTransfer(bool late)
{
    s_startOnFirstTransfer = late;
}

void CurlNetwork::setLibraryLoader(LibraryLoader loader)
{
    s_libraryLoader = std::move(loader);
}

CurlNetwork::CurlNetwork()
{
    // The window makes its clients while it is built; the program then loads libcurl only once
    // one of them has something to send.
    if (!s_startOnFirstTransfer)
        startCurl();
    m_watching = s_watching;
#ifdef Q_OS_LINUX
    if (m_watching == SocketWatching::EpollSet) {
        m_epoll = epoll_create1(EPOLL_CLOEXEC);
        if (m_epoll >= 0) {
            m_epollNotifier = new QSocketNotifier(qintptr(m_epoll), QSocketNotifier::Read, this);
            connect(m_epollNotifier, &QSocketNotifier::activated, this, &CurlNetwork::onEpollReady);
            // curl's timeout moves with nearly every transfer; re-arming a timer descriptor in
            // the same set is one system call, where a Qt timer is taken off and put back on
            // the event loop's list of timers each time.
            m_timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = m_timerFd;
            if (m_timerFd >= 0 && epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_timerFd, &event) != 0) {
                ::close(m_timerFd);
                m_timerFd = -1;
            }
        } else {
            m_watching = SocketWatching::NotifierPerSocket;
        }
    }
#endif

    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &CurlNetwork::onTimeout);
}

CurlNetwork::~CurlNetwork()
{
    m_timer.stop();
    const std::vector<CurlRequest *> requests(m_requests.begin(), m_requests.end());
    for (CurlRequest *request : requests)
        request->networkGone();
    m_requests.clear();
    if (m_multi) {
        // Pooled connections still close through closeSocketCallback, which only forgets
        // their watch; nothing else may call back now.
        curl_multi_setopt(m_multi.get(), CURLMOPT_SOCKETFUNCTION, nullptr);
        curl_multi_setopt(m_multi.get(), CURLMOPT_TIMERFUNCTION, nullptr);
    }
    m_multi.reset();
    m_share.reset();
    if (m_timerFd >= 0)
        ::close(m_timerFd);
    if (m_epoll >= 0)
        ::close(m_epoll);
    // A program that never made a request has not loaded libcurl, and need not now.
    if (m_curlStarted)
        curl_global_cleanup();
    if (s_network == this)
        s_network = nullptr;
}

void CurlNetwork::setCaFile(const QByteArray &path)
{
    m_caFile = path;
    ++m_rulesGeneration;
}

void CurlNetwork::setTimeLimitMs(qint64 ms)
{
    m_timeLimitMs = std::max<qint64>(1, ms);
    ++m_rulesGeneration;
}

void CurlNetwork::setSizeLimit(qint64 bytes)
{
    m_sizeLimit = std::max<qint64>(0, bytes);
    ++m_rulesGeneration;
}

void CurlNetwork::attach(CurlRequest *request)
{
    m_requests.insert(request);
    updateConnectionCache();
}

void CurlNetwork::detach(CurlRequest *request)
{
    m_requests.erase(request);
}

bool CurlNetwork::startCurl()
{
    if (m_curlStarted)
        return true;
    if (!m_libraryProblem.isEmpty())
        return false;
    if (s_libraryLoader) {
        m_libraryProblem = s_libraryLoader();
        if (!m_libraryProblem.isEmpty()) {
            emit libraryUnavailable(m_libraryProblem);
            return false;
        }
    }
    m_curlStarted = true;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_multi.reset(curl_multi_init());
    m_share.reset(curl_share_init());
    if (m_share) {
        curl_share_setopt(m_share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(m_share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    if (m_multi) {
        curl_multi_setopt(m_multi.get(), CURLMOPT_SOCKETFUNCTION, &CurlNetwork::socketCallback);
        curl_multi_setopt(m_multi.get(), CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_multi.get(), CURLMOPT_TIMERFUNCTION, &CurlNetwork::timerCallback);
        curl_multi_setopt(m_multi.get(), CURLMOPT_TIMERDATA, this);
    }
    updateConnectionCache();

    // Remember curl's own certificate store, so a test's CA file can be undone again.
    CurlEasyHandle probe(curl_easy_init());
    if (probe) {
        m_defaultCaInfo = infoString(probe.get(), CURLINFO_CAINFO);
        m_defaultCaPath = infoString(probe.get(), CURLINFO_CAPATH);
    }
    return true;
}

void CurlNetwork::updateConnectionCache()
{
    // curl's default pool size follows the number of transfers under way, which would close
    // the idle connections of entries that are between polls. Keep one per client instead.
    if (m_multi)
        curl_multi_setopt(m_multi.get(), CURLMOPT_MAXCONNECTS, long(m_requests.size()) + 16L);
}

void CurlNetwork::prepare(CURL *easy, quint64 &applied) const
{
    const_cast<CurlNetwork *>(this)->startCurl();
    if (applied == m_rulesGeneration)
        return;
    applied = m_rulesGeneration;
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // curl only reports a redirect; CurlRequest judges and follows it, so nothing is sent to an
    // address that was not checked first.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(m_sizeLimit));
    // A panel's reply is well under a kilobyte; curl's 16 KiB receive buffer per handle would
    // cost a thousand servers 16 MiB for nothing. Larger replies simply take more reads.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 4096L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (m_caFile.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, orNull(m_defaultCaInfo));
        curl_easy_setopt(easy, CURLOPT_CAPATH, orNull(m_defaultCaPath));
    } else {
        curl_easy_setopt(easy, CURLOPT_CAINFO, m_caFile.constData());
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(easy, CURLOPT_SHARE, m_share.get());
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &CurlNetwork::openSocketCallback);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, const_cast<CurlNetwork *>(this));
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlNetwork::closeSocketCallback);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, const_cast<CurlNetwork *>(this));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A transfer ended while its name lookup still waits for a name server that does not
    // answer would otherwise wait for the lookup to finish, and with it the whole window.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
}

void CurlNetwork::prepareStep(CURL *easy, const QByteArray &url, bool httpsOnly, qint64 elapsedMs,
                              AppliedStep &applied) const
{
    // A server is polled at the same address with the same rules again and again; curl copies
    // or parses each of these options anew whenever it is set.
    if (applied.url != url || applied.url.isNull()) {
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        applied.url = url;
    }
    // curl itself refuses plain http once a request has reached https.
    if (applied.httpsOnly != int(httpsOnly)) {
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, httpsOnly ? "https" : "http,https");
        applied.httpsOnly = int(httpsOnly);
    }
    // The time limit holds for the request as a whole, redirects included.
    const long left = long(std::max<qint64>(1, m_timeLimitMs - elapsedMs));
    if (applied.timeLeftMs != left) {
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, left);
        applied.timeLeftMs = left;
    }
}

bool CurlNetwork::add(CURL *easy)
{
    if (!startCurl() || !m_multi || curl_multi_add_handle(m_multi.get(), easy) != CURLM_OK)
        return false;
    ++m_active;
    return true;
}

void CurlNetwork::remove(CURL *easy)
{
    if (m_multi && curl_multi_remove_handle(m_multi.get(), easy) == CURLM_OK)
        --m_active;
}

int CurlNetwork::socketCallback(CURL *, curl_socket_t socket, int what, void *userp, void *)
{
    auto *self = static_cast<CurlNetwork *>(userp);
    if (what == CURL_POLL_REMOVE)
        self->unwatchSocket(socket);
    else
        self->watchSocket(socket, what);
    return 0;
}

int CurlNetwork::timerCallback(CURLM *, long timeoutMs, void *userp)
{
    auto *self = static_cast<CurlNetwork *>(userp);
    if (timeoutMs < 0) {
        self->disarmTimer();
        return 0;
    }
    // curl asks again and again for the same moment; restarting the timer each time would
    // only cost time.
    const qint64 deadline = self->m_clock.elapsed() + timeoutMs;
    if (self->timerRunning() && deadline == self->m_timerDeadline)
        return 0;
    self->m_timerDeadline = deadline;
    self->armTimer(timeoutMs);
    return 0;
}

bool CurlNetwork::timerRunning() const
{
    return m_timerFd >= 0 ? m_timerDeadline >= 0 : m_timer.isActive();
}

void CurlNetwork::armTimer(long timeoutMs)
{
#ifdef Q_OS_LINUX
    if (m_timerFd >= 0) {
        itimerspec expiry{};
        // An expiry of zero would disarm the descriptor; "now" is the next nanosecond.
        expiry.it_value.tv_sec = time_t(timeoutMs / 1000);
        expiry.it_value.tv_nsec = long(timeoutMs % 1000) * 1000000L;
        if (timeoutMs == 0)
            expiry.it_value.tv_nsec = 1;
        timerfd_settime(m_timerFd, 0, &expiry, nullptr);
        return;
    }
#endif
    m_timer.start(int(std::min<long>(timeoutMs, INT_MAX)));
}

void CurlNetwork::disarmTimer()
{
    m_timerDeadline = -1;
#ifdef Q_OS_LINUX
    if (m_timerFd >= 0) {
        const itimerspec disarmed{};
        timerfd_settime(m_timerFd, 0, &disarmed, nullptr);
        return;
    }
#endif
    m_timer.stop();
}

curl_socket_t CurlNetwork::openSocketCallback(void *clientp, curlsocktype, curl_sockaddr *address)
{
    // Not inherited by programs this one starts (the web browser).
    const curl_socket_t socket =
        ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    auto *self = static_cast<CurlNetwork *>(clientp);
    if (socket != CURL_SOCKET_BAD && self->m_watching == SocketWatching::EpollSet) {
        // Whatever the set held under this number belonged to a socket closed behind our back,
        // and the close took it out of the set.
        self->m_epollSockets[socket] = EpollWatch{0, true, false};
    }
    return socket;
}

int CurlNetwork::closeSocketCallback(void *clientp, curl_socket_t socket)
{
    static_cast<CurlNetwork *>(clientp)->forgetSocket(socket);
    return ::close(socket);
}

void CurlNetwork::watchSocket(curl_socket_t socket, int what)
{
#ifdef Q_OS_LINUX
    if (m_watching == SocketWatching::EpollSet) {
        const uint32_t events =
            ((what & CURL_POLL_IN) ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) ? EPOLLOUT : 0u);
        EpollWatch &watch = m_epollSockets[socket];
        watch.idle = false;
        if (watch.opened && watch.events == events)
            return;  // a kept connection's next request, or no change at all
        epoll_event event{};
        event.events = events;
        event.data.fd = socket;
        // A socket closed behind our back leaves the set by itself, and its number may come
        // back for a new socket; so a failed change is tried the other way round.
        const bool known = watch.events != 0;
        if (epoll_ctl(m_epoll, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, socket, &event) != 0
            && epoll_ctl(m_epoll, known ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, socket, &event) != 0) {
            watch.events = 0;
            if (!watch.opened)
                m_epollSockets.remove(socket);
            return;
        }
        watch.events = events;
        return;
    }
#endif
    // Notifiers are kept per socket number and only switched, since making and deleting them
    // for every request costs more than the request.
    SocketNotifiers &notifiers = m_notifiers[socket];
    const bool wantRead = what & CURL_POLL_IN;
    const bool wantWrite = what & CURL_POLL_OUT;
    if (wantRead && !notifiers.read) {
        notifiers.read = new QSocketNotifier(qintptr(socket), QSocketNotifier::Read, this);
        connect(notifiers.read, &QSocketNotifier::activated, this,
                [this, socket] { onSocketReady(socket, CURL_CSELECT_IN); });
    }
    if (wantWrite && !notifiers.write) {
        notifiers.write = new QSocketNotifier(qintptr(socket), QSocketNotifier::Write, this);
        connect(notifiers.write, &QSocketNotifier::activated, this,
                [this, socket] { onSocketReady(socket, CURL_CSELECT_OUT); });
    }
    if (notifiers.read)
        notifiers.read->setEnabled(wantRead);
    if (notifiers.write)
        notifiers.write->setEnabled(wantWrite);
}

void CurlNetwork::unwatchSocket(curl_socket_t socket)
{
#ifdef Q_OS_LINUX
    if (m_watching == SocketWatching::EpollSet) {
        const auto found = m_epollSockets.find(socket);
        if (found == m_epollSockets.end())
            return;
        if (found->opened && found->events == EPOLLIN)
            found->idle = true;  // the connection is kept for the next request
        else
            leaveEpollSet(socket, *found);
        return;
    }
#endif
    const auto found = m_notifiers.find(socket);
    if (found == m_notifiers.end())
        return;
    if (found->second.read)
        found->second.read->setEnabled(false);
    if (found->second.write)
        found->second.write->setEnabled(false);
}

void CurlNetwork::leaveEpollSet(curl_socket_t socket, EpollWatch &watch)
{
#ifdef Q_OS_LINUX
    if (watch.events != 0)
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, socket, nullptr);
#endif
    watch.events = 0;
    watch.idle = false;
    if (!watch.opened)
        m_epollSockets.remove(socket);
}

int CurlNetwork::socketsInEpollSet() const
{
    return int(std::count_if(m_epollSockets.cbegin(), m_epollSockets.cend(),
                             [](const EpollWatch &watch) { return watch.events != 0; }));
}

void CurlNetwork::forgetSocket(curl_socket_t socket)
{
    if (m_watching == SocketWatching::EpollSet) {
        // Out of the set before the close, which would take it out anyway; its number is
        // free for the next socket.
        const auto found = m_epollSockets.find(socket);
        if (found != m_epollSockets.end()) {
            found->opened = false;
            leaveEpollSet(socket, *found);
        }
        return;
    }
    unwatchSocket(socket);
    const auto found = m_notifiers.find(socket);
    if (found == m_notifiers.end())
        return;
    // The notifier may be the one whose signal is being handled right now.
    for (QSocketNotifier *notifier : {found->second.read, found->second.write}) {
        if (notifier)
            notifier->deleteLater();
    }
    m_notifiers.erase(found);
}

void CurlNetwork::onEpollReady()
{
#ifdef Q_OS_LINUX
    epoll_event events[64];
    const int count = epoll_wait(m_epoll, events, 64, 0);
    bool timedOut = false;
    for (int i = 0; i < count; ++i) {
        if (m_timerFd >= 0 && events[i].data.fd == m_timerFd) {
            // Nothing to read when curl moved the timeout since it expired.
            quint64 expirations = 0;
            timedOut = ::read(m_timerFd, &expirations, sizeof expirations) > 0;
            continue;
        }
        const curl_socket_t socket = events[i].data.fd;
        const auto watch = m_epollSockets.find(socket);
        if (watch != m_epollSockets.end() && watch->idle) {
            // A kept connection with no request on it became readable: the panel closed it.
            // It leaves the set so that it does not wake the loop again and again; curl finds
            // it dead when it next looks at it.
            leaveEpollSet(socket, *watch);
            continue;
        }
        int flags = 0;
        if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))
            flags |= CURL_CSELECT_IN;
        if (events[i].events & EPOLLOUT)
            flags |= CURL_CSELECT_OUT;
        if (events[i].events & EPOLLERR)
            flags |= CURL_CSELECT_ERR;
        int running = 0;
        curl_multi_socket_action(m_multi.get(), socket, flags, &running);
    }
    if (timedOut) {
        m_timerDeadline = -1;
        int running = 0;
        curl_multi_socket_action(m_multi.get(), CURL_SOCKET_TIMEOUT, 0, &running);
    }
    deliverFinished();
#endif
}

void CurlNetwork::onSocketReady(curl_socket_t socket, int flags)
{
    int running = 0;
    curl_multi_socket_action(m_multi.get(), socket, flags, &running);
    deliverFinished();
}

void CurlNetwork::onTimeout()
{
    m_timerDeadline = -1;
    int running = 0;
    curl_multi_socket_action(m_multi.get(), CURL_SOCKET_TIMEOUT, 0, &running);
    deliverFinished();
}

void CurlNetwork::deliverFinished()
{
    // Handlers run outside every curl call, so they may start, abort or destroy requests.
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(m_multi.get(), &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL *easy = message->easy_handle;
        const CURLcode result = message->data.result;
        CurlRequest *request = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &request);
        remove(easy);
        if (request)
            request->transferDone(result);
    }
}
