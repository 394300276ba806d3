// Many servers polling one panel every second for minutes, as the main window runs them with
// the monitor switch down: does memory or the number of open files grow, and does any entry
// miss a poll cycle? The panel simulator runs as a child process. Run by hand:
//
//   bench_soak [--entries 1000] [--minutes 10] [--warmup 20] [--sample 60]
//
// A cycle is the interval plus the time the reply took, because an entry re-arms its timer only
// once the reply is handled. A lost cycle is an entry that waited two intervals or more between
// a reply and its next poll, or that stopped polling altogether.

#include "bench/common/BenchPanel.h"
#include "bench/common/ProcessFigures.h"
#include "core/MonitorSession.h"
#include "core/QuelvoVM.h"

#include <QCoreApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#include <map>
#include <sys/resource.h>
#include <vector>

namespace {

// Each open descriptor is one entry of /proc/self/fd, so the number of entries is the figure
// wanted. QDir::System has to be in the filter because sockets, pipes and devices are not regular
// files, and QDir::Files alone would leave out the very sockets this run watches.
int openFiles()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

QByteArray loadAverage()
{
    // The file holds one line such as "0.52 0.58 0.59 1/467 12345"; the first three fields are the
    // averages over 1, 5 and 15 minutes. "?" stands in when it can't be read, so the text can be
    // printed without a check.
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "?";
    const QList<QByteArray> parts = file.readAll().split(' ');
    return parts.size() >= 3 ? parts.at(0) + ' ' + parts.at(1) + ' ' + parts.at(2) : "?";
}

// One socket per server in this process and as many in the simulator.
void raiseOpenFileLimit()
{
    rlimit limit{};
    // A process may raise its soft limit as far as the hard one without privileges. When either
    // call fails the run goes on with the limit it already has.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// What one entry did during the measured time.
struct EntryRecord {
    qint64 pollStartedMs = -1;  // DoApi of the poll under way
    // -1 until the first reply arrives; without a previous reply there is no idle time to measure.
    // Failed replies set it too.
    qint64 lastDoneMs = -1;
    qint64 waitAtDoneNs = 0;  // the thread's wait for a processor at that moment
    qint64 polls = 0;         // completed with the panel's "success"
    qint64 failures = 0;
    qint64 replyMsTotal = 0;
    qint64 longestIdleMs = 0;  // from a reply to the next poll
    // Whole intervals missed, added up over all long waits: a wait of 2300 ms adds 1, one of 3999
    // ms adds 2.
    qint64 lostCycles = 0;
    qint64 lostOwnCycles = 0;  // lost even without the time the thread waited for a processor
};

// One reading of the process's figures. The verdict compares just two of them, taken at the end of
// the warm-up and at the end of measuring; sizes are in MiB.
struct Sample {
    double minutes = 0;
    double rss = 0;
    double anon = 0;  // of rss: the process's own pages; the rest is mapped files (libraries)
    double heap = 0;
    int files = 0;
    qint64 polls = 0;
};

// Nanoseconds this thread was ready to run but waited for a processor (0 when unknown).
qint64 processorWaitNs()
{
    // The link leads to the thread that makes the first call, and the static descriptor stays with
    // that thread, so later calls must come from the same one. Keeping it open makes a reading one
    // pread(), cheap enough for every 10 ms tick and every reply.
    static const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    char text[128] = {};
    // Reading from offset 0 each time gets fresh figures without a seek. One byte is left unread
    // so that the zeroed buffer stays a terminated string.
    if (fd < 0 || ::pread(fd, text, sizeof text - 1, 0) <= 0)
        return 0;
    // The line has three numbers: time spent running, time spent waiting in the run queue, and
    // time slices run. The second is the one wanted.
    const QList<QByteArray> parts = QByteArray(text).split(' ');
    return parts.size() >= 2 ? parts.at(1).toLongLong() : 0;
}

long majorFaults()
{
    // RUSAGE_THREAD counts the calling thread alone, so page faults of helper threads don't show
    // up. Major faults are those that needed disk input.
    rusage usage{};
    return getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_majflt : 0;
}

// The longest time the event loop went without turning, seen by a 10 ms timer, also without
// the time the thread waited for a processor (the machine's load, not the program's doing).
class LoopWatch : public QObject {
public:
    LoopWatch()
    {
        // A coarse timer may fire some percent early or late to share wake-ups; a precise one
        // keeps that slack out of the gaps measured here.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.elapsed();
            const qint64 wait = processorWaitNs();
            // The gap includes the timer's own 10 ms, so a loop that turns freely shows about 10,
            // not 0. With a gap of 620 ms during which the processor wait grew by 400,000,000 ns,
            // own is 620 - 400 = 220 ms.
            const qint64 gap = now - m_last;
            const qint64 own = gap - (wait - m_lastWait) / 1000000;
            // These three are set together so that they describe the same stall.
            if (gap > longestMs) {
                longestMs = gap;
                longestOwnPartMs = own;
                longestAtMs = now;
            }
            // Kept apart from the block above because the worst stall of the program's own may be
            // another one. After gaps of 620 ms (own 220) and 510 ms (own 490), longestMs is 620,
            // longestOwnPartMs 220 and longestOwnMs 490.
            longestOwnMs = std::max(longestOwnMs, own);
            if (gap >= 500)
                ++longStalls;
            m_last = now;
            m_lastWait = wait;
        });
    }
    // Called at the end of the warm-up, so stalls while the servers start up don't count. The
    // clock, the processor wait and the fault count all get their zero point here, before the
    // first tick compares against them.
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_lastWait = processorWaitNs();
        m_faults = majorFaults();
        m_timer.start();
    }
    // A difference from the count at start(), so it means something only after that call and on
    // the same thread.
    long diskFaults() const { return majorFaults() - m_faults; }

    qint64 longestMs = 0;
    qint64 longestOwnPartMs = 0;  // of that longest stall, the part not spent waiting for a CPU
    qint64 longestAtMs = 0;       // when it ended, from the start of measuring
    qint64 longestOwnMs = 0;      // the longest stall not counting waits for a processor
    int longStalls = 0;           // of half a second or more

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastWait = 0;
    long m_faults = 0;
};

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Memory, open files and poll cycles of many servers over a long run."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("entries"), QStringLiteral("Number of servers (default 1000)."),
         QStringLiteral("n"), QStringLiteral("1000")},
        {QStringLiteral("minutes"), QStringLiteral("Measured minutes (default 10)."),
         QStringLiteral("n"), QStringLiteral("10")},
        {QStringLiteral("warmup"), QStringLiteral("Seconds before the first figures (default 20)."),
         QStringLiteral("n"), QStringLiteral("20")},
        {QStringLiteral("sample"), QStringLiteral("Seconds between progress lines (default 60)."),
         QStringLiteral("n"), QStringLiteral("60")},
        {QStringLiteral("sim"), QStringLiteral("The panel simulator program."),
         QStringLiteral("path"), QStringLiteral(BENCH_PANEL_SIM_PATH)},
    });
    parser.process(app);
    const int entries = parser.value(QStringLiteral("entries")).toInt();
    const double minutes = parser.value(QStringLiteral("minutes")).toDouble();
    const qint64 warmupMs = qint64(parser.value(QStringLiteral("warmup")).toDouble() * 1000);
    const qint64 sampleMs =
        std::max<qint64>(1000, qint64(parser.value(QStringLiteral("sample")).toDouble() * 1000));
    const qint64 measureMs = qint64(minutes * 60000);
    constexpr qint64 IntervalMs = 1000;
    // Unreadable numbers arrive here as 0 and are refused too. Past this point entries can be cast
    // to an unsigned size and used as a divisor.
    if (entries <= 0 || measureMs <= 0) {
        std::fprintf(stderr, "--entries and --minutes must be positive\n");
        return 2;
    }

    // Has to come before the simulator starts, because a child process inherits the limit in force
    // at that moment.
    raiseOpenFileLimit();
    // Drift on: every reply differs a little, as a live panel's do.
    BenchPanel sim;
    if (!sim.start(parser.value(QStringLiteral("sim")), entries, true)) {
        std::fprintf(stderr, "could not start the panel simulator: %s\n", qPrintable(sim.error()));
        return 1;
    }

    MonitorSession session;
    session.setMonitoring(true);
    TServerList &list = session.list();

    QElapsedTimer clock;
    clock.start();
    bool measuring = false;
    qint64 measureBeganMs = 0;
    std::map<qint64, qint64> lostByMinute;
    // Sized once and never resized: the handlers below keep references to its elements, which a
    // reallocation would leave dangling.
    std::vector<EntryRecord> records(static_cast<size_t>(entries));
    QByteArray firstFailure;
    for (int i = 0; i < entries; ++i) {
        auto entry = std::make_unique<TQuelvoVM>(sim.base(), benchKey(i), benchHash(i),
                                                 QStringLiteral("vm%1").arg(i), true, 1);
        EntryRecord &record = records[size_t(i)];
        // Runs as a poll is about to go out. It closes the idle time that began with the entry's
        // last reply, then notes the start of the new poll. The entry is also the context object,
        // so the connection ends with it.
        QObject::connect(entry.get(), &TQuelvoVM::OnBeforeSocketCall, entry.get(),
                         [&record, &clock, &measuring, &lostByMinute, &measureBeganMs] {
                             const qint64 now = clock.elapsed();
                             if (measuring && record.lastDoneMs >= 0) {
                                 const qint64 idle = now - record.lastDoneMs;
                                 record.longestIdleMs = std::max(record.longestIdleMs, idle);
                                 // Integer division drops the part interval: 2300 / 1000 - 1 = 1
                                 // lost cycle. A normal wait of a little over 1000 ms stays below
                                 // the limit, which leaves almost a whole interval for timer
                                 // lateness.
                                 if (idle >= 2 * IntervalMs) {
                                     record.lostCycles += idle / IntervalMs - 1;
                                     // The loss is booked to the minute in which the wait ended,
                                     // counted from the start of measuring: 125,000 ms after it
                                     // falls in minute 2.
                                     lostByMinute[(now - measureBeganMs) / 60000] +=
                                         idle / IntervalMs - 1;
                                     // The same test without the time the thread was kept off a
                                     // processor. An idle time of 2300 ms with 500 ms of such
                                     // waiting leaves 1800, so it counts in lostCycles but not in
                                     // lostOwnCycles.
                                     const qint64 ownIdle =
                                         idle - (processorWaitNs() - record.waitAtDoneNs) / 1000000;
                                     if (ownIdle >= 2 * IntervalMs)
                                         record.lostOwnCycles += ownIdle / IntervalMs - 1;
                                 }
                             }
                             // Set during the warm-up as well, so a poll that starts before
                             // measuring and ends within it still has a valid start time.
                             record.pollStartedMs = now;
                         });
        QObject::connect(entry.get(), &TQuelvoVM::OnReqDone, entry.get(),
                         [&record, &clock, &measuring, &firstFailure](TQuelvoVM *sender) {
                             const qint64 now = clock.elapsed();
                             if (measuring) {
                                 if (sender->CallResult.Status == "success") {
                                     ++record.polls;
                                     // Only successful replies add their time, so dividing by
                                     // polls later gives a true mean.
                                     record.replyMsTotal += now - record.pollStartedMs;
                                 } else {
                                     // Every failure is counted, but just the first one's text is
                                     // kept: enough to see the cause without a flood of output
                                     // from a thousand servers.
                                     ++record.failures;
                                     if (firstFailure.isEmpty())
                                         firstFailure = sender->CallResult.Status + " - "
                                                        + sender->CallResult.StatusMsg;
                                 }
                             }
                             // Updated for failures and outside measuring too: an entry whose
                             // polls fail is still polling and must not be taken for a stopped
                             // one.
                             record.lastDoneMs = now;
                             if (measuring)
                                 record.waitAtDoneNs = processorWaitNs();
                         });
        list.append(std::move(entry));
    }

    const auto totalPolls = [&records] {
        qint64 sum = 0;
        for (const EntryRecord &record : records)
            sum += record.polls;
        return sum;
    };

    Sample start;
    Sample end;
    double cpuAtStart = 0;
    LoopWatch loopWatch;
    QEventLoop loop;
    QTimer progress;
    progress.setInterval(int(sampleMs));
    // Figures are printed as the run goes, for following a trend; the verdict doesn't use them.
    // The flush makes each line appear at once when the output goes to a file or pipe.
    QObject::connect(&progress, &QTimer::timeout, &loop, [&] {
        const double at = double(clock.elapsed() - measureBeganMs) / 60000.0;
        std::printf("  %5.1f min: resident %.1f MiB (own %.1f), heap %.1f MiB, %d open files, "
                    "%lld polls, load %s\n",
                    at, residentMiB(), statusMiB("RssAnon"), heapInUseMiB(), openFiles(),
                    static_cast<long long>(totalPolls()), loadAverage().constData());
        std::fflush(stdout);
    });
    // The warm-up lets connections, caches and the heap settle, so that growth is measured from a
    // steady state. Polls start at 0 here because they are counted only while measuring is true.
    // The loop watch starts last, which keeps the time spent on taking and printing these figures
    // out of its gaps.
    QTimer::singleShot(int(warmupMs), &loop, [&] {
        measuring = true;
        measureBeganMs = clock.elapsed();
        cpuAtStart = cpuSeconds();
        start = {0, residentMiB(), statusMiB("RssAnon"), heapInUseMiB(), openFiles(), 0};
        std::printf("after %lld s warm-up: resident %.1f MiB (own %.1f), heap %.1f MiB, %d open "
                    "files, load %s\n",
                    static_cast<long long>(warmupMs / 1000), start.rss, start.anon, start.heap,
                    start.files, loadAverage().constData());
        std::fflush(stdout);
        progress.start();
        loopWatch.start();
    });
    // Armed together with the warm-up timer, so its delay is the sum of both phases. Clearing
    // measuring first freezes the counts, and the figures are taken while the entries are still
    // polling, the same condition as at the start.
    QTimer::singleShot(int(warmupMs + measureMs), &loop, [&] {
        measuring = false;
        progress.stop();
        end = {minutes,        residentMiB(), statusMiB("RssAnon"),
               heapInUseMiB(), openFiles(),   totalPolls()};
        loop.quit();
    });

    std::printf("%d servers, interval 1 s, %g minutes measured\n", entries, minutes);
    std::fflush(stdout);
    StartAll();
    loop.exec();
    const double cpu = cpuSeconds() - cpuAtStart;
    const qint64 stopMs = clock.elapsed();

    // Expected cycles per entry from its own mean reply time; an entry whose last reply is
    // older than two cycles has stopped.
    double expected = 0;
    qint64 failures = 0;
    qint64 lost = 0;
    qint64 lostOwn = 0;
    qint64 stopped = 0;
    qint64 longestIdle = 0;
    qint64 fewest = -1;
    qint64 most = 0;
    double replyMsSum = 0;
    for (const EntryRecord &record : records) {
        // An entry without a successful poll gets a mean of 0, which then counts as a full share
        // of expected cycles.
        const double meanReply =
            record.polls ? double(record.replyMsTotal) / double(record.polls) : 0.0;
        replyMsSum += meanReply;
        // With a mean reply of 50 ms, ten minutes give 600,000 / 1050, about 571 cycles, not 600.
        expected += double(measureMs) / (double(IntervalMs) + meanReply);
        failures += record.failures;
        lost += record.lostCycles;
        lostOwn += record.lostOwnCycles;
        longestIdle = std::max(longestIdle, record.longestIdleMs);
        // One extra second per cycle is allowed for lateness: with a mean reply of 50 ms the last
        // reply may be 2 * 2050 = 4100 ms old. An entry that never got a reply still has -1 here.
        if (record.lastDoneMs < stopMs - 2 * (IntervalMs + qint64(meanReply) + 1000))
            ++stopped;
        fewest = fewest < 0 ? record.polls : std::min(fewest, record.polls);
        most = std::max(most, record.polls);
    }
    StopAll();

    // arena is what the allocator got by growing its heaps and hblkhd what it mapped separately
    // for large blocks; together they are what it holds. fordblks is the part not in use.
    const struct mallinfo2 allocator = mallinfo2();
    const double heldMiB = double(allocator.arena + allocator.hblkhd) / (1024.0 * 1024.0);
    const double freeMiB = double(allocator.fordblks) / (1024.0 * 1024.0);
    // Hands free pages back to the system, so the next reading shows how much of the resident
    // memory was merely kept by the allocator. It comes after the end sample and so can't improve
    // the verdict.
    malloc_trim(0);
    const double trimmedRss = residentMiB();
    const double rssGrowth = start.rss > 0 ? (end.rss - start.rss) * 100.0 / start.rss : 0;
    const double fileGrowth =
        start.files > 0 ? double(end.files - start.files) * 100.0 / double(start.files) : 0;
    const double completedShare = expected > 0 ? double(end.polls) * 100.0 / expected : 0;
    std::printf("\nresident memory: %.1f MiB after warm-up, %.1f MiB at the end (%+.1f %%)\n",
                start.rss, end.rss, rssGrowth);
    std::printf("of it own pages: %.1f MiB after warm-up, %.1f MiB at the end (%+.1f %%)\n",
                start.anon, end.anon,
                start.anon > 0 ? (end.anon - start.anon) * 100.0 / start.anon : 0.0);
    std::printf("allocator:       holds %.1f MiB at the end, %.1f MiB of it free; resident %.1f "
                "MiB once the free part is given back\n",
                heldMiB, freeMiB, trimmedRss);
    std::printf("heap in use:     %.1f MiB after warm-up, %.1f MiB at the end (%+.1f %%)\n",
                start.heap, end.heap,
                start.heap > 0 ? (end.heap - start.heap) * 100.0 / start.heap : 0.0);
    std::printf("open files:      %d after warm-up, %d at the end (%+.1f %%)\n", start.files,
                end.files, fileGrowth);
    std::printf("polls:           %lld completed, %.0f expected (%.1f %%), mean reply %.1f ms\n",
                static_cast<long long>(end.polls), expected, completedShare,
                replyMsSum / double(entries));
    std::printf("per server:      %lld to %lld polls; longest wait after a reply %lld ms\n",
                static_cast<long long>(fewest), static_cast<long long>(most),
                static_cast<long long>(longestIdle));
    std::printf("lost cycles:     %lld (%lld not explained by waiting for a processor); servers "
                "that stopped polling: %lld; failed polls: %lld\n",
                static_cast<long long>(lost), static_cast<long long>(lostOwn),
                static_cast<long long>(stopped), static_cast<long long>(failures));
    if (!lostByMinute.empty()) {
        std::printf("lost by minute: ");
        // The map is ordered by minute and has entries only for minutes with losses, so gaps in
        // the printed numbers are minutes without any.
        for (const auto &[minute, count] : lostByMinute)
            std::printf(" [%lld] %lld", static_cast<long long>(minute),
                        static_cast<long long>(count));
        std::printf("\n");
    }
    std::printf("event loop:      longest stall %lld ms at %.1f min (%lld ms of it not waiting "
                "for a processor), %d stalls of 500 ms or more; longest stall without waits for "
                "a processor %lld ms; %ld pages read from disk; load %s\n",
                static_cast<long long>(loopWatch.longestMs),
                double(loopWatch.longestAtMs) / 60000.0,
                static_cast<long long>(loopWatch.longestOwnPartMs), loopWatch.longStalls,
                static_cast<long long>(loopWatch.longestOwnMs), loopWatch.diskFaults(),
                loadAverage().constData());
    if (!firstFailure.isEmpty())
        std::printf("first failure:   %s\n", firstFailure.constData());
    // For example, 30 s of processor time over 600,000 polls is 50 us each.
    std::printf("client CPU:      %.1f s, %.1f us per poll\n", cpu,
                end.polls ? cpu * 1e6 / double(end.polls) : 0.0);

    const double heapGrowth = start.heap > 0 ? (end.heap - start.heap) * 100.0 / start.heap : 0;
    // Growth is signed, so memory or files that shrink pass. A single lost cycle, stopped server
    // or failed poll is enough to miss the goal.
    const bool held =
        rssGrowth <= 5.0 && fileGrowth <= 5.0 && lost == 0 && stopped == 0 && failures == 0;
    // Puts heap in use in place of resident memory, and leaves out cycles lost while waiting for a
    // processor. It helps to tell a busy machine from a leak; the exit code follows the stricter
    // result above.
    const bool heldApartFromLoad =
        heapGrowth <= 5.0 && fileGrowth <= 5.0 && lostOwn == 0 && stopped == 0 && failures == 0;
    std::printf("goal (resident memory and open files within 5 %%, no lost cycle, no failure): "
                "%s\n",
                held ? "met" : "NOT met");
    std::printf("apart from the machine (heap in use and open files within 5 %%, no cycle lost "
                "other than by waiting for a processor, no failure): %s\n",
                heldApartFromLoad ? "met" : "NOT met");

    // The entries' handlers refer to locals declared after session, which are destroyed before it.
    // Emptying the list here ends the entries while those locals still exist.
    list.clear();
    return held ? 0 : 1;
}
