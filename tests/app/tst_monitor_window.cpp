/*
 * Runs the whole program against a simulated panel and checks what its main window shows and which
 * keys it obeys. init() gives a case a fresh folder and a listening panel; the case then writes
 * its preferences and servers, and only after that is the Application constructed, in most cases
 * by openWindowOnSim(), because the program reads both as it starts. From there a case presses
 * keys, waits for the panel's request count or the server's state to change, and compares the
 * widgets with it. The servers are reached through ServerList and the settings through AppDataDir,
 * which the tests share with the program.
 */
#include "app/Application.h"
#include "gui/windows/TileStrip.h"
#include "gui/widgets/WindowsColors.h"
#include "app/AppData.h"
#include "gui/widgets/ClickableLabel.h"
#include "gui/windows/MainWindow.h"
#include "app/MonitorWiring.h"
#include "storage/settings/DesktopPreferences.h"
#include "gui/desktop/MonitorTrayIcon.h"
#include "gui/desktop/PreferencesWindow.h"
#include "core/StateLook.h"
#include "gui/desktop/StateNotifications.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/SimServers.h"
#include "tools/panel-sim/PanelSim.h"
#include "gui/widgets/PlainToolTip.h"
#include "gui/widgets/TrkGlassButton.h"
#include "gui/widgets/TXiPanel.h"
#include "gui/widgets/TFlatEdit.h"
#include "gui/widgets/TVistaProBar.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QSpinBox>
#include <QTest>

#include <algorithm>
#include <memory>

// The main window with what watches its servers: the tiles' marks and tooltips, the status
// line, the keys, the preferences and closing. The servers answer from a panel on loopback.
class MonitorWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void markAndToolTipFollowTheReplies_data();
    void markAndToolTipFollowTheReplies();
    void markHasTheStatusLinesColour_data();
    void markHasTheStatusLinesColour();
    void tileNamesAreWholeWhereTheyFit_data();
    void tileNamesAreWholeWhereTheyFit();
    void statusLeadShowsBesideAnyHostLine_data();
    void statusLeadShowsBesideAnyHostLine();
    void statusWordWiderThanTheRowStaysInIt();
    void longStatusIsCutBeforeTheHostnameLine_data();
    void longStatusIsCutBeforeTheHostnameLine();
    void keysShowAndPollServers();
    void addressSelectionSurvivesTheSameReply();
    void tabReachesTilesAndSpacePicksOne();
    void everyControlHasAnAccessibleName();
    void preferencesApplyAtOnce();
    void startMonitoringAtLaunch_data();
    void startMonitoringAtLaunch();
    void lockedKeyHoldsNoServerBackAtLaunch();
    void closingWithoutTrayStillQuits_data();
    void closingWithoutTrayStillQuits();

private:
    // Watched servers are paused after a poll while the monitor switch is up, so most cases
    // use servers that are not watched: their state is the last reply's.
    // names: the servers' names in the list, when they are not their keys.
    void openWindowOnSim(const QList<QByteArray> &keys, bool watched = false,
                         const QList<QByteArray> &names = {});
    // The text as the window composes it. The tile carries the same text passed through
    // plainToolTip(), which is why the cases compare the two.
    QString toolTipOf(int index) const { return m_window->tileToolTipFor(ServerList->at(index)); }
    // Has to come before the program is constructed, which reads the preferences at its start.
    void writePreferences(bool startMonitoring, bool keepInTray);
    // The leading :: is needed: inside the class this member hides the free function of the same
    // name, which takes the server instead of its index.
    TXiPanel *tileOf(int index) const { return ::tileOf(ServerList->at(index)); }

    // Declared in the order of use: members are destroyed from the last to the first, so the
    // program would go before the panel and the folder even without cleanup().
    std::unique_ptr<AppFolder> m_folder;
    std::unique_ptr<PanelSim> m_sim;
    std::unique_ptr<Application> m_program;
    // Belongs to m_program and is valid only as long as that lives.
    TQuelVM *m_window = nullptr;
};

void MonitorWindowTest::init()
{
    m_folder = std::make_unique<AppFolder>();
    m_sim = std::make_unique<PanelSim>();
    m_sim->setDrift(false);
    // The panel listens before any server is written, since its address goes into every server's
    // entry.
    QVERIFY(m_sim->listenHttp());
}

void MonitorWindowTest::cleanup()
{
    // The program goes first, while the panel it polls and the folder it works in still exist.
    // Some cases have reset m_sim already; resetting it again does nothing.
    m_program.reset();
    m_window = nullptr;
    m_sim.reset();
    m_folder.reset();
}

// Makes each key known to the panel and writes an entry for it to the server list, then starts the
// program and brings its window to the front. Servers keep the order of the keys, so keys[0] is
// ServerList->at(0), the one shown at the start.
void MonitorWindowTest::openWindowOnSim(const QList<QByteArray> &keys, bool watched,
                                        const QList<QByteArray> &names)
{
    QList<QByteArray> blocks;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QByteArray &key = keys[i];
        m_sim->addServer(simServer(key));
        // A server without a name of its own is called by its key: with keys web1 and db and no
        // names, the tiles say web1 and db.
        blocks.append(AppFolder::vm(i < names.size() ? names[i] : key, m_sim->httpBase(), key,
                                    key + "-hash", watched, 60));
    }
    m_folder->writeServers(blocks);
    m_program = std::make_unique<Application>();
    m_window = &m_program->window();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // The cases press shortcuts such as F5 and Ctrl+3, and Qt delivers those to the active window
    // only; being visible is not enough.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
}

void MonitorWindowTest::writePreferences(bool startMonitoring, bool keepInTray)
{
    DesktopPreferences preferences(AppDataDir);
    preferences.setStartMonitoringAtLaunch(startMonitoring);
    preferences.setKeepRunningInTray(keepInTray);
    QString error;
    QVERIFY2(preferences.save(&error), qPrintable(error));
}

void MonitorWindowTest::markAndToolTipFollowTheReplies_data()
{
    QTest::addColumn<QString>("panel");  // how the panel answers the second poll
    QTest::addColumn<QColor>("mark");
    QTest::addColumn<QString>("toolTipStart");

    // The expected colours come from markColor(), not from fixed values: the case checks that the
    // right state reaches the tile, and a new choice of colours needs no change here.
    QTest::newRow("online") << QStringLiteral("online") << qColorOf(markColor(ServerStatus::Online))
                            << QStringLiteral("Online since ");
    QTest::newRow("offline") << QStringLiteral("offline")
                             << qColorOf(markColor(ServerStatus::Offline))
                             << QStringLiteral("Offline since ");
    // The panel answers here, with an HTTP error; in the next row nobody answers at all. The two
    // are different states with different marks.
    QTest::newRow("panel error") << QStringLiteral("503")
                                 << qColorOf(markColor(ServerStatus::PanelError))
                                 << QStringLiteral("Panel error since ");
    QTest::newRow("unreachable") << QStringLiteral("gone")
                                 << qColorOf(markColor(ServerStatus::Unreachable))
                                 << QStringLiteral("Unreachable since ");
}

void MonitorWindowTest::markAndToolTipFollowTheReplies()
{
    QFETCH(QString, panel);
    QFETCH(QColor, mark);
    QFETCH(QString, toolTipStart);

    // The second server is never polled. It is there to show that a reply changes the tile of its
    // own server and no other.
    openWindowOnSim({"web1", "db"});
    // Before any reply the marks are grey; the first good one makes it green.
    QCOMPARE(tileOf(0)->markColor(), qColorOf(markColor(ServerStatus::Unknown)));
    // A state that no reply has set yet has no "since": the word is followed directly by the line
    // break.
    QVERIFY2(toolTipOf(0).startsWith(QStringLiteral("web1\nUnknown\n")), qPrintable(toolTipOf(0)));
    // Shown as plain text, whatever it holds.
    QCOMPARE(tileOf(0)->toolTip(), plainToolTip(toolTipOf(0)));
    QTest::keyClick(m_window, Qt::Key_F5);
    QTRY_COMPARE(tileOf(0)->markColor(), qColorOf(markColor(ServerStatus::Online)));
    QCOMPARE(tileOf(1)->markColor(), qColorOf(markColor(ServerStatus::Unknown)));
    QVERIFY2(toolTipOf(0).startsWith(QStringLiteral("web1\nOnline since ")),
             qPrintable(toolTipOf(0)));
    QCOMPARE(tileOf(0)->toolTip(), plainToolTip(toolTipOf(0)));

    if (panel == QStringLiteral("offline"))
        m_sim->server("web1")->online = false;
    else if (panel == QStringLiteral("503"))
        m_sim->setFault("web1", SimFault::withStatus(503));
    else if (panel == QStringLiteral("gone"))
        m_sim.reset();  // nobody listens on the port any more
    // Taken before the key is pressed, so that the second poll can be told from the first. Without
    // a panel there is nothing to count.
    const int before = m_sim ? m_sim->requestCount("web1") : 0;
    QTest::keyClick(m_window, Qt::Key_F5);
    // The colour alone would not do for the "online" row: the mark is green from the first poll
    // already, and the check would pass before the second one was made.
    if (m_sim)
        QTRY_COMPARE(m_sim->requestCount("web1"), before + 1);
    QTRY_COMPARE(tileOf(0)->markColor(), mark);
    QVERIFY2(toolTipOf(0).startsWith(QStringLiteral("web1\n") + toolTipStart),
             qPrintable(toolTipOf(0)));
    QCOMPARE(tileOf(0)->toolTip(), plainToolTip(toolTipOf(0)));
    // Being offline is a proper answer of the panel, so only the two error cases have a failure to
    // tell of.
    if (panel == QStringLiteral("503") || panel == QStringLiteral("gone"))
        QVERIFY2(toolTipOf(0).contains(QStringLiteral("\nLast failure: ")),
                 qPrintable(toolTipOf(0)));
    // The other tile is not touched by this server's reply.
    QCOMPARE(tileOf(1)->markColor(), qColorOf(markColor(ServerStatus::Unknown)));
}

void MonitorWindowTest::markHasTheStatusLinesColour_data()
{
    // Each state the status line has a colour of its own for; errors stay blue there.
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("status");
    // An empty panel text means that no poll is made at all, which leaves the server in its first
    // state.
    QTest::newRow("unknown") << QString() << QStringLiteral("Unknown");
    QTest::newRow("online") << QStringLiteral("online") << QStringLiteral("Online");
    QTest::newRow("offline") << QStringLiteral("offline") << QStringLiteral("Offline");
}

void MonitorWindowTest::markHasTheStatusLinesColour()
{
    QFETCH(QString, panel);
    QFETCH(QString, status);
    openWindowOnSim({"web1", "db"});
    if (!panel.isEmpty()) {
        m_sim->server("web1")->online = panel == QStringLiteral("online");
        QTest::keyClick(m_window, Qt::Key_F5);
        // The label changes when the reply has been worked in, so waiting for its text also waits
        // for the poll.
        QTRY_COMPARE(m_window->Label13->text(), status);
    }
    QCOMPARE(m_window->Label13->text(), status);
    // Both as the window paints them: the status line's text and the shown server's mark.
    const QColor text = m_window->Label13->palette().color(QPalette::WindowText);
    // Compared with each other, not with markColor(), so the case fails when either of the two
    // gets a colour the other does not have.
    QTRY_COMPARE(tileOf(0)->markColor(), text);
}

void MonitorWindowTest::tileNamesAreWholeWhereTheyFit_data()
{
    QTest::addColumn<QList<QByteArray>>("names");

    // 2, 3 and 4 tiles share the strip: 270, 180 and 135 pixels each.
    const QList<QList<QByteArray>> lists = {
        {"Web 1", "Database", "Mail", "Three"},
        {"slow", "Three", "Database", "Mail"},
        {"A server whose name is longer than any tile could show", "Mail", "slow", "Web 1"},
    };
    // Three counts with three lists make nine rows. Each list needs at least four names, as
    // first(4) takes that many.
    for (int count = 2; count <= 4; ++count) {
        for (const QList<QByteArray> &names : lists) {
            const QList<QByteArray> shown = names.first(count);
            // The count in front keeps the rows apart: the long name fills all 40 characters by
            // itself, so its three rows would otherwise have the same title.
            QTest::addRow("%d tiles: %s", count, shown.join(", ").left(40).constData()) << shown;
        }
    }
}

void MonitorWindowTest::tileNamesAreWholeWhereTheyFit()
{
    QFETCH(QList<QByteArray>, names);

    QList<QByteArray> keys;
    // The keys are key0, key1 and so on, so that a name may hold spaces or be very long without
    // touching what the panel is asked for.
    for (qsizetype i = 0; i < names.size(); ++i)
        keys.append("key" + QByteArray::number(i));
    openWindowOnSim(keys, false, names);
    QCOMPARE(ServerList->count(), names.size());
    // Every tile has its state mark beside the name; the caption gets what the tile has left.
    constexpr int CaptionMargin = 2;
    // These two repeat the tile's own measures and have to follow when its layout changes.
    constexpr int MarkAndGap = 8 + 4;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString name = QString::fromUtf8(names[i]);
        TXiPanel *tile = tileOf(int(i));
        // The strip is shared out in whole pixels, for example 540 / 4 = 135.
        QCOMPARE(tile->width(), m_window->VMpanel->width() / int(names.size()));
        QVERIFY(tile->markColor().isValid());
        // For four tiles that is 135 - 2 * 2 - 12 = 119 pixels for the name, for two tiles 270 - 4
        // - 12 = 254.
        const int room = tile->width() - 2 * CaptionMargin - MarkAndGap;
        const qreal wanted = QFontMetricsF(tile->font()).horizontalAdvance(name);
        const QString shown = tile->shownCaption();
        if (wanted <= room) {
            QCOMPARE(shown, name);
        } else {
            // A cut name is a beginning of the whole one with a single ellipsis character (U+2026)
            // after it. Taking that one character off has to leave a true prefix, and the ellipsis
            // itself counts towards the room.
            QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
            QVERIFY2(name.startsWith(shown.chopped(1)), qPrintable(shown));
            QVERIFY(QFontMetricsF(tile->font()).horizontalAdvance(shown) <= room);
        }
        // The tooltip tells the whole name first, whether the tile shows it whole or not.
        QVERIFY2(toolTipOf(int(i)).startsWith(name + QLatin1Char('\n')),
                 qPrintable(toolTipOf(int(i))));
        QCOMPARE(tile->toolTip(), plainToolTip(toolTipOf(int(i))));
    }
}

void MonitorWindowTest::statusLeadShowsBesideAnyHostLine_data()
{
    QTest::addColumn<QByteArray>("hostname");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("lead");  // what the status line starts with, whatever the room

    const std::pair<const char *, QByteArray> hosts[] = {
        {"short host", "web1.example"},
        {"longer host", "database-primary.eu-west-1.example.net"},
        {"long host", "customer-4711-production-database-primary.eu-west-1.hosting.example.net"},
    };
    const std::pair<const char *, QByteArray> addresses[] = {
        {"IPv4", "192.0.2.10"},
        {"long IPv6", "2001:0db8:85a3:0000:0000:8a2e:0370:7334"},
    };
    // "ERROR: error" carries the status word out of the panel's own reply. "ERROR: 0" is what the
    // line starts with when no HTTP answer came and there is no status code to show.
    const std::pair<const char *, const char *> replies[] = {
        {"online", "Online"},
        {"offline", "Offline"},
        {"panel error", "ERROR: error"},
        {"refused", "ERROR: 0"},
    };
    // Every host name with every address and every reply: 3 * 2 * 4 = 24 rows, so that each kind
    // of status meets both short and overlong host lines.
    for (const auto &[hostCase, hostname] : hosts) {
        for (const auto &[addressCase, address] : addresses) {
            for (const auto &[reply, lead] : replies)
                QTest::addRow("%s, %s, %s", hostCase, addressCase, reply)
                    << hostname << address << QString::fromLatin1(reply)
                    << QString::fromLatin1(lead);
        }
    }
}

void MonitorWindowTest::statusLeadShowsBesideAnyHostLine()
{
    QFETCH(QByteArray, hostname);
    QFETCH(QByteArray, address);
    QFETCH(QString, reply);
    QFETCH(QString, lead);

    openWindowOnSim({"web1"});
    // Points into the panel, which the "refused" case destroys further down; it must not be used
    // after that.
    SimServer *server = m_sim->server("web1");
    server->hostname = hostname;
    server->ipaddress = address;
    server->online = reply != QStringLiteral("offline");
    // A good reply first fills the host line; a failure keeps it.
    QTest::keyClick(m_window, Qt::Key_F5);
    QTRY_COMPARE(m_sim->requestCount("web1"), 1);
    // The request count rises when the panel is asked, before the window has the answer. Going on
    // at that point could set the fault or remove the panel while the first reply is still under
    // way, and the host line would stay empty.
    QTRY_VERIFY(ServerList->at(0)->state().status != ServerStatus::Unknown);
    if (reply == QStringLiteral("panel error")) {
        SimFault fault;
        // A fault in the body: the HTTP exchange itself succeeds and the error is in what the
        // panel writes, unlike the faults made with withStatus().
        fault.kind = SimFault::Kind::Body;
        fault.body = panelErrorReply("The server is locked while its disk is being migrated");
        m_sim->setFault("web1", fault);
        QTest::keyClick(m_window, Qt::Key_F5);
        QTRY_COMPARE(ServerList->at(0)->state().status, ServerStatus::PanelError);
    } else if (reply == QStringLiteral("refused")) {
        m_sim.reset();  // nobody listens on the port any more
        QTest::keyClick(m_window, Qt::Key_F5);
        QTRY_COMPARE(ServerList->at(0)->state().status, ServerStatus::Unreachable);
    }

    // The whole line, as the window would like to show it; Label1 may hold a cut form of it.
    // statusText() and Label13 are related in the same way.
    const QString hostLine = m_window->hostLine();
    QVERIFY2(hostLine.contains(QString::fromLatin1(hostname)), qPrintable(hostLine));
    QVERIFY2(hostLine.contains(QString::fromLatin1(address)), qPrintable(hostLine));
    QLabel *status = m_window->Label13;
    QLabel *host = m_window->Label1;
    QVERIFY2(m_window->statusText().startsWith(lead), qPrintable(m_window->statusText()));
    QVERIFY2(status->text().startsWith(lead), qPrintable(status->text()));
    // Side by side on one row, neither under the other, both inside the status area.
    QVERIFY2(status->geometry().right() < host->geometry().left(),
             qPrintable(QStringLiteral("status ends at %1, host line starts at %2")
                            .arg(status->geometry().right())
                            .arg(host->geometry().left())));
    QVERIFY(host->geometry().right() < m_window->XiPanel1->width());
    // The text itself has to be short enough for its label. If it were merely clipped at the edge,
    // the user would see no ellipsis and get no hint that something is missing.
    QVERIFY(status->fontMetrics().horizontalAdvance(status->text()) <= status->width());
    QVERIFY(host->fontMetrics().horizontalAdvance(host->text()) <= host->width());
    // What is cut shows whole in the tooltip, beside the host line's own hint.
    if (status->text() == m_window->statusText()) {
        QCOMPARE(status->toolTip(), QString());
    } else {
        QVERIFY(status->text().endsWith(QChar(0x2026)));
        QCOMPARE(status->toolTip(), plainToolTip(m_window->statusText()));
    }
    const QString hint = QStringLiteral("Go to your VPS control panel");
    // Unlike the status, the host line always has a tooltip, since it can be clicked. When the
    // line is cut, the whole of it follows the hint on a second line.
    if (host->text() == hostLine) {
        QCOMPARE(host->toolTip(), hint);
    } else {
        QVERIFY2(host->text().endsWith(QChar(0x2026)), qPrintable(host->text()));
        QVERIFY(hostLine.startsWith(host->text().chopped(1)));
        QCOMPARE(host->toolTip(), plainToolTip(hint + QLatin1Char('\n') + hostLine));
    }
}

void MonitorWindowTest::statusWordWiderThanTheRowStaysInIt()
{
    // A panel's status word is outside input too: however long, the line stays in its row.
    openWindowOnSim({"web1"});
    // 300 letters without a space are wider than the whole row, so even the status word, which
    // other cases show uncut, has to be shortened here.
    const QByteArray word(300, 'x');
    SimFault fault;
    fault.kind = SimFault::Kind::Body;
    // A word that is neither online nor offline makes the reply a panel error, and the status line
    // repeats it after "ERROR: ".
    fault.body = "<status>" + word + "</status><statusmsg>no</statusmsg>";
    m_sim->setFault("web1", fault);
    QTest::keyClick(m_window, Qt::Key_F5);
    QTRY_COMPARE(ServerList->at(0)->state().status, ServerStatus::PanelError);

    QLabel *status = m_window->Label13;
    QVERIFY2(status->text().startsWith(QStringLiteral("ERROR: xxx")), qPrintable(status->text()));
    QVERIFY(status->text().endsWith(QChar(0x2026)));
    // The host line's right edge, where the row ends.
    QVERIFY2(status->geometry().right() < 529,
             qPrintable(QString::number(status->geometry().right())));
    // The first reply was a failure already, so there may be no host line yet; if there is one,
    // the status must still end before it.
    QVERIFY(m_window->Label1->text().isEmpty()
            || status->geometry().right() < m_window->Label1->geometry().left());
    QCOMPARE(status->toolTip(), plainToolTip(m_window->statusText()));
}

void MonitorWindowTest::longStatusIsCutBeforeTheHostnameLine_data()
{
    QTest::addColumn<QByteArray>("reason");  // the panel's reason phrase
    QTest::addColumn<bool>("cut");

    QTest::newRow("short") << QByteArray("Busy") << false;
    QTest::newRow("long") << QByteArray(300, 'x') << true;
    // Text made of words could be wrapped onto a second line where the unbroken run above could
    // not. Both have to stay on one line and be cut.
    QTest::newRow("long, made of words")
        << QByteArray("the panel is down for maintenance until further notice, try later")
               .repeated(4)
        << true;
}

void MonitorWindowTest::longStatusIsCutBeforeTheHostnameLine()
{
    QFETCH(QByteArray, reason);
    QFETCH(bool, cut);

    openWindowOnSim({"web1"});
    // The reason travels in the HTTP status line, next to the 503, not in the body.
    m_sim->setFault("web1", SimFault::withStatus(503, reason));
    QTest::keyClick(m_window, Qt::Key_F5);
    QTRY_COMPARE(ServerList->at(0)->state().status, ServerStatus::PanelError);

    const QString whole = m_window->statusText();
    // statusText() keeps the full reason however long it is; only the label is shortened, which
    // lets the tooltip show the rest.
    QVERIFY2(whole.contains(QString::fromLatin1(reason)), qPrintable(whole));
    QLabel *status = m_window->Label13;
    QVERIFY(status->geometry().right() < m_window->Label1->geometry().left());
    QVERIFY(status->geometry().right() < m_window->XiPanel1->width());
    if (cut) {
        QVERIFY2(status->text().endsWith(QChar(0x2026)), qPrintable(status->text()));
        QVERIFY(whole.startsWith(status->text().chopped(1)));
        QCOMPARE(status->toolTip(), plainToolTip(whole));
    } else {
        QCOMPARE(status->text(), whole);
        QCOMPARE(status->toolTip(), QString());
    }
}

void MonitorWindowTest::keysShowAndPollServers()
{
    openWindowOnSim({"web1", "db", "mail"});
    // The first server of the list is shown at the start, so the F5 below goes to web1.
    QCOMPARE(m_window->ActiveVM(), ServerList->at(0));
    QTest::keyClick(m_window, Qt::Key_F5);
    QTRY_COMPARE(m_sim->requestCount("web1"), 1);

    // Ctrl+N shows server N as a click on its tile does: it is polled when not watched.
    QTest::keyClick(m_window, Qt::Key_3, Qt::ControlModifier);
    // The shown server changes within the key press, so this is checked without waiting; only the
    // poll that follows takes time. Keys count from 1 and the list from 0, so Ctrl+3 is index 2.
    QCOMPARE(m_window->ActiveVM(), ServerList->at(2));
    QCOMPARE(m_window->Label2->text(), QStringLiteral("Server: mail"));
    QTRY_COMPARE(m_sim->requestCount("mail"), 1);
    // There is no server 9: nothing changes.
    QTest::keyClick(m_window, Qt::Key_9, Qt::ControlModifier);
    QCOMPARE(m_window->ActiveVM(), ServerList->at(2));

    // F5 polls the shown server, and only it.
    QTest::keyClick(m_window, Qt::Key_F5);
    // Waited for first: by the time this request has arrived, the counts of the other two can be
    // compared at once. db was never shown and so never asked.
    QTRY_COMPARE(m_sim->requestCount("mail"), 2);
    QCOMPARE(m_sim->requestCount("db"), 0);
    QCOMPARE(m_sim->requestCount("web1"), 1);

    // Ctrl+Q ends the program: the window closes.
    QTest::keyClick(m_window, Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(!m_window->isVisible());
}

void MonitorWindowTest::addressSelectionSurvivesTheSameReply()
{
    openWindowOnSim({"web1"});
    // requests is the panel's total since the start of the case, not the number of new ones.
    const auto pollAndWait = [this](int requests) {
        QTest::keyClick(m_window, Qt::Key_F5);
        QTRY_COMPARE(m_sim->requestCount("web1"), requests);
        // The bar runs while a reply is awaited. The request having arrived is not enough, as the
        // fields are filled only when the answer is in, and the bar's stopping is the sign of
        // that.
        QTRY_VERIFY(!m_window->VistaProBar4->marquee());
    };
    pollAndWait(1);
    // Makes sure there is an address to select; the checks of the selection would mean nothing on
    // an empty field.
    QVERIFY(m_window->FlatEdit1->text().contains(QLatin1String("192.0.2.")));
    // The user selects the addresses to copy them; the next reply with the same addresses
    // leaves the selection where it is.
    m_window->FlatEdit1->selectAll();
    pollAndWait(2);
    QVERIFY(m_window->FlatEdit1->hasSelectedText());
    // The selection must still cover the whole text, not just some of it.
    QCOMPARE(m_window->FlatEdit1->selectedText(), m_window->FlatEdit1->text());
}

void MonitorWindowTest::tabReachesTilesAndSpacePicksOne()
{
    openWindowOnSim({"web1", "db"});
    // Round the window with Tab: every tile and every button comes once.
    QList<QWidget *> reached;
    // More steps than there are stops, so the focus goes round again; a widget met twice is kept
    // once. The order of the stops is not checked, only that each expected one is among them.
    for (int step = 0; step < 30; ++step) {
        // Sent to the widget that has the focus, as the keyboard does it; before anything has it,
        // the window takes the key.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                    : static_cast<QWidget *>(m_window),
                        Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        if (!reached.contains(focus))
            reached.append(focus);
    }
    const QList<QWidget *> expected = {tileOf(0),
                                       tileOf(1),
                                       m_window->bStartMonitor,
                                       m_window->rkGlassButton2,
                                       m_window->rkGlassButton3,
                                       m_window->rkGlassButton4,
                                       m_window->bSettings,
                                       m_window->rkGlassButton1};
    for (QWidget *widget : expected)
        QVERIFY2(reached.contains(widget), qPrintable(widget->accessibleName()));

    // The tile with the focus draws its frame; Space picks it.
    tileOf(1)->setFocus(Qt::TabFocusReason);
    QVERIFY(tileOf(1)->hasFocus());
    // Tile 1 is pictured once while tile 0 has the focus and once while it has it itself. It is
    // the same tile with the same content both times, so a difference can only come from the focus
    // frame.
    const QImage unfocused = [this] {
        tileOf(0)->setFocus(Qt::TabFocusReason);
        return tileOf(1)->grab().toImage();
    }();
    tileOf(1)->setFocus(Qt::TabFocusReason);
    QVERIFY(tileOf(1)->grab().toImage() != unfocused);
    QTest::keyClick(tileOf(1), Qt::Key_Space);
    QCOMPARE(m_window->ActiveVM(), ServerList->at(1));
    // Picking a tile that is not watched polls its server, the same as with Ctrl+N.
    QTRY_COMPARE(m_sim->requestCount("db"), 1);
    // Return picks a tile just as Space does.
    QTest::keyClick(tileOf(0), Qt::Key_Return);
    QCOMPARE(m_window->ActiveVM(), ServerList->at(0));
}

void MonitorWindowTest::everyControlHasAnAccessibleName()
{
    openWindowOnSim({"web1", "db"});
    const QList<QWidget *> controls = m_window->findChildren<QWidget *>();
    for (QWidget *control : controls) {
        // What cannot take the focus is left out, such as plain containers. The progress bars and
        // the clickable labels are kept all the same, because they tell the user something or can
        // be clicked.
        if (control->focusPolicy() == Qt::NoFocus && !control->inherits("TVistaProBar")
            && !qobject_cast<ClickableLabel *>(control))
            continue;
        // As a screen reader gets it: labels that show text are named by their text.
        const QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(control);
        // The interface belongs to Qt's own cache and must not be deleted here. A null one counts
        // as a control without a name.
        QVERIFY2(reader && !reader->text(QAccessible::Name).isEmpty(),
                 qPrintable(control->objectName()));
    }
    QCOMPARE(tileOf(0)->accessibleName(), QStringLiteral("web1"));
    QCOMPARE(m_window->bStartMonitor->accessibleName(), QStringLiteral("Start Monitoring/Refresh"));
    QCOMPARE(m_window->bSettings->accessibleName(), QStringLiteral("Settings"));
}

void MonitorWindowTest::preferencesApplyAtOnce()
{
    openWindowOnSim({"web1"});
    // The decider of the running program, held by reference, so the checks before and after the
    // window look at the same object and show that no restart is needed.
    NotificationDecider &decider = m_program->monitor().notifications().decider();
    QCOMPARE(decider.failedPollsBeforeDown(), 2);
    QVERIFY(decider.isEnabled());

    bool opened = false;
    // Set up before the key is pressed, because the handler works while the modal window is open.
    // The key press returns when that window has closed, so what follows is checked without
    // waiting.
    onNextModal([&](QWidget *modal) {
        auto *window = qobject_cast<PreferencesWindow *>(modal);
        QVERIFY(window);
        opened = true;
        window->failedPollsBox->setValue(4);
        // Clicked near the left edge to hit the indicator itself. The box starts out checked, as
        // the decider is enabled by default, so one click switches the notices off.
        QTest::mouseClick(window->notifyBox, Qt::LeftButton, {},
                          QPoint(6, window->notifyBox->height() / 2));
        QVERIFY(!window->notifyBox->isChecked());
        QTest::mouseClick(window->okButton, Qt::LeftButton);
    });
    QTest::keyClick(m_window, Qt::Key_Comma, Qt::ControlModifier);
    QVERIFY(opened);
    QCOMPARE(decider.failedPollsBeforeDown(), 4);
    QVERIFY(!decider.isEnabled());
    // And they are kept for the next start.
    const DesktopPreferences saved(AppDataDir);
    // Read from the folder by an object of its own, which knows nothing of the running program.
    QCOMPARE(saved.failedPollsBeforeDown(), 4);
    QVERIFY(!saved.notifyOnStateChange());
}

void MonitorWindowTest::startMonitoringAtLaunch_data()
{
    QTest::addColumn<bool>("preference");
    QTest::addColumn<int>("servers");
    QTest::addColumn<bool>("switchDown");

    QTest::newRow("off, the program as it always was") << false << 2 << false;
    QTest::newRow("on") << true << 2 << true;
    QTest::newRow("on, one server") << true << 1 << true;
    // With nothing to watch the switch stays up, and the case also expects no message about it.
    QTest::newRow("on, but no servers") << true << 0 << false;
}

void MonitorWindowTest::startMonitoringAtLaunch()
{
    QFETCH(bool, preference);
    QFETCH(int, servers);
    QFETCH(bool, switchDown);

    writePreferences(preference, false);
    const QList<QByteArray> keys = QList<QByteArray>{"web1", "db"}.first(servers);
    // In place before the program starts, so that a question asked during the start is recorded
    // too.
    DialogScript dialogs;
    // Watched servers this time: monitoring polls only those, and with the switch up they must not
    // be polled at all.
    openWindowOnSim(keys, true);
    // The button and the window's own idea of the switch have to agree.
    QCOMPARE(m_window->bStartMonitor->Down(), switchDown);
    QCOMPARE(m_window->monitorSwitchDown(), switchDown);
    if (switchDown) {
        // As a click does: every watched server is polled.
        for (const QByteArray &key : keys)
            QTRY_COMPARE(m_sim->requestCount(key), 1);
        QTRY_COMPARE(m_window->Label13->text(), QStringLiteral("Online"));
    } else {
        QCOMPARE(m_sim->totalRequests(), 0);
        QCOMPARE(m_window->Label13->text(), QStringLiteral("Unknown"));
    }
    QVERIFY(dialogs.asked.isEmpty());
}

void MonitorWindowTest::lockedKeyHoldsNoServerBackAtLaunch()
{
    writePreferences(true, false);
    // Protected text that no key file of this account opens, on the first server of the list.
    const QByteArray locked = "qvm1:" + QByteArray(60, 'A');
    const QList<QByteArray> others{"web1", "db"};
    // The interval is 1 here, where openWindowOnSim() writes 60, so that the repeated polls
    // awaited below come soon. The panel is not told of this server, since its key cannot be read.
    QList<QByteArray> blocks{
        AppFolder::vm("vault", m_sim->httpBase(), locked, "vault-hash", true, 1)};
    for (const QByteArray &key : others) {
        m_sim->addServer(simServer(key));
        blocks.append(AppFolder::vm(key, m_sim->httpBase(), key, key + "-hash", true, 1));
    }
    m_folder->writeServers(blocks);

    DialogScript dialogs;
    // The user reads the news slowly: the other servers are polled, again and again, meanwhile.
    bool polledWhileOpen = false;
    // Runs while the message is still open. Other messages are passed over, so only the one that
    // names the locked server is held.
    dialogs.inspect = [&](const Dialogs::Request &request) {
        if (!request.text.contains(QStringLiteral("\"vault\"")))
            return;
        // qWaitFor() keeps the event loop going, in which the polls are made. Two requests each
        // are asked for: the first could be the one made at the start, the second shows that
        // monitoring goes on behind the message.
        polledWhileOpen = QTest::qWaitFor(
            [&] {
                return std::all_of(others.cbegin(), others.cend(), [&](const QByteArray &key) {
                    return m_sim->requestCount(key) >= 2;
                });
            },
            10000);
    };
    // Not opened with openWindowOnSim(), since the message comes up while the program is
    // constructed and the servers need the entries made above. By the next check it has been shown
    // and answered.
    m_program = std::make_unique<Application>();
    m_window = &m_program->window();
    QCOMPARE(dialogs.asked.size(), 1);
    QVERIFY2(dialogs.asked.at(0).text.contains(QStringLiteral("kept unchanged")),
             qPrintable(dialogs.asked.at(0).text));
    QVERIFY2(polledWhileOpen, qPrintable(QStringLiteral("web1 asked %1 times, db %2 times")
                                             .arg(m_sim->requestCount("web1"))
                                             .arg(m_sim->requestCount("db"))));
    // One server that cannot be polled does not keep the switch from going down for the rest.
    QVERIFY(m_window->monitorSwitchDown());
}

void MonitorWindowTest::closingWithoutTrayStillQuits_data()
{
    QTest::addColumn<bool>("keepInTray");

    QTest::newRow("default") << false;
    // Without a tray the preference cannot keep anything: the window would be out of reach.
    QTest::newRow("keep running in the tray, but no tray") << true;
}

void MonitorWindowTest::closingWithoutTrayStillQuits()
{
    QFETCH(bool, keepInTray);

    writePreferences(false, keepInTray);
    openWindowOnSim({"web1"});
    // A condition of the case, not a result: where the desktop offers a tray, the preference would
    // apply and closing would mean something else.
    QVERIFY(!MonitorTrayIcon::trayAvailable());
    QVERIFY(!m_program->monitor().trayShown());
    // Qt ends the program with its last window only while this is on. If it were off without a
    // tray icon, closing would leave a running program that nobody can reach.
    QVERIFY(QApplication::quitOnLastWindowClosed());
    // close() returns false when the window refuses the close event, so this tells a real closing
    // from one that was turned down.
    QVERIFY(m_window->close());
    QVERIFY(!m_window->isVisible());
}

QTEST_MAIN(MonitorWindowTest)
#include "tst_monitor_window.moc"
