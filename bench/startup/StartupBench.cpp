// Times the program's start-up and its resident memory at the moment its window appears,
// beside the same figures for an empty Qt Widgets window of the main window's size. Every
// figure comes from a fresh process, started the way a user starts the program, in temporary
// home and XDG folders, on a private X server (Xvfb) of its own. Run by hand; not a test.
//
// Two parts:
//  - from exec to the window mapped, seen from outside by this program's own X connection:
//    the installed program (myquelvovm) with 1 server beside the smallest Qt Widgets program
//    (bench_startup_empty, nothing but Qt Widgets linked), with VmRSS read at that moment;
//  - where the time goes: the program's start-up steps timed from inside (a copy of main()
//    with a probe that reports the first expose, painted), with 1 and 1,000 servers.
//
//   bench_startup [--runs N] [--offscreen] [--no-session-bus]
//                                            the benchmark (default 9 measured runs per case;
//                                            --offscreen: the inside part without an X server;
//                                            --no-session-bus: no D-Bus session bus, where
//                                            every start is made with a private one otherwise)
//   bench_startup --child-program            one start of the program (what the benchmark starts)
//   bench_startup --child-empty              an empty window, but in this binary with its libraries

#include "app/Application.h"
#include "ProgramInfo.h"
#include "app/AppData.h"
#include "app/CoreDumps.h"
#include "gui/windows/DeferredWindowIcon.h"
#include "gui/windows/FirstPaint.h"
#include "gui/windows/MainWindow.h"
#include "app/QuelvoApplication.h"
#include "app/SingleInstance.h"
#include "bench/startup/MappingMemory.h"
#include "bench/startup/ShownProbe.h"
#include "bench/startup/Spread.h"
#include "bench/startup/WindowMapWatch.h"
#include "net/CurlNetwork.h"
#include "core/QuelvoVM.h"
#include "tests/support/SessionBus.h"
#include "tests/support/XvfbDisplay.h"
#include "gui/widgets/Dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#ifndef BENCH_EMPTY_WINDOW_PATH
#error "BENCH_EMPTY_WINDOW_PATH must name the empty-window executable"
#endif
#ifndef BENCH_PROGRAM_PATH
#error "BENCH_PROGRAM_PATH must name the program's executable"
#endif

namespace {

constexpr int DefaultRuns = 9;
constexpr int ChildTimeoutMs = 120000;

// The same steps as the program's main(), with the probe installed first.
int runProgramChild(int argc, char *argv[])
{
    ShownProbe::mark("main");
    disableCoreDumps();
    QuelvoApplication app(argc, argv);
    ShownProbe probe;
    app.installEventFilter(&probe);
    QGuiApplication::setDesktopFileName(ApplicationId);
    DeferredWindowIcon windowIcon;
    ShownProbe::mark("application");

    SingleInstance instance;
    if (!instance.claim()) {
        std::fprintf(stderr, "another copy of the program runs and took the hand-over\n");
        return 2;
    }
    ShownProbe::mark("instance");
    const QString configFolder = GetAppDataFolder();
    AppDataDir = dataDirFor(configFolder);
    const DataFolderResult folder = prepareDataFolder(AppDataDir, configFolder);
    if (!folder.ok) {
        std::fprintf(stderr, "%s\n", qPrintable(folder.message));
        return 2;
    }
    ShownProbe::mark("folder");
    // A box would wait for a click that never comes; fail the run instead.
    Dialogs::setHandler([](const Dialogs::Request &request) -> Dialogs::Answer {
        std::fprintf(stderr, "the program asked: %s\n", qPrintable(request.text));
        std::fflush(stderr);
        std::_Exit(3);
    });

    CurlNetwork::setStartOnFirstTransfer(true);
    Application program;
    TQuelVM &window = program.window();
    QObject::connect(&instance, &SingleInstance::showRequested, &window,
                     [&window] { window.showMainWindow(InstanceToken); });
    QObject::connect(&window.firstPaint(), &FirstPaint::painted, &windowIcon,
                     &DeferredWindowIcon::give);
    ShownProbe::mark("window");
    window.show();
    const int result = app.exec();
    std::printf("entries=%d\n", ServerList ? ServerList->count() : -1);
    return result;
}

int runEmptyChild(int argc, char *argv[])
{
    ShownProbe::mark("main");
    QApplication app(argc, argv);
    ShownProbe probe;
    app.installEventFilter(&probe);
    ShownProbe::mark("application");
    QWidget window;
    window.setFixedSize(TQuelVM::ClientWidth, TQuelVM::ClientHeight);
    ShownProbe::mark("window");
    window.show();
    return app.exec();
}

QByteArray serversFile(int count)
{
    // Plain key and hash, unmonitored: reading them costs no decryption and nothing polls.
    QByteArray text = "\xEF\xBB\xBF// Api hash/key are setup in your QuelvoVM control panel/Api "
                      "settings\r\n<VMs>\r\n";
    for (int i = 1; i <= count; ++i) {
        const QByteArray n = QByteArray::number(i);
        text += "  <VM>\r\n"
                "    <ServerName>Server "
                + n
                + "</ServerName> // just a name\r\n"
                  "    <Host>http://127.0.0.1:9/panel"
                + n
                + "/</Host> // IP/URL of the VM control "
                  "panel. specify http/https\r\n"
                  "    <Key>key-"
                + n
                + "-0123456789abcdef</Key> // Api Key, obtain it in the "
                  "control panel api settings\r\n"
                  "    <Hash>hash-"
                + n
                + "-0123456789abcdef0123456789abcdef</Hash> // Api Hash, "
                  "obtain it in the control panel api settings\r\n"
                  "    <EnableMonitor>0</EnableMonitor> // 0/1 enable monitoring\r\n"
                  "    <MonitorInterval>60</MonitorInterval> // Interval in seconds between "
                  "checks\r\n"
                  "  </VM>\r\n";
    }
    text += "</VMs>\r\n";
    return text;
}

struct Case {
    QString title;
    QString program;
    QStringList arguments;
    int servers = -1;  // -1: no settings file (empty windows)
    QProcessEnvironment environment;

    std::vector<double> startMs;
    std::vector<double> cpuMs;
    std::vector<double> rssKb;
    std::vector<double> anonKb;
    std::vector<double> heapBytes;
    // Time spent in each start-up step, in the order the steps came.
    QList<QByteArray> steps;
    QHash<QByteArray, std::vector<double>> stepMs;
};

// Where a start runs: an X display (none: the offscreen platform) and a D-Bus session bus
// (none: no bus at all, as outside a desktop session).
struct Desktop {
    QString display;
    QString bus;
};

// Makes the home and XDG folders of one start under root, with a "Servers.xml" of that many
// servers unless servers is negative, and returns the environment a start there gets on that
// desktop. Empty when a folder cannot be made.
std::optional<QProcessEnvironment> prepareHome(const QString &root, int servers,
                                               const Desktop &desktop)
{
    const QStringList folders = {QStringLiteral("/home"), QStringLiteral("/config"),
                                 QStringLiteral("/data"), QStringLiteral("/cache"),
                                 QStringLiteral("/runtime")};
    for (const QString &folder : folders) {
        if (!QDir().mkpath(root + folder))
            return std::nullopt;
    }
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LD_PRELOAD",
                             "QT_LOGGING_RULES", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(QString::fromLatin1(name));
    if (desktop.display.isEmpty()) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), desktop.display);
    }
    if (!desktop.bus.isEmpty())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), desktop.bus);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));

    if (servers < 0)
        return env;
    const QString dataDir = root + QStringLiteral("/config/MyQuelvoVM");
    if (!QDir().mkpath(dataDir))
        return std::nullopt;
    QFile::setPermissions(dataDir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile file(dataDir + QStringLiteral("/Servers.xml"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(serversFile(servers)) < 0)
        return std::nullopt;
    return env;
}

qint64 vmRssKb(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// A program started until its window is mapped, then ended.
struct MappedCase {
    QString title;
    QString program;
    QStringList arguments;
    int servers = -1;
    std::vector<double> startMs;
    std::vector<double> rssKb;
    MappingMemory memory;
};

// One fresh start in folders of its own under root; false (with a message) when no window of
// the process was mapped.
bool runMapped(MappedCase &c, const QString &root, const Desktop &desktop, WindowMapWatch &watch,
               bool record)
{
    const std::optional<QProcessEnvironment> env = prepareHome(root, c.servers, desktop);
    if (!env) {
        std::fprintf(stderr, "cannot prepare the folders of %s\n", qPrintable(c.title));
        return false;
    }
    QProcess child;
    child.setProcessEnvironment(*env);
    child.setProgram(c.program);
    child.setArguments(c.arguments);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setStandardOutputFile(QProcess::nullDevice());
    const qint64 started = monotonicNs();
    child.start();
    QString error;
    std::optional<qint64> mapped;
    qint64 rss = -1;
    if (child.waitForStarted(ChildTimeoutMs)) {
        mapped = watch.waitForMap(child.processId(), ChildTimeoutMs, &error);
        // Read at once: this is the memory of the process the moment its window appeared.
        rss = vmRssKb(child.processId());
        if (record)
            c.memory.add(residentKbByMapping(child.processId()));
    } else {
        error = child.errorString();
    }
    child.kill();
    child.waitForFinished(ChildTimeoutMs);
    if (!mapped || rss < 0) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(c.title),
                     qPrintable(error.isEmpty() ? QStringLiteral("no memory figure") : error));
        return false;
    }
    if (record) {
        c.startMs.push_back(double(*mapped - started) / 1e6);
        c.rssKb.push_back(double(rss));
    }
    return true;
}

QHash<QByteArray, QByteArray> keyValues(const QByteArray &output)
{
    QHash<QByteArray, QByteArray> values;
    for (const QByteArray &word : output.simplified().split(' ')) {
        const qsizetype equals = word.indexOf('=');
        if (equals > 0)
            values.insert(word.left(equals), word.mid(equals + 1));
    }
    return values;
}

// One start; false (with a message) when the child did not show its window properly.
bool runOnce(Case &c, bool record)
{
    QProcess child;
    child.setProcessEnvironment(c.environment);
    child.setProgram(c.program);
    child.setArguments(c.arguments);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    const qint64 started = monotonicNs();
    child.start();
    if (!child.waitForStarted(ChildTimeoutMs) || !child.waitForFinished(ChildTimeoutMs)) {
        std::fprintf(stderr, "%s: did not finish: %s\n", qPrintable(c.title),
                     qPrintable(child.errorString()));
        child.kill();
        child.waitForFinished();
        return false;
    }
    const QByteArray output = child.readAllStandardOutput();
    const auto values = keyValues(output);
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0
        || !values.contains("shown_ns") || values.value("paints").toInt() <= 0) {
        std::fprintf(stderr, "%s: bad run (exit %d)\n%s%s", qPrintable(c.title), child.exitCode(),
                     output.constData(), child.readAllStandardError().constData());
        return false;
    }
    if (c.servers >= 0 && values.value("entries").toInt() != c.servers) {
        std::fprintf(stderr, "%s: the program loaded %s servers, not %d\n", qPrintable(c.title),
                     values.value("entries").constData(), c.servers);
        return false;
    }
    if (!record)
        return true;
    c.startMs.push_back(double(values.value("shown_ns").toLongLong() - started) / 1e6);
    c.cpuMs.push_back(values.value("cpu_us").toDouble() / 1000);
    c.rssKb.push_back(values.value("rss_kb").toDouble());
    c.anonKb.push_back(values.value("anon_kb").toDouble());
    c.heapBytes.push_back(values.value("heap_bytes").toDouble());
    // Steps: from process start to main(), between the marks, and from the last one to shown.
    qint64 previous = started;
    for (const QByteArray &word : output.simplified().split(' ')) {
        if (!word.startsWith("at_"))
            continue;
        const qsizetype equals = word.indexOf('=');
        const QByteArray step = word.mid(3, equals - 3);
        const qint64 at = word.mid(equals + 1).toLongLong();
        if (!c.steps.contains(step))
            c.steps.append(step);
        c.stepMs[step].push_back(double(at - previous) / 1e6);
        previous = at;
    }
    if (!c.steps.contains("shown"))
        c.steps.append("shown");
    c.stepMs["shown"].push_back(double(values.value("shown_ns").toLongLong() - previous) / 1e6);
    return true;
}

// The machine's 1, 5 and 15 minute load averages: figures taken on a busy machine spread more.
QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.mid(0, 3).join(' ');
}

// The goal figures: exec to the window mapped, and VmRSS then.
bool runMappedPart(int runs, const QString &root, const Desktop &desktop)
{
    WindowMapWatch watch;
    QString error;
    if (!watch.connect(desktop.display, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    std::vector<MappedCase> cases(3);
    cases[0].title = QStringLiteral("empty Qt Widgets window, 540 x 230");
    cases[0].program = QStringLiteral(BENCH_EMPTY_WINDOW_PATH);
    cases[1].title = QStringLiteral("program, 1 server");
    cases[1].program = QStringLiteral(BENCH_PROGRAM_PATH);
    cases[1].servers = 1;
    cases[2].title = QStringLiteral("the same window with one line of text");
    cases[2].program = QStringLiteral(BENCH_EMPTY_WINDOW_PATH);
    cases[2].arguments = {QStringLiteral("--with-text")};

    const QByteArray loadBefore = loadAverage();
    int start = 0;
    auto nextRoot = [&root, &start] {
        return root + QStringLiteral("/mapped") + QString::number(start++);
    };
    // One unmeasured round warms the file cache and the font cache; then the cases take turns.
    for (MappedCase &c : cases) {
        if (!runMapped(c, nextRoot(), desktop, watch, false))
            return false;
    }
    for (int round = 0; round < runs; ++round) {
        for (size_t k = 0; k < cases.size(); ++k) {
            MappedCase &c = cases[(k + size_t(round)) % cases.size()];
            if (!runMapped(c, nextRoot(), desktop, watch, true))
                return false;
        }
    }
    std::printf("Exec to the window mapped on a private Xvfb, seen from outside; VmRSS then\n");
    std::printf("%s\n", desktop.bus.isEmpty() ? "no D-Bus session bus (--no-session-bus)"
                                              : "with a private D-Bus session bus, as a desktop "
                                                "session has");
    std::printf("%d fresh starts per case after one warm-up round, each in new home folders\n",
                runs);
    std::printf("load average before: %s, after: %s\n\n", loadBefore.constData(),
                loadAverage().constData());
    std::printf("%-44s %27s %9s\n", "case", "mapped ms: median (min-max)", "VmRSS KB");
    for (const MappedCase &c : cases) {
        std::printf("%-44s %9.1f (%6.1f - %6.1f) %9.0f\n", qPrintable(c.title), median(c.startMs),
                    minimum(c.startMs), maximum(c.startMs), median(c.rssKb));
    }
    const double timeRatio = median(cases[1].startMs) / median(cases[0].startMs);
    const double rssRatio = median(cases[1].rssKb) / median(cases[0].rssKb);
    std::printf("\nmapped, program with 1 server / empty window: %.2fx (goal: at most 1.5x, %s)\n",
                timeRatio, timeRatio <= 1.5 ? "met" : "missed");
    std::printf("  the same from the fastest run of each: %.2fx\n",
                minimum(cases[1].startMs) / minimum(cases[0].startMs));
    std::printf("VmRSS, program with 1 server / empty window: %.2fx (goal: at most 1.3x, %s)\n\n",
                rssRatio, rssRatio <= 1.3 ? "met" : "missed");
    std::printf(
        "for comparison, program / window with one line of text: %.2fx mapped, %.2fx VmRSS\n\n",
        median(cases[1].startMs) / median(cases[2].startMs),
        median(cases[1].rssKb) / median(cases[2].rssKb));
    std::printf("Where the program's memory is more than the empty window's at that moment:\n");
    printLargestDifferences(cases[1].memory, cases[0].memory, 16);
    std::printf("\nand what one line of text adds to the empty window:\n");
    printLargestDifferences(cases[2].memory, cases[0].memory, 8);
    std::printf("\n");
    return true;
}

int runBenchmark(int runs, bool offscreen, bool sessionBus)
{
    QTemporaryDir root;
    if (!root.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    XvfbDisplay xvfb;
    QString error;
    if (!xvfb.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // A desktop session has a session bus. Without one, the first question the accessibility
    // support asks (as a label's text is set) makes libdbus start a bus of its own through
    // dbus-launch, which no start in a desktop session pays for.
    SessionBus bus;
    if (sessionBus && !bus.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const Desktop desktop{xvfb.name(), bus.address()};
    if (!runMappedPart(runs, root.path(), desktop))
        return 1;
    const Desktop inside{offscreen ? QString() : xvfb.name(), bus.address()};
    const QString self = QCoreApplication::applicationFilePath();
    std::vector<Case> cases(4);
    cases[0].title = QStringLiteral("empty Qt Widgets window, 540 x 230");
    cases[0].program = QStringLiteral(BENCH_EMPTY_WINDOW_PATH);
    cases[0].arguments = {QStringLiteral("--report-shown")};
    cases[1].title = QStringLiteral("same empty window in the program's binary");
    cases[1].program = self;
    cases[1].arguments = {QStringLiteral("--child-empty")};
    cases[2].title = QStringLiteral("program, 1 server");
    cases[2].program = self;
    cases[2].arguments = {QStringLiteral("--child-program")};
    cases[2].servers = 1;
    cases[3].title = QStringLiteral("program, 1,000 servers");
    cases[3].program = self;
    cases[3].arguments = {QStringLiteral("--child-program")};
    cases[3].servers = 1000;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::optional<QProcessEnvironment> env = prepareHome(
            root.path() + QStringLiteral("/case") + QString::number(i), cases[i].servers, inside);
        if (env) {
            cases[i].environment = *env;
        } else {
            std::fprintf(stderr, "cannot prepare the folders of %s\n", qPrintable(cases[i].title));
            return 1;
        }
    }

    const QByteArray loadBefore = loadAverage();
    // One unmeasured round warms the file cache and the font cache; then the cases take turns,
    // in a rotating order, so a slow moment of the machine does not land on one case only.
    for (Case &c : cases) {
        if (!runOnce(c, false))
            return 1;
    }
    for (int round = 0; round < runs; ++round) {
        for (size_t k = 0; k < cases.size(); ++k) {
            Case &c = cases[(k + size_t(round)) % cases.size()];
            if (!runOnce(c, true))
                return 1;
        }
    }

    std::printf("Where the time goes: start-up to the first expose, painted, timed from inside\n");
    std::printf("%d runs per case after one warm-up round, fresh process each, %s, %s\n", runs,
                offscreen ? "offscreen platform" : "on the same Xvfb",
                sessionBus ? "with the session bus" : "no session bus");
    std::printf("load average before: %s, after: %s\n\n", loadBefore.constData(),
                loadAverage().constData());
    std::printf("%-44s %27s %7s %9s %10s %8s\n", "case", "start-up ms: median (min-max)", "CPU ms",
                "VmRSS KB", "RssAnon KB", "heap KB");
    for (const Case &c : cases) {
        std::printf("%-44s %9.1f (%6.1f - %6.1f) %7.1f %9.0f %10.0f %8.0f\n", qPrintable(c.title),
                    median(c.startMs), minimum(c.startMs), maximum(c.startMs), median(c.cpuMs),
                    median(c.rssKb), median(c.anonKb), median(c.heapBytes) / 1024);
    }

    std::printf(
        "\nwhere the time goes, median ms per step (each step ends at the named moment):\n");
    const char *stepNames[][2] = {
        {"main", "process start to main() (loading, linking)"},
        {"application", "application object"},
        {"instance", "single-instance lock and socket"},
        {"folder", "data folder check"},
        {"window", "window built (settings read, entries made)"},
        {"shown", "shown: first expose, painted"},
    };
    std::printf("%-44s", "step");
    for (const Case &c : cases)
        std::printf(" %9s", c.servers < 0 ? "empty" : c.servers == 1 ? "1 server" : "1,000");
    std::printf("\n");
    for (const auto &[step, title] : stepNames) {
        std::printf("%-44s", title);
        for (const Case &c : cases) {
            if (c.stepMs.contains(step))
                std::printf(" %9.1f", median(c.stepMs.value(step)));
            else
                std::printf(" %9s", "-");
        }
        std::printf("\n");
    }

    const double empty = median(cases[0].startMs);
    const double one = median(cases[2].startMs);
    const double ratio = one / empty;
    const double perEntryRss = (median(cases[3].rssKb) - median(cases[2].rssKb)) * 1024 / 999;
    const double perEntryAnon = (median(cases[3].anonKb) - median(cases[2].anonKb)) * 1024 / 999;
    const double perEntryHeap = (median(cases[3].heapBytes) - median(cases[2].heapBytes)) / 999;
    const double perEntryTime = (median(cases[3].startMs) - one) / 999 * 1000;
    std::printf("\nshown, program with 1 server / empty window: %.2fx\n", ratio);
    std::printf("  the same from the fastest run of each: %.2fx; in CPU time (median): %.2fx\n",
                minimum(cases[2].startMs) / minimum(cases[0].startMs),
                median(cases[2].cpuMs) / median(cases[0].cpuMs));
    std::printf("start-up, empty window in the program's binary / empty window: %.2fx\n",
                median(cases[1].startMs) / empty);
    std::printf("memory per extra server, (VmRSS(1,000) - VmRSS(1)) / 999: %.1f KB "
                "(goal: under 10 KB, %s)\n",
                perEntryRss / 1024, perEntryRss < 10 * 1024 ? "met" : "missed");
    std::printf("  of which anonymous memory: %.1f KB, malloc heap in use: %.1f KB\n",
                perEntryAnon / 1024, perEntryHeap / 1024);
    std::printf("start-up time per extra server: %.1f us\n", perEntryTime);
    return 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--child-program") == 0)
            return runProgramChild(argc, argv);
        if (std::strcmp(argv[i], "--child-empty") == 0)
            return runEmptyChild(argc, argv);
    }
    QCoreApplication app(argc, argv);
    int runs = DefaultRuns;
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype runsAt = arguments.indexOf(QStringLiteral("--runs"));
    if (runsAt > 0 && runsAt + 1 < arguments.size())
        runs = std::max(1, arguments.at(runsAt + 1).toInt());
    return runBenchmark(runs, arguments.contains(QStringLiteral("--offscreen")),
                        !arguments.contains(QStringLiteral("--no-session-bus")));
}
