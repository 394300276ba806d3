/*
 * Drives the real main window against a temporary settings folder and checks its design, tile
 * strip, monitor switch, links, dragging and start-up messages. A test that needs the window
 * writes a server list first, then builds an Application, which reads that list while it is
 * constructed, and works on the controls and on the global ServerList. Hooks that answer dialogs
 * or catch opened addresses are set up before the step that triggers them. Rules that need no
 * mouse movement are checked by direct calls, while real drags go through WindowMouse. Server
 * addresses point at loopback ports or a local path, so no outside host is contacted.
 */
#include "app/Application.h"
#include "core/MonitorSession.h"
#include "gui/windows/TileStrip.h"
#include "gui/widgets/ClickableLabel.h"
#include "gui/windows/MainWindow.h"
#include "gui/windows/ScreenSnap.h"
#include "app/SingleInstance.h"
#include "tests/app/AppTestSupport.h"
#include "gui/widgets/TFlatEdit.h"
#include "gui/widgets/TrkGlassButton.h"
#include "gui/widgets/TrkVistaPanel.h"
#include "gui/widgets/TVistaProBar.h"
#include "gui/widgets/TXiPanel.h"

#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QWindow>

namespace {

// Builds one server block in which only the name, the address and the monitored flag vary; key,
// hash and the last number are the same for every caller. The default address is a loopback port
// where a poll is expected to fail quickly.
QByteArray server(const QByteArray &name, const QByteArray &host = "http://127.0.0.1:9/",
                  bool monitored = true)
{
    return AppFolder::vm(name, host, "key", "hash", monitored, 30);
}

// The mouse as the user moves it: every event goes to the window's QWindow, and Qt hands it to
// whichever control is under the mouse or holds it, as it does on a desktop.
class WindowMouse {
public:
    // Keeps only a reference, so the window must outlive this object. It must also have been shown
    // before the first event is sent, because send() uses windowHandle(), which is null until the
    // native window exists.
    explicit WindowMouse(TQuelVM &window) : m_window(window) {}

    void press(const QPoint &global) { send(QEvent::MouseButtonPress, global); }
    void moveTo(const QPoint &global) { send(QEvent::MouseMove, global); }
    void release(const QPoint &global) { send(QEvent::MouseButtonRelease, global); }

    // The middle of a control, in screen coordinates.
    QPoint spotOn(QWidget *control) const { return control->mapToGlobal(control->rect().center()); }
    // A spot of a panel that no control covers.
    QPoint backgroundOf(QWidget *panel) const
    {
        // The spots are fixed in the panel's own coordinates. In the top bar x = 250 lies between
        // the monitor button, which ends at 29, and Boot, which starts at 300; in the status area
        // x = 500 lies right of the usage bars, which end at 486. Moving a control can cover a
        // spot, which dragFollowsWherePressStarted checks before it uses them.
        const QPoint spot = panel == m_window.vpnlTop ? QPoint(250, 16) : QPoint(500, 100);
        return panel->mapToGlobal(spot);
    }

private:
    // Positions are passed in screen coordinates and converted afresh for each event, because the
    // window itself moves during a drag: the same screen point is a different local point after
    // each step.
    void send(QEvent::Type type, const QPoint &global)
    {
        QWindow *window = m_window.windowHandle();
        const QPoint local = window->mapFromGlobal(global);
        switch (type) {
        case QEvent::MouseButtonPress:
            QTest::mousePress(window, Qt::LeftButton, {}, local);
            break;
        case QEvent::MouseMove:
            QTest::mouseMove(window, local);
            break;
        // Only the release gets here, since press, moveTo and release are the only callers.
        default:
            QTest::mouseRelease(window, Qt::LeftButton, {}, local);
            break;
        }
    }
    TQuelVM &m_window;
};

}  // namespace

// The class holds no state of its own. Tests that start the program declare the AppFolder before
// the Application, and as locals are destroyed in reverse order, the program is gone before its
// folder.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void showsDesignedWindow();
    void placesControls_data();
    void placesControls();
    void laysOutTiles_data();
    void laysOutTiles();
    void tileClickShowsServer();
    void tileClickPollsOnlyWhenNotWatchedOrSwitchUp();
    void monitorSwitchWithEmptyListOpensSettings();
    void monitorSwitchDownStartsEveryServer();
    void monitorSwitchUpChangesOnlyTheSwitch();
    void label1OpensShownServersPanel();
    void label1OpensOnlyWebAddresses();
    void dragStartsOnlyOnBackgroundAndBars_data();
    void dragStartsOnlyOnBackgroundAndBars();
    void snapsToScreenEdges_data();
    void snapsToScreenEdges();
    void dragMovesWindowAndSnapsToScreenEdges();
    void dragFollowsWherePressStarted_data();
    void dragFollowsWherePressStarted();
    void firstStartOpensSettingsBeforeWindow();
    void showsItselfOnlyForInstanceToken();
    void tellsOfLockedKeysOncePerChange();
};

// Checks the window as constructed, with no server and without ever showing it.
void MainWindowTest::showsDesignedWindow()
{
    AppFolder folder;
    // Even an empty list has to be written: without a Servers.xml the constructor would open the
    // settings window and wait for it to be closed.
    folder.writeServers({});
    Application program;
    TQuelVM &window = program.window();
    QCOMPARE(window.windowTitle(), QStringLiteral("My Quelvo VM 0.5 beta"));
    QCOMPARE(window.size(), QSize(540, 230));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    // isVisibleTo tells whether the strip would appear once the window is shown; isVisible would
    // be false here in any case, as the window is still hidden.
    QVERIFY(!window.VMpanel->isVisibleTo(&window));
    QCOMPARE(window.Label13->text(), QStringLiteral("Unknown"));
    QCOMPARE(window.Label13->palette().color(QPalette::WindowText), QColor(128, 128, 128));
    QCOMPARE(window.Label12->palette().color(QPalette::WindowText), QColor(0, 128, 255));
    QCOMPARE(window.Label2->text(), QStringLiteral("Server:"));
    QCOMPARE(window.Label1->text(), QStringLiteral("Hostname: IP Address:"));
    // QRect::right() is the last column inside the rectangle, so one is added to get the edge, x
    // plus width. The test pins the right edge, not the left one or the width.
    QCOMPARE(window.Label1->geometry().right() + 1, 529);
    QCOMPARE(window.Label1->toolTip(), QStringLiteral("Go to your VPS control panel"));
    QCOMPARE(window.bStartMonitor->toolTip(), QStringLiteral("Start Monitoring/Refresh"));
    QCOMPARE(window.bSettings->toolTip(), QStringLiteral("Settings"));
    for (QLabel *percent : {window.Label9, window.Label10, window.Label11}) {
        QCOMPARE(percent->text(), QStringLiteral("%"));
        QCOMPARE(percent->geometry().right() + 1, 526);
    }
    QCOMPARE(window.Label6->text(), QStringLiteral("Disk Space:"));
    QCOMPARE(window.Label7->text(), QStringLiteral("Memory:"));
    QCOMPARE(window.Label8->text(), QStringLiteral("Bandwidth:"));
    QCOMPARE(window.FlatEdit1->text(), QStringLiteral("IPs:"));
    QVERIFY(window.FlatEdit1->isReadOnly());
    QVERIFY(!(window.FlatEdit1->focusPolicy() & Qt::TabFocus));
    QVERIFY(window.Label14->font().underline());
    QCOMPARE(window.rkGlassButton1->text(), QStringLiteral("Check version"));
    for (TrkGlassButton *power :
         {window.rkGlassButton2, window.rkGlassButton3, window.rkGlassButton4})
        QVERIFY(!power->isEnabled());
    QVERIFY(window.bSettings->isEnabled());
    QVERIFY(!window.bStartMonitor->Down());
    QVERIFY(!window.VistaProBar4->marquee());
    QCOMPARE(window.VistaProBar1->position(), 0);
}

// Rectangles are relative to each control's parent, so rows with different parents cannot be
// compared directly. The top bar's buttons stand two pixels apart: Boot ends at 300 + 55 = 355 and
// Reboot starts at 357, Reboot ends at 425 and Shutdown starts at 427. The two panels fill the
// window's height, 33 + 197 = 230.
void MainWindowTest::placesControls_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("vpnlTop") << "vpnlTop" << QRect(0, 0, 540, 33);
    QTest::newRow("bStartMonitor") << "bStartMonitor" << QRect(4, 4, 25, 26);
    QTest::newRow("Boot") << "rkGlassButton2" << QRect(300, 4, 55, 26);
    QTest::newRow("Reboot") << "rkGlassButton3" << QRect(357, 4, 68, 26);
    QTest::newRow("Shutdown") << "rkGlassButton4" << QRect(427, 4, 83, 26);
    QTest::newRow("bSettings") << "bSettings" << QRect(512, 4, 25, 26);
    QTest::newRow("XiPanel1") << "XiPanel1" << QRect(0, 33, 540, 197);
    QTest::newRow("VistaProBar4") << "VistaProBar4" << QRect(5, 23, 529, 6);
    QTest::newRow("VistaProBar1") << "VistaProBar1" << QRect(86, 43, 400, 24);
    QTest::newRow("VistaProBar2") << "VistaProBar2" << QRect(86, 86, 400, 24);
    QTest::newRow("VistaProBar3") << "VistaProBar3" << QRect(86, 128, 400, 24);
    QTest::newRow("FlatEdit1") << "FlatEdit1" << QRect(5, 172, 324, 19);
    QTest::newRow("Check version") << "rkGlassButton1" << QRect(394, 171, 79, 21);
    QTest::newRow("Image2") << "Image2" << QRect(475, 161, 62, 31);
    QTest::newRow("Image1") << "Image1" << QRect(5, 5, 16, 16);
}

void MainWindowTest::placesControls()
{
    QFETCH(QString, control);
    QFETCH(QRect, geometry);
    AppFolder folder;
    folder.writeServers({});
    Application program;
    TQuelVM &window = program.window();
    const QHash<QString, QWidget *> controls = {
        {QStringLiteral("vpnlTop"), window.vpnlTop},
        {QStringLiteral("bStartMonitor"), window.bStartMonitor},
        {QStringLiteral("rkGlassButton2"), window.rkGlassButton2},
        {QStringLiteral("rkGlassButton3"), window.rkGlassButton3},
        {QStringLiteral("rkGlassButton4"), window.rkGlassButton4},
        {QStringLiteral("bSettings"), window.bSettings},
        {QStringLiteral("XiPanel1"), window.XiPanel1},
        {QStringLiteral("VistaProBar4"), window.VistaProBar4},
        {QStringLiteral("VistaProBar1"), window.VistaProBar1},
        {QStringLiteral("VistaProBar2"), window.VistaProBar2},
        {QStringLiteral("VistaProBar3"), window.VistaProBar3},
        {QStringLiteral("FlatEdit1"), window.FlatEdit1},
        {QStringLiteral("rkGlassButton1"), window.rkGlassButton1},
        {QStringLiteral("Image2"), window.Image2},
        {QStringLiteral("Image1"), window.Image1},
    };
    // A row's control name must also be a key of the table above: QHash::value gives a null
    // pointer for an unknown name, and this line would dereference it.
    QCOMPARE(controls.value(control)->geometry(), geometry);
}

// The strip appears from two servers on and adds 24 pixels, 230 + 24 = 254. Tiles share the 540
// pixels by whole-number division: 540 / 2 = 270 and 540 / 7 = 77, which leaves one pixel over at
// the right. The width is 0 for rows without a strip and is not compared there.
void MainWindowTest::laysOutTiles_data()
{
    QTest::addColumn<int>("servers");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("tileWidth");
    QTest::newRow("none") << 0 << 230 << 0;
    QTest::newRow("one") << 1 << 230 << 0;
    QTest::newRow("two") << 2 << 254 << 270;
    QTest::newRow("seven") << 7 << 254 << 77;
}

void MainWindowTest::laysOutTiles()
{
    QFETCH(int, servers);
    QFETCH(int, height);
    QFETCH(int, tileWidth);
    AppFolder folder;
    QList<QByteArray> blocks;
    for (int i = 0; i < servers; ++i)
        blocks.append(server("vm" + QByteArray::number(i)));
    folder.writeServers(blocks);
    Application program;
    TQuelVM &window = program.window();
    window.show();
    QCOMPARE(window.height(), height);
    QCOMPARE(ServerList->count(), servers);
    QCOMPARE(window.VMpanel->isVisible(), servers >= 2);
    // The status panel must still end at the window's lower edge when the strip has made the
    // window taller.
    QCOMPARE(window.XiPanel1->geometry().bottom() + 1, height);
    // With no server there is no active one and no first entry to look at, so the checks below
    // would read past the end of the list.
    if (servers == 0) {
        QCOMPARE(window.ActiveVM(), nullptr);
        return;
    }
    QCOMPARE(window.ActiveVM(), ServerList->at(0));
    QCOMPARE(window.Label2->text(), QStringLiteral("Server: vm0"));
    QVERIFY(window.rkGlassButton2->isEnabled());
    if (servers >= 2) {
        for (int i = 0; i < servers; ++i) {
            QCOMPARE(tileOf(ServerList->at(i))->width(), tileWidth);
            QCOMPARE(tileOf(ServerList->at(i))->x(), i * tileWidth);  // side by side, in order
            // Only the active server's tile has the single border, and after loading that is the
            // first one.
            QCOMPARE(tileOf(ServerList->at(i))->singleBorder(), i == 0);
            QCOMPARE(tileOf(ServerList->at(i))->caption(),
                     QStringLiteral("vm") + QString::number(i));
        }
        QCOMPARE(tileOf(ServerList->at(1))->x(), tileWidth);
    }
}

void MainWindowTest::tileClickShowsServer()
{
    AppFolder folder;
    folder.writeServers({server("alpha"), server("beta"), server("gamma")});
    Application program;
    TQuelVM &window = program.window();
    window.show();
    TQuelvoVM *beta = ServerList->at(1);
    // The tile is given a colour of its own before the click, so that the silver scheme is checked
    // on a recoloured tile and not on a fresh one.
    tileOf(beta)->setColorGrad(QColor(255, 0, 0));
    QTest::mouseClick(tileOf(beta), Qt::LeftButton);
    QCOMPARE(window.ActiveVM(), beta);
    QCOMPARE(window.Label2->text(), QStringLiteral("Server: beta"));
    QCOMPARE(tileOf(beta)->colorScheme(), TXiPanel::csSilver);
    QVERIFY(tileOf(beta)->singleBorder());
    QVERIFY(!tileOf(ServerList->at(0))->singleBorder());
}

// Covers three cases: a click on a monitored server polls nothing while the switch is down, a
// click on an unmonitored one polls even then, and with the switch up a monitored one is polled as
// well.
void MainWindowTest::tileClickPollsOnlyWhenNotWatchedOrSwitchUp()
{
    AppFolder folder;
    // A port nobody listens on: the poll fails quickly, which is fine here.
    folder.writeServers({server("watched"), server("unwatched", "http://127.0.0.1:9/", false)});
    Application program;
    TQuelVM &window = program.window();
    window.show();
    // Setting the switch through the session starts no poll by itself; otherwise the first check
    // below would find a request under way on the watched server.
    program.session().setMonitoring(true);
    TQuelvoVM *watched = ServerList->at(0);
    TQuelvoVM *unwatched = ServerList->at(1);

    QTest::mouseClick(tileOf(watched), Qt::LeftButton);
    QVERIFY(!watched->requestUnderWay());
    QTest::mouseClick(tileOf(unwatched), Qt::LeftButton);
    // Looked at right after the click, because a refused connection ends the request soon
    // afterwards.
    QVERIFY(unwatched->requestUnderWay());

    program.session().setMonitoring(false);
    QTest::mouseClick(tileOf(watched), Qt::LeftButton);
    QVERIFY(watched->requestUnderWay());
    // Both requests are left to finish before the program and its folder are taken down.
    QTRY_VERIFY(!watched->requestUnderWay() && !unwatched->requestUnderWay());
}

void MainWindowTest::monitorSwitchWithEmptyListOpensSettings()
{
    AppFolder folder;
    folder.writeServers({});
    Application program;
    TQuelVM &window = program.window();
    window.show();
    QString openedCaption;
    // The handler has to be in place before the click. The settings window is modal, so the click
    // returns only once the handler has closed it, and the caption can be compared straight away.
    onNextModal([&openedCaption](QWidget *modal) {
        openedCaption = modal->windowTitle();
        modal->close();
    });
    QTest::mouseClick(window.bStartMonitor, Qt::LeftButton);
    QCOMPARE(openedCaption, QStringLiteral("Edit VM Settings"));
    // With nothing to monitor, the switch does not stay down and the status keeps its initial
    // text.
    QVERIFY(!window.bStartMonitor->Down());
    QCOMPARE(window.Label13->text(), QStringLiteral("Unknown"));
}

// Server b is marked as not monitored, yet pressing the switch polls it too: the flag does not
// hold back this first round.
void MainWindowTest::monitorSwitchDownStartsEveryServer()
{
    AppFolder folder;
    folder.writeServers({server("a"), server("b", "http://127.0.0.1:9/", false)});
    Application program;
    TQuelVM &window = program.window();
    window.show();
    QTest::mouseClick(window.bStartMonitor, Qt::LeftButton);
    QVERIFY(window.bStartMonitor->Down());
    QCOMPARE(window.Label13->text(), QStringLiteral("Connecting..."));
    QCOMPARE(window.Label13->palette().color(QPalette::WindowText), QColor(255, 128, 0));
    QVERIFY(ServerList->at(0)->requestUnderWay());
    QVERIFY(ServerList->at(1)->requestUnderWay());
    QVERIFY(window.VistaProBar4->marquee());
}

void MainWindowTest::monitorSwitchUpChangesOnlyTheSwitch()
{
    AppFolder folder;
    folder.writeServers({server("a")});
    Application program;
    TQuelVM &window = program.window();
    window.show();
    program.session().setMonitoring(true);
    // A status text is put in by hand, so that any rewriting of the label by the click would show.
    // The last check shows that switching off starts no poll either.
    window.Label13->setText(QStringLiteral("Online"));
    QTest::mouseClick(window.bStartMonitor, Qt::LeftButton);
    QVERIFY(!window.bStartMonitor->Down());
    QCOMPARE(window.Label13->text(), QStringLiteral("Online"));
    QVERIFY(!ServerList->at(0)->requestUnderWay());
}

// The host line follows the active server: the first click opens a's address, and after the tile
// click the same label opens b's. Server c is never selected, so its address must not turn up.
void MainWindowTest::label1OpensShownServersPanel()
{
    AppFolder folder;
    // Ports nobody listens on: the tile click's poll fails at once, which is fine here.
    folder.writeServers({server("a", "https://127.0.0.1:1/"), server("b", "http://127.0.0.1:9"),
                         server("c", "https://127.0.0.1:2/panel/")});
    Application program;
    TQuelVM &window = program.window();
    window.show();
    UrlCatcher urls;
    QCOMPARE(window.ActiveVM(), ServerList->at(0));
    QTest::mouseClick(window.Label1, Qt::LeftButton);
    QTest::mouseClick(tileOf(ServerList->at(1)), Qt::LeftButton);
    QTest::mouseClick(window.Label1, Qt::LeftButton);
    // Comparing the whole list checks the order and that nothing else was opened. Server b's
    // address was written without a final slash and is expected to be opened with one.
    QCOMPARE(urls.opened, (QList<QUrl>{QUrl(QStringLiteral("https://127.0.0.1:1/")),
                                       QUrl(QStringLiteral("http://127.0.0.1:9/"))}));
}

// Calls the click handler directly, so the window need not be shown. An address with the file
// scheme must open nothing.
void MainWindowTest::label1OpensOnlyWebAddresses()
{
    AppFolder folder;
    folder.writeServers({server("a", "file:///etc/")});
    Application program;
    TQuelVM &window = program.window();
    UrlCatcher urls;
    window.Label1Click();
    QVERIFY(urls.opened.isEmpty());

    folder.writeServers({});
    // Reading the emptied list again leaves no active server, and the handler must cope with that
    // without opening anything.
    window.ReadSettings();
    window.Label1Click();
    QVERIFY(urls.opened.isEmpty());
}

// Panels and usage bars may start a drag; the activity bar, labels, pictures, the IP line and
// buttons may not.
void MainWindowTest::dragStartsOnlyOnBackgroundAndBars_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("drags");
    QTest::newRow("top bar") << "vpnlTop" << true;
    QTest::newRow("status area") << "XiPanel1" << true;
    QTest::newRow("disk bar") << "VistaProBar1" << true;
    QTest::newRow("bandwidth bar") << "VistaProBar3" << true;
    QTest::newRow("activity bar") << "VistaProBar4" << false;
    QTest::newRow("status label") << "Label13" << false;
    QTest::newRow("server label") << "Label2" << false;
    QTest::newRow("host line") << "Label1" << false;
    QTest::newRow("heart") << "Image1" << false;
    QTest::newRow("donation picture") << "Image2" << false;
    QTest::newRow("IP line") << "FlatEdit1" << false;
    QTest::newRow("settings button") << "bSettings" << false;
    QTest::newRow("usage caption") << "Label3" << false;
}

void MainWindowTest::dragStartsOnlyOnBackgroundAndBars()
{
    QFETCH(QString, control);
    QFETCH(bool, drags);
    AppFolder folder;
    folder.writeServers({});
    Application program;
    TQuelVM &window = program.window();
    window.show();
    // Controls are looked up by object name, so the names in the rows must match those set on the
    // widgets, and a misspelt one fails at the next line.
    QWidget *widget = window.findChild<QWidget *>(control);
    QVERIFY(widget);
    // A spot inside the control that no child of it covers.
    const QPoint spot = widget->mapTo(&window, QPoint(1, widget->height() / 2));
    // dragStartsAt expects window coordinates, which is why the spot was mapped from the control
    // to the window.
    QCOMPARE(window.dragStartsAt(spot), drags);
}

// Ten pixels from an edge still snaps and eleven does not, and a window partly off the screen is
// brought back. On the right the window's far side counts: 695 + 100 = 795 is 5 short of 800, so
// it rests at 700. In the corner both axes snap on their own: 706 goes back to 700, and 541 + 50 =
// 591 moves on to 550.
void MainWindowTest::snapsToScreenEdges_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QPoint>("dropped");
    QTest::addColumn<QPoint>("rests");
    // A 100 x 50 window dropped at `dropped`.
    const QRect first(0, 0, 800, 600);
    // This screen does not begin at 0, so edges must be taken from its rectangle: the left one is
    // 800 and the right resting place is 800 + 1024 - 100 = 1724.
    const QRect second(800, 0, 1024, 768);
    QTest::newRow("far from every edge") << first << QPoint(200, 200) << QPoint(200, 200);
    QTest::newRow("near the left edge") << first << QPoint(7, 200) << QPoint(0, 200);
    QTest::newRow("at the snap distance") << first << QPoint(10, 200) << QPoint(0, 200);
    QTest::newRow("just beyond it") << first << QPoint(11, 200) << QPoint(11, 200);
    QTest::newRow("partly off the left edge") << first << QPoint(-8, 200) << QPoint(0, 200);
    QTest::newRow("near the right edge") << first << QPoint(695, 200) << QPoint(700, 200);
    QTest::newRow("near the top edge") << first << QPoint(200, 4) << QPoint(200, 0);
    QTest::newRow("near the bottom-right corner") << first << QPoint(706, 541) << QPoint(700, 550);
    QTest::newRow("second screen's left edge") << second << QPoint(805, 300) << QPoint(800, 300);
    QTest::newRow("second screen's right edge") << second << QPoint(1718, 300) << QPoint(1724, 300);
}

void MainWindowTest::snapsToScreenEdges()
{
    QFETCH(QRect, screen);
    QFETCH(QPoint, dropped);
    QFETCH(QPoint, rests);
    // The size must stay 100 x 50, as the expected places in the rows are worked out from it.
    QCOMPARE(snappedToScreenEdges(QRect(dropped, QSize(100, 50)), screen), rests);
}

void MainWindowTest::dragMovesWindowAndSnapsToScreenEdges()
{
    AppFolder folder;
    folder.writeServers({});
    Application program;
    TQuelVM &window = program.window();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    WindowMouse mouse(window);
    const QRect available = window.screen()->availableGeometry();
    const QPoint start = window.frameGeometry().topLeft();
    // The mouse is put where it would be if the window's frame were at `frameAt` and the
    // mouse still held the window where the drag began.
    const QPoint grip = mouse.spotOn(window.vpnlTop) - start;

    mouse.press(start + grip);
    const QPoint free = start + QPoint(30, 20);
    mouse.moveTo(free + grip);
    // The window system may carry out a move later, so the position is waited for instead of
    // compared once.
    QTRY_COMPARE(window.frameGeometry().topLeft(), free);
    // Six pixels from the left edge is within the snap distance of ten, so the window must rest on
    // the edge itself while its height on the screen stays as it was.
    const QPoint nearEdge(available.left() + 6, free.y());
    mouse.moveTo(nearEdge + grip);
    QTRY_COMPARE(window.frameGeometry().topLeft(), QPoint(available.left(), free.y()));

    // The release ends the drag, so a new one that begins on a label leaves the window where
    // it is instead of carrying on with the old grip.
    const QPoint rests = window.frameGeometry().topLeft();
    mouse.release(nearEdge + grip);
    // Taken only now, because the label's place on the screen has changed with the window.
    const QPoint onLabel = mouse.spotOn(window.Label13);
    mouse.press(onLabel);
    mouse.moveTo(onLabel + QPoint(25, 15));
    mouse.release(onLabel + QPoint(25, 15));
    QCOMPARE(window.frameGeometry().topLeft(), rests);
}

void MainWindowTest::dragFollowsWherePressStarted_data()
{
    QTest::addColumn<QString>("pressOn");
    QTest::addColumn<bool>("moves");
    // A press that may not drag ends on the status area's background, where a drag could
    // begin; one that drags moves the window along and is released where it was pressed.
    QTest::newRow("label") << "Label13" << false;
    QTest::newRow("tile") << "tile" << false;
    QTest::newRow("button") << "bSettings" << false;
    QTest::newRow("IP line") << "FlatEdit1" << false;
    QTest::newRow("activity bar") << "VistaProBar4" << false;
    QTest::newRow("top bar") << "vpnlTop" << true;
    QTest::newRow("status area") << "XiPanel1" << true;
    QTest::newRow("usage bar") << "VistaProBar1" << true;
}

// Each row makes one press, move and release, then repeats a press on a label and a drag by the
// top bar to show that nothing of the first gesture is left over. Two servers are written because
// tiles show only from two on.
void MainWindowTest::dragFollowsWherePressStarted()
{
    QFETCH(QString, pressOn);
    QFETCH(bool, moves);
    AppFolder folder;
    folder.writeServers({server("alpha"), server("beta")});
    Application program;
    TQuelVM &window = program.window();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    WindowMouse mouse(window);
    QWidget *pressed = pressOn == QLatin1String("tile") ? tileOf(ServerList->at(0))
                                                        : window.findChild<QWidget *>(pressOn);
    QVERIFY(pressed);
    // Makes sure both background spots really hit the bare panel; if a control covered one, the
    // presses and releases below would test something else.
    for (QWidget *panel :
         {static_cast<QWidget *>(window.XiPanel1), static_cast<QWidget *>(window.vpnlTop)})
        QCOMPARE(window.childAt(window.mapFromGlobal(mouse.backgroundOf(panel))), panel);
    const QPoint start = window.frameGeometry().topLeft();

    const QPoint from = mouse.spotOn(pressed);
    const QPoint to = moves ? from + QPoint(40, 25) : mouse.backgroundOf(window.XiPanel1);
    mouse.press(from);
    // Moves in four steps as a hand would. Multiplying before dividing makes the last step land
    // exactly on the target: for (40, 25) the steps are (10, 6), (20, 13), (30, 19) and (40, 25),
    // as QPoint rounds each result.
    for (int step = 1; step <= 4; ++step)
        mouse.moveTo(from + (to - from) * step / 4);
    mouse.release(to);
    // The window must follow the mouse by the whole way from press to release, or not move at all.
    const QPoint afterDrag = moves ? start + (to - from) : start;
    QTRY_COMPARE(window.frameGeometry().topLeft(), afterDrag);

    // The drag is over whatever took the release: a press on a label that moves onto the
    // background leaves the window alone, and the next drag by the top bar moves it by just
    // the way the mouse went, without a jump.
    const QPoint label = mouse.spotOn(window.Label13);
    mouse.press(label);
    mouse.moveTo(mouse.backgroundOf(window.XiPanel1));
    mouse.release(mouse.backgroundOf(window.XiPanel1));
    // Worked out after the first drag has settled, since the top bar may now be elsewhere on the
    // screen.
    const QPoint top = mouse.backgroundOf(window.vpnlTop);
    const QPoint way(-20, 12);
    mouse.press(top);
    mouse.moveTo(top + way / 2);
    mouse.moveTo(top + way);
    mouse.release(top + way);
    // Both gestures add up: a row that drags ends at start + (40, 25) + (-20, 12) = start + (20,
    // 37), the others at start + (-20, 12). An old grip still in use would show here as a jump.
    QTRY_COMPARE(window.frameGeometry().topLeft(), afterDrag + way);
}

void MainWindowTest::firstStartOpensSettingsBeforeWindow()
{
    AppFolder folder;
    QVERIFY(!QFile::exists(folder.path() + QStringLiteral("Servers.xml")));
    // Starts as true so that the check below fails if no settings window ever opened.
    bool mainWindowShownMeanwhile = true;
    QWidget *mainWindow = nullptr;
    // Must be set before the Application is built, because the settings window opens inside its
    // constructor.
    onNextModal([&](QWidget *modal) {
        mainWindow = modal->parentWidget();
        mainWindowShownMeanwhile = mainWindow && mainWindow->isVisible();
        modal->close();
    });
    Application program;
    TQuelVM &window = program.window();
    QCOMPARE(mainWindow, &window);
    QVERIFY(!mainWindowShownMeanwhile);
    // Closing the settings window wrote the (empty) list.
    QFile file(folder.path() + QStringLiteral("Servers.xml"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compared byte for byte, so the UTF-8 byte order mark, the leading remark line and the CR LF
    // line ends are all part of the expected format.
    QCOMPARE(file.readAll(), QByteArray("\xEF\xBB\xBF// Api hash/key are setup in your QuelvoVM "
                                        "control panel/Api settings\r\n<VMs>\r\n</VMs>\r\n"));
}

// Building the program leaves the window hidden. A call with any other number, here the token plus
// one, must not bring it up.
void MainWindowTest::showsItselfOnlyForInstanceToken()
{
    AppFolder folder;
    folder.writeServers({});
    Application program;
    TQuelVM &window = program.window();
    QVERIFY(!window.isVisible());
    window.showMainWindow(InstanceToken + 1);
    QVERIFY(!window.isVisible());
    window.showMainWindow(InstanceToken);
    QVERIFY(window.isVisible());
}

void MainWindowTest::tellsOfLockedKeysOncePerChange()
{
    // Protected text that no key file of this account opens.
    const QByteArray locked = "qvm1:" + QByteArray(60, 'A');
    AppFolder folder;
    folder.writeServers({AppFolder::vm("Alpha", "http://127.0.0.1:9/", locked, "hash", true, 30)});
    // Has to exist before the Application, because the constructor reads the list and reports
    // locked keys at once.
    DialogScript dialogs;
    Application program;
    TQuelVM &window = program.window();
    QCOMPARE(dialogs.asked.size(), 1);
    QVERIFY2(dialogs.asked.at(0).text.contains(QStringLiteral("\"Alpha\"")),
             qPrintable(dialogs.asked.at(0).text));
    QVERIFY2(dialogs.asked.at(0).text.contains(QStringLiteral("kept unchanged")),
             qPrintable(dialogs.asked.at(0).text));

    // Read again (as every closing of the settings window does): nothing new, nothing said.
    window.ReadSettings();
    // The count is still one because the same server is locked as before; the report depends on a
    // change in what is locked, not on each reading.
    QCOMPARE(dialogs.asked.size(), 1);
    // Another server locked too: that is news.
    folder.writeServers({AppFolder::vm("Alpha", "http://127.0.0.1:9/", locked, "hash", true, 30),
                         AppFolder::vm("Beta", "http://127.0.0.1:9/", "key", locked, true, 30)});
    window.ReadSettings();
    // Beta is locked by its hash while its key is readable, so either field is enough. The new
    // message names all locked servers, not just the added one.
    QCOMPARE(dialogs.asked.size(), 2);
    QVERIFY2(dialogs.asked.at(1).text.contains(QStringLiteral("Alpha, Beta")),
             qPrintable(dialogs.asked.at(1).text));
    // Unlocked in between, locked again later: told again.
    folder.writeServers({AppFolder::vm("Alpha", "http://127.0.0.1:9/", "key", "hash", true, 30)});
    // This reading finds nothing locked and makes the program forget what it last reported; the
    // final count of three also shows that it says nothing itself.
    window.ReadSettings();
    folder.writeServers({AppFolder::vm("Alpha", "http://127.0.0.1:9/", locked, "hash", true, 30)});
    window.ReadSettings();
    QCOMPARE(dialogs.asked.size(), 3);
}

// QTEST_MAIN supplies the application object that widgets need and runs the private slots as
// tests, feeding each from the slot of the same name ending in _data where there is one. The moc
// file is included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
