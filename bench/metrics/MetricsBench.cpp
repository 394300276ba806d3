// The headless program serving metrics for many servers: its CPU per poll beside a bare libcurl
// loop polling the same panel at the same interval (bench_poll's curl phase), its memory per
// server, and how long a scrape of the whole page takes, in both formats. The program runs as
// it runs for a user (myquelvovm --headless --metrics), in a process and home of its own; the
// panel is a local nginx with a fixed reply (--nginx), else the panel simulator. Run by hand:
//
//   bench_metrics [--servers 10000] [--interval 10] [--seconds 30] [--scrapes 20] [--nginx]

#include "bench/common/BenchPanel.h"
#include "bench/common/ProcessFigures.h"
#include "bench/poll/NginxPanel.h"
#include "tests/support/ProgramHome.h"
#include "tests/support/ServersFileText.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// Waits inside an event loop instead of sleeping, so that Qt goes on handling the events of this
// process, such as those of a running QProcess, until the timer quits the loop.
void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// User and system CPU of a process, in seconds.
double cpuSecondsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The second field is the program's name in parentheses and may itself hold spaces or a ')',
    // so splitting starts after the last one; the 2 skips that ')' and the space behind it.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are the 14th and 15th fields; the list starts at the 3rd.
    return (fields.value(11).toDouble() + fields.value(12).toDouble())
           / double(sysconf(_SC_CLK_TCK));
}

// The outcome of one request: body stays empty when the transfer failed, while ms is filled in
// either way.
struct Scrape {
    QByteArray body;
    double ms = 0;
};

// The write callback for libcurl, called for each piece of the reply; it has to return the full
// byte count, since libcurl takes a smaller number as an error and aborts the transfer.
size_t keep(char *data, size_t size, size_t count, void *body)
{
    static_cast<QByteArray *>(body)->append(data, qsizetype(size * count));
    return size * count;
}

// One GET of the page, timed from the request to its last byte, as a scraper sees it.
Scrape scrape(quint16 port, bool openMetrics)
{
    Scrape result;
    CURL *easy = curl_easy_init();
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(port) + "/metrics";
    curl_slist *headers = nullptr;
    if (openMetrics)
        headers = curl_slist_append(headers, "Accept: application/openmetrics-text;version=1.0.0");
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    // The list is used during the transfer, not copied, so it is freed after curl_easy_perform();
    // without openMetrics it is null and adds no header.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &keep);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &result.body);
    // Keeps a proxy set in the environment out of the way of this local request.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    QElapsedTimer clock;
    clock.start();
    // Part of a page may have arrived before an error; dropping it lets pollsOn() count 0 instead
    // of a partial sum.
    if (curl_easy_perform(easy) != CURLE_OK)
        result.body.clear();
    result.ms = double(clock.nsecsElapsed()) / 1e6;
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    return result;
}

// Adds up the counter over its labelled lines: a line that ends in "} 42" adds 42. Comment lines
// begin with # and so do not match. An empty page gives 0.
quint64 pollsOn(const QByteArray &page)
{
    quint64 polls = 0;
    for (const QByteArray &line : page.split('\n')) {
        if (line.startsWith("quelvo_polls_total{"))
            polls += line.mid(line.lastIndexOf(' ') + 1).toULongLong();
    }
    return polls;
}

// The headless program with metrics on a free port, in a home of its own.
class HeadlessProgram {
public:
    // Asks the program to end and gives it 20 seconds before killing it. The member order matters
    // too: m_process is declared after m_home, so it is destroyed first.
    ~HeadlessProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(20000))
                m_process.kill();
        }
    }

    // Returns true once the program has logged the address it serves, from which the port is
    // taken; false if the home cannot be written, the program does not start or ends early, or
    // that line does not come within 60 seconds.
    bool start(const QString &program, const QList<QByteArray> &servers)
    {
        if (!m_home.writeServers(servers))
            return false;
        m_process.setProcessEnvironment(m_home.environment());
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        // Port 0 lets the system choose a free port, so the log line matched below is the way to
        // learn it.
        m_process.start(program, {QStringLiteral("--headless"), QStringLiteral("--metrics"),
                                  QStringLiteral("127.0.0.1:0")});
        if (!m_process.waitForStarted())
            return false;
        const QRegularExpression serving(
            QStringLiteral("Serving metrics at http://127\\.0\\.0\\.1:(\\d+)/metrics"));
        QByteArray log;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000 && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(1000);
            // The text is gathered across reads because the line may arrive in pieces, and the
            // whole of it is searched anew.
            log += m_process.readAllStandardError();
            const QRegularExpressionMatch found = serving.match(QString::fromUtf8(log));
            if (found.hasMatch()) {
                m_port = quint16(found.captured(1).toUInt());
                // The log of state changes goes on; nobody reads it here.
                m_process.setStandardErrorFile(QProcess::nullDevice());
                return true;
            }
        }
        std::fprintf(stderr, "the headless program did not serve metrics:\n%s\n", log.constData());
        return false;
    }

    qint64 pid() const { return m_process.processId(); }
    quint16 port() const { return m_port; }

private:
    ProgramHome m_home;
    QProcess m_process;
    quint16 m_port = 0;
};

// Works on a copy, which it sorts. For an even count it takes the upper of the two middle values:
// 1, 2, 3, 4 gives 3.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// bench_poll's bare libcurl phase against the same panel: its polls and CPU seconds.
std::optional<std::pair<qint64, double>>
curlFloor(const QByteArray &base, quint16 port, int servers, int interval, int warmup, int seconds)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(BENCH_POLL_PATH),
                {QStringLiteral("--phase"), QStringLiteral("curl"), QStringLiteral("--base"),
                 QString::fromLatin1(base), QStringLiteral("--port"), QString::number(port),
                 QStringLiteral("--entries"), QString::number(servers),
                 QStringLiteral("--interval"), QString::number(interval),
                 QStringLiteral("--warmup"), QString::number(warmup), QStringLiteral("--seconds"),
                 QString::number(seconds)});
    // The limit is the phase plus two minutes: 12 s of warm-up and 30 s measured allow 162 s.
    if (!child.waitForFinished((warmup + seconds + 120) * 1000))
        return std::nullopt;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        // The line has five words: the marker, polls, CPU seconds and two memory figures, which
        // are not used here. The format has to stay in step with printPhaseResult() in bench_poll.
        if (parts.size() == 5 && parts[0] == "figures")
            return std::pair{parts[1].toLongLong(), parts[2].toDouble()};
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("CPU, memory and scrape time of the headless program with many servers."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("servers"), QStringLiteral("Servers in the list."), QStringLiteral("n"),
         QStringLiteral("10000")},
        {QStringLiteral("interval"), QStringLiteral("Seconds between two polls of a server."),
         QStringLiteral("n"), QStringLiteral("10")},
        {QStringLiteral("seconds"), QStringLiteral("Measured seconds of polling."),
         QStringLiteral("n"), QStringLiteral("30")},
        {QStringLiteral("scrapes"), QStringLiteral("Scrapes timed in each format."),
         QStringLiteral("n"), QStringLiteral("20")},
        {QStringLiteral("nginx"), QStringLiteral("Poll a local nginx with a fixed reply.")},
    });
    parser.process(app);
    const int servers = parser.value(QStringLiteral("servers")).toInt();
    const int interval = parser.value(QStringLiteral("interval")).toInt();
    const int seconds = parser.value(QStringLiteral("seconds")).toInt();
    const int scrapes = parser.value(QStringLiteral("scrapes")).toInt();
    // A connection per server stays open, in the program and in the floor.
    rlimit limit{};
    // Raises the soft limit to the hard one before any child is started, because children inherit
    // it.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);

    // Only the panel in use is constructed. Both are declared before the headless program, so the
    // panel outlives it and is there until the polling has ended.
    std::optional<NginxPanel> nginx;
    std::optional<BenchPanel> sim;
    QByteArray base;
    quint16 panelPort = 0;
    if (parser.isSet(QStringLiteral("nginx")) && !NginxPanel::program().isEmpty()) {
        nginx.emplace();
        if (!nginx->start(NginxPanel::program())) {
            std::fprintf(stderr, "nginx: %s\n", qPrintable(nginx->error()));
            return 1;
        }
        base = nginx->base();
        panelPort = nginx->port();
    } else {
        sim.emplace();
        if (!sim->start(QStringLiteral(BENCH_PANEL_SIM_PATH), servers, false)) {
            std::fprintf(stderr, "panel simulator: %s\n", qPrintable(sim->error()));
            return 1;
        }
        base = sim->base();
        panelPort = sim->port();
    }
    std::printf("%d servers every %d s against %s; %d s measured; load average at start: ", servers,
                interval, nginx ? "nginx" : "the panel simulator", seconds);
    QFile load(QStringLiteral("/proc/loadavg"));
    std::printf("%s", load.open(QIODevice::ReadOnly) ? load.readLine().constData() : "?\n");

    // The program with no server at all, for what the servers add to its memory.
    double emptyMiB = 0;
    {
        // The scope ends this program before the loaded one starts, so the two do not run side by
        // side.
        HeadlessProgram empty;
        if (!empty.start(QStringLiteral(HEADLESS_PATH), {}))
            return 1;
        waitMs(2000);
        emptyMiB = residentMiBOf(empty.pid());
    }

    QList<QByteArray> list;
    list.reserve(servers);
    for (int i = 0; i < servers; ++i)
        list.append(serverLines("vm" + QByteArray::number(i), base, benchKey(i), benchHash(i), true,
                                interval));
    HeadlessProgram program;
    if (!program.start(QStringLiteral(HEADLESS_PATH), list))
        return 1;
    // Every server polled at least once, then one more interval to settle.
    QElapsedTimer settle;
    settle.start();
    // A scrape that fails counts as 0 polls, so the loop simply tries again a second later until
    // the two minutes are over.
    while (pollsOn(scrape(program.port(), false).body) < quint64(servers)) {
        if (settle.elapsed() > 120000) {
            std::fprintf(stderr, "not every server was polled within two minutes\n");
            return 1;
        }
        waitMs(1000);
    }
    waitMs(interval * 1000);

    // The order keeps both scrapes out of the CPU figure: the first is over before cpuBefore is
    // read, and the last begins after cpuAfter.
    const quint64 pollsBefore = pollsOn(scrape(program.port(), false).body);
    const double cpuBefore = cpuSecondsOf(program.pid());
    waitMs(seconds * 1000);
    const double cpuAfter = cpuSecondsOf(program.pid());
    const Scrape last = scrape(program.port(), false);
    const quint64 polls = pollsOn(last.body) - pollsBefore;
    const double resident = residentMiBOf(program.pid());
    // Seconds become microseconds: 3 s of CPU over 30000 polls is 100 us. No polls gives 0 instead
    // of a division by zero.
    const double cpuPerPoll = polls ? (cpuAfter - cpuBefore) * 1e6 / double(polls) : 0;

    std::vector<double> textMs, openMs;
    qsizetype textBytes = 0, openBytes = 0;
    // Each pass below makes two scrapes, hence the division by 2 * scrapes: 20 passes using 2 s of
    // CPU come to 50 ms a scrape.
    const double cpuBeforeScrapes = cpuSecondsOf(program.pid());
    // The formats take turns, so that a change in the machine's load falls on both alike; the
    // sizes printed are those of the last pair.
    for (int i = 0; i < scrapes; ++i) {
        const Scrape text = scrape(program.port(), false);
        const Scrape open = scrape(program.port(), true);
        textMs.push_back(text.ms);
        openMs.push_back(open.ms);
        textBytes = text.body.size();
        openBytes = open.body.size();
    }
    // What the scrapes cost the program beyond its polling, which goes on meanwhile.
    const double scrapeCpuMs =
        (cpuSecondsOf(program.pid()) - cpuBeforeScrapes) * 1000.0 / double(2 * scrapes);

    std::printf("headless: %llu polls in %d s, %.1f us CPU per poll (polling and serving), "
                "%.1f MiB resident, %.1f KiB per server beside %.1f MiB with no server\n",
                static_cast<unsigned long long>(polls), seconds, cpuPerPoll, resident,
                (resident - emptyMiB) * 1024.0 / servers, emptyMiB);
    std::printf("scrape, text format: median %.1f ms, worst %.1f ms, %.1f MB\n", median(textMs),
                *std::max_element(textMs.begin(), textMs.end()), double(textBytes) / 1e6);
    std::printf("scrape, OpenMetrics: median %.1f ms, worst %.1f ms, %.1f MB\n", median(openMs),
                *std::max_element(openMs.begin(), openMs.end()), double(openBytes) / 1e6);
    std::printf("a scrape's CPU in the program, polling included: %.1f ms\n", scrapeCpuMs);
    std::fflush(stdout);

    // The warm-up is one interval and two seconds more, so that the connections can be opened and
    // a first round of polls made before the measuring.
    const auto floor = curlFloor(base, panelPort, servers, interval, interval + 2, seconds);
    if (!floor || floor->first == 0) {
        std::fprintf(stderr, "the bare libcurl phase failed\n");
        return 1;
    }
    const double floorPerPoll = floor->second * 1e6 / double(floor->first);
    std::printf("bare libcurl: %lld polls in %d s, %.1f us CPU per poll; headless / libcurl "
                "%.2fx\n",
                static_cast<long long>(floor->first), seconds, floorPerPoll,
                floorPerPoll > 0 ? cpuPerPoll / floorPerPoll : 0);
    return 0;
}
