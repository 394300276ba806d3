// The history of many servers polling a panel every second, as the program records it: what
// it costs in CPU beside the polling itself, how large the file grows per server and day, how
// long the window's thread is held up by it, how the process's memory moves over the run, and
// how long the History window takes to open on 400 days of one server. The panel simulator
// runs as a child process. Run by hand:
//
//   bench_history [--entries 1000] [--minutes 10] [--warmup 20] [--full-disk-minutes 10]
//
// Before the run, servers that flip between a panel error and online at every poll are
// recorded for a day of simulated time (--flapping-servers, --flapping-hours): the file's
// growth per such server-day and the memory kept for them. --full-disk-minutes puts the
// history on a small file system of its own (root only), fills it after the measured minutes,
// and follows memory and CPU through the full disk and for --after-minutes after room is made.
//
// The servers are recorded through the program's own history wiring, from the server list's
// serverStateChanged, into a file it opens once its (offscreen) window has been painted. Beside
// it, the uptime line of a tile's tooltip is worked out at every change, as a tile shows it.

#include "app/HistoryWiring.h"
#include "bench/common/BenchPanel.h"
#include "bench/common/ProcessFigures.h"
#include "core/MonitorSession.h"
#include "core/QuelvoVM.h"
#include "gui/history/HistoryWindow.h"
#include "gui/widgets/Dialogs.h"
#include "storage/history/HistoryFile.h"
#include "storage/history/HistoryRecorder.h"
#include "storage/history/HistoryStore.h"
#include "storage/history/RecentUptime.h"
#include "storage/history/SqliteConnection.h"
#include "tests/support/HistoryAccountKey.h"
#include "tests/support/HistoryFiller.h"
#include "tests/support/SmallDisk.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// Counts the calling thread only, and not the time it spends waiting, so two readings can be
// subtracted only if both were taken on the same thread.
qint64 threadCpuNs()
{
    timespec spent{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return qint64(spent.tv_sec) * 1000000000 + spent.tv_nsec;
}

// Servers that flip between a panel error and online at every poll (once a second), recorded
// for some hours of simulated time as fast as it goes: how much the file grows per such
// server-day, how many state-change rows it takes, and what the recorder, the writer and the
// tiles' uptime line keep in memory for them.
void measureFlapping(int servers, int hours)
{
    QTemporaryDir folder;
    HistoryStore store;
    if (!store.open(folder.path(), TestAccountKey)) {
        std::printf("flapping: the history file could not be made\n");
        return;
    }
    store.waitUntilWritten();
    const QString path = HistoryFile::pathIn(folder.path());
    const auto used = [&path] {
        SqliteConnection db;
        db.open(path);
        return (db.queryInt("PRAGMA page_count") - db.queryInt("PRAGMA freelist_count"))
               * db.queryInt("PRAGMA page_size");
    };
    const qint64 bytesBefore = used();
    QList<ServerIdentity> identities;
    for (int i = 0; i < servers; ++i)
        identities.append(store.identityOf("https://flapping.example.net/", benchKey(i)));
    QElapsedTimer clock;
    clock.start();
    qint64 changes = 0;
    const qint64 endMs = QDateTime::currentMSecsSinceEpoch() - MinuteMs;
    const qint64 startMs = endMs - hours * HourMs;
    // Server i is online in the seconds where (second + i) is odd, in a panel error otherwise.
    const auto isOnline = [](qint64 t, int i) { return (t / 1000 + i) % 2 != 0; };
    {
        HistoryRecorder recorder(store, nullptr, HistoryRecorder::HandOver::ByCaller);
        std::vector<ServerState> states(static_cast<size_t>(servers));
        ServerState online;
        online.status = ServerStatus::Online;
        online.hasFigures = true;
        online.figures.InfoHDD = {53687091200, 18253611008, 0, 0};
        online.figures.InfoMEM = {2147483648, 1073741824, 0, 0};
        online.figures.InfoBW = {1099511627776, 10995116277, 0, 0};
        online.latencyMs = 3;
        ServerState failed = online;
        failed.status = ServerStatus::PanelError;
        failed.reason = QStringLiteral("503 - Service Unavailable");
        for (qint64 t = startMs; t < endMs; t += 1000) {
            const QDateTime at = QDateTime::fromMSecsSinceEpoch(t, Qt::UTC);
            for (int i = 0; i < servers; ++i) {
                ServerState &state = states[size_t(i)];
                const ServerState &next = isOnline(t, i) ? online : failed;
                recorder.record(identities[i], QStringLiteral("vm%1").arg(i), state, next, at);
                changes += state.status != next.status ? 1 : 0;
                state = next;
            }
            recorder.handOver(at);
            if ((t - startMs) % MinuteMs == 0)
                store.waitUntilWritten();
        }
        recorder.finish(QDateTime::fromMSecsSinceEpoch(endMs, Qt::UTC));
        store.waitUntilWritten();
    }
    const double recordSeconds = double(clock.elapsed()) / 1000.0;
    // The tiles' uptime lines of the same servers, told every change as the wiring tells them.
    const double heapBefore = heapInUseMiB();
    double uptimeHeap = 0;
    {
        RecentUptime uptime({});
        for (qint64 t = startMs; t < endMs; t += 1000) {
            for (int i = 0; i < servers; ++i) {
                const bool up = isOnline(t, i);
                const ServerStatus from = t == startMs ? ServerStatus::Unknown
                                          : up         ? ServerStatus::PanelError
                                                       : ServerStatus::Online;
                uptime.add(
                    identities[i],
                    {t, from, up ? ServerStatus::Online : ServerStatus::PanelError, QString()});
            }
        }
        for (int i = 0; i < servers; ++i)
            uptime.line(identities[i], endMs);
        uptimeHeap = heapInUseMiB();
    }
    const double serverDays = double(servers) * hours / 24.0;
    SqliteConnection db;
    db.open(path);
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const qint64 rows = db.queryInt("SELECT count(*) FROM state_changes");
    const qint64 changeBytes =
        db.queryInt("SELECT sum(pgsize) FROM dbstat WHERE name = 'state_changes'");
    db.close();
    const qint64 growth = used() - bytesBefore;
    std::printf("flapping: %d servers flipping between a panel error and online at every poll "
                "(1 s) for %d hours of simulated time (%lld changes, recorded in %.1f s): "
                "%.0f state-change rows per server-day (%.1f KB), file growth %.1f KB per "
                "server-day in all (minute and hour rows included); the tiles' uptime lines "
                "keep %.1f KB per server\n",
                servers, hours, static_cast<long long>(changes), recordSeconds,
                double(rows) / serverDays, double(changeBytes) / serverDays / 1000.0,
                double(growth) / serverDays / 1000.0, (uptimeHeap - heapBefore) * 1024.0 / servers);
}

// Records hours of replies for every server before the run, at one a second, with usage
// drifting the way the simulator's does, so that the file's pages are laid out as in a file in
// use (a young file's pages are split half-full far more often than an old one's).
void prefill(HistoryRecorder &recorder, HistoryStore &store, const QByteArray &base, int entries,
             int hours)
{
    QRandomGenerator random(3);
    const qint64 endMs = QDateTime::currentMSecsSinceEpoch() - MinuteMs;
    const qint64 startMs = endMs - hours * HourMs;
    struct Drift {
        ServerIdentity identity;
        ServerState state;
    };
    std::vector<Drift> servers(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        Drift &d = servers[size_t(i)];
        d.identity = store.identityOf(base, benchKey(i));
        d.state.status = ServerStatus::Online;
        d.state.hasFigures = true;
        d.state.figures.Status = "success";
        d.state.figures.VMStat = "online";
        d.state.figures.InfoHDD = {53687091200, 18253611008, 0, 0};
        d.state.figures.InfoMEM = {2147483648, 1073741824, 0, 0};
        d.state.figures.InfoBW = {1099511627776, 10995116277, 0, 0};
    }
    const auto wander = [&random](InfoDataArray &figure, bool growOnly) {
        const qint64 span = qint64(figure.Total / (growOnly ? 10000 : 1000));
        const qint64 step = growOnly ? random.bounded(span + 1) : random.bounded(-span, span + 1);
        figure.Used =
            quint64(std::clamp<qint64>(qint64(figure.Used) + step, 0, qint64(figure.Total)));
    };
    for (qint64 at = startMs; at < endMs; at += 1000) {
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(at, Qt::UTC);
        for (int i = 0; i < entries; ++i) {
            Drift &d = servers[size_t(i)];
            const ServerState previous = d.state;
            wander(d.state.figures.InfoHDD, false);
            wander(d.state.figures.InfoMEM, false);
            wander(d.state.figures.InfoBW, true);
            d.state.latencyMs = 2 + random.bounded(4);
            recorder.record(d.identity, QStringLiteral("vm%1").arg(i),
                            at == startMs ? ServerState{} : previous, d.state, now);
        }
        if ((at - startMs) % MinuteMs == MinuteMs - 1000) {
            recorder.handOver(now);
            store.waitUntilWritten();
        }
    }
    recorder.handOver(QDateTime::fromMSecsSinceEpoch(endMs, Qt::UTC));
    store.waitUntilWritten();
}

// Bytes the file's pages hold now, as a reader sees it (the log's pages included).
qint64 usedBytes(const QString &path)
{
    // Free pages are taken off because they belong to the file but hold nothing: 1000 pages with
    // 40 free at 4096 bytes are 3,932,160 bytes in use. The size on disk would not do for
    // measuring growth, as rows may still be in the log.
    SqliteConnection db;
    db.open(path);
    return (db.queryInt("PRAGMA page_count") - db.queryInt("PRAGMA freelist_count"))
           * db.queryInt("PRAGMA page_size");
}

// Lifts the soft limit to the hard one, which needs no privilege. Sockets count against this
// limit, and many servers are polled at once. It is called before the simulator starts because a
// child process inherits the limits. On failure the old limit simply stays.
void raiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The longest time the event loop went without turning, seen by a 10 ms timer.
class LoopWatch : public QObject {
public:
    LoopWatch()
    {
        // A precise timer keeps to the millisecond, so that the slack Qt allows itself with coarse
        // timers does not show up as a stall.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Compares with the previous tick, not with the time the tick was due. An idle loop
            // therefore already shows about 10 ms, and a figure of 45 means the loop was held up
            // for some 35 ms beyond the interval.
            const qint64 now = m_clock.elapsed();
            longestMs = std::max(longestMs, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        // Zero matches the clock restarted just above. Without it the first tick would be compared
        // with a time from an earlier start.
        m_last = 0;
        m_timer.start();
    }
    qint64 longestMs = 0;

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
};

double elapsedMs(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// Opens the History window on 400 days of one server: first at 24 h (as it opens), then at
// 1 y; each time until it is painted. Median of five openings.
void measureWindowOpening()
{
    QTemporaryDir folder;
    HistoryStore store;
    if (!store.open(folder.path(), TestAccountKey)) {
        std::printf("window: the history file could not be made\n");
        return;
    }
    store.waitUntilWritten();
    const ServerIdentity web1 = store.identityOf("https://panel.example.net/", "key");
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    {
        HistoryFiller fill(HistoryFile::pathIn(folder.path()));
        const qint64 id = fill.addServer(web1, QStringLiteral("web1"), nowMs);
        fill.addYearOfHistory(id, nowMs, 7);
        fill.commit();
    }
    qint64 hours = 0;
    qint64 minutes = 0;
    qint64 changes = 0;
    {
        SqliteConnection db;
        db.open(HistoryFile::pathIn(folder.path()));
        hours = db.queryInt("SELECT count(*) FROM hours");
        minutes = db.queryInt("SELECT count(*) FROM minutes");
        changes = db.queryInt("SELECT count(*) FROM state_changes");
    }
    const QList<ConfiguredServer> servers = {{web1, QStringLiteral("web1")}};
    std::vector<double> opened;
    std::vector<double> year;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer clock;
        clock.start();
        HistoryWindow window(store, servers, web1);
        window.show();
        QCoreApplication::processEvents();
        window.repaint();
        opened.push_back(elapsedMs(clock));
        clock.restart();
        window.setRange(HistoryRange::Year);
        window.repaint();
        year.push_back(elapsedMs(clock));
    }
    std::sort(opened.begin(), opened.end());
    std::sort(year.begin(), year.end());
    std::printf("History window on 400 days of one server (%lld hour rows, %lld minute rows, "
                "%lld state changes): opened and painted at 24 h in %.1f ms, switched to 1 y "
                "and painted in %.1f ms (medians of 5); goal under 200 ms: %s\n",
                static_cast<long long>(hours), static_cast<long long>(minutes),
                static_cast<long long>(changes), opened[2], year[2],
                opened[2] + year[2] < 200 ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The history's identity key comes from a key file, as the program's does; the bench's is
    // made in a folder of its own, not in the user's.
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    QApplication app(argc, argv);
    // Lines show as they come, also when the output goes to a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // What the program would tell the user (a full disk, history let go) is printed instead.
    Dialogs::setHandler([](const Dialogs::Request &request) {
        std::printf("told: %s\n", qPrintable(request.text));
        return Dialogs::Answer{true, {}};
    });
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The cost of keeping the history."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("entries"), QStringLiteral("Number of servers (default 1000)."),
         QStringLiteral("n"), QStringLiteral("1000")},
        {QStringLiteral("minutes"), QStringLiteral("Measured minutes (default 10)."),
         QStringLiteral("n"), QStringLiteral("10")},
        {QStringLiteral("warmup"), QStringLiteral("Seconds before measuring (default 20)."),
         QStringLiteral("n"), QStringLiteral("20")},
        {QStringLiteral("prefill-hours"),
         QStringLiteral("Hours of history recorded before the run (default 2)."),
         QStringLiteral("n"), QStringLiteral("2")},
        {QStringLiteral("sim"), QStringLiteral("The panel simulator program."),
         QStringLiteral("path"), QStringLiteral(BENCH_PANEL_SIM_PATH)},
        {QStringLiteral("sample-seconds"),
         QStringLiteral("Seconds between memory samples while measuring (default 60)."),
         QStringLiteral("n"), QStringLiteral("60")},
        {QStringLiteral("full-disk-minutes"),
         QStringLiteral("Minutes of a full disk after the measured ones (default 0: none; "
                        "needs root)."),
         QStringLiteral("n"), QStringLiteral("0")},
        {QStringLiteral("after-minutes"),
         QStringLiteral("Minutes followed after the disk has room again (default 3)."),
         QStringLiteral("n"), QStringLiteral("3")},
        {QStringLiteral("flapping-servers"),
         QStringLiteral("Servers flipping at every poll, recorded first (default 100; 0: "
                        "none)."),
         QStringLiteral("n"), QStringLiteral("100")},
        {QStringLiteral("flapping-hours"), QStringLiteral("Simulated hours of them (default 24)."),
         QStringLiteral("n"), QStringLiteral("24")},
    });
    parser.process(app);
    const int entries = parser.value(QStringLiteral("entries")).toInt();
    const double minutes = parser.value(QStringLiteral("minutes")).toDouble();
    const qint64 warmupMs = qint64(parser.value(QStringLiteral("warmup")).toDouble() * 1000);
    const qint64 measureMs = qint64(minutes * 60000);
    const int prefillHours = parser.value(QStringLiteral("prefill-hours")).toInt();
    const int sampleSeconds = std::max(1, parser.value(QStringLiteral("sample-seconds")).toInt());
    const int fullDiskMinutes = parser.value(QStringLiteral("full-disk-minutes")).toInt();
    const int afterMinutes = parser.value(QStringLiteral("after-minutes")).toInt();
    const int flappingServers = parser.value(QStringLiteral("flapping-servers")).toInt();
    const int flappingHours = parser.value(QStringLiteral("flapping-hours")).toInt();
    if (entries <= 0 || measureMs <= 0) {
        std::fprintf(stderr, "--entries and --minutes must be positive\n");
        return 2;
    }
    // Room for the prefilled file and its growth; the rest of it is filled later.
    std::optional<SmallDisk> disk;
    if (fullDiskMinutes > 0)
        disk.emplace(2048 * 1024);
    if (disk && !disk->isMounted()) {
        std::fprintf(stderr, "--full-disk-minutes needs a file system of its own: run as root\n");
        return 2;
    }

    measureWindowOpening();
    if (flappingServers > 0 && flappingHours > 0)
        measureFlapping(flappingServers, flappingHours);

    raiseOpenFileLimit();
    // Drift on: usage moves with every reply, as a live panel's does (more than most).
    BenchPanel sim;
    if (!sim.start(parser.value(QStringLiteral("sim")), entries, true)) {
        std::fprintf(stderr, "could not start the panel simulator: %s\n", qPrintable(sim.error()));
        return 1;
    }
    QTemporaryDir tempFolder;
    const QString folder = disk ? disk->path() : tempFolder.path();
    MonitorSession session;
    session.setMonitoring(true);
    TServerList &list = session.list();
    // The wiring as the main window has it; the hand-overs are timed here.
    QWidget window;
    window.resize(200, 100);
    HistoryWiring wiring(window, folder + QLatin1Char('/'), {},
                         HistoryRecorder::HandOver::ByCaller);
    {
        QEventLoop opening;
        bool ok = false;
        bool done = false;
        QObject::connect(&wiring, &HistoryWiring::opened, &opening, [&](bool opened) {
            ok = opened;
            done = true;
            opening.quit();
        });
        window.show();
        wiring.open();
        // The file is opened at once; a loop would only wait for a later one.
        if (!done)
            opening.exec();
        if (!ok) {
            std::fprintf(stderr, "could not open the history file\n");
            return 1;
        }
    }
    HistoryStore &store = *wiring.store();
    HistoryRecorder &recorder = *wiring.recorder();
    store.waitUntilWritten();
    if (prefillHours > 0) {
        QElapsedTimer prefillClock;
        prefillClock.start();
        prefill(recorder, store, sim.base(), entries, prefillHours);
        std::printf("%d hours of history recorded beforehand in %.1f s\n", prefillHours,
                    double(prefillClock.elapsed()) / 1000.0);
    }

    bool measuring = false;
    qint64 guiHistoryNs = 0;  // this thread's CPU in the recorder while measuring
    qint64 longestRecordNs = 0;
    qint64 longestHandOverNs = 0;
    qint64 longestHandOverCpuNs = 0;
    qint64 polls = 0;
    qint64 failures = 0;
    qint64 tooltipNs = 0;
    qint64 longestTooltipNs = 0;
    qint64 tooltips = 0;
    qint64 recordStartNs = 0;
    // Around the wiring's own handler: the list calls its receivers in the order they were
    // connected.
    QObject::connect(&list, &TServerList::serverStateChanged, &list,
                     [&](TQuelvoVM *, const ServerState &) { recordStartNs = threadCpuNs(); });
    wiring.watch(&list);
    QObject::connect(&list, &TServerList::serverStateChanged, &list,
                     [&](TQuelvoVM *server, const ServerState &) {
                         const qint64 spent = threadCpuNs() - recordStartNs;
                         // A tile's tooltip at every change.
                         const qint64 before = threadCpuNs();
                         const QString line = wiring.uptimeLine(server);
                         const qint64 tooltip = threadCpuNs() - before;
                         if (measuring) {
                             guiHistoryNs += spent;
                             longestRecordNs = std::max(longestRecordNs, spent);
                             ++polls;
                             if (server->state().status != ServerStatus::Online)
                                 ++failures;
                             if (!line.isEmpty()) {
                                 tooltipNs += tooltip;
                                 longestTooltipNs = std::max(longestTooltipNs, tooltip);
                                 ++tooltips;
                             }
                         }
                     });
    std::vector<std::unique_ptr<TQuelvoVM>> servers;
    for (int i = 0; i < entries; ++i)
        servers.push_back(std::make_unique<TQuelvoVM>(sim.base(), benchKey(i), benchHash(i),
                                                      QStringLiteral("vm%1").arg(i), true, 1));
    list.append(std::move(servers));

    QTimer handOver;
    handOver.setInterval(HistoryRecorder::HandOverIntervalMs);
    QObject::connect(&handOver, &QTimer::timeout, &handOver, [&] {
        QElapsedTimer wall;
        wall.start();
        const qint64 before = threadCpuNs();
        recorder.handOver(QDateTime::currentDateTimeUtc());
        if (measuring) {
            const qint64 spent = threadCpuNs() - before;
            guiHistoryNs += spent;
            longestHandOverCpuNs = std::max(longestHandOverCpuNs, spent);
            longestHandOverNs = std::max(longestHandOverNs, wall.nsecsElapsed());
        }
    });
    handOver.start();

    QElapsedTimer clock;
    clock.start();
    double cpuAtStart = 0;
    double writerAtStart = 0;
    qint64 bytesAtStart = 0;
    qint64 measureBeganMs = 0;
    const QString path = HistoryFile::pathIn(folder);
    LoopWatch loopWatch;
    qint64 longestStallMs = 0;
    // Memory over the measured minutes: resident (as the system sees it) and in use by the
    // allocator, at the start and then every sampleSeconds.
    struct Sample {
        double minute;
        double resident;
        double heap;
        double anonymous;  // of the resident memory, what no file stands behind
    };
    std::vector<Sample> samples;
    QTimer sampler;
    sampler.setInterval(sampleSeconds * 1000);
    QObject::connect(&sampler, &QTimer::timeout, &sampler, [&] {
        samples.push_back({double(clock.elapsed() - measureBeganMs) / 60000.0, residentMiB(),
                           heapInUseMiB(), statusMiB("RssAnon")});
    });
    QEventLoop loop;
    QTimer::singleShot(int(warmupMs), &loop, [&] {
        measuring = true;
        bytesAtStart = usedBytes(path);
        measureBeganMs = clock.elapsed();
        cpuAtStart = cpuSeconds();
        writerAtStart = double(store.writerCpuTime().count()) / 1e9;
        loopWatch.start();
        samples.push_back({0, residentMiB(), heapInUseMiB(), statusMiB("RssAnon")});
        sampler.start();
        std::printf("measuring after %lld s of warm-up\n", static_cast<long long>(warmupMs / 1000));
        std::fflush(stdout);
    });
    QTimer::singleShot(int(warmupMs + measureMs), &loop, [&] {
        measuring = false;
        // The measured minutes' stall; a full disk is made later on this thread.
        longestStallMs = loopWatch.longestMs;
        sampler.stop();
        samples.push_back({double(clock.elapsed() - measureBeganMs) / 60000.0, residentMiB(),
                           heapInUseMiB(), statusMiB("RssAnon")});
        loop.quit();
    });
    std::printf("%d servers, interval 1 s, %g minutes measured\n", entries, minutes);
    std::fflush(stdout);
    StartAll();
    const qint64 recordingBeganMs = clock.elapsed();
    loop.exec();
    store.waitUntilWritten();
    const qint64 bytesAtEnd = usedBytes(path);
    const double measuredDays =
        double(clock.elapsed() - measureBeganMs) / double(DayMs) * double(entries);
    const double cpu = cpuSeconds() - cpuAtStart;
    const double writer = double(store.writerCpuTime().count()) / 1e9 - writerAtStart;
    const double history = writer + double(guiHistoryNs) / 1e9;
    // The tooltip's line is the tiles' cost, not the history's: it is counted apart.
    const double pollCpu = cpu - history - double(tooltipNs) / 1e9;

    // A full disk: filled now, room again after fullDiskMinutes. Every minute: memory, the
    // process's and the writer's CPU in that minute, and what waits in memory.
    struct Minute {
        QString phase;
        double resident, heap, cpu, writerCpu;
        qint64 backlog, attempts;
    };
    std::vector<Minute> diskMinutes;
    double drainedAfterS = -1;
    double lostMinutes = 0;
    if (fullDiskMinutes > 0) {
        if (!disk->fill())
            std::printf("the disk could not be filled\n");
        QEventLoop phases;
        double lastCpu = cpuSeconds();
        double lastWriter = double(store.writerCpuTime().count()) / 1e9;
        int minute = 0;
        QElapsedTimer roomClock;
        const auto sampleMinute = [&](const QString &phase) {
            const double nowCpu = cpuSeconds();
            const double nowWriter = double(store.writerCpuTime().count()) / 1e9;
            const HistoryWriterStats stats = store.writerStats();
            diskMinutes.push_back({phase, residentMiB(), heapInUseMiB(), nowCpu - lastCpu,
                                   nowWriter - lastWriter, stats.backlogBytes, stats.attempts});
            lastCpu = nowCpu;
            lastWriter = nowWriter;
        };
        QTimer everyMinute;
        everyMinute.setInterval(60000);
        QObject::connect(&everyMinute, &QTimer::timeout, &everyMinute, [&] {
            ++minute;
            if (minute <= fullDiskMinutes) {
                sampleMinute(QStringLiteral("full"));
                if (minute == fullDiskMinutes) {
                    disk->makeRoom();
                    roomClock.start();
                }
            } else {
                sampleMinute(QStringLiteral("room"));
                if (minute >= fullDiskMinutes + afterMinutes)
                    phases.quit();
            }
        });
        QTimer drained;
        drained.setInterval(200);
        QObject::connect(&drained, &QTimer::timeout, &drained, [&] {
            if (roomClock.isValid() && drainedAfterS < 0 && store.writerStats().backlogBytes == 0) {
                drainedAfterS = double(roomClock.elapsed()) / 1000.0;
                lostMinutes = double(store.writerStats().droppedMinutes);
            }
        });
        sampleMinute(QStringLiteral("before"));
        everyMinute.start();
        drained.start();
        phases.exec();
    }
    StopAll();
    const double recordedDays =
        double(clock.elapsed() - recordingBeganMs) / double(DayMs) * double(entries);
    recorder.finish(QDateTime::currentDateTimeUtc());
    store.waitUntilWritten();

    qint64 minuteRows = 0;
    qint64 hourRows = 0;
    qint64 changes = 0;
    qint64 minuteBytes = 0;
    qint64 hourBytes = 0;
    qint64 changeBytes = 0;
    {
        SqliteConnection db;
        db.open(path);
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        minuteRows = db.queryInt("SELECT count(*) FROM minutes");
        hourRows = db.queryInt("SELECT count(*) FROM hours");
        changes = db.queryInt("SELECT count(*) FROM state_changes");
        minuteBytes = db.queryInt("SELECT sum(pgsize) FROM dbstat WHERE name = 'minutes'");
        hourBytes = db.queryInt("SELECT sum(pgsize) FROM dbstat WHERE name = 'hours'");
        changeBytes = db.queryInt("SELECT sum(pgsize) FROM dbstat WHERE name = 'state_changes'");
    }
    const qint64 bytes = QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();

    std::printf("\npolls:          %lld while measuring (%lld not online)\n",
                static_cast<long long>(polls), static_cast<long long>(failures));
    std::printf("CPU:            %.1f s in all; history %.2f s (writer thread %.2f s, recorder on "
                "the window's thread %.2f s); polling %.1f s\n",
                cpu, history, writer, double(guiHistoryNs) / 1e9, pollCpu);
    std::printf("history CPU as a share of poll CPU: %.1f %% (goal at most 10 %%): %s\n",
                pollCpu > 0 ? history * 100.0 / pollCpu : 0.0,
                history <= 0.10 * pollCpu ? "met" : "NOT met");
    std::printf("file:           %.1f MiB in all after %.2f server-days of polling%s\n",
                double(bytes) / (1024.0 * 1024.0), recordedDays,
                prefillHours > 0 ? " and the hours recorded beforehand" : "");
    // A server-day at one poll a second: 1,440 minute rows and 24 hour rows, each taking what
    // a row takes in this file, pages and their free space included.
    const double minuteRowBytes = minuteRows ? double(minuteBytes) / double(minuteRows) : 0;
    const double hourRowBytes = hourRows ? double(hourBytes) / double(hourRows) : 0;
    const double perServerDay = 1440 * minuteRowBytes + 24 * hourRowBytes;
    std::printf("per row:        minute rows %.1f bytes (%lld rows), hour rows %.1f bytes (%lld "
                "rows), state changes %.1f bytes (%lld); a server-day of minute and hour rows: "
                "%.1f KB (goal at most 100 KB): %s\n",
                minuteRowBytes, static_cast<long long>(minuteRows), hourRowBytes,
                static_cast<long long>(hourRows),
                changes ? double(changeBytes) / double(changes) : 0.0,
                static_cast<long long>(changes), perServerDay / 1000.0,
                perServerDay <= 100000.0 ? "met" : "NOT met");
    std::printf("growth while measuring: %.1f KB per server-day (%.2f server-days, the file's "
                "fixed part and the warm-up left out)\n",
                double(bytesAtEnd - bytesAtStart) / measuredDays / 1000.0, measuredDays);
    std::printf("window's thread: longest hand-over to the writer %.2f ms (%.2f ms of it on the "
                "processor; the rest is waiting for one), longest record %.3f ms of processor, "
                "longest event-loop stall %lld ms (polling included)\n",
                double(longestHandOverNs) / 1e6, double(longestHandOverCpuNs) / 1e6,
                double(longestRecordNs) / 1e6, static_cast<long long>(longestStallMs));
    std::printf("tooltip's uptime line: %lld worked out while measuring, %.2f us of processor "
                "each on average, longest %.3f ms (the first of a server reads its day from the "
                "file); %.2f %% of poll CPU\n",
                static_cast<long long>(tooltips),
                tooltips ? double(tooltipNs) / 1e3 / double(tooltips) : 0.0,
                double(longestTooltipNs) / 1e6,
                pollCpu > 0 ? double(tooltipNs) / 1e9 * 100.0 / pollCpu : 0.0);

    std::printf("memory while measuring (minutes: resident MiB / of it anonymous / in use by the "
                "allocator MiB):");
    for (const Sample &sample : samples)
        std::printf(" %.1f: %.1f / %.1f / %.1f;", sample.minute, sample.resident, sample.anonymous,
                    sample.heap);
    std::printf("\n");
    if (samples.size() >= 3) {
        const Sample &first = samples.front();
        const Sample &middle = samples[samples.size() / 2];
        const Sample &last = samples.back();
        std::printf("resident memory: %.1f MiB at the start, %.1f at the middle, %.1f at the end "
                    "(%+.1f %% over the first half, %+.1f %% over the second)\n",
                    first.resident, middle.resident, last.resident,
                    (middle.resident - first.resident) * 100.0 / first.resident,
                    (last.resident - middle.resident) * 100.0 / middle.resident);
    }
    if (!diskMinutes.empty()) {
        std::printf("full disk for %d minutes, then room for %d (each minute: resident MiB, in "
                    "use MiB, process CPU s, writer CPU s, backlog KiB, write attempts so far):\n",
                    fullDiskMinutes, afterMinutes);
        for (const Minute &m : diskMinutes)
            std::printf("  %-6s %.1f  %.1f  %.2f  %.3f  %lld  %lld\n", qPrintable(m.phase),
                        m.resident, m.heap, m.cpu, m.writerCpu,
                        static_cast<long long>(m.backlog / 1024),
                        static_cast<long long>(m.attempts));
        if (drainedAfterS >= 0)
            std::printf("the backlog was written %.1f s after room was made; %.0f minutes "
                        "had been let go\n",
                        drainedAfterS, lostMinutes);
        else
            std::printf("the backlog was not written by the end\n");
    }

    list.clear();
    return 0;
}
