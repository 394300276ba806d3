/*
 * Checks what the main window shows for a server, from the status line and host line to the usage
 * rows, bars and address list, and what its power buttons send. The replies take one of two
 * routes. Some tests put a result into the shown server by hand and pass it through replyDisplay
 * to showReply, so no panel is asked; others click buttons and tiles against a simulated panel and
 * let the event loop bring the reply in. Either way a test first opens its window with one of the
 * two open helpers, because m_window, shown() and ServerList are of use only after that. A
 * server's CallResult and LastCommand persist between steps of one test, so later steps often
 * change just one field.
 */
#include "app/Application.h"
#include "gui/widgets/ClickableLabel.h"
#include "gui/windows/MainWindow.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/SimServers.h"
#include "tools/panel-sim/PanelSim.h"
#include "gui/widgets/TFlatEdit.h"
#include "gui/widgets/TrkGlassButton.h"
#include "gui/widgets/TVistaProBar.h"
#include "gui/widgets/TXiPanel.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace {

// The first four are text colours of the status line, the Bar ones are fills of the usage bars.
// The two sets differ on purpose: an orange text and an orange bar are not the same colour, so
// they can't be swapped in a comparison.
const QColor Blue(0, 0, 255);
const QColor Green(0, 128, 0);
const QColor Red(255, 0, 0);
const QColor Orange(255, 128, 0);
const QColor BarGreen(128, 255, 128);
const QColor BarOrange(255, 128, 64);
const QColor BarRose(255, 0, 128);

QColor textColor(const QLabel *label)
{
    return label->palette().color(QPalette::WindowText);
}

// Builds a reply of a server that is online, with figures chosen so that each usage row has its
// own percentage. It leaves the command out: the wording depends on LastCommand, which a test sets
// on the server itself.
ApiCallResult infoResult()
{
    ApiCallResult result;
    result.Status = "success";
    result.VMStat = "online";
    result.HostName = "web1.example";
    result.IpAddress = "192.0.2.10";
    result.InfoIPs = {QStringLiteral("192.0.2.10"), QStringLiteral("192.0.2.11")};
    // The order is total, used, free, percent. Here 21474836480 bytes are 20 GB, 5368709120 are 5
    // GB and 16106127360 are 15 GB, so a quarter is used.
    result.InfoHDD = {21474836480ull, 5368709120ull, 16106127360ull, 25};
    result.InfoMEM = {1073741824ull, 805306368ull, 268435456ull, 75};
    // The ull on the first factor makes the whole product 64 bits wide; as plain int it would
    // overflow. 900 of 1024 GB is 87.89 %, given here as the whole number 87.
    result.InfoBW = {1099511627776ull, 1024ull * 1024 * 1024 * 900, 1024ull * 1024 * 1024 * 124,
                     87};
    return result;
}

}  // namespace

class StatusDisplayTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void fillsWholeDisplayForInfoReply();
    void colorsBarsByPosition_data();
    void colorsBarsByPosition();
    void showsPanelErrorInBlueAndKeepsTheRest();
    void treatsOtherLetterCaseAsErrorOrOffline();
    void clearsDisplayWhenOffline();
    void wordsPowerRepliesByCommand_data();
    void wordsPowerRepliesByCommand();
    void replyOfOtherServerOnlyStopsActivityBar();
    void showsEmptyAddressList();
    void bootReachesPanelAndShowsProgress();
    void shutdownAnsweredNoSendsNothing();
    void shutdownAnsweredYesTurnsServerOff();
    void powerButtonActsOnShownServerOnly();
    void failedPollShowsStatusAndReasonInBlue();
    void tileClickShowsThatServersLastReply_data();
    void tileClickShowsThatServersLastReply();

private:
    std::unique_ptr<AppFolder> m_folder;
    std::unique_ptr<Application> m_program;
    // Points into the window that m_program holds, so it is valid only as long as m_program is.
    TQuelVM *m_window = nullptr;
    // Stays null in tests that open the window with openWindowWith.
    std::unique_ptr<PanelSim> m_sim;
    void openWindowWith(const QList<QByteArray> &blocks);
    void openWindowOnSim(const QList<QByteArray> &keys);
    TQuelvoVM *shown() const { return m_window->ActiveVM(); }
    // What the window shows once the shown server's request ends with the result it holds.
    void showShownReply()
    {
        // Goes straight to the display step and skips ReqDone, so the outcome depends only on the
        // two fields read here.
        m_window->showReply(replyDisplay(shown()->CallResult, shown()->LastCommand));
    }
};

void StatusDisplayTest::init()
{
    m_folder = std::make_unique<AppFolder>();
}

void StatusDisplayTest::cleanup()
{
    // The program goes first, while the simulated panel and the folder it works with still exist.
    // The window goes with it, so the plain pointer is cleared at once.
    m_program.reset();
    m_window = nullptr;
    m_sim.reset();
    m_folder.reset();
}

void StatusDisplayTest::openWindowWith(const QList<QByteArray> &blocks)
{
    // The servers must be on disk before the Application is constructed, since nothing hands them
    // to it later. ServerList then has them in the order of the blocks, which is why tests can use
    // at(0) and at(1).
    m_folder->writeServers(blocks);
    m_program = std::make_unique<Application>();
    m_window = &m_program->window();
    m_window->show();
}

void StatusDisplayTest::openWindowOnSim(const QList<QByteArray> &keys)
{
    // Opens the window on servers that a simulated panel answers for. Each key also serves as the
    // server's name, and its hash is the key with "-hash" added, so "vm1" signs in with
    // "vm1-hash".
    m_sim = std::make_unique<PanelSim>();
    // The tests compare exact figures, so these must not change between two answers.
    m_sim->setDrift(false);
    QList<QByteArray> blocks;
    for (const QByteArray &key : keys) {
        m_sim->addServer(simServer(key));
        blocks.append(AppFolder::vm(key, "", key, key + "-hash", true, 60));
    }
    // The panel's address is known only once it listens, so the blocks are built with an empty
    // host and filled in afterwards.
    QVERIFY(m_sim->listenHttp());
    for (QByteArray &block : blocks)
        block.replace("<Host></Host>", "<Host>" + m_sim->httpBase() + "</Host>");
    openWindowWith(blocks);
}

void StatusDisplayTest::fillsWholeDisplayForInfoReply()
{
    // The test drives the window by direct calls, so it needs no panel to answer at this loopback
    // address.
    openWindowWith({AppFolder::vm("web", "http://127.0.0.1:9/", "k", "h", true, 30)});
    m_window->VistaProBar4->setMarquee(true);
    // ReqDone has to stop the activity bar even though the server holds no reply from a panel yet.
    // The result is filled in only afterwards and shown separately.
    m_window->ReqDone(shown());
    QVERIFY(!m_window->VistaProBar4->marquee());
    shown()->CallResult = infoResult();
    shown()->LastCommand = ApiCallInfo;
    showShownReply();

    QVERIFY(!m_window->VistaProBar4->marquee());
    QCOMPARE(m_window->Label13->text(), QStringLiteral("Online"));
    QCOMPARE(textColor(m_window->Label13), Green);
    QCOMPARE(m_window->Label1->text(),
             QStringLiteral("Hostname: web1.example  IP Address: 192.0.2.10"));
    // QRect::right() is one less than left plus width, so adding 1 gives the true edge. The label
    // has to end at 529 whatever the length of its text.
    QCOMPARE(m_window->Label1->geometry().right() + 1, 529);
    QCOMPARE(m_window->Label6->text(), QStringLiteral("5.00 GB of 20.00 GB used / 15.00 GB free"));
    QCOMPARE(m_window->Label7->text(),
             QStringLiteral("768.00 MB of 1.00 GB used / 256.00 MB free"));
    // 1099511627776 bytes stay in gigabytes as 1024.00 GB; the display does not move on to a
    // larger unit here.
    QCOMPARE(m_window->Label8->text(),
             QStringLiteral("900.00 GB of 1024.00 GB used / 124.00 GB free"));
    QCOMPARE(m_window->VistaProBar1->position(), 25);
    QCOMPARE(m_window->VistaProBar2->position(), 75);
    QCOMPARE(m_window->VistaProBar3->position(), 87);
    QCOMPARE(m_window->Label9->text(), QStringLiteral("25%"));
    QCOMPARE(m_window->Label10->text(), QStringLiteral("75%"));
    QCOMPARE(m_window->Label11->text(), QStringLiteral("87%"));
    QCOMPARE(m_window->Label11->geometry().right() + 1, 526);
    // Each address is followed by a line break, the last one too, and the prefix stands only
    // before the first.
    QCOMPARE(m_window->FlatEdit1->text(), QStringLiteral("IPs: 192.0.2.10\r\n192.0.2.11\r\n"));
}

void StatusDisplayTest::colorsBarsByPosition_data()
{
    QTest::addColumn<int>("perc");
    QTest::addColumn<int>("position");
    QTest::addColumn<QColor>("color");
    // The rows sit on both sides of each colour change: green up to 49, orange from 50 to 79, rose
    // from 80.
    QTest::newRow("0") << 0 << 0 << BarGreen;
    QTest::newRow("49") << 49 << 49 << BarGreen;
    QTest::newRow("50") << 50 << 50 << BarOrange;
    QTest::newRow("79") << 79 << 79 << BarOrange;
    QTest::newRow("80") << 80 << 80 << BarRose;
    QTest::newRow("100") << 100 << 100 << BarRose;
    // 150 still fits the 8-bit field. The bar stops at 100, while the label next to it gives the
    // number as received, "150%".
    QTest::newRow("150 shows full") << 150 << 100 << BarRose;
}

void StatusDisplayTest::colorsBarsByPosition()
{
    QFETCH(int, perc);
    QFETCH(int, position);
    QFETCH(QColor, color);
    openWindowWith({AppFolder::vm("web", "http://127.0.0.1:9/", "k", "h", true, 30)});
    // Disk and bandwidth get the percentage under test and memory keeps its 75, which shows that
    // each bar takes its colour from its own figure and not from a common one.
    ApiCallResult result = infoResult();
    result.InfoHDD.Perc = quint8(perc);
    result.InfoBW.Perc = quint8(perc);
    shown()->CallResult = result;
    showShownReply();
    QCOMPARE(m_window->VistaProBar1->position(), position);
    QCOMPARE(m_window->VistaProBar1->barColor(), color);
    QCOMPARE(m_window->VistaProBar3->barColor(), color);
    QCOMPARE(m_window->Label9->text(), QString::number(perc) + QLatin1Char('%'));
    QCOMPARE(m_window->VistaProBar2->barColor(), BarOrange);  // 75 % memory
}

void StatusDisplayTest::showsPanelErrorInBlueAndKeepsTheRest()
{
    openWindowWith({AppFolder::vm("web", "http://127.0.0.1:9/", "k", "h", true, 30)});
    shown()->CallResult = infoResult();
    showShownReply();
    // Kept from the good reply, so the check below compares with what was really on show.
    const QString hostLine = m_window->Label1->text();

    // Only status and message change. An error reply must rewrite the status line alone, as
    // "ERROR: ", the status, " - " and the message, and leave the other rows standing.
    shown()->CallResult.Status = "error";
    shown()->CallResult.StatusMsg = "Invalid key or hash";
    showShownReply();
    QCOMPARE(m_window->Label13->text(), QStringLiteral("ERROR: error - Invalid key or hash"));
    QCOMPARE(textColor(m_window->Label13), Blue);
    QCOMPARE(m_window->Label1->text(), hostLine);
    QCOMPARE(m_window->VistaProBar1->position(), 25);
    QCOMPARE(m_window->FlatEdit1->text(), QStringLiteral("IPs: 192.0.2.10\r\n192.0.2.11\r\n"));
}

void StatusDisplayTest::treatsOtherLetterCaseAsErrorOrOffline()
{
    openWindowWith({AppFolder::vm("web", "http://127.0.0.1:9/", "k", "h", true, 30)});
    shown()->CallResult = infoResult();
    // The comparison is exact, so "Success" does not count as "success". The message is empty,
    // which leaves the line ending in " - ".
    shown()->CallResult.Status = "Success";
    showShownReply();
    QCOMPARE(m_window->Label13->text(), QStringLiteral("ERROR: Success - "));

    shown()->CallResult.Status = "success";
    // With the status accepted again, the same exactness applies to the server state: anything but
    // the lower-case "online" reads as offline.
    shown()->CallResult.VMStat = "Online";
    showShownReply();
    QCOMPARE(m_window->Label13->text(), QStringLiteral("Offline"));
    QCOMPARE(textColor(m_window->Label13), Red);
    // An info reply fills the display again after clearing it.
    QCOMPARE(m_window->VistaProBar1->position(), 25);
}

void StatusDisplayTest::clearsDisplayWhenOffline()
{
    openWindowWith({AppFolder::vm("web", "http://127.0.0.1:9/", "k", "h", true, 30)});
    shown()->CallResult = infoResult();
    showShownReply();
    // Clearing puts the bars back to 0 without repainting them. The bandwidth bar turned rose at
    // 87 and has to keep that colour while empty.
    const QColor barColor = m_window->VistaProBar3->barColor();

    shown()->CallResult.VMStat = "stopped";
    // For a shutdown the command decides the wording: the line reads "Shutdown in progress" in
    // orange, not the red "Offline" that an info reply with such a state gives.
    shown()->LastCommand = ApiCallShutdown;
    showShownReply();
    QCOMPARE(m_window->Label13->text(), QStringLiteral("Shutdown in progress"));
    QCOMPARE(textColor(m_window->Label13), Orange);
    // The two blanks come from the empty host name between its label and the next one. This is the
    // cleared form, which differs from the text of a window that has shown nothing yet.
    QCOMPARE(m_window->Label1->text(), QStringLiteral("Hostname:  IP Address: "));
    for (QLabel *detail : {m_window->Label6, m_window->Label7, m_window->Label8})
        QCOMPARE(detail->text(), QStringLiteral("/"));
    for (QLabel *percent : {m_window->Label9, m_window->Label10, m_window->Label11})
        QCOMPARE(percent->text(), QStringLiteral("%"));
    for (TVistaProBar *bar :
         {m_window->VistaProBar1, m_window->VistaProBar2, m_window->VistaProBar3})
        QCOMPARE(bar->position(), 0);
    QCOMPARE(m_window->VistaProBar3->barColor(), barColor);
    QCOMPARE(m_window->FlatEdit1->text(), QString());
}

void StatusDisplayTest::wordsPowerRepliesByCommand_data()
{
    // The command travels through the table as an int and is cast back to ApiCalls in the test.
    // The plain string literals in the rows are stored as QString, matching the text column.
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");
    // The reply says "online" in every row, so only the command can make the wording differ.
    QTest::newRow("reboot") << int(ApiCallReboot) << "Rebooting in progress" << Orange;
    QTest::newRow("boot") << int(ApiCallBoot) << "Booting in progress" << Orange;
    QTest::newRow("shutdown") << int(ApiCallShutdown) << "Shutdown in progress" << Orange;
    QTest::newRow("status") << int(ApiCallStatus) << "Online" << Green;
}

void StatusDisplayTest::wordsPowerRepliesByCommand()
{
    QFETCH(int, command);
    QFETCH(QString, text);
    QFETCH(QColor, color);
    openWindowWith({AppFolder::vm("web", "http://127.0.0.1:9/", "k", "h", true, 30)});
    shown()->CallResult = infoResult();
    shown()->LastCommand = ApiCalls(command);
    showShownReply();
    QCOMPARE(m_window->Label13->text(), text);
    QCOMPARE(textColor(m_window->Label13), color);
    // Only an info reply fills the usage rows.
    QCOMPARE(m_window->Label6->text(), QStringLiteral("Disk Space:"));
}

void StatusDisplayTest::replyOfOtherServerOnlyStopsActivityBar()
{
    openWindowWith({AppFolder::vm("a", "http://127.0.0.1:9/", "k", "h", true, 30),
                    AppFolder::vm("b", "http://127.0.0.1:9/", "k", "h", true, 30)});
    // The first server is the one on show after opening, so the second one's reply must not reach
    // the labels.
    TQuelvoVM *other = ServerList->at(1);
    other->CallResult = infoResult();
    m_window->VistaProBar4->setMarquee(true);
    // The result held by the other server is complete and would fill the display. What remains
    // visible is the untouched start text, such as "Unknown".
    m_window->ReqDone(other);
    QVERIFY(!m_window->VistaProBar4->marquee());
    QCOMPARE(m_window->Label13->text(), QStringLiteral("Unknown"));
    QCOMPARE(m_window->Label1->text(), QStringLiteral("Hostname: IP Address:"));
    QCOMPARE(m_window->FlatEdit1->text(), QStringLiteral("IPs:"));
}

void StatusDisplayTest::showsEmptyAddressList()
{
    openWindowWith({AppFolder::vm("web", "http://127.0.0.1:9/", "k", "h", true, 30)});
    shown()->CallResult = infoResult();
    shown()->CallResult.InfoIPs.clear();
    showShownReply();
    // With no addresses the prefix stays, with its blank and without a line break. A cleared
    // display, by contrast, has no prefix at all.
    QCOMPARE(m_window->FlatEdit1->text(), QStringLiteral("IPs: "));
}

void StatusDisplayTest::bootReachesPanelAndShowsProgress()
{
    openWindowOnSim({"vm1"});
    // Switched off in the simulator itself, so the last check can show that the boot request
    // turned it on.
    m_sim->server("vm1")->online = false;
    QSignalSpy replies(m_sim.get(), &PanelSim::replySent);
    QTest::mouseClick(m_window->rkGlassButton2, Qt::LeftButton);
    // This text comes from the click itself, before any reply; the wait below then runs the event
    // loop until the panel's answer replaces it. The activity bar stays still for a power command.
    QCOMPARE(m_window->Label13->text(), QStringLiteral("Booting up..."));
    QCOMPARE(textColor(m_window->Label13), Orange);
    QVERIFY(!m_window->VistaProBar4->marquee());
    QTRY_COMPARE(m_window->Label13->text(), QStringLiteral("Booting in progress"));
    QCOMPARE(textColor(m_window->Label13), Orange);
    // The whole body is compared, so the order of the fields and the trailing status=true are part
    // of what is checked.
    QCOMPARE(m_sim->lastBody("vm1"), QByteArray("key=vm1&hash=vm1-hash&action=boot&status=true"));
    QVERIFY(m_sim->server("vm1")->online);
}

void StatusDisplayTest::shutdownAnsweredNoSendsNothing()
{
    openWindowOnSim({"vm1"});
    DialogScript dialogs;
    dialogs.answerNext(false);
    // Set by hand, so that a click which wrongly changed the line to "Shutting down..." would be
    // noticed.
    m_window->Label13->setText(QStringLiteral("Online"));
    QTest::mouseClick(m_window->rkGlassButton4, Qt::LeftButton);
    QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Shut down?")});
    QCOMPARE(dialogs.asked.first().kind, Dialogs::Kind::Confirm);
    QCOMPARE(m_window->Label13->text(), QStringLiteral("Online"));
    // A request may have begun without having reached the panel yet, so the server's own state is
    // checked as well as the panel's count.
    QVERIFY(!shown()->requestUnderWay());
    QCOMPARE(m_sim->totalRequests(), 0);
}

void StatusDisplayTest::shutdownAnsweredYesTurnsServerOff()
{
    openWindowOnSim({"vm1"});
    DialogScript dialogs;
    // The answer is queued before the click, because the question comes up while the click is
    // being handled.
    dialogs.answerNext(true);
    QTest::mouseClick(m_window->rkGlassButton4, Qt::LeftButton);
    QCOMPARE(m_window->Label13->text(), QStringLiteral("Shutting down..."));
    QTRY_COMPARE(m_window->Label13->text(), QStringLiteral("Shutdown in progress"));
    QCOMPARE(m_sim->lastAction("vm1"), QByteArray("shutdown"));
    QVERIFY(!m_sim->server("vm1")->online);
    // The reply to a shutdown clears the display, so the host line is back to its empty form.
    QCOMPARE(m_window->Label1->text(), QStringLiteral("Hostname:  IP Address: "));
}

void StatusDisplayTest::powerButtonActsOnShownServerOnly()
{
    openWindowOnSim({"vm1", "vm2"});
    QTest::mouseClick(tileOf(ServerList->at(1)), Qt::LeftButton);  // shows vm2, polls it
    // The poll that the tile click started has to end first, so that the reboot is not mixed up
    // with a request still under way.
    QTRY_VERIFY(!ServerList->at(1)->requestUnderWay());
    QTest::mouseClick(m_window->rkGlassButton3, Qt::LeftButton);
    QCOMPARE(m_window->Label13->text(), QStringLiteral("Rebooting..."));
    QTRY_COMPARE(m_window->Label13->text(), QStringLiteral("Rebooting in progress"));
    QCOMPARE(m_sim->lastAction("vm2"), QByteArray("reboot"));
    // Zero also covers the time before the click: opening the window asked vm1 nothing.
    QCOMPARE(m_sim->requestCount("vm1"), 0);
}

void StatusDisplayTest::failedPollShowsStatusAndReasonInBlue()
{
    openWindowOnSim({"vm1"});
    SimFault notFound;
    notFound.kind = SimFault::Kind::Status;
    notFound.status = 404;
    notFound.reason = "Not Found";
    m_sim->setFault("vm1", notFound);
    // The tile gets another colour first, so the red found below can only come from the failed
    // poll.
    tileOf(shown())->setColorScheme(TXiPanel::csSilver);
    QTest::mouseClick(m_window->bStartMonitor, Qt::LeftButton);
    // When the HTTP request itself fails, its code and reason take the places of the panel's
    // status and message.
    QTRY_COMPARE(m_window->Label13->text(), QStringLiteral("ERROR: 404 - Not Found"));
    QCOMPARE(textColor(m_window->Label13), Blue);
    QCOMPARE(tileOf(shown())->colorGrad(), QColor(255, 0, 0));
    QVERIFY(!m_window->VistaProBar4->marquee());
}

void StatusDisplayTest::tileClickShowsThatServersLastReply_data()
{
    QTest::addColumn<QString>("history");  // what the second server went through
    QTest::addColumn<QString>("status");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<bool>("figures");  // its own figures; else the cleared display
    // The history text selects the branch in the test, so both must be spelled alike. A server
    // without a reply shows the cleared display under a grey "Unknown".
    QTest::newRow("no reply yet") << "hangs"
                                  << "Unknown" << QColor(128, 128, 128) << false;
    QTest::newRow("answered") << "answers"
                              << "Online" << Green << true;
    // A failure changes the status line only, so the figures of the earlier answer are still
    // expected. The shutdown row differs, since that reply clears them.
    QTest::newRow("failed after an answer") << "fails after answering"
                                            << "ERROR: 503 - Service Unavailable" << Blue << true;
    QTest::newRow("shut down after an answer") << "shut down after answering"
                                               << "Shutdown in progress" << Orange << false;
}

void StatusDisplayTest::tileClickShowsThatServersLastReply()
{
    QFETCH(QString, history);
    QFETCH(QString, status);
    QFETCH(QColor, color);
    QFETCH(bool, figures);
    openWindowOnSim({"vm1", "vm2"});
    SimServer *second = m_sim->server("vm2");
    second->ipaddress = "192.0.2.2";
    second->ipaddr = {"192.0.2.2", "198.51.100.7"};
    // Total and used, in bytes: 2000 / 1024 is 1.95 KB, 1500 / 1024 is 1.46 KB, the 500 left over
    // stay in bytes, and the bar stands at 75.
    second->hdd = {2000, 1500};
    // The fault must be in place before monitoring starts, or the first request would be answered.
    if (history == QLatin1String("hangs")) {
        SimFault hang;
        hang.kind = SimFault::Kind::Hang;
        m_sim->setFault("vm2", hang);
    }
    TQuelvoVM *first = ServerList->at(0);
    TQuelvoVM *other = ServerList->at(1);
    // Both are watched: with the switch down a tile click shows the server without asking its
    // panel, so what shows is what the window kept of it.
    QTest::mouseClick(m_window->bStartMonitor, Qt::LeftButton);
    QTRY_COMPARE(m_window->Label13->text(), QStringLiteral("Online"));
    QTRY_COMPARE(m_sim->requestCount("vm2"), 1);
    // A hanging request never ends by itself, so waiting for it would only run into the time
    // limit.
    if (history != QLatin1String("hangs"))
        QTRY_VERIFY(!other->requestUnderWay());
    if (history == QLatin1String("fails after answering")) {
        SimFault unavailable;
        unavailable.kind = SimFault::Kind::Status;
        unavailable.status = 503;
        m_sim->setFault("vm2", unavailable);
        // Called on the server directly, so vm1 stays on show while vm2 gets its second reply.
        other->Poll();
        QTRY_VERIFY(!other->requestUnderWay());
    } else if (history == QLatin1String("shut down after answering")) {
        // Sent without the button, so no question has to be answered and the window need not show
        // vm2.
        other->DoApi(ApiCallShutdown, {}, true);
        QTRY_VERIFY(!other->requestUnderWay());
    }
    const QString firstHostLine = m_window->Label1->text();
    // vm2 has had its replies by now, yet the display must still be that of vm1.
    QCOMPARE(firstHostLine, QStringLiteral("Hostname: vm1.example  IP Address: 192.0.2.1"));

    QTest::mouseClick(tileOf(other), Qt::LeftButton);
    // The click must not start a request. Only the hanging case has one under way, and that is the
    // first one, still open.
    QVERIFY(!other->requestUnderWay() || history == QLatin1String("hangs"));
    QCOMPARE(m_window->ActiveVM(), other);
    QCOMPARE(m_window->Label13->text(), status);
    QCOMPARE(textColor(m_window->Label13), color);
    if (figures) {
        QCOMPARE(m_window->Label1->text(),
                 QStringLiteral("Hostname: vm2.example  IP Address: 192.0.2.2"));
        QCOMPARE(m_window->Label6->text(),
                 QStringLiteral("1.46 KB of 1.95 KB used / 500 Bytes free"));
        QCOMPARE(m_window->VistaProBar1->position(), 75);
        QCOMPARE(m_window->VistaProBar1->barColor(), BarOrange);
        QCOMPARE(m_window->Label9->text(), QStringLiteral("75%"));
        // The panel delivers both addresses as one entry joined by a comma, so they share a line,
        // unlike the two entries of infoResult.
        QCOMPARE(m_window->FlatEdit1->text(), QStringLiteral("IPs: 192.0.2.2,198.51.100.7\r\n"));
    } else {
        QCOMPARE(m_window->Label1->text(), QStringLiteral("Hostname:  IP Address: "));
        for (QLabel *detail : {m_window->Label6, m_window->Label7, m_window->Label8})
            QCOMPARE(detail->text(), QStringLiteral("/"));
        for (QLabel *percent : {m_window->Label9, m_window->Label10, m_window->Label11})
            QCOMPARE(percent->text(), QStringLiteral("%"));
        for (TVistaProBar *bar :
             {m_window->VistaProBar1, m_window->VistaProBar2, m_window->VistaProBar3})
            QCOMPARE(bar->position(), 0);
        QCOMPARE(m_window->FlatEdit1->text(), QString());
    }

    // And back: the first server's own figures again, at once.
    QTest::mouseClick(tileOf(first), Qt::LeftButton);
    // Compared without waiting, since the kept reply has to appear within the click. Values below
    // 1024 are given in bytes without decimals, and 250 of 1000 puts the bar at 25.
    QCOMPARE(m_window->Label13->text(), QStringLiteral("Online"));
    QCOMPARE(m_window->Label1->text(), firstHostLine);
    QCOMPARE(m_window->Label6->text(),
             QStringLiteral("250 Bytes of 1000 Bytes used / 750 Bytes free"));
    QCOMPARE(m_window->VistaProBar1->position(), 25);
}

// The class is declared in this source file, so its generated moc code has to be included here,
// after the class.
QTEST_MAIN(StatusDisplayTest)
#include "tst_status_display.moc"
