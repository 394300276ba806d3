// Client CPU per poll and memory for many servers polling one panel (every second unless
// --interval says otherwise), beside two floors under the same load: a bare libcurl multi loop
// driven by epoll (one easy handle per server, connections kept alive, the same requests, no
// parsing) and a minimal poller of its own (non-blocking sockets, epoll, keep-alive, the same
// requests, no parsing). Each phase runs in a fresh process of its own, so no phase inherits
// another's heap, and the panel runs as one more, so its CPU is not counted: the panel
// simulator, or with --nginx a local nginx answering with a fixed reply. Run by hand:
//
//   bench_poll [--entries 100,1000] [--interval 1] [--seconds 10] [--warmup 2] [--rounds 5]
//              [--nginx]

#include "bench/common/BenchPanel.h"
#include "bench/common/ProcessFigures.h"
#include "bench/poll/NginxPanel.h"
#include "net/CurlNetwork.h"
#include "core/QuelvoVM.h"
#include "core/MonitorSession.h"

#include <QCoreApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <curl/curl.h>
#include <memory>
#include <cerrno>
#include <optional>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <queue>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// How often each server is polled (--interval); once a second unless asked otherwise.
qint64 g_intervalMs = 1000;

// Milliseconds on a clock that setting the system time does not move, so that due times compared
// with it stay right; fractions of a millisecond are cut off.
qint64 nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Polls counted in the measured time and the CPU seconds spent meanwhile: 0.5 s over 10000 polls
// is 50 us per poll. Without polls the cost is given as 0.
struct Figures {
    qint64 polls = 0;
    double cpu = 0;
    double microsPerPoll() const { return polls ? cpu * 1e6 / double(polls) : 0; }
};

// The program's own entries, in a session with monitoring switched on.
class ClientLoad {
public:
    ClientLoad(const QByteArray &base, int entries)
    {
        m_session.setMonitoring(true);
        for (int i = 0; i < entries; ++i) {
            auto entry = std::make_unique<TQuelvoVM>(base, benchKey(i), benchHash(i),
                                                     QStringLiteral("vm%1").arg(i), true,
                                                     quint32(g_intervalMs / 1000));
            // The entry is also the context object, so the connection ends with the entry. Only a
            // poll whose result has the status "success" is counted.
            QObject::connect(entry.get(), &TQuelvoVM::OnReqDone, entry.get(),
                             [this](TQuelvoVM *sender) {
                                 if (sender->CallResult.Status == "success")
                                     ++m_polls;
                             });
            m_list.append(std::move(entry));
        }
    }
    ~ClientLoad() { m_list.clear(); }

    // Polls for warmupMs + measureMs and returns the difference between two samples of the CPU and
    // the poll count, so the warm-up is left out: with 2000 and 10000 the samples fall at 2 s and
    // 12 s.
    Figures run(int warmupMs, int measureMs)
    {
        Figures figures;
        QEventLoop loop;
        double cpuAtStart = 0;
        qint64 pollsAtStart = 0;
        // Both timers are set before StartAll() but fire only inside loop.exec(), on the thread
        // that made the entries, so a CPU reading and its poll count belong together.
        QTimer::singleShot(warmupMs, &loop, [&] {
            cpuAtStart = cpuSeconds();
            pollsAtStart = m_polls;
        });
        QTimer::singleShot(warmupMs + measureMs, &loop, [&] {
            figures.cpu = cpuSeconds() - cpuAtStart;
            figures.polls = m_polls - pollsAtStart;
            loop.quit();
        });
        StartAll();
        loop.exec();
        // Let the requests under way finish, so nothing runs beside the next phase.
        StopAll();
        QEventLoop settle;
        QTimer check;
        // Looks every 10 ms and ends when no entry has a request under way. There is no time limit
        // here; the parent's limit in runChild() ends a phase that hangs.
        QObject::connect(&check, &QTimer::timeout, &settle, [&] {
            for (int i = 0; i < m_list.count(); ++i) {
                if (m_list.at(i)->requestUnderWay())
                    return;
            }
            settle.quit();
        });
        check.start(10);
        settle.exec();
        return figures;
    }

private:
    // m_list refers into m_session, so the session has to be declared, and thereby constructed,
    // first.
    MonitorSession m_session;
    TServerList &m_list = m_session.list();
    qint64 m_polls = 0;
};

// The least a poller must do: keep one connection per server, send the request, read the whole
// answer (by its Content-Length), wait a second from the answer, repeat.
class BaselineLoad {
public:
    // Builds each server's whole HTTP request once, so that sending it later costs no formatting,
    // and starts the connections without waiting for them.
    BaselineLoad(quint16 port, int entries)
        : m_connections(static_cast<size_t>(entries)),
          m_epoll(epoll_create1(EPOLL_CLOEXEC))
    {
        m_address.sin_family = AF_INET;
        m_address.sin_port = htons(port);
        m_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const QByteArray hostHeader = "127.0.0.1:" + QByteArray::number(port);
        for (int i = 0; i < entries; ++i) {
            const QByteArray body =
                BuildRequestBody(benchKey(i), benchHash(i), ApiCallInfo, "ipaddrhddmembw", true);
            m_connections[size_t(i)].request =
                "POST /api/client/command.php HTTP/1.1\r\nHost: " + hostHeader
                + "\r\nAccept: */*\r\n"
                  "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\n\r\n" + body;
            connectOne(i);
        }
    }
    ~BaselineLoad()
    {
        for (Connection &c : m_connections)
            close(c.fd);
        close(m_epoll);
    }

    // One thread and one loop do everything: each turn checks the borders of the measured time,
    // sends the requests that are due, waits on epoll until the next thing to do, and reads the
    // answers. At the end it starts no more polls and returns once the outstanding answers are in.
    Figures run(int warmupMs, int measureMs)
    {
        using Due = std::pair<qint64, int>;
        // std::greater puts the earliest due time on top; servers due at the same moment come out
        // by index. All are due at the start, so the first round goes out as one burst.
        std::priority_queue<Due, std::vector<Due>, std::greater<>> timers;
        const qint64 begin = nowMs();
        for (int i = 0; i < int(m_connections.size()); ++i)
            timers.push({begin, i});

        qint64 polls = 0;
        qint64 pollsAtStart = 0;
        double cpuAtStart = 0;
        bool measuring = false;
        bool stopping = false;
        Figures figures;
        const qint64 measureFrom = begin + warmupMs;
        const qint64 measureTo = measureFrom + measureMs;
        std::vector<epoll_event> events(1024);
        char buffer[65536];
        for (;;) {
            const qint64 now = nowMs();
            if (!measuring && now >= measureFrom) {
                measuring = true;
                cpuAtStart = cpuSeconds();
                pollsAtStart = polls;
            }
            if (!stopping && now >= measureTo) {
                stopping = true;
                figures.cpu = cpuSeconds() - cpuAtStart;
                figures.polls = polls - pollsAtStart;
            }
            // Answers still out at the end are waited for but not counted, as the figures were
            // taken when stopping was set.
            if (stopping && m_waiting == 0)
                break;
            while (!stopping && !timers.empty() && timers.top().first <= now) {
                const int i = timers.top().second;
                timers.pop();
                Connection &c = m_connections[size_t(i)];
                // m_waiting is the number of connections whose waiting flag is set, so flag and
                // counter change together; the loop relies on it to know when it may stop.
                c.waiting = true;
                ++m_waiting;
                c.sent = 0;
                c.received.clear();
                // The socket may still be connecting; what cannot be sent now is sent when
                // EPOLLOUT reports it ready.
                pump(i);
            }
            // Sleeps until the nearest event: 1500 ms after the start, with 2000 ms of warm-up,
            // 10000 ms measured and a server due at 1600 ms, the candidates are 10500, 500 and 100
            // ms, and 100 wins.
            qint64 wait = stopping ? 100 : measureTo - now;
            if (!measuring)
                wait = std::min(wait, measureFrom - now);
            if (!stopping && !timers.empty())
                wait = std::min(wait, timers.top().first - now);
            const int count = epoll_wait(m_epoll, events.data(), int(events.size()),
                                         int(std::max<qint64>(0, wait)));
            for (int e = 0; e < count; ++e) {
                const int i = int(events[size_t(e)].data.u32);
                Connection &c = m_connections[size_t(i)];
                if (events[size_t(e)].events & EPOLLOUT)
                    pump(i);
                if (!(events[size_t(e)].events & (EPOLLIN | EPOLLHUP | EPOLLERR)))
                    continue;
                bool closed = false;
                // Reads until the socket is empty, as an answer can be longer than the buffer or
                // come in several pieces.
                for (;;) {
                    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
                    if (n > 0) {
                        c.received.append(buffer, n);
                        continue;
                    }
                    closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                    break;
                }
                if (closed) {
                    // Reconnect and try again a second later.
                    if (c.waiting)
                        --m_waiting;
                    // connectOne() clears the waiting flag without touching m_waiting, so the
                    // counter has to be lowered before this call.
                    connectOne(i);
                    timers.push({nowMs() + g_intervalMs, i});
                    continue;
                }
                if (!c.waiting)
                    continue;
                // An answer is complete with its blank line and as many bytes after it as
                // Content-Length says: a head ending at 150 with a length of 412 needs 150 + 4 +
                // 412 = 566 bytes. Until then the pieces stay in received for the next event.
                const qsizetype headEnd = c.received.indexOf("\r\n\r\n");
                if (headEnd < 0)
                    continue;
                qsizetype length = 0;
                const qsizetype field = c.received.indexOf("Content-Length:");
                // The header counts only if it stands before the blank line, not in the body. The
                // search is case-sensitive, and without a match the length stays 0, so the answer
                // is taken as complete at the end of its head.
                if (field >= 0 && field < headEnd)
                    length =
                        c.received.mid(field + 15, 20).trimmed().split('\r').first().toLongLong();
                if (c.received.size() < headEnd + 4 + length)
                    continue;
                c.waiting = false;
                --m_waiting;
                ++polls;
                // The next poll is due one interval after the answer, not after the last due time,
                // so a slow answer moves the schedule and leads to no catching up.
                timers.push({nowMs() + g_intervalMs, i});
            }
        }
        return figures;
    }

private:
    // One server's connection. request stays the same for the whole run, sent is how much of it
    // has gone out, and received gathers what has come in since it was last cleared.
    struct Connection {
        int fd = -1;
        QByteArray request;
        QByteArray received;
        qsizetype sent = 0;
        bool waiting = false;  // a request is out
    };

    // Replaces the server's socket with a new one that connects in the background. Closing the old
    // one also takes it out of the epoll set. A connection that fails shows up later as an epoll
    // event in run().
    void connectOne(int i)
    {
        Connection &c = m_connections[size_t(i)];
        if (c.fd >= 0)
            close(c.fd);
        c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::connect(c.fd, reinterpret_cast<sockaddr *>(&m_address), sizeof m_address);
        epoll_event event{};
        event.events = EPOLLIN | EPOLLOUT;
        // The events carry the index instead of the descriptor, so that run() finds the connection
        // directly, even after a reconnect gave it another descriptor.
        event.data.u32 = quint32(i);
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, c.fd, &event);
        c.received.clear();
        c.sent = 0;
        c.waiting = false;
    }

    // Sends what the socket will take of the rest of the request, starting at sent, and asks for
    // EPOLLOUT only if something is left.
    void pump(int i)
    {
        Connection &c = m_connections[size_t(i)];
        while (c.sent < c.request.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error code instead of a
            // SIGPIPE, which would end the process.
            const ssize_t n = ::send(c.fd, c.request.constData() + c.sent,
                                     size_t(c.request.size() - c.sent), MSG_NOSIGNAL);
            // A full buffer and a real error both end the loop here; a broken connection is left
            // for run(), which learns of it through epoll.
            if (n <= 0)
                break;
            c.sent += n;
        }
        epoll_event event{};
        // A socket is writable most of the time, so leaving EPOLLOUT on with nothing to send would
        // make epoll_wait() return at once, over and over.
        event.events = EPOLLIN | (c.sent < c.request.size() ? EPOLLOUT : 0u);
        event.data.u32 = quint32(i);
        epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.fd, &event);
    }

    std::vector<Connection> m_connections;
    int m_epoll = -1;
    int m_waiting = 0;
    sockaddr_in m_address{};
};

// What libcurl itself costs for the same polls: one easy handle per server, set up once, kept
// alive in one multi handle that an epoll set drives; the reply is read and dropped.
class CurlBaselineLoad {
public:
    // Sets up one easy handle per server, to be added to the multi handle again for each poll. The
    // multi handle keeps the address of this object for its callbacks, so the object must not be
    // moved.
    CurlBaselineLoad(const QByteArray &base, int entries)
        : m_url(base + ApiPath),
          m_transfers(size_t(entries)),
          m_epoll(epoll_create1(EPOLL_CLOEXEC)),
          m_multi(curl_multi_init())
    {
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlBaselineLoad::onSocket);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlBaselineLoad::onTimer);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
        // One idle connection per server between polls, as the program keeps them.
        curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, long(entries) + 16L);
        // A header name without a value removes the Expect header that libcurl may add to a POST,
        // which could cost a wait for the panel's go-ahead.
        m_headers = curl_slist_append(nullptr, "Expect:");
        m_headers = curl_slist_append(
            m_headers, QByteArray(QByteArray("Content-Type: ") + FormContentType).constData());
        for (int i = 0; i < entries; ++i) {
            Transfer &t = m_transfers[size_t(i)];
            t.body =
                BuildRequestBody(benchKey(i), benchHash(i), ApiCallInfo, "ipaddrhddmembw", true);
            t.easy = curl_easy_init();
            curl_easy_setopt(t.easy, CURLOPT_URL, m_url.constData());
            curl_easy_setopt(t.easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
            curl_easy_setopt(t.easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(t.easy, CURLOPT_HTTPHEADER, m_headers);
            // libcurl does not copy the body, so body must stay unchanged as long as the handle is
            // used; m_transfers gets its full size at the start and is not resized.
            curl_easy_setopt(t.easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t.body.size()));
            curl_easy_setopt(t.easy, CURLOPT_POSTFIELDS, t.body.constData());
            curl_easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, &CurlBaselineLoad::onData);
            // The index, stored as a pointer-sized number and not as an address, leads from a
            // finished handle back to its Transfer.
            curl_easy_setopt(t.easy, CURLOPT_PRIVATE, reinterpret_cast<void *>(qintptr(i)));
        }
    }
    ~CurlBaselineLoad()
    {
        // The order matters: handles leave the multi handle before they are freed, the shared
        // header list goes after the handles that use it, and the epoll set is closed last, as
        // freeing the multi handle can still call onSocket().
        for (Transfer &t : m_transfers) {
            if (t.running)
                curl_multi_remove_handle(m_multi, t.easy);
            curl_easy_cleanup(t.easy);
        }
        curl_multi_cleanup(m_multi);
        curl_slist_free_all(m_headers);
        close(m_epoll);
    }

    // Keeps the same schedule and measured time as BaselineLoad::run(), but libcurl does the
    // network work: it names the sockets to watch through onSocket() and its next deadline through
    // onTimer(), and this loop reports back what happened with curl_multi_socket_action().
    Figures run(int warmupMs, int measureMs)
    {
        using Due = std::pair<qint64, int>;
        std::priority_queue<Due, std::vector<Due>, std::greater<>> timers;
        const qint64 begin = nowMs();
        for (int i = 0; i < int(m_transfers.size()); ++i)
            timers.push({begin, i});

        qint64 polls = 0;
        qint64 pollsAtStart = 0;
        double cpuAtStart = 0;
        bool measuring = false;
        bool stopping = false;
        Figures figures;
        const qint64 measureFrom = begin + warmupMs;
        const qint64 measureTo = measureFrom + measureMs;
        std::vector<epoll_event> events(1024);
        int stillRunning = 0;
        for (;;) {
            const qint64 now = nowMs();
            if (!measuring && now >= measureFrom) {
                measuring = true;
                cpuAtStart = cpuSeconds();
                pollsAtStart = polls;
            }
            if (!stopping && now >= measureTo) {
                stopping = true;
                figures.cpu = cpuSeconds() - cpuAtStart;
                figures.polls = polls - pollsAtStart;
            }
            if (stopping && m_running == 0)
                break;
            while (!stopping && !timers.empty() && timers.top().first <= now) {
                Transfer &t = m_transfers[size_t(timers.top().second)];
                timers.pop();
                // Adding the handle does not run the transfer yet; libcurl asks through onTimer()
                // for a timeout that is due at once, and the action for that timeout further down
                // starts it.
                if (curl_multi_add_handle(m_multi, t.easy) == CURLM_OK) {
                    t.running = true;
                    ++m_running;
                }
            }
            qint64 wait = stopping ? 100 : measureTo - now;
            if (!measuring)
                wait = std::min(wait, measureFrom - now);
            if (!stopping && !timers.empty())
                wait = std::min(wait, timers.top().first - now);
            // This deadline may have passed already, which makes the difference negative;
            // epoll_wait() takes -1 as no limit, hence the floor of 0 below.
            if (m_curlDue)
                wait = std::min(wait, *m_curlDue - now);
            const int count = epoll_wait(m_epoll, events.data(), int(events.size()),
                                         int(std::max<qint64>(0, wait)));
            for (int e = 0; e < count; ++e) {
                const quint32 ready = events[size_t(e)].events;
                int flags = 0;
                if (ready & EPOLLIN)
                    flags |= CURL_CSELECT_IN;
                if (ready & EPOLLOUT)
                    flags |= CURL_CSELECT_OUT;
                if (ready & (EPOLLERR | EPOLLHUP))
                    flags |= CURL_CSELECT_ERR;
                curl_multi_socket_action(m_multi, events[size_t(e)].data.fd, flags, &stillRunning);
            }
            if (m_curlDue && *m_curlDue <= nowMs()) {
                // Cleared before the call, because libcurl can set a new deadline through
                // onTimer() during it, and clearing afterwards would lose that one.
                m_curlDue.reset();
                curl_multi_socket_action(m_multi, CURL_SOCKET_TIMEOUT, 0, &stillRunning);
            }
            int left = 0;
            while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                CURL *easy = message->easy_handle;
                // Copied out now, as the message is no longer valid once the handle has been
                // removed.
                const CURLcode result = message->data.result;
                void *index = nullptr;
                curl_easy_getinfo(easy, CURLINFO_PRIVATE, &index);
                long status = 0;
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
                // A handle has to leave the multi handle before it can be added for the next poll;
                // a connection kept alive stays in the multi handle's pool for reuse.
                curl_multi_remove_handle(m_multi, easy);
                const int i = int(reinterpret_cast<qintptr>(index));
                m_transfers[size_t(i)].running = false;
                --m_running;
                // A failed poll or another status is not counted, but its server is due again
                // after the same interval.
                if (result == CURLE_OK && status == 200)
                    ++polls;
                timers.push({nowMs() + g_intervalMs, i});
            }
        }
        return figures;
    }

private:
    struct Transfer {
        CURL *easy = nullptr;
        QByteArray body;
        bool running = false;
    };

    // Drops the data; returning the full size tells libcurl that all of it was taken, as a smaller
    // number would abort the transfer.
    static size_t onData(char *, size_t size, size_t count, void *) { return size * count; }

    static int onSocket(CURL *, curl_socket_t socket, int what, void *userp, void *)
    {
        auto *self = static_cast<CurlBaselineLoad *>(userp);
        if (what == CURL_POLL_REMOVE) {
            epoll_ctl(self->m_epoll, EPOLL_CTL_DEL, socket, nullptr);
            return 0;
        }
        epoll_event event{};
        event.events = ((what & CURL_POLL_IN) ? quint32(EPOLLIN) : 0u)
                       | ((what & CURL_POLL_OUT) ? quint32(EPOLLOUT) : 0u);
        event.data.fd = socket;
        // Whether the socket is in the set already is not recorded anywhere: changing it is tried
        // first, and ENOENT means that it has to be added.
        if (epoll_ctl(self->m_epoll, EPOLL_CTL_MOD, socket, &event) != 0 && errno == ENOENT)
            epoll_ctl(self->m_epoll, EPOLL_CTL_ADD, socket, &event);
        return 0;
    }

    // libcurl has one timeout at a time for the multi handle, so a new one replaces the old and -1
    // removes it. It is kept as a point in time: 200 ms asked for at 5000 is due at 5200.
    static int onTimer(CURLM *, long timeoutMs, void *userp)
    {
        auto *self = static_cast<CurlBaselineLoad *>(userp);
        if (timeoutMs < 0)
            self->m_curlDue.reset();
        else
            self->m_curlDue = nowMs() + timeoutMs;
        return 0;
    }

    QByteArray m_url;
    std::vector<Transfer> m_transfers;
    int m_epoll = -1;
    CURLM *m_multi = nullptr;
    curl_slist *m_headers = nullptr;
    int m_running = 0;
    std::optional<qint64> m_curlDue;
};

// The panel every phase polls: a simulator of its own, or nginx with a fixed reply.
class Panel {
public:
    // A non-empty nginxProgram selects nginx, and entries and https then have no effect.
    bool start(const QString &simProgram, const QString &nginxProgram, int entries, bool https)
    {
        if (!nginxProgram.isEmpty()) {
            m_nginx.emplace();
            if (m_nginx->start(nginxProgram))
                return true;
            m_error = m_nginx->error();
            return false;
        }
        m_sim.emplace();
        if (m_sim->start(simProgram, entries, false, https))
            return true;
        m_error = m_sim->error();
        return false;
    }
    // These accessors read whichever panel start() made, so start() must have been called first;
    // without it m_sim is empty and must not be dereferenced.
    QByteArray base() const { return m_nginx ? m_nginx->base() : m_sim->base(); }
    quint16 port() const { return m_nginx ? m_nginx->port() : m_sim->port(); }
    QString caFile() const { return m_nginx ? QString() : m_sim->caFile(); }
    QString error() const { return m_error; }

private:
    std::optional<BenchPanel> m_sim;
    std::optional<NginxPanel> m_nginx;
    QString m_error;
};

// For an even count this is the upper of the two middle values; with five rounds it is the third
// lowest.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Spread {
    double median = 0;
    double lowest = 0;
    double highest = 0;
};

Spread spreadOf(const std::vector<double> &values)
{
    if (values.empty())
        return {};
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return {median(values), *low, *high};
}

void printSpread(const char *what, const std::vector<double> &values, const char *unit)
{
    const Spread s = spreadOf(values);
    std::printf("  %-26s median %6.2f%s, lowest %6.2f%s, highest %6.2f%s\n", what, s.median, unit,
                s.lowest, unit, s.highest, unit);
}

// One phase's figures as a child prints them on its last line, and reads them back.
constexpr char FiguresWord[] = "figures";

struct PhaseResult {
    Figures figures;
    double rssBefore = 0;  // MiB, before the load was made
    double rssAfter = 0;   // MiB, at the end of the measured time
};

// Writes five words separated by single spaces, for example "figures 10000 0.500000 20.00 35.00";
// readPhaseResult() and curlFloor() in bench_metrics depend on the count and the order.
void printPhaseResult(const PhaseResult &result)
{
    std::printf("%s %lld %.6f %.2f %.2f\n", FiguresWord,
                static_cast<long long>(result.figures.polls), result.figures.cpu, result.rssBefore,
                result.rssAfter);
    std::fflush(stdout);
}

std::optional<PhaseResult> readPhaseResult(const QByteArray &output)
{
    // Takes the first line of the right form and passes over other output; no such line gives
    // nullopt, which runChild() treats as a failed phase.
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() != 5 || parts[0] != FiguresWord)
            continue;
        PhaseResult result;
        result.figures.polls = parts[1].toLongLong();
        result.figures.cpu = parts[2].toDouble();
        result.rssBefore = parts[3].toDouble();
        result.rssAfter = parts[4].toDouble();
        return result;
    }
    return std::nullopt;
}

// The work of one child: one load against the panel it was given, measured from inside.
int runPhase(const QString &phase, const QByteArray &base, quint16 port, int entries, int warmupMs,
             int measureMs)
{
    PhaseResult result;
    // Read before the load exists, so that the parent can subtract what the program takes by
    // itself.
    result.rssBefore = residentMiB();
    if (phase == QLatin1String("client")) {
        ClientLoad load(base, entries);
        result.figures = load.run(warmupMs, measureMs);
    } else if (phase == QLatin1String("curl")) {
        CurlBaselineLoad load(base, entries);
        result.figures = load.run(warmupMs, measureMs);
    } else if (phase == QLatin1String("epoll")) {
        BaselineLoad load(port, entries);
        result.figures = load.run(warmupMs, measureMs);
    } else {
        std::fprintf(stderr, "unknown phase: %s\n", qPrintable(phase));
        return 2;
    }
    result.rssAfter = residentMiB();
    printPhaseResult(result);
    return 0;
}

// Runs one phase in a child process of this program against a panel of its own, so that
// connections left from another phase cost the panel nothing.
std::optional<PhaseResult> runChild(const QString &phase, Panel &panel, int entries, int warmupMs,
                                    int measureMs, bool notifiers)
{
    // The child is a new process and knows nothing of this one's settings, g_intervalMs included,
    // so they travel as arguments; --phase makes its main() run that one phase and return.
    QStringList arguments = {QStringLiteral("--phase"),    phase,
                             QStringLiteral("--base"),     QString::fromLatin1(panel.base()),
                             QStringLiteral("--port"),     QString::number(panel.port()),
                             QStringLiteral("--entries"),  QString::number(entries),
                             QStringLiteral("--seconds"),  QString::number(measureMs / 1000),
                             QStringLiteral("--warmup"),   QString::number(warmupMs / 1000),
                             QStringLiteral("--interval"), QString::number(g_intervalMs / 1000)};
    if (notifiers)
        arguments << QStringLiteral("--notifiers");
    if (!panel.caFile().isEmpty())
        arguments << QStringLiteral("--ca") << panel.caFile();
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    // The phase itself, plus time to make the load and let the last requests finish.
    const int allowedMs = warmupMs + measureMs + 120000;
    // With 2 s of warm-up and 10 s measured the child has 132 s. One that overruns is killed and
    // waited for, so that it is gone before its panel.
    if (!child.waitForStarted() || !child.waitForFinished(allowedMs)) {
        child.kill();
        child.waitForFinished();
        std::fprintf(stderr, "the %s phase did not finish in time\n", qPrintable(phase));
        return std::nullopt;
    }
    const std::optional<PhaseResult> result = readPhaseResult(child.readAllStandardOutput());
    // A figures line alone is not enough: the child must also have ended normally with exit code
    // 0.
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || !result) {
        std::fprintf(stderr, "the %s phase failed (exit code %d)\n", qPrintable(phase),
                     child.exitCode());
        return std::nullopt;
    }
    return result;
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("CPU and memory of polling many servers."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("entries"), QStringLiteral("Comma-separated server counts."),
         QStringLiteral("list"), QStringLiteral("100,1000")},
        {QStringLiteral("seconds"), QStringLiteral("Measured seconds per phase."),
         QStringLiteral("n"), QStringLiteral("10")},
        {QStringLiteral("warmup"), QStringLiteral("Seconds before measuring a phase."),
         QStringLiteral("n"), QStringLiteral("2")},
        {QStringLiteral("rounds"),
         QStringLiteral("Client and baseline phases take turns this often."), QStringLiteral("n"),
         QStringLiteral("5")},
        {QStringLiteral("notifiers"),
         QStringLiteral("Watch sockets with one notifier each instead of an epoll set.")},
        {QStringLiteral("interval"), QStringLiteral("Seconds between two polls of a server."),
         QStringLiteral("n"), QStringLiteral("1")},
        {QStringLiteral("phases"),
         QStringLiteral("Which phases run each round (for profiling one alone)."),
         QStringLiteral("list"), QStringLiteral("client,curl,epoll")},
        {QStringLiteral("nginx"),
         QStringLiteral("Poll a local nginx with a fixed reply instead of the panel simulator, "
                        "if nginx is installed.")},
        {QStringLiteral("https"),
         QStringLiteral("Poll the panel simulator over https (the client phase alone: the "
                        "baselines speak plain http).")},
        {QStringLiteral("ca"), QStringLiteral("The CA file of an https panel, for --phase."),
         QStringLiteral("file")},
        {QStringLiteral("sim"), QStringLiteral("The panel simulator program."),
         QStringLiteral("path"), QStringLiteral(BENCH_PANEL_SIM_PATH)},
        // What the parent hands each child.
        {QStringLiteral("phase"),
         QStringLiteral("Run one phase in this process: client, curl or epoll."),
         QStringLiteral("name")},
        {QStringLiteral("base"), QStringLiteral("The panel's address, for --phase."),
         QStringLiteral("url")},
        {QStringLiteral("port"), QStringLiteral("The panel's port, for --phase."),
         QStringLiteral("n")},
    });
    parser.process(app);
    const int measureMs = parser.value(QStringLiteral("seconds")).toInt() * 1000;
    const int warmupMs = parser.value(QStringLiteral("warmup")).toInt() * 1000;
    // Text that is not a number is read as 0, so for rounds and interval the lower bound of 1 also
    // covers that.
    const int rounds = std::max(1, parser.value(QStringLiteral("rounds")).toInt());
    g_intervalMs = std::max(1, parser.value(QStringLiteral("interval")).toInt()) * 1000;
    const bool notifiers = parser.isSet(QStringLiteral("notifiers"));
    const bool https = parser.isSet(QStringLiteral("https"));
    const QStringList phases = https ? QStringList{QStringLiteral("client")}
                                     : parser.value(QStringLiteral("phases")).split(u',');
    CurlNetwork::setSocketWatching(notifiers ? CurlNetwork::SocketWatching::NotifierPerSocket
                                             : CurlNetwork::SocketWatching::EpollSet);
    // Every phase keeps a connection per server open.
    rlimit limit{};
    // Raises the soft limit to the hard one; the children and the panel inherit it.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (parser.isSet(QStringLiteral("ca")))
        CurlNetwork::instance().setCaFile(parser.value(QStringLiteral("ca")).toLocal8Bit());
    // A child leaves here; everything below runs in the parent alone.
    if (parser.isSet(QStringLiteral("phase"))) {
        return runPhase(parser.value(QStringLiteral("phase")),
                        parser.value(QStringLiteral("base")).toLatin1(),
                        quint16(parser.value(QStringLiteral("port")).toUInt()),
                        parser.value(QStringLiteral("entries")).toInt(), warmupMs, measureMs);
    }

    const QString simProgram = parser.value(QStringLiteral("sim"));
    QString nginxProgram;
    if (parser.isSet(QStringLiteral("nginx")) && !https) {
        nginxProgram = NginxPanel::program();
        if (nginxProgram.isEmpty())
            std::printf("nginx is not installed; polling the panel simulator instead\n");
    }
    std::printf("interval %lld s; per phase %d s warm-up, %d s measured; %d rounds; each phase in "
                "a process of its own; sockets watched by %s; panel: %s%s\n",
                static_cast<long long>(g_intervalMs / 1000), warmupMs / 1000, measureMs / 1000,
                rounds, notifiers ? "one notifier each" : "an epoll set",
                nginxProgram.isEmpty()
                    ? "the panel simulator"
                    : qPrintable(QStringLiteral("nginx (%1)").arg(nginxProgram)),
                https ? " over https" : "");
    for (const QString &count : parser.value(QStringLiteral("entries")).split(u',')) {
        const int entries = count.toInt();
        if (entries <= 0)
            continue;
        std::printf("\n%d servers\n", entries);
        std::vector<double> clientCost, curlCost, epollCost, curlRatios, epollRatios;
        std::vector<double> clientMemory, clientGrowth;
        // Each phase gets a panel of its own, which lives until its child has ended.
        const auto phase = [&](const QString &name) -> std::optional<PhaseResult> {
            Panel panel;
            if (!panel.start(simProgram, nginxProgram, entries, https)) {
                std::fprintf(stderr, "could not start the panel: %s\n", qPrintable(panel.error()));
                return std::nullopt;
            }
            return runChild(name, panel, entries, warmupMs, measureMs, notifiers);
        };
        // The phases take turns within a round instead of running in blocks, so that a slow change
        // in the machine's load touches them all alike.
        for (int round = 1; round <= rounds; ++round) {
            // A phase left out counts as nothing.
            PhaseResult ours, curl, least;
            // The pointers let the loop fill the three results by name; one failed phase ends the
            // whole program with 1.
            for (const auto &[name, result] : {std::pair{QStringLiteral("client"), &ours},
                                               std::pair{QStringLiteral("curl"), &curl},
                                               std::pair{QStringLiteral("epoll"), &least}}) {
                if (!phases.contains(name))
                    continue;
                const std::optional<PhaseResult> measured = phase(name);
                if (!measured)
                    return 1;
                *result = *measured;
            }
            const double ourCost = ours.figures.microsPerPoll();
            const double curlUs = curl.figures.microsPerPoll();
            const double leastUs = least.figures.microsPerPoll();
            clientCost.push_back(ourCost);
            curlCost.push_back(curlUs);
            epollCost.push_back(leastUs);
            // 60 us against 40 us is 1.5. A baseline that was left out has cost 0, and the ratio
            // to it is then given as 0.
            curlRatios.push_back(curlUs > 0 ? ourCost / curlUs : 0);
            epollRatios.push_back(leastUs > 0 ? ourCost / leastUs : 0);
            clientMemory.push_back(ours.rssAfter);
            clientGrowth.push_back(ours.rssAfter - ours.rssBefore);
            std::printf("  round %d: client %lld polls, %.1f us CPU per poll, %.1f MiB; bare "
                        "libcurl %lld polls, %.1f us; raw epoll %lld polls, %.1f us; ratios "
                        "%.2f to libcurl, %.2f to epoll\n",
                        round, static_cast<long long>(ours.figures.polls), ourCost, ours.rssAfter,
                        static_cast<long long>(curl.figures.polls), curlUs,
                        static_cast<long long>(least.figures.polls), leastUs, curlRatios.back(),
                        epollRatios.back());
            std::fflush(stdout);
        }
        std::printf("  over %d rounds:\n", rounds);
        printSpread("client CPU per poll", clientCost, " us");
        printSpread("bare libcurl CPU per poll", curlCost, " us");
        printSpread("raw epoll CPU per poll", epollCost, " us");
        // These are the median and the range of the ratios of single rounds, which need not equal
        // the ratio of the medians above.
        printSpread("client / bare libcurl", curlRatios, "x");
        printSpread("client / raw epoll", epollRatios, "x");
        printSpread("client resident memory", clientMemory, " MiB");
        printSpread("of it for the servers", clientGrowth, " MiB");
        std::fflush(stdout);
    }
    return 0;
}
