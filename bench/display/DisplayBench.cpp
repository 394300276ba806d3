// How long the main window takes from a reply to an updated display, and how quiet the program
// is while nothing happens. Run by hand; not a test.
//
//   bench_display [--replies N] [--idle-seconds S]
//
// 1. Reply to display: the reply bytes of a local panel simulator, read, parsed and shown the
//    way a finished request is handled (the body decoded into lines, the reply parsed into the
//    entry's CallResult, the display and state decided and shown, then the changed widgets
//    painted), N times.
// 2. The same over the real client: N polls of one server at a simulator in this process, each
//    timed from the simulator handing its reply to the socket to the display painted.
// 3. Idle: the window with monitoring off, once never polled, once after a finished poll (the
//    connection kept alive), once while a request hangs; wake-ups and CPU time over S seconds.
//    The simulator runs in its own process here, so only the program's own work is counted.

#include "app/Application.h"
#include "app/AppData.h"
#include "gui/windows/MainWindow.h"
#include "app/MonitorWiring.h"
#include "net/CurlNetwork.h"
#include "net/CurlRequest.h"
#include "core/QuelvoVM.h"
#include "core/ReplyDecision.h"
#include "tests/support/PanelSimProcess.h"
#include "tests/support/ServersFileText.h"
#include "tools/panel-sim/PanelSim.h"
#include "gui/widgets/TVistaProBar.h"
#include "gui/widgets/TextLabel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

#include <sys/resource.h>

#ifndef BENCH_PANEL_SIM_PATH
#error "BENCH_PANEL_SIM_PATH must name the panel simulator executable"
#endif

namespace {

constexpr int DefaultReplies = 10000;
constexpr int DefaultIdleSeconds = 10;
constexpr int DistinctReplies = 100;
constexpr int WaitLimitMs = 30000;

struct Distribution {
    std::vector<qint64> ns;

    double percentileUs(double p) const
    {
        if (ns.empty())
            return 0;
        std::vector<qint64> sorted = ns;
        std::sort(sorted.begin(), sorted.end());
        // Nearest rank.
        size_t rank = size_t(std::ceil(p / 100.0 * double(sorted.size())));
        rank = std::clamp<size_t>(rank, 1, sorted.size());
        return double(sorted[rank - 1]) / 1000.0;
    }
    double maxUs() const
    {
        return ns.empty() ? 0 : double(*std::max_element(ns.begin(), ns.end())) / 1000.0;
    }
};

void printRow(const char *what, const Distribution &d)
{
    std::printf("  %-46s %9.1f %9.1f %9.1f\n", what, d.percentileUs(50), d.percentileUs(99),
                d.maxUs());
}

// Counts paint events, so a run can prove the display was really drawn.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// CPU time of the calling thread: unlike the wall clock it does not grow while other processes
// hold the CPU, so it tells the program's own work from waiting on a busy machine.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool waitFor(const std::function<bool()> &done, int limitMs = WaitLimitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

SimServer simServer(const QByteArray &key)
{
    SimServer server;
    server.key = key;
    server.hash = key + "-hash";
    server.hostname = key + ".example.net";
    server.ipaddress = "192.0.2.10";
    server.ipaddr = {"192.0.2.10", "192.0.2.11", "2001:db8::10"};
    server.hdd = {53687091200ull, 18253611008ull};
    server.mem = {2147483648ull, 1288490188ull};
    server.bw = {1099511627776ull, 900000000000ull};
    return server;
}

QByteArray vmBlock(const QByteArray &name, const QByteArray &host, const QByteArray &key)
{
    return serverLines(name, host, key, key + "-hash", false, 60);
}

bool writeServers(const QList<QByteArray> &blocks)
{
    const QByteArray text = serversFileText(blocks);
    QFile file(AppDataDir + QStringLiteral("Servers.xml"));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// Reply bodies as the simulator sends them, fetched with the program's own HTTP client; the
// simulator's usage drift makes them differ, so every display update changes the texts.
std::vector<QByteArray> captureReplies(PanelSim &sim, const QByteArray &key, int count)
{
    std::vector<QByteArray> bodies;
    bool done = false;
    QByteArray body;
    CurlRequest request("the control panel");
    QObject::connect(&request, &CurlRequest::finished, &request, [&](const HttpOutcome &outcome) {
        if (!outcome.failed() && outcome.httpStatus == 200)
            body = outcome.body;
        done = true;
    });
    const QByteArray form =
        BuildRequestBody(key, key + "-hash", ApiCallInfo, "ipaddrhddmembw", true);
    for (int i = 0; i < count; ++i) {
        done = false;
        body.clear();
        // A copy each time: the request wipes the body it was given.
        request.post(sim.httpBase() + ApiPath, QByteArray(form), FormContentType);
        if (!waitFor([&] { return done; }) || body.isEmpty())
            return {};
        bodies.push_back(body);
    }
    return bodies;
}

bool replyToDisplay(TQuelVM &window, const std::vector<QByteArray> &bodies, int replies)
{
    TQuelvoVM *entry = window.ActiveVM();
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    Distribution parse, reqDone, paint, total, totalCpu;
    ServerState state;
    for (int i = 0; i < replies; ++i) {
        const QByteArray &body = bodies[size_t(i) % bodies.size()];
        const qint64 cpuStart = threadCpuNs();
        QElapsedTimer timer;
        timer.start();
        const QStringList lines = ReplyLines(body);
        if (!ParseReplyLines(lines, entry->CallResult)) {
            std::fprintf(stderr, "a captured reply did not parse\n");
            return false;
        }
        entry->LastCommand = ApiCallInfo;
        FinishedRequest request;
        request.LastHttpStatus = 200;
        request.LastHttpMsg = "OK";
        request.reply = entry->CallResult;
        const ReplyDecision decision =
            decideReply(request, ApiCallInfo, state, QDateTime::currentDateTimeUtc());
        state = decision.state;
        const qint64 parsed = timer.nsecsElapsed();
        window.showReply(decision.display);
        const qint64 shown = timer.nsecsElapsed();
        // Widgets ask for a repaint with a posted update request; deliver it now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        const qint64 painted = timer.nsecsElapsed();
        totalCpu.ns.push_back(threadCpuNs() - cpuStart);
        parse.ns.push_back(parsed);
        reqDone.ns.push_back(shown - parsed);
        paint.ns.push_back(painted - shown);
        total.ns.push_back(painted);
    }
    qApp->removeEventFilter(&counter);
    if (window.Label13->text() != QStringLiteral("Online") || counter.paints < replies) {
        std::fprintf(stderr, "the display was not updated (%d paints)\n", counter.paints);
        return false;
    }
    std::printf("\n1. Reply bytes to updated display, %d replies (%zu distinct simulator replies "
                "of %lld bytes average), microseconds:\n",
                replies, bodies.size(),
                static_cast<long long>(std::accumulate(bodies.begin(), bodies.end(), qsizetype(0),
                                                       [](qsizetype sum, const QByteArray &b) {
                                                           return sum + b.size();
                                                       })
                                       / qsizetype(bodies.size())));
    std::printf("  %-46s %9s %9s %9s\n", "step", "median", "p99", "max");
    printRow("decode body + parse reply + decide state", parse);
    printRow("shown (texts, bars, colours)", reqDone);
    printRow("painting the changed widgets", paint);
    printRow("total: reply bytes to painted display", total);
    printRow("the same in CPU time of the thread", totalCpu);
    std::printf("  (%d widget paint events)\n", counter.paints);
    return true;
}

bool realPath(TQuelVM &window, PanelSim &sim, int replies)
{
    TQuelvoVM *entry = window.ActiveVM();
    QElapsedTimer clock;
    clock.start();
    qint64 sentAt = -1;
    qint64 pollAt = -1;
    int done = 0;
    bool failed = false;
    qint64 pollCpuAt = -1;
    Distribution fromSent, roundTrip, roundTripCpu;
    QObject::connect(&sim, &PanelSim::replySent, &sim, [&] { sentAt = clock.nsecsElapsed(); });
    // After the window's own ReqDone, which it connected to the list when it was made.
    const auto measure =
        QObject::connect(ServerList, &TServerList::replyDone, entry, [&](TQuelvoVM *sender) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            const qint64 painted = clock.nsecsElapsed();
            if (sender->CallResult.Status != "success" || sentAt < 0) {
                failed = true;
            } else {
                fromSent.ns.push_back(painted - sentAt);
                roundTrip.ns.push_back(painted - pollAt);
                roundTripCpu.ns.push_back(threadCpuNs() - pollCpuAt);
            }
            sentAt = -1;
            ++done;
        });
    for (int i = 0; i < replies && !failed; ++i) {
        const int before = done;
        pollAt = clock.nsecsElapsed();
        pollCpuAt = threadCpuNs();
        entry->Poll();
        if (!waitFor([&] { return done > before; })) {
            std::fprintf(stderr, "poll %d got no reply\n", i);
            return false;
        }
    }
    QObject::disconnect(measure);
    if (failed || int(fromSent.ns.size()) != replies) {
        std::fprintf(stderr, "a poll failed: %s %s\n", entry->CallResult.Status.constData(),
                     entry->CallResult.StatusMsg.constData());
        return false;
    }
    std::printf("\n2. Real client, simulator in this process, %d polls over one kept-alive HTTP "
                "connection, microseconds:\n",
                replies);
    std::printf("  %-46s %9s %9s %9s\n", "span", "median", "p99", "max");
    printRow("reply handed to the socket to painted display", fromSent);
    printRow("Poll() to painted display (whole round trip)", roundTrip);
    printRow("round trip, CPU time (client + simulator)", roundTripCpu);
    return true;
}

// Wake-up and CPU figures of this process over one quiet stretch.
struct Quiet {
    qint64 mainThreadRuns = 0;  // times the main thread was put on a CPU
    qint64 cpuUs = 0;           // user + system, all threads
    qint64 voluntarySwitches = 0;
    qint64 events = 0;
    QMap<QString, qint64> timerEvents;  // by owner of the timer
};

qint64 mainThreadRuns()
{
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    return fields.size() >= 3 ? fields.at(2).toLongLong() : -1;
}

QString timerOwner(QObject *receiver)
{
    // The network owner keeps its timer as a member, without a QObject parent.
    if (const CurlNetwork *network = CurlNetwork::existing()) {
        const auto *begin = reinterpret_cast<const char *>(network);
        const auto *at = reinterpret_cast<const char *>(receiver);
        if (at >= begin && at < begin + sizeof(CurlNetwork))
            return QStringLiteral("CurlNetwork (its QTimer, for curl's timeouts)");
    }
    QObject *owner = receiver;
    // A QTimer's events go to the timer itself; name the object that owns it.
    if (qobject_cast<QTimer *>(receiver) && receiver->parent())
        owner = receiver->parent();
    QString name = QString::fromLatin1(owner->metaObject()->className());
    if (!owner->objectName().isEmpty())
        name += QLatin1Char(' ') + owner->objectName();
    if (owner != receiver)
        name += QStringLiteral(" (its QTimer)");
    return name;
}

class EventTally : public QObject {
public:
    bool counting = false;
    QObject *ignored = nullptr;
    qint64 events = 0;
    QMap<QString, qint64> timers;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (counting && watched != ignored) {
            ++events;
            if (event->type() == QEvent::Timer)
                ++timers[timerOwner(watched)];
        }
        return QObject::eventFilter(watched, event);
    }
};

Quiet measureQuiet(int seconds)
{
    EventTally tally;
    QTimer end;
    end.setSingleShot(true);
    end.setTimerType(Qt::CoarseTimer);
    tally.ignored = &end;
    qApp->installEventFilter(&tally);
    QEventLoop loop;
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const qint64 runsBefore = mainThreadRuns();
    tally.counting = true;
    end.start(seconds * 1000);
    loop.exec();
    tally.counting = false;
    const qint64 runsAfter = mainThreadRuns();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    qApp->removeEventFilter(&tally);

    const auto us = [](const timeval &t) { return qint64(t.tv_sec) * 1000000 + t.tv_usec; };
    Quiet quiet;
    // One of the runs is the wake-up for the end of the stretch itself.
    quiet.mainThreadRuns = runsAfter - runsBefore - 1;
    quiet.cpuUs =
        us(after.ru_utime) + us(after.ru_stime) - us(before.ru_utime) - us(before.ru_stime);
    quiet.voluntarySwitches = after.ru_nvcsw - before.ru_nvcsw;
    quiet.events = tally.events;
    quiet.timerEvents = tally.timers;
    return quiet;
}

void printQuiet(const char *what, const Quiet &q, int seconds)
{
    qint64 timers = 0;
    for (qint64 n : q.timerEvents)
        timers += n;
    std::printf("  %s:\n", what);
    std::printf("    timer events %lld (%.1f/s), all events %lld, main-thread wake-ups %lld, "
                "voluntary context switches %lld, CPU %.1f ms (%.3f%% of one core)\n",
                static_cast<long long>(timers), double(timers) / seconds,
                static_cast<long long>(q.events), static_cast<long long>(q.mainThreadRuns),
                static_cast<long long>(q.voluntarySwitches), double(q.cpuUs) / 1000.0,
                double(q.cpuUs) / (seconds * 1e4));
    for (auto it = q.timerEvents.cbegin(); it != q.timerEvents.cend(); ++it)
        std::printf("      %-50s %lld\n", qPrintable(it.key()), static_cast<long long>(it.value()));
}

// The simulator in a process of its own, so its work does not count as the program's: one
// server that answers, one that never does.
bool startSimProcess(PanelSimProcess &sim, const QString &folder)
{
    const auto usage = [](int used) {
        return QJsonObject{{QStringLiteral("total"), 1000}, {QStringLiteral("used"), used}};
    };
    QJsonArray servers;
    for (const QString &key : {QStringLiteral("ok"), QStringLiteral("hang")}) {
        QJsonObject server{{QStringLiteral("key"), key},
                           {QStringLiteral("hash"), key + QStringLiteral("-hash")},
                           {QStringLiteral("hostname"), key + QStringLiteral(".example.net")},
                           {QStringLiteral("ipaddress"), QStringLiteral("192.0.2.10")},
                           {QStringLiteral("ipaddr"), QJsonArray{QStringLiteral("192.0.2.10")}},
                           {QStringLiteral("state"), QStringLiteral("online")},
                           {QStringLiteral("hdd"), usage(250)},
                           {QStringLiteral("mem"), usage(500)},
                           {QStringLiteral("bw"), usage(900)}};
        if (key == QLatin1String("hang"))
            server.insert(QStringLiteral("fault"),
                          QJsonObject{{QStringLiteral("type"), QStringLiteral("hang")}});
        servers.append(server);
    }
    PanelSimProcess::Options options;
    options.config = folder + QStringLiteral("/sim.json");
    return PanelSimProcess::writeConfig(options.config, servers)
           && sim.start(QStringLiteral(BENCH_PANEL_SIM_PATH), options);
}

bool idle(const QString &folder, int seconds)
{
    PanelSimProcess sim;
    if (!startSimProcess(sim, folder)) {
        std::fprintf(stderr, "the simulator process did not start: %s\n", qPrintable(sim.error()));
        return false;
    }
    if (!writeServers(
            {vmBlock("ok", sim.httpBase(), "ok"), vmBlock("hang", sim.httpBase(), "hang")}))
        return false;
    Application program;
    TQuelVM &window = program.window();
    window.show();
    // Let start-up work (first paints, expose) settle before counting.
    QEventLoop settle;
    QTimer::singleShot(1000, &settle, &QEventLoop::quit);
    settle.exec();
    if (window.monitorSwitchDown() || ServerList->count() != 2)
        return false;

    std::printf("\n3. Idle, monitoring off, %d seconds each (the benchmark's own end-of-stretch "
                "timer is not counted); tray icon %s:\n",
                seconds, program.monitor().trayShown() ? "shown in a tray" : "without a tray");
    const Quiet fresh = measureQuiet(seconds);
    printQuiet("window shown, never polled", fresh, seconds);

    TQuelvoVM *ok = ServerList->at(0);
    bool replied = false;
    QObject::connect(ok, &TQuelvoVM::OnReqDone, ok, [&replied] { replied = true; });
    ok->Poll();
    if (!waitFor([&] { return replied; }) || ok->CallResult.Status != "success") {
        std::fprintf(stderr, "the poll of the idle window failed\n");
        return false;
    }
    const Quiet afterPoll = measureQuiet(seconds);
    printQuiet("after one finished poll (connection kept alive)", afterPoll, seconds);

    TQuelvoVM *hang = ServerList->at(1);
    hang->Poll();
    if (!hang->requestUnderWay() || !window.VistaProBar4->marquee())
        return false;
    // The request is on its way before counting starts: curl's first zero timeout and the
    // connection's set-up are start-of-request work, not waiting.
    QEventLoop started;
    QTimer::singleShot(500, &started, &QEventLoop::quit);
    started.exec();
    const Quiet hanging = measureQuiet(seconds);
    const bool stillWaiting = hang->requestUnderWay();
    printQuiet("while one request hangs (no answer from the panel)", hanging, seconds);
    if (!stillWaiting)
        std::printf("    (the request ended before the stretch was over)\n");
    hang->Stop();
    return true;
}

}  // namespace

int main(int argc, char *argv[])
{
    // Offscreen unless a platform is asked for: on a real display with a tray host and a session
    // bus, the tray icon and the notifier are live while the idle stretches are counted.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    int replies = DefaultReplies;
    int seconds = DefaultIdleSeconds;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--replies"))
            replies = std::max(1, arguments.at(i + 1).toInt());
        else if (arguments.at(i) == QLatin1String("--idle-seconds"))
            seconds = std::max(1, arguments.at(i + 1).toInt());
    }

    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    AppDataDir = folder.path() + QStringLiteral("/MyQuelvoVM/");
    QDir().mkpath(AppDataDir);

    std::printf("Display update and idle cost of the main window (%s platform)\n",
                qPrintable(QGuiApplication::platformName()));
    {
        PanelSim sim;
        sim.addServer(simServer("vm1"));
        if (!sim.listenHttp()) {
            std::fprintf(stderr, "the simulator cannot listen: %s\n",
                         qPrintable(sim.errorString()));
            return 1;
        }
        if (!writeServers({vmBlock("vm1", sim.httpBase(), "vm1")}))
            return 1;
        Application program;
        TQuelVM &window = program.window();
        window.show();
        if (!window.ActiveVM() || !waitFor([&] { return window.isVisible(); }))
            return 1;
        QCoreApplication::processEvents();

        const std::vector<QByteArray> bodies = captureReplies(sim, "vm1", DistinctReplies);
        if (bodies.empty()) {
            std::fprintf(stderr, "no reply could be captured from the simulator\n");
            return 1;
        }
        if (!replyToDisplay(window, bodies, replies) || !realPath(window, sim, replies))
            return 1;
    }
    return idle(folder.path(), seconds) ? 0 : 1;
}
