/*
 * Tests the main window TQuelVM by running it against a server list written to an AppFolder. The
 * usual order is folder, list, window, because the window reads the list while it is being
 * constructed; ReadSettings reads it again later. Reading fills the global ServerList, whose
 * entries own the state that the tests inspect: the tile button and whether a request is under
 * way. Input arrives as simulated clicks, hand-built mouse events or direct calls, and the results
 * are read back from the public widgets. Dialogs and opened addresses are caught by helper
 * objects, which have to be in place before the action that triggers them.
 */
#include "AppTestSupport.h"
#include "ClickableLabel.h"
#include "ScreenSnap.h"
#include "SingleInstance.h"
#include "TFlatEdit.h"
#include "TVistaProBar.h"
#include "TXiPanel.h"
#include "TrkGlassButton.h"
#include "TrkVistaPanel.h"
#include "main.h"

#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

namespace {

// The default address stays on the local machine, so a poll started by a test needs no outside
// network. Passing false for monitored gives a server that the window treats as unwatched.
QByteArray server(const QByteArray &name, const QByteArray &host = "http://127.0.0.1:9/",
                  bool monitored = true)
{
    return AppFolder::vm(name, host, "key", "hash", monitored, 30);
}

}  // namespace

// Qt Test runs the private slots in the order of declaration and calls a slot once per row if a
// _data partner exists. There is no shared setup: each test builds its own folder and window.
// Locals are destroyed in reverse order, so the window goes before the folder it was reading from.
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
    void label1OpensLastServersPanel();
    void label1OpensOnlyWebAddresses();
    void dragStartsOnlyOnBackgroundAndBars_data();
    void dragStartsOnlyOnBackgroundAndBars();
    void snapsToScreenEdges_data();
    void snapsToScreenEdges();
    void dragMovesWindowAndSnapsToScreenEdges();
    void firstStartOpensSettingsBeforeWindow();
    void showsItselfOnlyForInstanceToken();
    void tellsOfLockedKeysOncePerChange();
};

// Checks the state right after construction with an empty list. The window is not shown here, so
// the checks have to work on hidden widgets.
void MainWindowTest::showsDesignedWindow()
{
    AppFolder folder;
    folder.writeServers({});
    TQuelVM window;
    QCOMPARE(window.windowTitle(), QStringLiteral("My Quelvo VM 0.5 beta"));
    QCOMPARE(window.size(), QSize(540, 230));
    // Equal limits are what make the window impossible to resize by hand.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    // isVisibleTo asks whether the panel would appear once the window is shown. Plain isVisible is
    // false for every child of a hidden window and would prove nothing here.
    QVERIFY(!window.VMpanel->isVisibleTo(&window));
    QCOMPARE(window.Label13->text(), QStringLiteral("Unknown"));
    QCOMPARE(window.Label13->palette().color(QPalette::WindowText), QColor(128, 128, 128));
    QCOMPARE(window.Label12->palette().color(QPalette::WindowText), QColor(0, 128, 255));
    QCOMPARE(window.Label2->text(), QStringLiteral("Server:"));
    QCOMPARE(window.Label1->text(), QStringLiteral("Hostname: IP Address:"));
    // QRect::right() is left + width - 1, so adding 1 gives the true edge: right() is 528 for an
    // edge at 529. Checking the edge instead of the x position leaves room for fonts that make the
    // label wider or narrower.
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
    // Tests just the Tab bit of the policy. Focus by clicking would still pass, while any policy
    // that includes Tab, such as StrongFocus, would fail.
    QVERIFY(!(window.FlatEdit1->focusPolicy() & Qt::TabFocus));
    QVERIFY(window.Label14->font().underline());
    QCOMPARE(window.rkGlassButton1->text(), QStringLiteral("Check version"));
    // With an empty list there is no active server for these buttons to act on; laysOutTiles
    // checks that the first of them is enabled once a server exists.
    for (TrkGlassButton *power : {window.rkGlassButton2, window.rkGlassButton3,
                                   window.rkGlassButton4})
        QVERIFY(!power->isEnabled());
    QVERIFY(window.bSettings->isEnabled());
    QVERIFY(!window.bStartMonitor->Down());
    QVERIFY(!window.VistaProBar4->marquee());
    QCOMPARE(window.VistaProBar1->position(), 0);
}

// Positions are relative to each control's parent. The numbers depend on each other: the top bar
// is 33 high and XiPanel1 starts at y 33, with 33 + 197 = 230, the window height. The buttons on
// the right leave gaps of 2: 300 + 55 + 2 = 357, 357 + 68 + 2 = 427, 427 + 83 + 2 = 512. Changing
// one width means moving its neighbours.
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
    TQuelVM window;
    // Translates the names in the table to the window's members, so it can be filled only after
    // the window exists. A row whose name has no entry here gets a null pointer from value() and
    // crashes in the comparison, so add new controls in both places.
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
    QCOMPARE(controls.value(control)->geometry(), geometry);
}

// Tiles share the 540 pixels of width by whole-number division: 540 / 2 = 270, and 540 / 7 = 77
// with one pixel left over. The tile row adds 24 to the height, 230 + 24 = 254, and appears from
// two servers on. The width 0 in the first two rows is a filler that the test does not compare.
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
    TQuelVM window;
    // Needed for the isVisible check below, which is true only when the window itself is shown as
    // well.
    window.show();
    QCOMPARE(window.height(), height);
    QCOMPARE(ServerList->count(), servers);
    QCOMPARE(window.VMpanel->isVisible(), servers >= 2);
    // The lower panel has to end exactly at the window's bottom edge, with or without the tile
    // row: bottom() is 253 when the height is 254.
    QCOMPARE(window.XiPanel1->geometry().bottom() + 1, height);
    // An empty list has no first entry, so the checks below would index out of range.
    if (servers == 0) {
        QCOMPARE(window.ActiveVM, nullptr);
        return;
    }
    QCOMPARE(window.ActiveVM, ServerList->at(0));
    QCOMPARE(window.Label2->text(), QStringLiteral("Server: vm0"));
    QVERIFY(window.rkGlassButton2->isEnabled());
    if (servers >= 2) {
        for (int i = 0; i < servers; ++i) {
            QCOMPARE(ServerList->at(i)->statButton->width(), tileWidth);
            // The single border marks the active server's tile, and after loading that is the
            // first one.
            QCOMPARE(ServerList->at(i)->statButton->singleBorder(), i == 0);
            QCOMPARE(ServerList->at(i)->statButton->caption(),
                     QStringLiteral("vm") + QString::number(i));
        }
        // The second tile begins where the first one ends, without a gap.
        QCOMPARE(ServerList->at(1)->statButton->x(), tileWidth);
    }
}

// A click on a tile makes its server the active one, moves the single border to that tile and sets
// its colours back to silver.
void MainWindowTest::tileClickShowsServer()
{
    AppFolder folder;
    folder.writeServers({server("alpha"), server("beta"), server("gamma")});
    TQuelVM window;
    window.show();
    TQuelvoVM *beta = ServerList->at(1);
    // Colours the tile before the click, so that the csSilver check below says something about the
    // click and not just about the starting state.
    beta->statButton->setColorGrad(QColor(255, 0, 0));
    QTest::mouseClick(beta->statButton, Qt::LeftButton);
    QCOMPARE(window.ActiveVM, beta);
    QCOMPARE(window.Label2->text(), QStringLiteral("Server: beta"));
    QCOMPARE(beta->statButton->colorScheme(), TXiPanel::csSilver);
    QVERIFY(beta->statButton->singleBorder());
    QVERIFY(!ServerList->at(0)->statButton->singleBorder());
}

// Covers three combinations: watched with the switch down does not poll, unwatched with the switch
// down polls, and watched with the switch up polls. A watched server is left alone while
// monitoring is on.
void MainWindowTest::tileClickPollsOnlyWhenNotWatchedOrSwitchUp()
{
    AppFolder folder;
    // A port nobody listens on: the poll fails quickly, which is fine here.
    folder.writeServers({server("watched"), server("unwatched", "http://127.0.0.1:9/", false)});
    TQuelVM window;
    window.show();
    // Sets the state directly instead of clicking, because a click would start a request for every
    // server and spoil the checks below.
    window.bStartMonitor->setDownState(true);
    TQuelvoVM *watched = ServerList->at(0);
    TQuelvoVM *unwatched = ServerList->at(1);

    QTest::mouseClick(watched->statButton, Qt::LeftButton);
    QVERIFY(!watched->requestUnderWay());
    QTest::mouseClick(unwatched->statButton, Qt::LeftButton);
    // Looked at straight after the click, before the event loop has had a chance to report the
    // refused connection and end the request.
    QVERIFY(unwatched->requestUnderWay());

    window.bStartMonitor->setDownState(false);
    QTest::mouseClick(watched->statButton, Qt::LeftButton);
    QVERIFY(watched->requestUnderWay());
    // Runs the event loop until both requests have ended, which also shows that a failed poll
    // clears its under-way state.
    QTRY_VERIFY(!watched->requestUnderWay() && !unwatched->requestUnderWay());
}

// With nothing to monitor, the switch leads to the settings window and comes back up, and the
// status text stays as it was.
void MainWindowTest::monitorSwitchWithEmptyListOpensSettings()
{
    AppFolder folder;
    folder.writeServers({});
    TQuelVM window;
    window.show();
    QString openedCaption;
    // Has to be set up before the click: the modal window runs inside the click, so mouseClick
    // does not return until this callback has closed it.
    onNextModal([&openedCaption](QWidget *modal) {
        openedCaption = modal->windowTitle();
        modal->close();
    });
    QTest::mouseClick(window.bStartMonitor, Qt::LeftButton);
    QCOMPARE(openedCaption, QStringLiteral("Edit VM Settings"));
    QVERIFY(!window.bStartMonitor->Down());
    QCOMPARE(window.Label13->text(), QStringLiteral("Unknown"));
}

// Pressing the switch polls the whole list at once, including the server written as unwatched.
void MainWindowTest::monitorSwitchDownStartsEveryServer()
{
    AppFolder folder;
    folder.writeServers({server("a"), server("b", "http://127.0.0.1:9/", false)});
    TQuelVM window;
    window.show();
    QTest::mouseClick(window.bStartMonitor, Qt::LeftButton);
    QVERIFY(window.bStartMonitor->Down());
    QCOMPARE(window.Label13->text(), QStringLiteral("Connecting..."));
    QCOMPARE(window.Label13->palette().color(QPalette::WindowText), QColor(255, 128, 0));
    // Both checks come before the event loop runs again. Waiting first would let the refused
    // connections finish and the requests disappear.
    QVERIFY(ServerList->at(0)->requestUnderWay());
    QVERIFY(ServerList->at(1)->requestUnderWay());
    QVERIFY(window.VistaProBar4->marquee());
}

// Releasing the switch must not start a poll or touch the status text.
void MainWindowTest::monitorSwitchUpChangesOnlyTheSwitch()
{
    AppFolder folder;
    folder.writeServers({server("a")});
    TQuelVM window;
    window.show();
    window.bStartMonitor->setDownState(true);
    // A text put in by hand, so that any rewrite of the label by the click would show up.
    window.Label13->setText(QStringLiteral("Online"));
    QTest::mouseClick(window.bStartMonitor, Qt::LeftButton);
    QVERIFY(!window.bStartMonitor->Down());
    QCOMPARE(window.Label13->text(), QStringLiteral("Online"));
    QVERIFY(!ServerList->at(0)->requestUnderWay());
}

// The link belongs to the last server in the list, not to the active one. The check that the first
// server is active keeps the two cases apart.
void MainWindowTest::label1OpensLastServersPanel()
{
    AppFolder folder;
    folder.writeServers({server("a", "https://panel-one.example/"),
                         server("b", "https://panel-two.example:8443")});
    TQuelVM window;
    window.show();
    // Has to exist before the click in order to record the address that the click opens.
    UrlCatcher urls;
    QCOMPARE(window.ActiveVM, ServerList->at(0));
    QTest::mouseClick(window.Label1, Qt::LeftButton);
    // The second host is written without a trailing slash but opened with one. QUrl treats an
    // empty path and "/" as different, so the slash matters in this comparison.
    QCOMPARE(urls.opened, QList<QUrl>{QUrl(QStringLiteral("https://panel-two.example:8443/"))});
}

// Two cases in which the click must open nothing: an address with a file scheme, and a list
// without any server to take an address from.
void MainWindowTest::label1OpensOnlyWebAddresses()
{
    AppFolder folder;
    folder.writeServers({server("a", "file:///etc/")});
    TQuelVM window;
    UrlCatcher urls;
    window.Label1Click();
    QVERIFY(urls.opened.isEmpty());

    folder.writeServers({});
    // Writing the file alone changes nothing in the window; this call makes it take over the empty
    // list.
    window.ReadSettings();
    window.Label1Click();
    QVERIFY(urls.opened.isEmpty());
}

// The usage bars count as background and can be dragged by, but the thin activity bar cannot.
// Labels, pictures, the text line and buttons keep the mouse for themselves.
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
    TQuelVM window;
    window.show();
    // Looks the control up by its object name, so the names in the table must match those set on
    // the widgets. An unknown name gives null, which the next check reports instead of crashing.
    QWidget *widget = window.findChild<QWidget *>(control);
    QVERIFY(widget);
    // A spot inside the control that no child of it covers.
    const QPoint spot = widget->mapTo(&window, QPoint(1, widget->height() / 2));
    // dragStartsAt expects window coordinates, hence the mapping above. For the top bar the spot
    // is (1, 16), to the left of its first button at x 4.
    QCOMPARE(window.dragStartsAt(spot), drags);
}

// An edge pulls the window in from up to and including 10 pixels, on either side of it, and each
// axis is decided separately. In the corner row the right edge is at 706 + 100 = 806, 6 too far,
// and the bottom is at 541 + 50 = 591, 9 short of 600, so the window rests at (700, 550).
void MainWindowTest::snapsToScreenEdges_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QPoint>("dropped");
    QTest::addColumn<QPoint>("rests");
    // A 100 x 50 window dropped at `dropped`.
    const QRect first(0, 0, 800, 600);
    // Starts at x 800 to prove that edges are taken from the screen's own rectangle and not from
    // zero. Its right edge is 800 + 1024 = 1824, so a 100 wide window rests at 1724.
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
    // Calls the calculation alone, without a window, so the result does not depend on the real
    // screen.
    QCOMPARE(snappedToScreenEdges(QRect(dropped, QSize(100, 50)), screen), rests);
}

// Plays a whole drag with events sent straight to the window: begin, move freely, snap to the left
// edge, release, then try to drag by a label.
void MainWindowTest::dragMovesWindowAndSnapsToScreenEdges()
{
    AppFolder folder;
    folder.writeServers({});
    TQuelVM window;
    window.show();
    // The frame position is read next and serves as the base of every later point, so the window
    // must really be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect available = window.screen()->availableGeometry();
    const QPoint start = window.frameGeometry().topLeft();
    // Moves the mouse, the left button held (or not), to where the window's frame would be at
    // `frameAt` if it followed the mouse from where the drag began.
    const QPoint grip = window.vpnlTop->mapToGlobal(QPoint(1, window.vpnlTop->height() / 2))
                        - start;
    // The grip is the mouse's offset from the frame's top-left corner. Adding it to the wanted
    // frame position gives the mouse position that should take the window there.
    auto moveMouse = [&window, grip](const QPoint &frameAt, bool held) {
        const QPoint global = frameAt + grip;
        // A move event names no button as its cause; a held button is reported in the separate set
        // of pressed buttons, which is where a drag shows.
        QMouseEvent move(QEvent::MouseMove, window.mapFromGlobal(global), global, Qt::NoButton,
                         held ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &move);
    };

    // The first move with the button held starts the drag at the window's present position, so
    // nothing has moved yet.
    moveMouse(start, true);
    const QPoint free = start + QPoint(30, 20);
    moveMouse(free, true);
    // Retries, because a window system may carry out a move with a delay.
    QTRY_COMPARE(window.frameGeometry().topLeft(), free);
    // 6 pixels from the edge is within the snap distance, so x goes to the edge while y stays as
    // dragged.
    moveMouse(QPoint(available.left() + 6, free.y()), true);
    QTRY_COMPARE(window.frameGeometry().topLeft(), QPoint(available.left(), free.y()));

    // The release ends the drag, so a new one that begins on a label leaves the window where
    // it is instead of carrying on with the old grip.
    const QPoint rests = window.frameGeometry().topLeft();
    // A release names the left button as its cause and reports no button as still held.
    QMouseEvent release(QEvent::MouseButtonRelease, window.mapFromGlobal(rests + grip),
                        rests + grip, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &release);
    const QPoint onLabel = window.Label13->mapToGlobal(window.Label13->rect().center());
    QMouseEvent labelDrag(QEvent::MouseMove, window.mapFromGlobal(onLabel), onLabel, Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &labelDrag);
    // Lets a move that was wrongly requested take effect before the comparison, which could
    // otherwise pass too early.
    QCoreApplication::processEvents();
    QCOMPARE(window.frameGeometry().topLeft(), rests);
}

// Without a server file, the constructor itself opens the settings window, while the main window
// is still hidden.
void MainWindowTest::firstStartOpensSettingsBeforeWindow()
{
    AppFolder folder;
    QVERIFY(!QFile::exists(folder.path() + QStringLiteral("Servers.xml")));
    // Starts as true so that the test fails if the callback does not run; the null pointer below
    // works the same way.
    bool mainWindowShownMeanwhile = true;
    QWidget *mainWindow = nullptr;
    // Must be set up before the window is constructed, since the constructor does not return until
    // the modal window is closed.
    onNextModal([&](QWidget *modal) {
        mainWindow = modal->parentWidget();
        mainWindowShownMeanwhile = mainWindow && mainWindow->isVisible();
        modal->close();
    });
    TQuelVM window;
    QCOMPARE(mainWindow, &window);
    QVERIFY(!mainWindowShownMeanwhile);
    // Closing the settings window wrote the (empty) list.
    QFile file(folder.path() + QStringLiteral("Servers.xml"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file is opened without text mode, so the comparison is byte for byte: the UTF-8 byte
    // order mark, the comment line in front of the tag and the CRLF line ends all count.
    QCOMPARE(file.readAll(), QByteArray("\xEF\xBB\xBF// Api hash/key are setup in your QuelvoVM "
                                        "control panel/Api settings\r\n<VMs>\r\n</VMs>\r\n"));
}

// Construction alone leaves the window hidden. A call with any other number, here the token plus
// one, must be ignored, and the right token shows it.
void MainWindowTest::showsItselfOnlyForInstanceToken()
{
    AppFolder folder;
    folder.writeServers({});
    TQuelVM window;
    QVERIFY(!window.isVisible());
    window.showMainWindow(InstanceToken + 1);
    QVERIFY(!window.isVisible());
    window.showMainWindow(InstanceToken);
    QVERIFY(window.isVisible());
}

// The window remembers which servers it has reported as locked and speaks up when that changes.
// The count of dialogs is therefore checked after each stage: 1, still 1, 2, then 3.
void MainWindowTest::tellsOfLockedKeysOncePerChange()
{
    // Protected text that no key file of this account opens.
    const QByteArray locked = "qvm1:" + QByteArray(60, 'A');
    AppFolder folder;
    folder.writeServers({AppFolder::vm("Alpha", "http://127.0.0.1:9/", locked, "hash", true, 30)});
    // Has to exist before the window, because the first message already appears during
    // construction.
    DialogScript dialogs;
    TQuelVM window;
    QCOMPARE(dialogs.asked.size(), 1);
    QVERIFY2(dialogs.asked.at(0).text.contains(QStringLiteral("\"Alpha\"")),
             qPrintable(dialogs.asked.at(0).text));
    QVERIFY2(dialogs.asked.at(0).text.contains(QStringLiteral("kept unchanged")),
             qPrintable(dialogs.asked.at(0).text));

    // Read again (as every closing of the settings window does): nothing new, nothing said.
    window.ReadSettings();
    QCOMPARE(dialogs.asked.size(), 1);
    // Another server locked too: that is news.
    folder.writeServers({AppFolder::vm("Alpha", "http://127.0.0.1:9/", locked, "hash", true, 30),
                         AppFolder::vm("Beta", "http://127.0.0.1:9/", "key", locked, true, 30)});
    // Beta is locked through its hash and Alpha through its key, so either value is enough. The
    // message names all locked servers, not just the new one.
    window.ReadSettings();
    QCOMPARE(dialogs.asked.size(), 2);
    QVERIFY2(dialogs.asked.at(1).text.contains(QStringLiteral("Alpha, Beta")),
             qPrintable(dialogs.asked.at(1).text));
    // Unlocked in between, locked again later: told again.
    folder.writeServers({AppFolder::vm("Alpha", "http://127.0.0.1:9/", "key", "hash", true, 30)});
    // The window learns of the unlocked state only by reading the file at this point. Without this
    // call, the next read would not follow an unlocked one.
    window.ReadSettings();
    folder.writeServers({AppFolder::vm("Alpha", "http://127.0.0.1:9/", locked, "hash", true, 30)});
    window.ReadSettings();
    QCOMPARE(dialogs.asked.size(), 3);
}

// Supplies main() with a QApplication, which widgets need. The class is declared in a source file,
// so its generated moc code has to be included below it.
QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
