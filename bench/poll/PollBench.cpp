// Client CPU per poll and memory for many servers polling one panel every second, beside a
// minimal poller (non-blocking sockets, epoll, keep-alive, the same requests, no parsing) under
// the same load in the same process. The panel simulator runs as a child process, so its CPU is
// not counted. Run by hand:
//
//   bench_poll [--entries 100,1000] [--seconds 10] [--warmup 2] [--rounds 3]

#include "bench/common/BenchPanel.h"
#include "client/CurlNetwork.h"
#include "client/QuelvoVM.h"
#include "tests/support/FakeServerHost.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <memory>
#include <cerrno>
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

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

qint64 nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct Figures {
    qint64 polls = 0;
    double cpu = 0;
    double microsPerPoll() const { return polls ? cpu * 1e6 / double(polls) : 0; }
};

// The program's own entries, as the main window runs them with the monitor switch down.
class ClientLoad {
public:
    ClientLoad(const QByteArray &base, int entries)
    {
        m_host.switchDown = true;
        ServerList = &m_list;
        for (int i = 0; i < entries; ++i) {
            auto entry = std::make_unique<TQuelvoVM>(base, benchKey(i), benchHash(i),
                                                     QStringLiteral("vm%1").arg(i), true, 1);
            QObject::connect(entry.get(), &TQuelvoVM::OnReqDone, entry.get(),
                             [this](TQuelvoVM *sender) {
                                 if (sender->CallResult.Status == "success")
                                     ++m_polls;
                             });
            m_list.append(std::move(entry));
        }
    }
    void pointTo(const QByteArray &base)
    {
        for (int i = 0; i < m_list.count(); ++i) {
            TQuelvoVM *entry = m_list.at(i);
            entry->RedoSettings(base, entry->XApiKey, entry->XApiHash, entry->ServerName, true,
                                1);
        }
    }
    ~ClientLoad()
    {
        m_list.clear();
        ServerList = nullptr;
    }

    Figures run(int warmupMs, int measureMs)
    {
        Figures figures;
        QEventLoop loop;
        double cpuAtStart = 0;
        qint64 pollsAtStart = 0;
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
    FakeServerHost m_host;
    TServerList m_list;
    qint64 m_polls = 0;
};

// The least a poller must do: keep one connection per server, send the request, read the whole
// answer (by its Content-Length), wait a second from the answer, repeat.
class BaselineLoad {
public:
    BaselineLoad(quint16 port, int entries)
        : m_connections(static_cast<size_t>(entries)), m_epoll(epoll_create1(EPOLL_CLOEXEC))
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

    Figures run(int warmupMs, int measureMs)
    {
        using Due = std::pair<qint64, int>;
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
            if (stopping && m_waiting == 0)
                break;
            while (!stopping && !timers.empty() && timers.top().first <= now) {
                const int i = timers.top().second;
                timers.pop();
                Connection &c = m_connections[size_t(i)];
                c.waiting = true;
                ++m_waiting;
                c.sent = 0;
                c.received.clear();
                pump(i);
            }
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
                    connectOne(i);
                    timers.push({nowMs() + 1000, i});
                    continue;
                }
                if (!c.waiting)
                    continue;
                const qsizetype headEnd = c.received.indexOf("\r\n\r\n");
                if (headEnd < 0)
                    continue;
                qsizetype length = 0;
                const qsizetype field = c.received.indexOf("Content-Length:");
                if (field >= 0 && field < headEnd)
                    length = c.received.mid(field + 15, 20).trimmed().split('\r').first()
                                 .toLongLong();
                if (c.received.size() < headEnd + 4 + length)
                    continue;
                c.waiting = false;
                --m_waiting;
                ++polls;
                timers.push({nowMs() + 1000, i});
            }
        }
        return figures;
    }

private:
    struct Connection {
        int fd = -1;
        QByteArray request;
        QByteArray received;
        qsizetype sent = 0;
        bool waiting = false;  // a request is out
    };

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
        event.data.u32 = quint32(i);
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, c.fd, &event);
        c.received.clear();
        c.sent = 0;
        c.waiting = false;
    }

    void pump(int i)
    {
        Connection &c = m_connections[size_t(i)];
        while (c.sent < c.request.size()) {
            const ssize_t n = ::send(c.fd, c.request.constData() + c.sent,
                                     size_t(c.request.size() - c.sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            c.sent += n;
        }
        epoll_event event{};
        event.events = EPOLLIN | (c.sent < c.request.size() ? EPOLLOUT : 0u);
        event.data.u32 = quint32(i);
        epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.fd, &event);
    }

    std::vector<Connection> m_connections;
    int m_epoll = -1;
    int m_waiting = 0;
    sockaddr_in m_address{};
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
         QStringLiteral("Client and baseline phases take turns this often."),
         QStringLiteral("n"), QStringLiteral("3")},
        {QStringLiteral("notifiers"),
         QStringLiteral("Watch sockets with one notifier each instead of an epoll set.")},
        {QStringLiteral("client-only"),
         QStringLiteral("Run only the client phases (for profiling).")},
        {QStringLiteral("sim"), QStringLiteral("The panel simulator program."),
         QStringLiteral("path"), QStringLiteral(BENCH_PANEL_SIM_PATH)},
    });
    parser.process(app);
    const int measureMs = parser.value(QStringLiteral("seconds")).toInt() * 1000;
    const int warmupMs = parser.value(QStringLiteral("warmup")).toInt() * 1000;
    const int rounds = std::max(1, parser.value(QStringLiteral("rounds")).toInt());
    const bool notifiers = parser.isSet(QStringLiteral("notifiers"));
    const bool clientOnly = parser.isSet(QStringLiteral("client-only"));
    CurlNetwork::setSocketWatching(notifiers ? CurlNetwork::SocketWatching::NotifierPerSocket
                                             : CurlNetwork::SocketWatching::EpollSet);

    std::printf("interval 1 s; per phase %d s warm-up, %d s measured; %d rounds; sockets "
                "watched by %s\n",
                warmupMs / 1000, measureMs / 1000, rounds,
                notifiers ? "one notifier each" : "an epoll set");
    for (const QString &count : parser.value(QStringLiteral("entries")).split(u',')) {
        const int entries = count.toInt();
        if (entries <= 0)
            continue;
        // Each phase gets a panel of its own, so connections left from the other phase
        // cost the panel nothing.
        const QString simProgram = parser.value(QStringLiteral("sim"));
        std::printf("\n%d servers\n", entries);
        const double rssStart = residentMiB();
        std::unique_ptr<ClientLoad> client;
        double rssFirst = 0;
        double rssLast = 0;
        std::vector<double> clientCost, baselineCost, ratios;
        for (int round = 1; round <= rounds; ++round) {
            Figures ours, least;
            {
                BenchPanel sim;
                if (!sim.start(simProgram, entries, false)) {
                    std::fprintf(stderr, "could not start the panel simulator: %s\n",
                                 qPrintable(sim.error()));
                    return 1;
                }
                if (!client)
                    client = std::make_unique<ClientLoad>(sim.base(), entries);
                else
                    client->pointTo(sim.base());
                ours = client->run(warmupMs, measureMs);
                rssLast = residentMiB();
                if (round == 1)
                    rssFirst = rssLast;
            }
            if (!clientOnly) {
                BenchPanel sim;
                if (!sim.start(simProgram, entries, false)) {
                    std::fprintf(stderr, "could not start the panel simulator: %s\n",
                                 qPrintable(sim.error()));
                    return 1;
                }
                BaselineLoad baseline(sim.port(), entries);
                least = baseline.run(warmupMs, measureMs);
            }
            clientCost.push_back(ours.microsPerPoll());
            baselineCost.push_back(least.microsPerPoll());
            ratios.push_back(least.microsPerPoll() > 0
                                 ? ours.microsPerPoll() / least.microsPerPoll() : 0);
            std::printf("  round %d: client %lld polls, %.1f us CPU per poll; baseline %lld "
                        "polls, %.1f us CPU per poll; ratio %.2f\n",
                        round, static_cast<long long>(ours.polls), ours.microsPerPoll(),
                        static_cast<long long>(least.polls), least.microsPerPoll(),
                        ratios.back());
            std::fflush(stdout);
        }
        client.reset();
        // Other load on the machine only ever adds CPU time, so the lowest figures are the
        // least disturbed ones.
        std::printf("  median: client %.1f us, baseline %.1f us CPU per poll, ratio %.2f\n",
                    median(clientCost), median(baselineCost), median(ratios));
        const double clientBest = *std::min_element(clientCost.begin(), clientCost.end());
        const double baselineBest = *std::min_element(baselineCost.begin(), baselineCost.end());
        std::printf("  lowest: client %.1f us, baseline %.1f us CPU per poll, ratio %.2f\n",
                    clientBest, baselineBest, baselineBest > 0 ? clientBest / baselineBest : 0);
        std::printf("  client resident memory: %.1f MiB before the entries, %.1f MiB after "
                    "round 1, %.1f MiB after round %d\n",
                    rssStart, rssFirst, rssLast, rounds);
        std::fflush(stdout);
    }
    return 0;
}
