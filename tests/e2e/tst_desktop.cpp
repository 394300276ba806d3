#include "storage/settings/DesktopPreferences.h"
#include "tests/support/TrayHost.h"
#include "tests/e2e/CloseRequest.h"
#include "tests/support/XDriver.h"
#include "tests/support/XvfbDisplay.h"
#include "storage/history/HistoryStore.h"
#include "storage/history/SqliteConnection.h"
#include "storage/history/SqliteError.h"
#include "storage/settings/KeyProtection.h"
#include "tests/support/PanelSimProcess.h"
#include "tests/support/ServersFileText.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

// The built program on a real X server, driven from outside like a user would: clicks and keys
// through xdotool, the panel simulator as a separate process, and what happened read from the
// simulator's control endpoint, from pictures of the screen and from the files on disk.
class DesktopTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void monitorSwitchFillsDisplayFromPanel();
    void bootButtonSwitchesOfflineServerOn();
    void secondStartRaisesFirstWindowAndEnds();
    void minimizedStartKeepsOutOfTheWay_data();
    void minimizedStartKeepsOutOfTheWay();
    void secondStartDuringFirstStartRaisesSettings();
    void firstStartAsksForServersAndWritesEmptyList();
    void serverTypedIntoSettingsIsStoredProtectedAndPolled();
    void trayIconFollowsTheServersAndChecksAllNow();
    void keepRunningInTrayOutlivesTheWindow_data();
    void keepRunningInTrayOutlivesTheWindow();
    void minimizedStartGoesToTheTray();
    void pollsLeaveTheirStatesInTheHistoryFile();

private:
    QProcessEnvironment programEnvironment() const;
    QProcess *startProcess(const QString &program, const QStringList &arguments,
                           const QProcessEnvironment &environment);
    QProcess *startProgram();
    bool startSim(const QJsonArray &servers);
    bool writeServers(const QList<QByteArray> &vmBlocks);
    quint64 waitForWindow(const QString &title);
    bool waitUntilPainted(quint64 window);
    quint64 startCoverWindow();
    bool isAbove(quint64 upper, quint64 lower) const;
    bool secondCopyEndsAtOnce();
    bool startTrayHost();
    quint64 trayIconWindow() const;
    quint64 waitForTrayIcon();
    quint64 windowFromTrayIcon();
    bool trayIconShows(quint64 icon, const QColor &colour);
    bool chooseFromTrayMenu(quint64 icon, int itemsDown);
    int requestsOf(const QByteArray &key);
    QSet<QByteArray> programWindows() const;

    XvfbDisplay m_display;
    std::unique_ptr<TrayHost> m_trayHost;
    std::unique_ptr<XDriver> m_x;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<PanelSimProcess> m_sim;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

namespace {

const QString MainTitle = QStringLiteral("My Quelvo VM 0.5 beta");
const QString SettingsTitle = QStringLiteral("Edit VM Settings");
const QString NameBoxTitle = QStringLiteral("Enter server name");
constexpr int WindowTimeoutMs = 30000;
// The sizes of the program's icon that its windows hand the window manager (Qt leaves the
// largest, 256 pixels, out).
const QList<QSize> WindowIconSizes = {QSize(16, 16), QSize(22, 22), QSize(24, 24),  QSize(32, 32),
                                      QSize(48, 48), QSize(64, 64), QSize(128, 128)};
constexpr int PanelTimeoutMs = 30000;
const QString ProgramClass = QStringLiteral("myquelvovm");
// The tray icon's colours: grey with nothing monitored, green all online, amber a panel error.
const QColor TrayGrey(128, 128, 128);
const QColor TrayGreen(0, 128, 0);
const QColor TrayAmber(255, 176, 0);
// The tray menu's items from the top, as the arrow keys reach them with one server listed.
constexpr int CheckAllItem = 2;
constexpr int MonitoringItem = 3;

// Client coordinates of the main window with one server (no tile strip): the top bar is 33
// pixels high and the status area starts right below it.
constexpr int StatusTop = 33;
const QPoint MonitorSwitchCentre(4 + 25 / 2, 4 + 26 / 2);
const QPoint BootCentre(300 + 55 / 2, 4 + 26 / 2);
// Client coordinates in the settings window: the fields lie on a panel 29 pixels down.
constexpr int FieldsTop = 29;
const QPoint AddCentre(4 + 55 / 2, 5 + 21 / 2);
const QPoint HostField(11 + 100, FieldsTop + 129 + 10);
const QPoint KeyField(11 + 100, FieldsTop + 179 + 10);
const QPoint HashField(12 + 100, FieldsTop + 229 + 10);
const QPoint MonitorCheckBox(12 + 6, FieldsTop + 256 + 8);
const QPoint SaveCentre(295 + 55 / 2, FieldsTop + 243 + 37 / 2);
const QRect StatusLabelCaption(27, StatusTop + 4, 40, 16);  // "Status:"
const QRect StatusText(68, StatusTop + 4, 160, 16);
const QRect DiskBar(86, StatusTop + 43, 400, 24);
const QRect MemoryBar(86, StatusTop + 86, 400, 24);
const QRect BandwidthBar(86, StatusTop + 128, 400, 24);

const QColor CaptionBlue(0, 128, 255);
const QColor OnlineGreen(0, 128, 0);
const QColor ProgressOrange(255, 128, 0);
const QColor ErrorBlue(0, 0, 255);
const QColor LowUseGreen(128, 255, 128);
const QColor MiddleUseOrange(255, 128, 64);
const QColor HighUseRose(255, 0, 128);

// Text is drawn smoothed and bars with a gloss, so colours are compared with some room.
constexpr int ColourTolerance = 48;

const QByteArray WebKey = "E2EWEBKEY1";
const QByteArray WebHash = "0f1e2d3c4b5a69788796a5b4c3d2e1f0aa55aa55";
const QByteArray DbKey = "E2EDBKEY2";
const QByteArray DbHash = "a1b2c3d4e5f60718293a4b5c6d7e8f9001122334";

constexpr qint64 GiB = 1024LL * 1024 * 1024;

bool near(const QColor &a, const QColor &b, int tolerance = ColourTolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

int countNear(const QImage &image, const QRect &area, const QColor &colour)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (near(image.pixelColor(x, y), colour))
                ++count;
        }
    }
    return count;
}

// Enough pixels of that colour for a few letters drawn in it.
bool showsTextIn(const QImage &image, const QRect &area, const QColor &colour)
{
    return countNear(image, area, colour) >= 12;
}

// Width from the leftmost to the rightmost pixel of that colour; 0 when there is none.
int textWidth(const QImage &image, const QRect &area, const QColor &colour)
{
    int left = area.right() + 1;
    int right = area.left() - 1;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (near(image.pixelColor(x, y), colour)) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
        }
    }
    return right >= left ? right - left + 1 : 0;
}

QColor barFillAt(const QImage &image, const QRect &bar, int percentOfWidth)
{
    return image.pixelColor(bar.left() + bar.width() * percentOfWidth / 100,
                            bar.top() + bar.height() / 2);
}

QString describe(const QColor &colour)
{
    return QStringLiteral("RGB(%1,%2,%3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

QJsonObject usage(qint64 total, qint64 used)
{
    return {{QStringLiteral("total"), total}, {QStringLiteral("used"), used}};
}

QJsonObject simServer(const QByteArray &key, const QByteArray &hash, const QString &hostName,
                      const QString &address, bool online)
{
    return {
        {QStringLiteral("key"), QString::fromLatin1(key)},
        {QStringLiteral("hash"), QString::fromLatin1(hash)},
        {QStringLiteral("hostname"), hostName},
        {QStringLiteral("ipaddress"), address},
        {QStringLiteral("ipaddr"),
         QJsonArray{address, QStringLiteral("192.0.2.11"), QStringLiteral("2001:db8::10")}},
        {QStringLiteral("state"), online ? QStringLiteral("online") : QStringLiteral("offline")},
        // 34 % of the disk, 59 % of the memory and 90 % of the bandwidth: one bar in each
        // of the three colours.
        {QStringLiteral("hdd"), usage(50 * GiB, 17 * GiB)},
        {QStringLiteral("mem"), usage(2 * GiB, 1288490188)},
        {QStringLiteral("bw"), usage(1024 * GiB, 922 * GiB)}};
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool makePrivateFolder(const QString &path)
{
    return QDir().mkpath(path)
           && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                              | QFileDevice::ExeOwner);
}

}  // namespace

void DesktopTest::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        QSKIP("Xvfb is not installed (scripts/setup-deps.sh installs it)");
    const QStringList missing = XDriver::missingTools();
    if (missing.contains(QStringLiteral("xdotool")))
        QSKIP("xdotool is not installed (scripts/setup-deps.sh installs it)");
    QVERIFY2(missing.isEmpty(),
             qPrintable(QStringLiteral("missing tools (scripts/setup-deps.sh installs them): %1")
                            .arg(missing.join(QStringLiteral(", ")))));
    QString error;
    QVERIFY2(m_display.start(&error), qPrintable(error));
    m_x = std::make_unique<XDriver>(m_display.environment());
}

void DesktopTest::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    QVERIFY(makePrivateFolder(m_home->filePath(QStringLiteral("config"))));
    QVERIFY(makePrivateFolder(m_home->filePath(QStringLiteral("data"))));
    QVERIFY(makePrivateFolder(m_home->filePath(QStringLiteral("run"))));
}

void DesktopTest::cleanup()
{
    if (QTest::currentTestFailed() && m_x) {
        // What the screen showed when it went wrong, for whoever reads the log. It goes beside
        // the test program in the build folder, wherever the test was started from, so it never
        // lands in the source tree.
        const QString file =
            QDir(QCoreApplication::applicationDirPath())
                .absoluteFilePath(QStringLiteral("e2e-failure-%1.png")
                                      .arg(QString::fromLatin1(QTest::currentTestFunction())));
        if (m_x->grabScreen().save(file))
            qWarning("screen at the failure: %s", qPrintable(file));
    }
    while (!m_processes.empty()) {
        QProcess *process = m_processes.back().get();
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(10000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        m_processes.pop_back();
    }
    m_sim.reset();
    // The other runs have no tray, as the program always knew it.
    if (m_trayHost) {
        m_trayHost->stop();
        m_trayHost.reset();
    }
    m_home.reset();
}

void DesktopTest::cleanupTestCase()
{
    m_x.reset();
    m_display.stop();
}

// A window of another program that covers the whole screen, mapped on top of everything.
quint64 DesktopTest::startCoverWindow()
{
    const QString coverTitle = QStringLiteral("E2E cover window");
    if (!startProcess(QStringLiteral("xmessage"),
                      {QStringLiteral("-title"), coverTitle, QStringLiteral("-geometry"),
                       QStringLiteral("1024x768+0+0"), QStringLiteral("cover")},
                      m_display.environment()))
        return 0;
    return waitForWindow(coverTitle);
}

bool DesktopTest::isAbove(quint64 upper, quint64 lower) const
{
    const QList<quint64> order = m_x->stackingTopFirst();
    const qsizetype upperAt = order.indexOf(upper);
    const qsizetype lowerAt = order.indexOf(lower);
    return upperAt >= 0 && lowerAt >= 0 && upperAt < lowerAt;
}

// Starts the program while a copy of it runs: the new copy must end by itself, with code 0.
bool DesktopTest::secondCopyEndsAtOnce()
{
    QProcess *second = startProgram();
    return second && second->waitForFinished(WindowTimeoutMs)
           && second->exitStatus() == QProcess::NormalExit && second->exitCode() == 0;
}

QProcessEnvironment DesktopTest::programEnvironment() const
{
    QProcessEnvironment env = m_display.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("HOME"), m_home->path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home->filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("NO_PROXY"), QStringLiteral("127.0.0.1,localhost"));
    env.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1,localhost"));
    return env;
}

QProcess *DesktopTest::startProcess(const QString &program, const QStringList &arguments,
                                    const QProcessEnvironment &environment)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(program, arguments);
    if (!process->waitForStarted(WindowTimeoutMs))
        return nullptr;
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

QProcess *DesktopTest::startProgram()
{
    return startProcess(QStringLiteral(MYQUELVOVM_PATH), {}, programEnvironment());
}

bool DesktopTest::startSim(const QJsonArray &servers)
{
    PanelSimProcess::Options options;
    options.config = m_home->filePath(QStringLiteral("panel.json"));
    if (!PanelSimProcess::writeConfig(options.config, servers))
        return false;
    m_sim = std::make_unique<PanelSimProcess>();
    if (!m_sim->start(QStringLiteral(QUELVO_PANELSIM_PATH), options)) {
        qWarning("%s", qPrintable(m_sim->error()));
        return false;
    }
    return true;
}

bool DesktopTest::writeServers(const QList<QByteArray> &vmBlocks)
{
    const QString folder = m_home->filePath(QStringLiteral("config/MyQuelvoVM"));
    if (!makePrivateFolder(folder))
        return false;
    const QByteArray text = serversFileText(vmBlocks, "servers for the end-to-end run");
    QFile file(folder + QStringLiteral("/Servers.xml"));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

quint64 DesktopTest::waitForWindow(const QString &title)
{
    quint64 window = 0;
    if (!QTest::qWaitFor([&] { return (window = m_x->visibleWindow(title)) != 0; },
                         WindowTimeoutMs))
        return 0;
    return window;
}

// The window has been drawn once it shows the blue "Status:" caption; clicks sent before that
// could reach a window that is mapped but not yet taking input.
bool DesktopTest::waitUntilPainted(quint64 window)
{
    return QTest::qWaitFor(
        [&] { return showsTextIn(m_x->grab(window), StatusLabelCaption, CaptionBlue); },
        WindowTimeoutMs);
}

void DesktopTest::monitorSwitchFillsDisplayFromPanel()
{
    QVERIFY(startSim({simServer(WebKey, WebHash, QStringLiteral("web1.example.net"),
                                QStringLiteral("192.0.2.10"), true)}));
    // Watched, with an interval long enough that no second poll moves the activity bar while
    // the picture is taken.
    QVERIFY(
        writeServers({serverLines("Web server", m_sim->httpBase(), WebKey, WebHash, true, 600)}));
    QVERIFY(startProgram());
    const quint64 window = waitForWindow(MainTitle);
    QVERIFY2(window, "the main window did not appear");
    QVERIFY2(waitUntilPainted(window), "the main window was never drawn");
    // The window gets its icon, every size of it, once it has been painted.
    QTRY_COMPARE_WITH_TIMEOUT(m_x->iconSizes(window), WindowIconSizes, WindowTimeoutMs);

    QCOMPARE(m_sim->state().value(QLatin1String("totalRequests")).toInt(-1), 0);
    const QImage before = m_x->grab(window);
    QVERIFY(!showsTextIn(before, StatusText, OnlineGreen));

    QVERIFY(m_x->click(window, MonitorSwitchCentre));

    QTRY_VERIFY_WITH_TIMEOUT(m_sim->server(WebKey).value(QLatin1String("requests")).toInt() >= 1,
                             PanelTimeoutMs);
    const QJsonObject server = m_sim->server(WebKey);
    QCOMPARE(server.value(QLatin1String("lastAction")).toString(), QStringLiteral("info"));
    QCOMPARE(server.value(QLatin1String("lastBody")).toString().toLatin1(),
             "key=" + WebKey + "&hash=" + WebHash
                 + "&action=info&ipaddr=true&hdd=true&mem=true&bw=true&status=true");

    QImage shown;
    const bool filled = QTest::qWaitFor(
        [&] {
            shown = m_x->grab(window);
            return showsTextIn(shown, StatusText, OnlineGreen)
                   && near(barFillAt(shown, DiskBar, 2), LowUseGreen)
                   && near(barFillAt(shown, MemoryBar, 2), MiddleUseOrange)
                   && near(barFillAt(shown, BandwidthBar, 2), HighUseRose);
        },
        PanelTimeoutMs);
    QVERIFY2(filled, qPrintable(QStringLiteral("green status pixels %1; bars %2, %3, %4")
                                    .arg(countNear(shown, StatusText, OnlineGreen))
                                    .arg(describe(barFillAt(shown, DiskBar, 2)),
                                         describe(barFillAt(shown, MemoryBar, 2)),
                                         describe(barFillAt(shown, BandwidthBar, 2)))));
    // Each bar is filled only as far as its figure.
    QVERIFY(!near(barFillAt(shown, DiskBar, 45), LowUseGreen));
    QVERIFY(near(barFillAt(shown, DiskBar, 30), LowUseGreen));
    QVERIFY(!near(barFillAt(shown, MemoryBar, 65), MiddleUseOrange));
    QVERIFY(!near(barFillAt(shown, BandwidthBar, 97), HighUseRose));
    QVERIFY(!showsTextIn(shown, StatusText, ProgressOrange));
    QVERIFY(!showsTextIn(shown, StatusText, ErrorBlue));

    // QUELVO_E2E_SCREENSHOT names a file that gets the picture of the filled window.
    const QString screenshot = qEnvironmentVariable("QUELVO_E2E_SCREENSHOT");
    if (!screenshot.isEmpty())
        QVERIFY(shown.save(screenshot));
}

void DesktopTest::bootButtonSwitchesOfflineServerOn()
{
    QJsonObject database = simServer(DbKey, DbHash, QStringLiteral("db1.example.net"),
                                     QStringLiteral("192.0.2.20"), false);
    // The panel carries out the first command but never answers it, so the window can be seen
    // waiting; the next request gets its answer.
    database.insert(QStringLiteral("fault"),
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("hang")},
                                {QStringLiteral("count"), 1}});
    QVERIFY(startSim({database}));
    QVERIFY(writeServers({serverLines("Database", m_sim->httpBase(), DbKey, DbHash, false, 5)}));
    QVERIFY(startProgram());
    const quint64 window = waitForWindow(MainTitle);
    QVERIFY2(window, "the main window did not appear");
    QVERIFY2(waitUntilPainted(window), "the main window was never drawn");
    QCOMPARE(m_sim->server(DbKey).value(QLatin1String("state")).toString(),
             QStringLiteral("offline"));
    QVERIFY(!showsTextIn(m_x->grab(window), StatusText, ProgressOrange));

    QVERIFY(m_x->click(window, BootCentre));

    QTRY_COMPARE_WITH_TIMEOUT(m_sim->server(DbKey).value(QLatin1String("state")).toString(),
                              QStringLiteral("online"), PanelTimeoutMs);
    QJsonObject server = m_sim->server(DbKey);
    QCOMPARE(server.value(QLatin1String("lastAction")).toString(), QStringLiteral("boot"));
    QCOMPARE(server.value(QLatin1String("lastBody")).toString().toLatin1(),
             "key=" + DbKey + "&hash=" + DbHash + "&action=boot&status=true");
    // The switch is up, so the command is the only request.
    QCOMPARE(server.value(QLatin1String("requests")).toInt(), 1);

    // "Booting up..." in orange while the answer is awaited.
    QImage shown;
    int waiting = 0;
    QVERIFY(QTest::qWaitFor(
        [&] {
            shown = m_x->grab(window);
            waiting = textWidth(shown, StatusText, ProgressOrange);
            return waiting > 0;
        },
        PanelTimeoutMs));
    QVERIFY(!showsTextIn(shown, StatusText, ErrorBlue));

    // Boot again: the unanswered request is dropped and this one is answered, which turns the
    // text into the longer "Booting in progress", still orange.
    QVERIFY(m_x->click(window, BootCentre));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->server(DbKey).value(QLatin1String("requests")).toInt(), 2,
                              PanelTimeoutMs);
    server = m_sim->server(DbKey);
    QCOMPARE(server.value(QLatin1String("lastAction")).toString(), QStringLiteral("boot"));
    QCOMPARE(server.value(QLatin1String("state")).toString(), QStringLiteral("online"));
    int answered = 0;
    const bool replyShown = QTest::qWaitFor(
        [&] {
            shown = m_x->grab(window);
            answered = textWidth(shown, StatusText, ProgressOrange);
            return answered * 100 > waiting * 120;
        },
        PanelTimeoutMs);
    QVERIFY2(replyShown, qPrintable(QStringLiteral("orange status text %1 pixels wide, %2 while "
                                                   "waiting")
                                        .arg(answered)
                                        .arg(waiting)));
    QVERIFY(!showsTextIn(shown, StatusText, ErrorBlue));
}

void DesktopTest::secondStartRaisesFirstWindowAndEnds()
{
    // No server is watched, so nothing here needs a panel.
    QVERIFY(writeServers(
        {serverLines("Web server", "http://127.0.0.1:9/", WebKey, WebHash, false, 5)}));
    QProcess *first = startProgram();
    QVERIFY(first);
    const quint64 window = waitForWindow(MainTitle);
    QVERIFY2(window, "the main window did not appear");
    QVERIFY2(waitUntilPainted(window), "the main window was never drawn");

    const quint64 cover = startCoverWindow();
    QVERIFY2(cover, "the covering window did not appear");
    QVERIFY(!isAbove(window, cover));

    QVERIFY(secondCopyEndsAtOnce());
    QTRY_VERIFY_WITH_TIMEOUT(isAbove(window, cover), WindowTimeoutMs);
    QCOMPARE(first->state(), QProcess::Running);
    QCOMPARE(m_x->findWindows(MainTitle, false), QList<quint64>{window});
}

void DesktopTest::minimizedStartKeepsOutOfTheWay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("hidden");

    QTest::newRow("plain start") << QStringList() << false;
    QTest::newRow("--minimized") << QStringList{QStringLiteral("--minimized")} << true;
}

// As at login: the window asks the window manager to keep it minimised. There is no window
// manager here to do it, so the request itself is what the test reads.
void DesktopTest::minimizedStartKeepsOutOfTheWay()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, hidden);
    QVERIFY(writeServers(
        {serverLines("Web server", "http://127.0.0.1:9/", WebKey, WebHash, false, 5)}));
    QVERIFY(startProcess(QStringLiteral(MYQUELVOVM_PATH), arguments, programEnvironment()));
    const quint64 window = waitForWindow(MainTitle);
    QVERIFY2(window, "the main window did not appear");
    QVERIFY2(waitUntilPainted(window), "the main window was never drawn");
    const QString hiddenState = QStringLiteral("_NET_WM_STATE_HIDDEN");
    QCOMPARE(m_x->requestedStates(window).contains(hiddenState), hidden);
}

void DesktopTest::secondStartDuringFirstStartRaisesSettings()
{
    QVERIFY(startProgram());
    const quint64 settings = waitForWindow(SettingsTitle);
    QVERIFY2(settings, "the settings window did not appear");

    const quint64 cover = startCoverWindow();
    QVERIFY2(cover, "the covering window did not appear");
    QVERIFY(!isAbove(settings, cover));

    QVERIFY(secondCopyEndsAtOnce());
    QTRY_VERIFY_WITH_TIMEOUT(isAbove(settings, cover), WindowTimeoutMs);
    // Still the first start: the main window waits for the settings window.
    QVERIFY(m_x->findWindows(MainTitle, true).isEmpty());
}

void DesktopTest::firstStartAsksForServersAndWritesEmptyList()
{
    const QString settingsFile = m_home->filePath(QStringLiteral("config/MyQuelvoVM/Servers.xml"));
    QVERIFY(startProgram());
    const quint64 settings = waitForWindow(SettingsTitle);
    QVERIFY2(settings, "the settings window did not appear");
    // The settings window comes first; the main window waits for it. It has the program's
    // icon all the same.
    QVERIFY(m_x->findWindows(MainTitle, true).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_x->iconSizes(settings), WindowIconSizes, WindowTimeoutMs);
    QVERIFY(!QFile::exists(settingsFile));

    // Escape closes the window the same way as its close box.
    QVERIFY2(m_x->focus(settings), "the settings window did not take the keyboard focus");
    QVERIFY(m_x->key(QStringLiteral("Escape")));

    const QByteArray emptyList = "\xEF\xBB\xBF"
                                 "// Api hash/key are setup in your QuelvoVM control panel/Api "
                                 "settings\r\n<VMs>\r\n</VMs>\r\n";
    QTRY_COMPARE_WITH_TIMEOUT(readFile(settingsFile), emptyList, WindowTimeoutMs);
    QVERIFY2(waitForWindow(MainTitle), "the main window did not appear after the settings");
    QTRY_VERIFY_WITH_TIMEOUT(m_x->findWindows(SettingsTitle, true).isEmpty(), WindowTimeoutMs);
}

void DesktopTest::serverTypedIntoSettingsIsStoredProtectedAndPolled()
{
    QVERIFY(startSim({simServer(WebKey, WebHash, QStringLiteral("web1.example.net"),
                                QStringLiteral("192.0.2.10"), true)}));
    const QString settingsFile = m_home->filePath(QStringLiteral("config/MyQuelvoVM/Servers.xml"));
    QVERIFY(startProgram());
    const quint64 settings = waitForWindow(SettingsTitle);
    QVERIFY2(settings, "the settings window did not appear");

    QVERIFY(m_x->click(settings, AddCentre));
    const quint64 nameBox = waitForWindow(NameBoxTitle);
    QVERIFY2(nameBox, "the box asking for the server name did not appear");
    QVERIFY(m_x->focus(nameBox));
    QVERIFY(m_x->type(QStringLiteral("Typed server")));
    QVERIFY(m_x->key(QStringLiteral("Return")));
    QTRY_VERIFY_WITH_TIMEOUT(m_x->findWindows(NameBoxTitle, true).isEmpty(), WindowTimeoutMs);

    QVERIFY(m_x->focus(settings));
    const QList<QPair<QPoint, QString>> fields = {
        {HostField, QString::fromLatin1(m_sim->httpBase())},
        {KeyField, QString::fromLatin1(WebKey)},
        {HashField, QString::fromLatin1(WebHash)},
    };
    for (const auto &[place, text] : fields) {
        QVERIFY(m_x->click(settings, place));
        QVERIFY(m_x->type(text));
    }
    QVERIFY(m_x->click(settings, MonitorCheckBox));
    QVERIFY(m_x->click(settings, SaveCentre));

    // Save writes the file at once; key and hash are in it only in protected form.
    QTRY_VERIFY_WITH_TIMEOUT(
        readFile(settingsFile).contains("<ServerName>Typed server</ServerName>"), WindowTimeoutMs);
    const QByteArray saved = readFile(settingsFile);
    QVERIFY2(saved.contains("<Host>" + m_sim->httpBase() + "</Host>"), saved.constData());
    QVERIFY2(saved.contains("<EnableMonitor>1</EnableMonitor>"), saved.constData());
    QVERIFY2(saved.contains("<MonitorInterval>5</MonitorInterval>"), saved.constData());
    QVERIFY2(saved.contains("<Key>qvm1:") && saved.contains("<Hash>qvm1:"), saved.constData());
    QVERIFY2(!saved.contains(WebKey) && !saved.contains(WebHash), saved.constData());
    QVERIFY(QFile::exists(m_home->filePath(QStringLiteral("data/MyQuelvoVM/secret.key"))));
    QCOMPARE(m_sim->state().value(QLatin1String("totalRequests")).toInt(-1), 0);

    QVERIFY(m_x->focus(settings));
    QVERIFY(m_x->key(QStringLiteral("Escape")));
    const quint64 window = waitForWindow(MainTitle);
    QVERIFY2(window, "the main window did not appear after the settings");
    QVERIFY2(waitUntilPainted(window), "the main window was never drawn");

    // The server was built anew from the file, so the panel getting the plain key and hash
    // shows they came back out of their protected form.
    QVERIFY(m_x->click(window, MonitorSwitchCentre));
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->server(WebKey).value(QLatin1String("requests")).toInt() >= 1,
                             PanelTimeoutMs);
    QCOMPARE(m_sim->server(WebKey).value(QLatin1String("lastBody")).toString().toLatin1(),
             "key=" + WebKey + "&hash=" + WebHash
                 + "&action=info&ipaddr=true&hdd=true&mem=true&bw=true&status=true");
    QVERIFY(QTest::qWaitFor([&] { return showsTextIn(m_x->grab(window), StatusText, OnlineGreen); },
                            PanelTimeoutMs));
}

bool DesktopTest::startTrayHost()
{
    m_trayHost = std::make_unique<TrayHost>();
    QString error;
    if (!m_trayHost->start(m_display.environment(), &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    return true;
}

// The small window of the program that the tray host has taken in: the tray icon.
quint64 DesktopTest::trayIconWindow() const
{
    const ToolResult tree =
        runTool(QStringLiteral("xwininfo"),
                {QStringLiteral("-root"), QStringLiteral("-tree"), QStringLiteral("-int")},
                m_display.environment());
    static const QRegularExpression line(
        QStringLiteral("^\\s+(\\d+) .*\\(\"[^\"]*\" \"([^\"]*)\"\\)\\s+(\\d+)x(\\d+)\\+"));
    const QStringList lines = QString::fromUtf8(tree.output).split(QLatin1Char('\n'));
    for (const QString &text : lines) {
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch() || match.captured(2).compare(ProgramClass, Qt::CaseInsensitive) != 0)
            continue;
        const int width = match.captured(3).toInt();
        const int height = match.captured(4).toInt();
        // Nested below the tray host's window (the tree indents each level), not one of the
        // program's own top-level windows.
        const qsizetype depth = text.indexOf(match.captured(1));
        if (width >= 8 && width <= 64 && height >= 8 && height <= 64 && depth > 5)
            return match.captured(1).toULongLong();
    }
    return 0;
}

quint64 DesktopTest::waitForTrayIcon()
{
    quint64 icon = 0;
    if (!QTest::qWaitFor([&] { return (icon = trayIconWindow()) != 0; }, WindowTimeoutMs))
        return 0;
    return icon;
}

// A left click on the icon shows the window. The icon is looked up again for each try: Qt
// may give it a new X window once the tray has taken it in, and a click on the old one is lost.
quint64 DesktopTest::windowFromTrayIcon()
{
    constexpr int Attempts = 3;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const quint64 icon = waitForTrayIcon();
        if (icon == 0 || !m_x->click(icon, QPoint(8, 8)))
            continue;
        quint64 window = 0;
        if (QTest::qWaitFor([&] { return (window = m_x->visibleWindow(MainTitle)) != 0; },
                            WindowTimeoutMs / Attempts))
            return window;
    }
    return 0;
}

bool DesktopTest::trayIconShows(quint64 icon, const QColor &colour)
{
    // The picture on the X server, inside the round body below the drawn server.
    return QTest::qWaitFor(
        [&] {
            const QImage image = m_x->grab(icon);
            return !image.isNull()
                   && near(image.pixelColor(stateColourPoint(image.size())), colour, 12);
        },
        PanelTimeoutMs);
}

// A right click on the icon opens its menu; the arrow keys then walk down to the item.
bool DesktopTest::chooseFromTrayMenu(quint64 icon, int itemsDown)
{
    // Compared by id, not by count: the icon's tooltip (a window of its own) may come or go
    // while the menu opens.
    const QSet<QByteArray> shownBefore = programWindows();
    QByteArray menu;
    const auto menuShown = [&] {
        const QSet<QByteArray> shown = programWindows() - shownBefore;
        if (!shown.isEmpty())
            menu = *shown.begin();
        return !shown.isEmpty();
    };
    // The pointer comes from elsewhere, as a user's does. Right after a menu closed, the icon
    // may let a press pass without opening it again; a user then clicks once more, and so
    // does the test, a few times at the most.
    constexpr int Attempts = 3;
    for (int attempt = 0; attempt < Attempts && menu.isEmpty(); ++attempt) {
        const ToolResult opened =
            runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QStringLiteral("600"), QStringLiteral("600"),
                     QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(icon),
                     QStringLiteral("8"), QStringLiteral("8"), QStringLiteral("click"),
                     QStringLiteral("3")},
                    m_display.environment());
        if (!opened.finished || opened.exitCode != 0)
            return false;
        // The menu takes the keyboard once it is up: a new visible window of the program.
        if (QTest::qWaitFor(menuShown, WindowTimeoutMs / Attempts))
            break;
    }
    if (menu.isEmpty())
        return false;
    for (int i = 0; i < itemsDown; ++i) {
        if (!m_x->key(QStringLiteral("Down")))
            return false;
    }
    if (!m_x->key(QStringLiteral("Return")))
        return false;
    // Gone again once chosen, so the next opening is seen as such.
    return QTest::qWaitFor([&] { return !programWindows().contains(menu); }, WindowTimeoutMs);
}

QSet<QByteArray> DesktopTest::programWindows() const
{
    const ToolResult found = runTool(QStringLiteral("xdotool"),
                                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                      QStringLiteral("--classname"), ProgramClass},
                                     m_display.environment());
    const QByteArray ids = found.output.trimmed();
    if (ids.isEmpty())
        return {};
    const QList<QByteArray> list = ids.split('\n');
    return QSet<QByteArray>(list.begin(), list.end());
}

int DesktopTest::requestsOf(const QByteArray &key)
{
    return m_sim->server(key).value(QLatin1String("requests")).toInt(-1);
}

// With a tray on the desktop the icon is there, drawn in the colour of the watched servers'
// worst state, and its menu switches monitoring on and checks every server at once.
void DesktopTest::trayIconFollowsTheServersAndChecksAllNow()
{
    QVERIFY(startSim({simServer(WebKey, WebHash, QStringLiteral("web1.example.net"),
                                QStringLiteral("192.0.2.10"), true)}));
    QVERIFY(
        writeServers({serverLines("Web server", m_sim->httpBase(), WebKey, WebHash, true, 600)}));
    QVERIFY(startTrayHost());
    QVERIFY(startProgram());
    const quint64 window = waitForWindow(MainTitle);
    QVERIFY2(window, "the main window did not appear");
    QVERIFY2(waitUntilPainted(window), "the main window was never drawn");
    const quint64 icon = waitForTrayIcon();
    QVERIFY2(icon, "the tray icon did not appear in the tray");
    // Nothing is watched while the monitor switch is up.
    QVERIFY2(trayIconShows(icon, TrayGrey), "the icon is not grey");
    QCOMPARE(requestsOf(WebKey), 0);

    QVERIFY(chooseFromTrayMenu(icon, MonitoringItem));
    QTRY_COMPARE_WITH_TIMEOUT(requestsOf(WebKey), 1, PanelTimeoutMs);
    QVERIFY2(trayIconShows(icon, TrayGreen), "the icon did not turn green");
    // The window's switch went down with it: its status line shows the reply.
    QVERIFY(QTest::qWaitFor([&] { return showsTextIn(m_x->grab(window), StatusText, OnlineGreen); },
                            PanelTimeoutMs));

    QVERIFY(m_sim->setFault(WebKey, R"({"type": "status", "status": 503})"));
    QVERIFY(chooseFromTrayMenu(icon, CheckAllItem));
    QTRY_COMPARE_WITH_TIMEOUT(requestsOf(WebKey), 2, PanelTimeoutMs);
    QVERIFY2(trayIconShows(icon, TrayAmber), "the icon did not turn amber");
}

void DesktopTest::keepRunningInTrayOutlivesTheWindow_data()
{
    QTest::addColumn<bool>("keepInTray");

    QTest::newRow("closing quits, as always") << false;
    QTest::newRow("keep running in the tray") << true;
}

void DesktopTest::keepRunningInTrayOutlivesTheWindow()
{
    QFETCH(bool, keepInTray);
    QVERIFY(writeServers(
        {serverLines("Web server", "http://127.0.0.1:9/", WebKey, WebHash, false, 5)}));
    DesktopPreferences preferences(m_home->filePath(QStringLiteral("config/MyQuelvoVM")));
    preferences.setKeepRunningInTray(keepInTray);
    QString error;
    QVERIFY2(preferences.save(&error), qPrintable(error));
    QVERIFY(startTrayHost());
    QProcess *program = startProgram();
    QVERIFY(program);
    const quint64 window = waitForWindow(MainTitle);
    QVERIFY2(window, "the main window did not appear");
    QVERIFY2(waitUntilPainted(window), "the main window was never drawn");
    const quint64 icon = waitForTrayIcon();
    QVERIFY2(icon, "the tray icon did not appear in the tray");

    // The window's close box, as a window manager passes it on.
    QVERIFY(sendCloseRequest(qPrintable(m_display.environment().value(QStringLiteral("DISPLAY"))),
                             window));
    if (!keepInTray) {
        QVERIFY(program->waitForFinished(WindowTimeoutMs));
        QCOMPARE(program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->exitCode(), 0);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_x->visibleWindow(MainTitle), quint64(0), WindowTimeoutMs);
    QCOMPARE(program->state(), QProcess::Running);
    // Still alive and listening: a click on the icon brings the window back.
    QVERIFY2(windowFromTrayIcon(), "the window did not come back from the tray");
    QCOMPARE(program->state(), QProcess::Running);
}

// Started at login with a tray on the desktop, the program goes straight to the tray.
void DesktopTest::minimizedStartGoesToTheTray()
{
    QVERIFY(writeServers(
        {serverLines("Web server", "http://127.0.0.1:9/", WebKey, WebHash, false, 5)}));
    QVERIFY(startTrayHost());
    QProcess *program = startProcess(QStringLiteral(MYQUELVOVM_PATH),
                                     {QStringLiteral("--minimized")}, programEnvironment());
    QVERIFY(program);
    const quint64 icon = waitForTrayIcon();
    QVERIFY2(icon, "the tray icon did not appear in the tray");
    QCOMPARE(m_x->visibleWindow(MainTitle), quint64(0));
    QCOMPARE(program->state(), QProcess::Running);
    // What waits for the window to be painted does not wait for ever when it stays in the
    // tray: the history is kept from the start.
    const QString historyFile =
        m_home->filePath(QStringLiteral("config/MyQuelvoVM/history.sqlite"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(historyFile), WindowTimeoutMs);
    QCOMPARE(m_x->visibleWindow(MainTitle), quint64(0));
    const quint64 window = windowFromTrayIcon();
    QVERIFY2(window, "the window did not come out of the tray");
    QVERIFY2(waitUntilPainted(window), "the main window was never drawn");
}

void DesktopTest::pollsLeaveTheirStatesInTheHistoryFile()
{
    QVERIFY(startSim({simServer(WebKey, WebHash, QStringLiteral("web1.example.net"),
                                QStringLiteral("192.0.2.10"), true)}));
    QVERIFY(
        writeServers({serverLines("Web server", m_sim->httpBase(), WebKey, WebHash, true, 600)}));
    const QString folder = m_home->filePath(QStringLiteral("config/MyQuelvoVM"));
    const QString historyFile = folder + QStringLiteral("/history.sqlite");
    QProcess *program = startProgram();
    QVERIFY(program);
    const quint64 window = waitForWindow(MainTitle);
    QVERIFY2(window, "the main window did not appear");
    QVERIFY2(waitUntilPainted(window), "the main window was never drawn");
    // The history file is opened once the window is on the screen.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(historyFile), PanelTimeoutMs);

    QVERIFY(m_x->click(window, MonitorSwitchCentre));
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->server(WebKey).value(QLatin1String("requests")).toInt() >= 1,
                             PanelTimeoutMs);
    // What the program gathers reaches the file within a second or so.
    const auto changesInFile = [&historyFile] {
        try {
            SqliteConnection file;
            file.open(historyFile);
            file.setBusyTimeout(1000);
            return file.queryInt("SELECT count(*) FROM state_changes");
        } catch (const SqliteError &) {
            return qint64(0);
        }
    };
    QTRY_VERIFY_WITH_TIMEOUT(changesInFile() >= 1, PanelTimeoutMs);
    program->terminate();
    QVERIFY(program->waitForFinished(WindowTimeoutMs));

    HistoryStore store;
    // What the store could not read is said here, so a failure below shows why.
    QStringList problems;
    connect(&store, &HistoryStore::problemOccurred, this,
            [&problems](const HistoryProblem &problem) { problems.append(problem.message); });
    // The identities are keyed with a key derived from the program's key file.
    const bool hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->filePath(QStringLiteral("data"))));
    const std::optional<KeyProtection> keyFile = KeyProtection::forReading();
    if (hadDataHome)
        qputenv("XDG_DATA_HOME", dataHome);
    else
        qunsetenv("XDG_DATA_HOME");
    QVERIFY2(keyFile, "the program made no key file");
    QVERIFY(store.open(folder, keyFile->derivedKey(KeyProtection::Purpose::HistoryIdentity)));
    // The program was killed: the store first tidies up what it left open (its open minute
    // becomes a closed one). Reads on the window's thread wait only briefly for that, so this
    // reads once it is done.
    store.waitUntilWritten();
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    // Under the server's identity: its panel address and API key.
    const ServerIdentity identity = store.identityOf(m_sim->httpBase(), WebKey);
    std::optional<StateChange> before;
    const QList<StateChange> changes = store.stateChanges(identity, 0, nowMs + 1, &before);
    QVERIFY(!changes.isEmpty());
    QCOMPARE(changes.first().from, ServerStatus::Unknown);
    QCOMPARE(changes.first().to, ServerStatus::Online);
    const QList<RollupRow> minutes =
        store.rollups(identity, Resolution::Minute, periodOf(nowMs - HourMs, Resolution::Minute),
                      periodOf(nowMs, Resolution::Minute));
    QVERIFY2(!minutes.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    QVERIFY(minutes.last().polls >= 1);
    QCOMPARE(minutes.last().notOnline, 0);
    QVERIFY(minutes.last().disk.avg > 0);
    const QList<StoredServer> stored = store.servers();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().name, QStringLiteral("Web server"));
}

QTEST_GUILESS_MAIN(DesktopTest)
#include "tst_desktop.moc"
