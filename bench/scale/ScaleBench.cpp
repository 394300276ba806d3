// The whole program (window, tiles, tray, notifications, history) at growing numbers of servers
// polling a local nginx: CPU per poll, memory per configured server, the longest stall of the
// window's thread, and late and lost polls. Each size runs in a fresh process of its own, with
// a home folder of its own and the program's own start-up steps. Run by hand:
//
//   bench_scale [--servers 10,100,1000,10000] [--interval 1] [--seconds 20] [--warmup 5]
//
// CPU is the whole process (every thread) per reply. Memory per server is the resident memory
// at rest (the window painted, monitoring off) beyond that of one server, per extra server.
// A poll is late by the time from when its timer was due to when it was sent; a poll is lost
// when a server waited two intervals or more from a reply to its next poll, or sent none for
// that long before the end.

#include "app/AppData.h"
#include "app/Application.h"
#include "app/HistoryWiring.h"
#include "app/MonitorWiring.h"
#include "app/QuelvoApplication.h"
#include "app/StartWindow.h"
#include "app/lazy/LazyCurl.h"
#include "app/lazy/LazySqlite.h"
#include "bench/poll/NginxPanel.h"
#include "core/MonitorSession.h"
#include "core/PollScheduler.h"
#include "gui/windows/FirstPaint.h"
#include "gui/windows/MainWindow.h"
#include "net/CurlNetwork.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The list as the settings file holds it, keys in the clear as a hand-written file may have them.
bool writeServers(const QString &path, int count, const QByteArray &host, int interval)
{
    QByteArray xml = "\xef\xbb\xbf<VMs>\r\n";
    for (int i = 1; i <= count; ++i) {
        const QByteArray n = QByteArray::number(i);
        xml += "  <VM>\r\n    <ServerName>srv" + n + "</ServerName>\r\n    <Host>" + host
               + "</Host>\r\n    <Key>KEY" + n + "</Key>\r\n    <Hash>HASH" + n
               + "</Hash>\r\n    <EnableMonitor>1</EnableMonitor>\r\n    <MonitorInterval>"
               + QByteArray::number(interval) + "</MonitorInterval>\r\n  </VM>\r\n";
    }
    xml += "</VMs>\r\n";
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(xml) == xml.size();
}

void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One size, in this process: prints one line of figures.
int runOne(int argc, char **argv, int servers, const QByteArray &host, int interval, int seconds,
           int warmup)
{
    // Ten thousand servers keep ten thousand connections open.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    QuelvoApplication app(argc, argv);
    const QString configFolder = GetAppDataFolder();
    AppDataDir = dataDirFor(configFolder);
    if (!prepareDataFolder(AppDataDir, configFolder).ok
        || !writeServers(AppDataDir + QStringLiteral("Servers.xml"), servers, host, interval)) {
        std::fprintf(stderr, "cannot prepare the data folder %s\n", qPrintable(AppDataDir));
        return 1;
    }
    CurlNetwork::setStartOnFirstTransfer(true);
    CurlNetwork::setLibraryLoader([] { return QString::fromLocal8Bit(loadCurlLibrary()); });
    HistoryWiring::setLibraryLoader([] { return QString::fromLocal8Bit(loadSqliteLibrary()); });

    Application program;
    bool painted = false;
    QObject::connect(&program.firstPaint(), &FirstPaint::painted, [&] { painted = true; });
    showAtStart(program.window(), program.monitor(), false);
    QElapsedTimer waited;
    waited.start();
    while (!painted && waited.elapsed() < 60000)
        waitMs(50);
    waitMs(1500);  // the tray and the history file come after the first paint
    const qint64 restKiB = residentKiB();

    // The window's thread, as the user feels it: a timer due every 10 ms, and the longest it
    // came late.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = -1, longestStall = 0;
    bool measuring = false;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (measuring && lastTick >= 0)
            longestStall = std::max(longestStall, now - lastTick - 10);
        lastTick = now;
    });
    probe.start();

    TServerList &list = program.session().list();
    QHash<const TQuelvoVM *, int> indexOf;
    for (int i = 0; i < list.count(); ++i)
        indexOf.insert(list.at(i), i);
    std::vector<qint64> lastReply(size_t(list.count()), -1), lastPoll(size_t(list.count()), -1);
    qint64 replies = 0, lost = 0;
    const qint64 periodMs = qint64(interval) * 1000;
    QObject::connect(&list, &TServerList::pollStarted, [&](TQuelvoVM *entry) {
        const int i = indexOf.value(entry, -1);
        if (i < 0)
            return;
        const qint64 now = clock.elapsed();
        if (measuring && lastReply[size_t(i)] >= 0 && now - lastReply[size_t(i)] >= 2 * periodMs)
            ++lost;
        lastPoll[size_t(i)] = now;
    });
    QObject::connect(&list, &TServerList::replyDone, [&](TQuelvoVM *entry) {
        const int i = indexOf.value(entry, -1);
        if (i < 0)
            return;
        lastReply[size_t(i)] = clock.elapsed();
        if (measuring)
            ++replies;
    });

    program.window().bStartMonitorClick();
    waitMs(warmup * 1000);
    PollScheduler::instance().resetPunctuality();
    measuring = true;
    const double cpu0 = cpuSeconds();
    const qint64 start = clock.elapsed();
    waitMs(seconds * 1000);
    const double cpu1 = cpuSeconds();
    const qint64 end = clock.elapsed();
    measuring = false;
    const qint64 pollingKiB = residentKiB();
    // A server that sent nothing for two intervals before the end lost a poll too.
    for (size_t i = 0; i < lastPoll.size(); ++i) {
        if (lastPoll[i] < 0 || end - std::max(lastPoll[i], start) >= 2 * periodMs)
            ++lost;
    }
    const PollScheduler::Punctuality punctuality = PollScheduler::instance().punctuality();
    const double expected = double(servers) * double(end - start) / double(periodMs);
    std::printf("servers=%d interval_s=%d replies=%lld expected_about=%.0f cpu_us_per_poll=%.1f "
                "rest_rss_kib=%lld polling_rss_kib=%lld longest_stall_ms=%lld "
                "latest_poll_ms=%lld lost_polls=%lld\n",
                servers, interval, replies, expected,
                replies > 0 ? (cpu1 - cpu0) * 1e6 / double(replies) : 0.0, restKiB, pollingKiB,
                longestStall, punctuality.latestMs, lost);
    std::fflush(stdout);
    program.monitor().quit();
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // The child of one size: --one N HOST INTERVAL SECONDS WARMUP
    if (argc >= 7 && qstrcmp(argv[1], "--one") == 0) {
        int childArgc = 1;
        return runOne(childArgc, argv, atoi(argv[2]), QByteArray(argv[3]), atoi(argv[4]),
                      atoi(argv[5]), atoi(argv[6]));
    }

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption sizes(QStringLiteral("servers"), QStringLiteral("Sizes to run."),
                             QStringLiteral("list"), QStringLiteral("10,100,1000,10000"));
    QCommandLineOption interval(QStringLiteral("interval"), QStringLiteral("Poll interval, s."),
                                QStringLiteral("s"), QStringLiteral("1"));
    QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Measured, s."),
                               QStringLiteral("s"), QStringLiteral("20"));
    QCommandLineOption warmup(QStringLiteral("warmup"), QStringLiteral("Before measuring, s."),
                              QStringLiteral("s"), QStringLiteral("5"));
    parser.addOptions({sizes, interval, seconds, warmup});
    parser.process(app);

    const QString nginx = NginxPanel::program();
    NginxPanel panel;
    if (nginx.isEmpty() || !panel.start(nginx)) {
        std::fprintf(stderr, "nginx is needed: %s\n", qPrintable(panel.error()));
        return 1;
    }
    // The memory of one server is the base the others are counted from.
    QStringList runs{QStringLiteral("1")};
    runs += parser.value(sizes).split(QLatin1Char(','), Qt::SkipEmptyParts);
    qint64 baseRest = 0;
    for (const QString &size : std::as_const(runs)) {
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
        if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QDir().mkpath(home.filePath(QStringLiteral("run")));
        QFile::setPermissions(home.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const bool base = size == QLatin1String("1") && &size == &runs.first();
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--one"), size, QString::fromLatin1(panel.base()),
                     parser.value(interval), base ? QStringLiteral("2") : parser.value(seconds),
                     base ? QStringLiteral("1") : parser.value(warmup)});
        child.waitForFinished(-1);
        const QByteArray line = child.readAllStandardOutput().trimmed();
        if (base) {
            for (const QByteArray &field : line.split(' ')) {
                if (field.startsWith("rest_rss_kib="))
                    baseRest = field.mid(13).toLongLong();
            }
            continue;
        }
        qint64 rest = 0;
        for (const QByteArray &field : line.split(' ')) {
            if (field.startsWith("rest_rss_kib="))
                rest = field.mid(13).toLongLong();
        }
        const int n = size.toInt();
        std::printf("%s kib_per_extra_server=%.2f\n", line.constData(),
                    n > 1 ? double(rest - baseRest) / double(n - 1) : 0.0);
        std::fflush(stdout);
    }
    return 0;
}
