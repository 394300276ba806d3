#include "CurlNetwork.h"

#include "CurlRequest.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <sys/socket.h>
#include <unistd.h>
#include <climits>
#include <vector>

namespace {

CurlNetwork *s_network = nullptr;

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

} // namespace

struct CurlNetwork::SocketWatch {
    QSocketNotifier *read = nullptr;
    QSocketNotifier *write = nullptr;
    bool wanted = false;  // curl watches the socket now (else: idle in the pool)
};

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

CurlNetwork::CurlNetwork()
{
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
        // Pooled connections still close through closeSocketCallback, which only needs
        // m_watches; nothing else may call back now.
        curl_multi_setopt(m_multi.get(), CURLMOPT_SOCKETFUNCTION, nullptr);
        curl_multi_setopt(m_multi.get(), CURLMOPT_TIMERFUNCTION, nullptr);
    }
    m_multi.reset();
    m_share.reset();
    for (const auto &[socket, watch] : m_watches)
        delete watch;  // its notifiers are our children
    m_watches.clear();
    curl_global_cleanup();
    if (s_network == this)
        s_network = nullptr;
}

void CurlNetwork::setCaFile(const QByteArray &path)
{
    m_caFile = path;
}

void CurlNetwork::setTimeLimitMs(qint64 ms)
{
    m_timeLimitMs = std::max<qint64>(1, ms);
}

void CurlNetwork::setSizeLimit(qint64 bytes)
{
    m_sizeLimit = std::max<qint64>(0, bytes);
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

void CurlNetwork::updateConnectionCache()
{
    // curl's default pool size follows the number of transfers under way, which would close
    // the idle connections of entries that are between polls. Keep one per client instead.
    if (m_multi)
        curl_multi_setopt(m_multi.get(), CURLMOPT_MAXCONNECTS, long(m_requests.size()) + 16L);
}

void CurlNetwork::prepare(CURL *easy) const
{
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, MaxRedirects);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(m_timeLimitMs));
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(m_sizeLimit));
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
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "MyQuelvoVM/0.5");
}

bool CurlNetwork::add(CURL *easy)
{
    if (!m_multi || curl_multi_add_handle(m_multi.get(), easy) != CURLM_OK)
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
        self->m_timer.stop();
        self->m_timerDeadline = -1;
        return 0;
    }
    // curl asks again and again for the same moment; restarting the timer each time would
    // only cost time.
    const qint64 deadline = self->m_clock.elapsed() + timeoutMs;
    if (self->m_timer.isActive() && deadline == self->m_timerDeadline)
        return 0;
    self->m_timerDeadline = deadline;
    self->m_timer.start(int(std::min<long>(timeoutMs, INT_MAX)));
    return 0;
}

curl_socket_t CurlNetwork::openSocketCallback(void *clientp, curlsocktype,
                                              curl_sockaddr *address)
{
    auto *self = static_cast<CurlNetwork *>(clientp);
    const curl_socket_t socket =
        ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (socket != CURL_SOCKET_BAD)
        self->m_connectionSockets.insert(socket);
    return socket;
}

int CurlNetwork::closeSocketCallback(void *clientp, curl_socket_t socket)
{
    auto *self = static_cast<CurlNetwork *>(clientp);
    self->dropWatch(socket);
    self->m_connectionSockets.erase(socket);
    return ::close(socket);
}

void CurlNetwork::watchSocket(curl_socket_t socket, int what)
{
    SocketWatch *&watch = m_watches[socket];
    if (!watch)
        watch = new SocketWatch;
    watch->wanted = true;
    const bool wantRead = what & CURL_POLL_IN;
    const bool wantWrite = what & CURL_POLL_OUT;
    if (wantRead && !watch->read) {
        watch->read = new QSocketNotifier(qintptr(socket), QSocketNotifier::Read, this);
        connect(watch->read, &QSocketNotifier::activated, this,
                [this, socket] { onSocketReady(socket, CURL_CSELECT_IN); });
    }
    if (wantWrite && !watch->write) {
        watch->write = new QSocketNotifier(qintptr(socket), QSocketNotifier::Write, this);
        connect(watch->write, &QSocketNotifier::activated, this,
                [this, socket] { onSocketReady(socket, CURL_CSELECT_OUT); });
    }
    if (watch->read)
        watch->read->setEnabled(wantRead);
    if (watch->write)
        watch->write->setEnabled(wantWrite);
}

void CurlNetwork::unwatchSocket(curl_socket_t socket)
{
    const auto found = m_watches.find(socket);
    if (found == m_watches.end())
        return;
    SocketWatch *watch = found->second;
    if (!m_connectionSockets.count(socket)) {
        dropWatch(socket);
        return;
    }
    // A kept-alive connection going idle in the pool. Its read notifier stays on, because
    // switching notifiers off and on costs the event loop a wake-up each time, for every poll;
    // we learn from the close callback when the socket really goes.
    watch->wanted = false;
    if (watch->write)
        watch->write->setEnabled(false);
}

void CurlNetwork::dropWatch(curl_socket_t socket)
{
    const auto found = m_watches.find(socket);
    if (found == m_watches.end())
        return;
    SocketWatch *watch = found->second;
    m_watches.erase(found);
    // The notifier may be the one whose signal is being handled right now.
    for (QSocketNotifier *notifier : {watch->read, watch->write}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    delete watch;
}

void CurlNetwork::onSocketReady(curl_socket_t socket, int flags)
{
    const auto found = m_watches.find(socket);
    if (found != m_watches.end() && !found->second->wanted) {
        // An idle pooled connection became readable: the server closed it or sent something
        // unasked. curl finds out when it next tries the connection; until then stay quiet.
        if (found->second->read)
            found->second->read->setEnabled(false);
        return;
    }
    int running = 0;
    curl_multi_socket_action(m_multi.get(), socket, flags, &running);
    deliverFinished();
}

void CurlNetwork::onTimeout()
{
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
            request->finished(result);
    }
}
