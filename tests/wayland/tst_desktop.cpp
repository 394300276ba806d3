#include "gui/desktop/TrayPicture.h"
#include "tests/support/NotificationService.h"
#include "tests/support/PanelSimProcess.h"
#include "tests/support/ServersFileText.h"
#include "tests/wayland/ProgramRun.h"
#include "tests/wayland/ScreenPicture.h"
#include "tests/wayland/StatusNotifierReader.h"
#include "tests/wayland/SwaySession.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTest>

#include <memory>

// The built program on a real Wayland desktop: sway on a headless output with waybar's tray
// as the StatusNotifierItem host, all on a private session bus; the program is driven through
// a pointer device and the tray's D-Bus interfaces, and checked from outside through the
// compositor's view of its windows, pictures of the output and what reaches the bus.
class DesktopTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void windowIsNativeWithItsIdTitleAndFixedSize();
    void dragByTheBackgroundMovesTheWindow_data();
    void dragByTheBackgroundMovesTheWindow();
    void secondStartBringsTheWindowForward_data();
    void secondStartBringsTheWindowForward();
    void confirmationAndSettingsAreModalToTheWindow();
    void closingTheWindowEndsTheProgram();
    void trayItemIsRegisteredWithItsIconAndTooltip();
    void trayIconShowsTheStateByItsThemedPicture();
    void trayMenuIsReadAndActsOverDBus();
    void clickOnTheTrayIconHidesAndShowsTheWindow();
    void notificationReachesTheSessionsService();
    void scaledWindowIsLargerAsAWhole_data();
    void scaledWindowIsLargerAsAWhole();
    void windowIsSharpAtScale2();
    void trayIconIsSquareAndSharpAtScale2_data();
    void trayIconIsSquareAndSharpAtScale2();
    void historyAndPreferencesFitTheScreenAtScale2();

private:
    std::unique_ptr<ProgramRun> startProgram(SwaySession &session, const QList<QByteArray> &servers,
                                             const QStringList &extraEnvironment = {});
    std::optional<SwaySession::View> waitForView(const SwaySession &session, const QString &title,
                                                 const QSize &size = {});
    // The main window once it is drawn, where the compositor has put it by then.
    std::optional<SwaySession::View> drawnMainWindow(const SwaySession &session);
    bool dragFrom(SwaySession &session, const SwaySession::View &before, QPoint grip, QPoint to,
                  bool dragsHere, QPoint *moved);
    QString trayItemOf(const SwaySession &session, const ProgramRun &program);
    // Starts the program with the online server, polled every `interval` seconds, and waits
    // for its tray item; empty when none came.
    QString startWithTrayItem(SwaySession &session, int interval,
                              const QStringList &extraEnvironment = {});

    SwaySession m_session;  // 1280 x 800 at scale 1
    SwaySession m_hidpi;    // 2560 x 1440 at scale 2
    PanelSimProcess m_sim;
    std::unique_ptr<ProgramRun> m_program;
    int m_homes = 0;
};

namespace {

const QString AppId = QStringLiteral("com.quelvovm.MyQuelvoVM");
const QString MainTitle = QStringLiteral("My Quelvo VM 0.5 beta");
const QString SettingsTitle = QStringLiteral("Edit VM Settings");
const QSize MainSize(540, 230);
constexpr int TimeoutMs = 20000;
// The tray icon's colours: nothing known yet, and every watched server online.
const QColor NotKnownGrey(128, 128, 128);
const QColor OnlineGreen(0, 128, 0);

const QByteArray ServerName = "R&D_box";
const QByteArray OnlineKey = "WAYLANDKEY1";
const QByteArray OnlineHash = "0f1e2d3c4b5a69788796a5b4c3d2e1f0aa55aa55";
const QByteArray OfflineKey = "WAYLANDKEY2";
const QByteArray OfflineHash = "a1b2c3d4e5f60718293a4b5c6d7e8f9001122334";

// Spots of the main window, in its own coordinates, with one server (no tile strip).
const QPoint StatusAreaBackground(300, 33 + 120);
const QPoint TopBarBackground(250, 30);
const QPoint DiskBar(286, 33 + 55);
const QPoint DiskCaption(40, 33 + 52);  // the "Disk Space:" label
const QPoint IpLine(100, 33 + 180);
const QPoint ActivityBar(200, 33 + 25);
const QPoint MonitorSwitch(4 + 12, 4 + 13);
const QPoint ShutdownButton(427 + 40, 4 + 13);
const QPoint SettingsButton(512 + 12, 4 + 13);

QJsonObject simServer(const QByteArray &key, const QByteArray &hash, bool online)
{
    const auto usage = [](qint64 total, qint64 used) {
        return QJsonObject{{QStringLiteral("total"), total}, {QStringLiteral("used"), used}};
    };
    constexpr qint64 GiB = 1024LL * 1024 * 1024;
    return {
        {QStringLiteral("key"), QString::fromLatin1(key)},
        {QStringLiteral("hash"), QString::fromLatin1(hash)},
        {QStringLiteral("hostname"), QStringLiteral("web1.example.net")},
        {QStringLiteral("ipaddress"), QStringLiteral("192.0.2.10")},
        {QStringLiteral("ipaddr"), QJsonArray{QStringLiteral("192.0.2.10")}},
        {QStringLiteral("state"), online ? QStringLiteral("online") : QStringLiteral("offline")},
        {QStringLiteral("hdd"), usage(50 * GiB, 17 * GiB)},
        {QStringLiteral("mem"), usage(2 * GiB, GiB)},
        {QStringLiteral("bw"), usage(1024 * GiB, 100 * GiB)}};
}

// The tray's picture as waybar draws it on its bar: `side` pixels square.
QImage pictureOnTheBar(const QByteArray &svg, int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor(0x30, 0x30, 0x30));
    QSvgRenderer renderer(svg);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, side, side));
    return image;
}

}  // namespace

void DesktopTest::initTestCase()
{
    QString error;
    // The program's icons where an installed program's are found: in the icon theme.
    SwaySession::Options normal;
    normal.dataFolders = {QStringLiteral(QUELVO_ICON_DATA_DIR)};
    QVERIFY2(m_session.start(normal, &error), qPrintable(error));
    SwaySession::Options hidpi = normal;
    hidpi.resolution = QSize(2560, 1440);
    hidpi.scale = 2;
    QVERIFY2(m_hidpi.start(hidpi, &error), qPrintable(error));

    PanelSimProcess::Options options;
    options.config = QDir::temp().filePath(
        QStringLiteral("quelvo-wayland-sim-%1.json").arg(QCoreApplication::applicationPid()));
    QVERIFY(
        PanelSimProcess::writeConfig(options.config, {simServer(OnlineKey, OnlineHash, true),
                                                      simServer(OfflineKey, OfflineHash, false)}));
    QVERIFY2(m_sim.start(QStringLiteral(QUELVO_PANELSIM_PATH), options), qPrintable(m_sim.error()));
    QFile::remove(options.config);
}

void DesktopTest::cleanup()
{
    if (m_program) {
        const QStringList repeated = m_program->repeatedWarnings();
        m_program.reset();
        QVERIFY2(repeated.isEmpty(),
                 qPrintable(QStringLiteral("warned again and again: ") + repeated.join(u'\n')));
    }
    // The next test finds the desktop as a fresh session would: on its first workspace.
    m_session.command({QStringLiteral("workspace"), QStringLiteral("1")});
    m_session.command({QStringLiteral("focus_on_window_activation"), QStringLiteral("urgent")});
}

void DesktopTest::cleanupTestCase()
{
    m_program.reset();
    m_sim.stop();
    m_hidpi.stop();
    m_session.stop();
}

std::unique_ptr<ProgramRun> DesktopTest::startProgram(SwaySession &session,
                                                      const QList<QByteArray> &servers,
                                                      const QStringList &extraEnvironment)
{
    auto program = std::make_unique<ProgramRun>(session);
    const QString home = session.makeFolder(QStringLiteral("home-%1").arg(++m_homes));
    if (home.isEmpty() || !program->prepareHome(home, serversFileText(servers)))
        return nullptr;
    if (!program->start(QStringLiteral(MYQUELVOVM_PATH), extraEnvironment))
        return nullptr;
    return program;
}

std::optional<SwaySession::View> DesktopTest::waitForView(const SwaySession &session,
                                                          const QString &title, const QSize &size)
{
    std::optional<SwaySession::View> found;
    (void)QTest::qWaitFor(
        [&] {
            for (const SwaySession::View &view : session.views()) {
                if (view.appId == AppId && view.title == title
                    && (size.isEmpty() || view.content.size() == size)) {
                    found = view;
                    return true;
                }
            }
            return false;
        },
        TimeoutMs);
    return found;
}

std::optional<SwaySession::View> DesktopTest::drawnMainWindow(const SwaySession &session)
{
    if (!waitForView(session, MainTitle, MainSize) || !m_program || !m_program->waitUntilPainted())
        return std::nullopt;
    return session.view(AppId, MainTitle);
}

void DesktopTest::windowIsNativeWithItsIdTitleAndFixedSize()
{
    m_program = startProgram(
        m_session, {serverLines(ServerName, m_sim.httpBase(), OnlineKey, OnlineHash, true, 600)});
    QVERIFY(m_program);
    const std::optional<SwaySession::View> view = waitForView(m_session, MainTitle);
    QVERIFY2(view, "the main window was not mapped with its app id and title");
    QCOMPARE(view->content.size(), MainSize);
    QCOMPARE(view->pid, m_program->pid());
    // A Wayland client of its own, with Qt's Wayland plugin: Xwayland is not even running.
    QVERIFY(m_program->usesWaylandPlugin());
    // Drawn: the blue "Status:" caption is on the output where the window is.
    QVERIFY2(drawnMainWindow(m_session), "the main window was never drawn");
}

void DesktopTest::dragByTheBackgroundMovesTheWindow_data()
{
    QTest::addColumn<QPoint>("grip");
    QTest::addColumn<bool>("moves");

    QTest::newRow("status area") << StatusAreaBackground << true;
    QTest::newRow("top bar") << TopBarBackground << true;
    QTest::newRow("usage bar") << DiskBar << true;
    QTest::newRow("a label") << DiskCaption << false;
    QTest::newRow("the IP line") << IpLine << false;
    QTest::newRow("the activity bar") << ActivityBar << false;
}

// Presses at `grip` (window coordinates), moves the pointer on in small diagonal steps, as a
// hand does, then to `to` (layout coordinates), and lets go. `moved` is how far the window
// went. The compositor takes the move over at one of the steps, and from then on the window
// keeps its place under the pointer; so a window that moved at all moved by `to` less the
// start less one of the steps. False when the pointer could not be driven or the window went
// anywhere else.
bool DesktopTest::dragFrom(SwaySession &session, const SwaySession::View &before, QPoint grip,
                           QPoint to, bool dragsHere, QPoint *moved)
{
    constexpr int Steps = 30;
    const QPoint start = before.content.topLeft() + grip;
    if (!session.pointerTo(start) || !session.pointerPress())
        return false;
    int step = 0;
    // Diagonally away from the start, then to and fro between the last two steps.
    const auto stepOn = [&] {
        step = step < Steps ? step + 1 : (step == Steps ? Steps + 1 : Steps);
        return session.pointerTo(start + QPoint(step, step));
    };
    const auto windowMoved = [&] {
        const std::optional<SwaySession::View> now = session.view(AppId, MainTitle);
        return now && now->content.topLeft() != before.content.topLeft();
    };
    while (step < Steps) {
        if (!stepOn())
            return false;
    }
    // The program asks the compositor to take the move over once it has seen the pointer
    // move; where it should, the pointer goes on moving until the window follows.
    if (dragsHere && !QTest::qWaitFor([&] { return !stepOn() || windowMoved(); }, TimeoutMs))
        return false;
    if (!session.pointerTo(to) || !session.pointerRelease())
        return false;
    const auto followedThePointer = [&](QPoint shift) {
        const QPoint lag = to - start - shift;
        return shift.isNull() || (lag.x() == lag.y() && lag.x() >= 1 && lag.x() <= Steps + 1);
    };
    const auto settled = [&] {
        const std::optional<SwaySession::View> after = session.view(AppId, MainTitle);
        if (!after)
            return false;
        *moved = after->content.topLeft() - before.content.topLeft();
        return !moved->isNull() && followedThePointer(*moved);
    };
    // Where no drag is expected there is nothing to wait for: a drag that starts late shows in
    // the next one, which then finds the window elsewhere than it was.
    if (!dragsHere)
        return settled() || moved->isNull();
    return QTest::qWaitFor(settled, TimeoutMs);
}

void DesktopTest::dragByTheBackgroundMovesTheWindow()
{
    QFETCH(QPoint, grip);
    QFETCH(bool, moves);
    m_program = startProgram(
        m_session, {serverLines(ServerName, m_sim.httpBase(), OnlineKey, OnlineHash, true, 600)});
    QVERIFY(m_program);
    const std::optional<SwaySession::View> before = drawnMainWindow(m_session);
    QVERIFY(before);

    QPoint moved;
    const QPoint to = before->content.topLeft() + grip + QPoint(120, 90);
    QVERIFY(dragFrom(m_session, *before, grip, to, moves, &moved));
    if (moves) {
        QVERIFY2(!moved.isNull(), "the window did not move");
        return;
    }
    QCOMPARE(moved, QPoint());
    // The press that did not drag left nothing behind: a drag by the background right after it
    // moves the window as usual, from where it was.
    QVERIFY(dragFrom(m_session, *before, StatusAreaBackground,
                     before->content.topLeft() + StatusAreaBackground + QPoint(-80, 60), true,
                     &moved));
    QVERIFY2(!moved.isNull(), "the window did not move after all");
}

void DesktopTest::secondStartBringsTheWindowForward_data()
{
    // What the compositor does with a valid activation token is its choice; sway marks the
    // window urgent by default and focuses it where it is told to.
    QTest::addColumn<QString>("rule");
    QTest::addColumn<bool>("focused");
    QTest::newRow("marked urgent") << QStringLiteral("urgent") << false;
    QTest::newRow("focused") << QStringLiteral("focus") << true;
}

void DesktopTest::secondStartBringsTheWindowForward()
{
    QFETCH(QString, rule);
    QFETCH(bool, focused);
    m_program = startProgram(
        m_session, {serverLines(ServerName, m_sim.httpBase(), OnlineKey, OnlineHash, true, 600)});
    QVERIFY(m_program);
    const std::optional<SwaySession::View> first = drawnMainWindow(m_session);
    QVERIFY(first);
    const QString home = first->workspace;

    QVERIFY(!m_session.command({QStringLiteral("focus_on_window_activation"), rule}).isEmpty());
    QVERIFY(
        !m_session.command({QStringLiteral("workspace"), QStringLiteral("elsewhere")}).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_session.focusedWorkspace(), QStringLiteral("elsewhere"), TimeoutMs);
    QVERIFY(!m_session.view(AppId, MainTitle)->focused);

    // As a launcher starts a program: with a token the compositor made for it.
    const QByteArray token = m_program->activationToken();
    QVERIFY2(!token.isEmpty(), "the compositor gave no activation token");
    QCOMPARE(m_program->runSecondCopy(
                 {QStringLiteral("XDG_ACTIVATION_TOKEN=") + QString::fromLatin1(token)}),
             0);

    if (focused) {
        QTRY_VERIFY_WITH_TIMEOUT(m_session.view(AppId, MainTitle)->focused, TimeoutMs);
        QCOMPARE(m_session.focusedWorkspace(), home);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(m_session.view(AppId, MainTitle)->urgent, TimeoutMs);
    }
    // Still one window: the second copy opened none.
    int windows = 0;
    for (const SwaySession::View &view : m_session.views())
        windows += view.appId == AppId;
    QCOMPARE(windows, 1);
}

void DesktopTest::confirmationAndSettingsAreModalToTheWindow()
{
    m_program = startProgram(
        m_session, {serverLines(ServerName, m_sim.httpBase(), OnlineKey, OnlineHash, true, 600)});
    QVERIFY(m_program);
    const std::optional<SwaySession::View> main = drawnMainWindow(m_session);
    QVERIFY(main);
    const QPoint origin = main->content.topLeft();
    const int requestsBefore = m_sim.server(OnlineKey).value(QLatin1String("requests")).toInt();

    // "Shut down?" comes up as a window of its own, in front, with the main window's title.
    QVERIFY(m_session.click(origin + ShutdownButton));
    std::optional<SwaySession::View> box;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const SwaySession::View &view : m_session.views()) {
                if (view.appId == AppId && view.title == MainTitle
                    && view.content.size() != MainSize)
                    box = view;
            }
            return box.has_value();
        }(),
        TimeoutMs);
    QVERIFY(box->focused);
    // While it is open the main window takes no clicks: its settings button opens nothing.
    QVERIFY(m_session.click(origin + SettingsButton));
    // Closing the box answers it "No".
    QVERIFY(!m_session.command({QStringLiteral("[con_id=%1] kill").arg(box->id)}).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(
        m_session.views().size() >= 1 &&
            [&] {
                for (const SwaySession::View &view : m_session.views()) {
                    if (view.appId == AppId && view.content.size() != MainSize)
                        return false;
                }
                return true;
            }(),
        TimeoutMs);
    QVERIFY(!m_session.view(AppId, SettingsTitle));

    // The settings window, in turn, keeps the main window's buttons from acting.
    QVERIFY(m_session.click(origin + SettingsButton));
    QVERIFY(waitForView(m_session, SettingsTitle));
    QVERIFY(m_session.click(origin + ShutdownButton));
    QVERIFY(m_session.click(origin + MonitorSwitch));
    QVERIFY(!m_session.command({QStringLiteral("[title=\"^Edit VM Settings$\"] kill")}).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!m_session.view(AppId, SettingsTitle), TimeoutMs);
    for (const SwaySession::View &view : m_session.views())
        QVERIFY2(view.appId != AppId || view.content.size() == MainSize, "a box came up");
    // Neither the shutdown nor the monitor switch went out.
    QCOMPARE(m_sim.server(OnlineKey).value(QLatin1String("requests")).toInt(), requestsBefore);
}

void DesktopTest::closingTheWindowEndsTheProgram()
{
    m_program = startProgram(
        m_session, {serverLines(ServerName, m_sim.httpBase(), OnlineKey, OnlineHash, true, 600)});
    QVERIFY(m_program);
    QVERIFY(drawnMainWindow(m_session));
    // What the window's close button does: the compositor asks the window to close.
    QVERIFY(!m_session.command({QStringLiteral("[app_id=\"%1\"] kill").arg(AppId)}).isEmpty());
    QVERIFY(m_program->waitForExit(TimeoutMs));
    QCOMPARE(m_program->exitCode(), 0);
    QVERIFY(!m_session.view(AppId, MainTitle));
}

QString DesktopTest::trayItemOf(const SwaySession &session, const ProgramRun &program)
{
    const QDBusConnection bus = program.bus();
    StatusNotifierReader reader(bus);
    QString item;
    (void)QTest::qWaitFor([&] { return !(item = reader.itemOf(program.pid())).isEmpty(); },
                          TimeoutMs);
    Q_UNUSED(session);
    return item;
}

QString DesktopTest::startWithTrayItem(SwaySession &session, int interval,
                                       const QStringList &extraEnvironment)
{
    m_program = startProgram(
        session, {serverLines(ServerName, m_sim.httpBase(), OnlineKey, OnlineHash, true, interval)},
        extraEnvironment);
    return m_program ? trayItemOf(session, *m_program) : QString();
}

void DesktopTest::trayItemIsRegisteredWithItsIconAndTooltip()
{
    const QString item = startWithTrayItem(m_session, 600);
    QVERIFY2(!item.isEmpty(), "no tray item of the program registered with the watcher");
    StatusNotifierReader reader(m_program->bus());

    // Hosts draw the tooltip as markup: the server's name reaches them written as markup, so
    // that it reads as it is.
    const QString title = reader.toolTip(item).first;
    QVERIFY2(title.startsWith(QStringLiteral("My Quelvo VM\n")), qPrintable(title));
    QVERIFY2(title.contains(QStringLiteral("\nR&amp;D_box: ")), qPrintable(title));

    // A themed name, for hosts that draw icons from the theme: the program's picture of the
    // state, grey while nothing is watched; and pictures for the others: square, whole, and at
    // the sizes the tray draws at scale 1 and 2.
    QCOMPARE(reader.property(item, QStringLiteral("IconName")).toString(),
             AppId + QStringLiteral("-unknown"));
    const QList<StatusNotifierReader::Pixmap> pixmaps = reader.iconPixmaps(item);
    QList<int> sizes;
    for (const StatusNotifierReader::Pixmap &pixmap : pixmaps) {
        QCOMPARE(pixmap.size.width(), pixmap.size.height());
        QCOMPARE(pixmap.bytes, qsizetype(pixmap.size.width()) * pixmap.size.height() * 4);
        sizes.append(pixmap.size.width());
    }
    const int traySize = SwaySession::Options{}.trayIconSize;
    QVERIFY2(sizes.contains(traySize) && sizes.contains(2 * traySize),
             qPrintable(QStringLiteral("sizes sent: %1")
                            .arg(QVariant::fromValue(sizes).toStringList().join(u' '))));
}

void DesktopTest::trayIconShowsTheStateByItsThemedPicture()
{
    const QString item = startWithTrayItem(m_session, 1);
    QVERIFY(!item.isEmpty());
    StatusNotifierReader reader(m_program->bus());
    QRect icon;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(icon = ScreenPicture(m_session.screenshot(), 1).trayIconArea()).isEmpty(), TimeoutMs);
    QVERIFY(ScreenPicture(m_session.screenshot(), 1)
                .showsColour(icon.topLeft(), icon.size(), NotKnownGrey));

    // Monitoring on: the server is online, and waybar, which draws icons by their name where
    // the theme has it, draws the program's green picture, not its menu icon.
    std::optional<StatusNotifierReader::MenuItem> menu;
    QTRY_VERIFY_WITH_TIMEOUT((menu = reader.menu(item)).has_value(), TimeoutMs);
    QVERIFY(reader.clickMenuItem(
        item, StatusNotifierReader::find(*menu, QStringLiteral("Monitoring"))->id));
    QTRY_COMPARE_WITH_TIMEOUT(reader.property(item, QStringLiteral("IconName")).toString(),
                              AppId + QStringLiteral("-online"), TimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(ScreenPicture(m_session.screenshot(), 1)
                                 .showsColour(icon.topLeft(), icon.size(), OnlineGreen),
                             TimeoutMs);
}

void DesktopTest::trayMenuIsReadAndActsOverDBus()
{
    const QString item = startWithTrayItem(m_session, 1);
    QVERIFY(!item.isEmpty());
    StatusNotifierReader reader(m_program->bus());
    std::optional<StatusNotifierReader::MenuItem> menu;
    QTRY_VERIFY_WITH_TIMEOUT((menu = reader.menu(item)).has_value(), TimeoutMs);

    for (const char *label : {"Check all now", "Monitoring", "Show window", "Preferences\u2026",
                              "History\u2026", "Quit"})
        QVERIFY2(StatusNotifierReader::find(*menu, QString::fromUtf8(label)), label);
    // The server's item reads as its name stands, "&" and "_" included.
    QVERIFY2(StatusNotifierReader::find(*menu, QString::fromUtf8(ServerName + " \u2014")),
             "no menu item shows the server's name as it is");

    const StatusNotifierReader::MenuItem *monitoring =
        StatusNotifierReader::find(*menu, QStringLiteral("Monitoring"));
    QCOMPARE(monitoring->properties.value(QStringLiteral("toggle-state")).toInt(), 0);
    const int requestsBefore = m_sim.server(OnlineKey).value(QLatin1String("requests")).toInt();
    QVERIFY(reader.clickMenuItem(item, monitoring->id));
    QTRY_VERIFY_WITH_TIMEOUT(m_sim.server(OnlineKey).value(QLatin1String("requests")).toInt()
                                 > requestsBefore,
                             TimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(
        StatusNotifierReader::find(*reader.menu(item), QStringLiteral("Monitoring"))
            ->properties.value(QStringLiteral("toggle-state"))
            .toInt(),
        1, TimeoutMs);
}

void DesktopTest::clickOnTheTrayIconHidesAndShowsTheWindow()
{
    m_program = startProgram(
        m_session, {serverLines(ServerName, m_sim.httpBase(), OnlineKey, OnlineHash, true, 600)});
    QVERIFY(m_program);
    QVERIFY(waitForView(m_session, MainTitle, MainSize));
    QVERIFY(!trayItemOf(m_session, *m_program).isEmpty());
    // The icon as waybar draws it, at the right of its bar.
    QRect icon;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(icon = ScreenPicture(m_session.screenshot(), 1).trayIconArea()).isEmpty(), TimeoutMs);
    QVERIFY(m_session.click(icon.center()));
    QTRY_VERIFY_WITH_TIMEOUT(!m_session.view(AppId, MainTitle), TimeoutMs);
    // Away and back, as a hand would: two clicks on one spot in a row are a double click.
    // Showing it again goes the same way, but as the host's call itself: waybar, headless,
    // does not pass a second click on its icon on to the item.
    QVERIFY(StatusNotifierReader(m_program->bus()).activate(trayItemOf(m_session, *m_program)));
    QVERIFY(waitForView(m_session, MainTitle, MainSize));
}

void DesktopTest::notificationReachesTheSessionsService()
{
    NotificationService service(
        QDBusConnection::connectToBus(m_session.busAddress(), QStringLiteral("notifications")));
    QVERIFY(service.start());
    m_program = startProgram(
        m_session, {serverLines(ServerName, m_sim.httpBase(), OfflineKey, OfflineHash, true, 1)});
    QVERIFY(m_program);
    const std::optional<SwaySession::View> main = drawnMainWindow(m_session);
    QVERIFY(main);
    QVERIFY(m_session.click(main->content.topLeft() + MonitorSwitch));
    // Down after two failed polls in a row.
    QTRY_VERIFY_WITH_TIMEOUT(!service.calls().isEmpty(), TimeoutMs);
    const NotificationService::Call call = service.calls().constFirst();
    QCOMPARE(call.appName, QStringLiteral("My Quelvo VM"));
    QVERIFY2(call.summary.contains(QString::fromUtf8(ServerName)), qPrintable(call.summary));
    service.stop();
}

void DesktopTest::scaledWindowIsLargerAsAWhole_data()
{
    QTest::addColumn<QString>("scaleFactor");
    QTest::addColumn<QSize>("size");
    QTest::newRow("1.5") << QStringLiteral("1.5") << QSize(810, 345);
    QTest::newRow("2") << QStringLiteral("2") << QSize(1080, 460);
}

void DesktopTest::scaledWindowIsLargerAsAWhole()
{
    QFETCH(QString, scaleFactor);
    QFETCH(QSize, size);
    m_program = startProgram(
        m_session, {serverLines(ServerName, m_sim.httpBase(), OnlineKey, OnlineHash, true, 600)},
        {QStringLiteral("QT_SCALE_FACTOR=") + scaleFactor});
    QVERIFY(m_program);
    const std::optional<SwaySession::View> view = waitForView(m_session, MainTitle);
    QVERIFY(view);
    QCOMPARE(view->content.size(), size);
}

void DesktopTest::windowIsSharpAtScale2()
{
    m_program = startProgram(
        m_hidpi, {serverLines(ServerName, m_sim.httpBase(), OnlineKey, OnlineHash, true, 600)});
    QVERIFY(m_program);
    // In the compositor's coordinates the window keeps its size; on the output it takes twice
    // as many pixels each way, drawn at that density rather than blown up.
    const std::optional<SwaySession::View> view = drawnMainWindow(m_hidpi);
    QVERIFY(view);
    const QRect texts(view->content.topLeft() + QPoint(0, 33), QSize(MainSize.width(), 197));
    QTRY_VERIFY_WITH_TIMEOUT(ScreenPicture(m_hidpi.screenshot(), 2).isSharp(texts), TimeoutMs);
}

void DesktopTest::trayIconIsSquareAndSharpAtScale2_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("iconName");
    // Installed, the program names its picture in the icon theme and waybar draws that; where
    // the program finds no such picture it names none, and waybar draws the pictures it is sent.
    QTest::newRow("drawn from the icon theme")
        << QStringList() << AppId + QStringLiteral("-unknown");
    QTest::newRow("drawn from the pictures sent")
        << QStringList{QStringLiteral("XDG_DATA_DIRS=/usr/local/share:/usr/share")} << QString();
}

void DesktopTest::trayIconIsSquareAndSharpAtScale2()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, iconName);
    const QString item = startWithTrayItem(m_hidpi, 600, environment);
    QVERIFY(!item.isEmpty());
    QCOMPARE(StatusNotifierReader(m_program->bus())
                 .property(item, QStringLiteral("IconName"))
                 .toString(),
             iconName);
    QRect icon;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(icon = ScreenPicture(m_hidpi.screenshot(), 2).trayIconArea()).isEmpty(), TimeoutMs);
    const ScreenPicture picture(m_hidpi.screenshot(), 2);
    const QRect drawn = picture.drawnPixels(icon);
    QVERIFY2(
        qAbs(drawn.width() - drawn.height()) <= 1,
        qPrintable(
            QStringLiteral("the icon is drawn %1 x %2").arg(drawn.width()).arg(drawn.height())));
    // Sharp: much nearer the picture drawn at the output's density than the same picture
    // drawn at scale 1 and enlarged, as a tray given only small pictures would show it.
    const int side = 2 * SwaySession::Options{}.trayIconSize;
    const QByteArray svg = trayPictureSvg(NotKnownGrey);
    const double native = picture.difference(icon, pictureOnTheBar(svg, side));
    const double enlarged = picture.difference(
        icon, pictureOnTheBar(svg, side / 2)
                  .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    QVERIFY2(native < enlarged / 2,
             qPrintable(QStringLiteral("%1 from the picture at this density, %2 from it enlarged")
                            .arg(native)
                            .arg(enlarged)));
}

void DesktopTest::historyAndPreferencesFitTheScreenAtScale2()
{
    m_program = startProgram(
        m_hidpi, {serverLines(ServerName, m_sim.httpBase(), OnlineKey, OnlineHash, true, 600)});
    QVERIFY(m_program);
    QVERIFY(waitForView(m_hidpi, MainTitle, MainSize));
    const QString item = trayItemOf(m_hidpi, *m_program);
    QVERIFY(!item.isEmpty());
    StatusNotifierReader reader(m_program->bus());
    const std::optional<StatusNotifierReader::MenuItem> menu = reader.menu(item);
    QVERIFY(menu);
    const QRect screen(QPoint(0, 0), m_hidpi.layoutSize());
    for (const QString &title : {QStringLiteral("Preferences"), QStringLiteral("History")}) {
        const StatusNotifierReader::MenuItem *entry =
            StatusNotifierReader::find(*menu, title + QStringLiteral("\u2026"));
        QVERIFY(entry);
        QVERIFY(reader.clickMenuItem(item, entry->id));
        std::optional<SwaySession::View> window = waitForView(m_hidpi, title);
        QVERIFY2(window, qPrintable(title));
        // The window may come up at the size it asks for and take the size that fits the
        // screen a moment later: its size is read until it fits, or the time is up.
        (void)QTest::qWaitFor(
            [&] {
                if (const std::optional<SwaySession::View> now = m_hidpi.view(AppId, title))
                    window = now;
                return screen.contains(window->content);
            },
            TimeoutMs);
        QVERIFY2(screen.contains(window->content),
                 qPrintable(QStringLiteral("%1 is %2 x %3 on a screen of %4 x %5")
                                .arg(title)
                                .arg(window->content.width())
                                .arg(window->content.height())
                                .arg(screen.width())
                                .arg(screen.height())));
        m_hidpi.command({QStringLiteral("[title=\"^%1$\"] kill").arg(title)});
        QTRY_VERIFY_WITH_TIMEOUT(!m_hidpi.view(AppId, title), TimeoutMs);
    }
}

QTEST_GUILESS_MAIN(DesktopTest)
#include "tst_desktop.moc"
