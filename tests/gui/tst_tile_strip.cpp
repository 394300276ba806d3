/*
 * Exercises a TileStrip against a live MonitorSession, reading each result back from the tile that
 * tileOf() gives for an entry. Each test builds the session (bare or inside an EntryFixture)
 * before the strip, so the strip is destroyed first, and calls followSession() before adding
 * entries. Tests that need replies poll an entry and wait until the fixture's done count reaches
 * the expected number before looking at the tile. Expected tooltips come from the strip's own
 * toolTipFor(), passed through plainToolTip(), so the tile's stored text is compared with what the
 * strip would say now.
 */
#include "core/MonitorSession.h"
#include "core/StateLook.h"
#include "core/UsageThresholds.h"
#include "gui/widgets/PlainToolTip.h"
#include "gui/widgets/TXiPanel.h"
#include "gui/widgets/WindowsColors.h"
#include "gui/windows/TileStrip.h"
#include "tests/support/EntryTestSupport.h"

#include <QBoxLayout>
#include <QHelpEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

// Upper bound in milliseconds for the QTRY macros, not a delay: they return as soon as the
// condition holds.
constexpr int Wait = 15000;
// Divides evenly by two (270 each) but not by seven (77 each, one pixel left over), so the layout
// test covers both cases.
constexpr int StripWidth = 540;
const QColor NotMonitored(128, 0, 0);
const QColor Failed(255, 0, 0);

// The key is derived from the name, so "alpha" gets "key-alpha" and servers with different names
// have different keys. The braces are positional and must keep the order ServerConfig expects.
ServerConfig server(const QString &name, bool monitored = true,
                    const QByteArray &host = "http://127.0.0.1:9/")
{
    return {name, host, "key-" + name.toUtf8(), "hash", monitored, 60};
}

}  // namespace

// The strip of tiles on its own, on a real session: a tile per entry, painted from the entry.
class TileStripTest : public QObject {
    Q_OBJECT
private slots:
    void makesATileForEachEntryInListOrder();
    void tileLivesExactlyAsLongAsItsEntry();
    void paintsTheTintTheEntryKeeps();
    void laysItselfOutAroundTheActiveServer_data();
    void laysItselfOutAroundTheActiveServer();
    void clickIsTheEntrysClickAndDoubleClickAsksForHistory();
    void markAndToolTipFollowTheState();
    void toolTipAboutToShowHasTheLatestReply();
    void toolTipTellsWhenABackedOffServerIsPolledNext_data();
    void toolTipTellsWhenABackedOffServerIsPolledNext();
    void thresholdsReachTheToolTipsOfServersWithFigures();
};

void TileStripTest::makesATileForEachEntryInListOrder()
{
    MonitorSession session;
    TileStrip strip(session);
    // Called while the list is still empty, so the tiles below come from servers added afterwards.
    strip.followSession();
    session.addServer(server(QStringLiteral("alpha")));
    session.addServer(server(QStringLiteral("beta"), false));

    auto *layout = qobject_cast<QBoxLayout *>(strip.layout());
    QVERIFY(layout);
    QCOMPARE(layout->direction(), QBoxLayout::LeftToRight);
    const TQuelvoVM *alpha = session.list().at(0);
    const TQuelvoVM *beta = session.list().at(1);
    TXiPanel *first = strip.tileOf(alpha);
    TXiPanel *second = strip.tileOf(beta);
    // Stops here if either tile is missing, since both pointers are dereferenced from now on.
    QVERIFY(first && second);
    QCOMPARE(first->parentWidget(), &strip);
    QCOMPARE(layout->indexOf(first), 0);
    QCOMPARE(layout->indexOf(second), 1);
    QCOMPARE(first->caption(), QStringLiteral("alpha"));
    QCOMPARE(first->accessibleName(), QStringLiteral("alpha"));
    QCOMPARE(first->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(first->focusPolicy(), Qt::StrongFocus);
    QCOMPARE(first->colorScheme(), TXiPanel::csSilver);
    QCOMPARE(second->colorScheme(), TXiPanel::csCustom);
    QCOMPARE(second->colorGrad(), NotMonitored);

    // A rename reaches the tile once the list is read anew, as the settings window does it.
    session.updateServer(0, server(QStringLiteral("renamed")));
    // Updating the entry alone leaves the old caption; the list is not read anew in this test. The
    // lookup by the old pointer also shows that the entry object survived the update.
    QCOMPARE(strip.tileOf(alpha)->caption(), QStringLiteral("alpha"));
}

void TileStripTest::tileLivesExactlyAsLongAsItsEntry()
{
    MonitorSession session;
    TileStrip strip(session);
    strip.followSession();
    for (const char *name : {"alpha", "beta", "gamma"})
        session.addServer(server(QString::fromLatin1(name)));
    // A QPointer becomes null when its object is destroyed, which a raw pointer could not show.
    QPointer<TXiPanel> gone = strip.tileOf(session.list().at(1));
    TXiPanel *last = strip.tileOf(session.list().at(2));
    session.removeServer(1);
    // Checked without returning to the event loop, so the tile has to be gone by the time
    // removeServer() returns; a deferred deletion would fail here.
    QVERIFY(gone.isNull());
    // "gamma" moves up from index 2 to 1, so the layout keeps no gap where "beta" was.
    QCOMPARE(strip.layout()->indexOf(last), 1);

    QList<QPointer<TXiPanel>> tiles;
    for (int i = 0; i < session.list().count(); ++i)
        tiles.append(strip.tileOf(session.list().at(i)));
    session.replaceServers({server(QStringLiteral("fresh"))});
    for (const QPointer<TXiPanel> &tile : tiles)
        QVERIFY(tile.isNull());
    // Counts the strip's children rather than the layout's items, so a tile taken out of the
    // layout but not deleted would be noticed.
    QCOMPARE(strip.findChildren<TXiPanel *>().size(), 1);
    session.dropServers();
    QCOMPARE(strip.findChildren<TXiPanel *>().size(), 0);
}

// Three requests run in turn, and done is awaited at 1, 2 and 3 so that each colour is read after
// the right one.
void TileStripTest::paintsTheTintTheEntryKeeps()
{
    // A failed request turns the tile red, a good reply leaves it, a click clears it.
    EntryFixture f;
    QVERIFY(f.listen());
    TileStrip strip(f.session);
    strip.followSession();
    TQuelvoVM *entry = f.addPanelEntry("K1", false);
    TXiPanel *tile = strip.tileOf(entry);
    QCOMPARE(tile->colorGrad(), NotMonitored);

    SimFault fault = SimFault::withStatus(500);
    // Only one request is to fail, so the second Poll() gets a good reply and shows that success
    // alone does not clear the red.
    fault.remaining = 1;
    f.sim.setFault("K1", fault);
    entry->Poll();
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 1, Wait);
    QCOMPARE(tile->colorScheme(), TXiPanel::csCustom);
    QCOMPARE(tile->colorGrad(), Failed);
    entry->Poll();
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 2, Wait);
    QCOMPARE(tile->colorGrad(), Failed);

    // Painted over by hand, the tile still goes back to silver at the next click.
    tile->setColorGrad(NotMonitored);
    entry->btnClick();
    // Read before waiting for the request, so the silver comes from the click itself and not from
    // the reply.
    QCOMPARE(tile->colorScheme(), TXiPanel::csSilver);
    // The click also starts a request; it is awaited so that it does not outlive the checks.
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 3, Wait);
}

// "shown" is the expected argument of layoutChanged: false for a single entry, true from two
// entries on.
void TileStripTest::laysItselfOutAroundTheActiveServer_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("shown");
    QTest::newRow("one entry") << 1 << false;
    QTest::newRow("two entries") << 2 << true;
    QTest::newRow("seven entries") << 7 << true;
}

void TileStripTest::laysItselfOutAroundTheActiveServer()
{
    QFETCH(int, count);
    QFETCH(bool, shown);
    MonitorSession session;
    TileStrip strip(session);
    strip.setFixedWidth(StripWidth);
    strip.followSession();
    for (int i = 0; i < count; ++i)
        session.addServer(server(QStringLiteral("vm%1").arg(i)));
    // Created after the servers are added, so only the signal caused by MakeActive() is counted.
    QSignalSpy layout(&strip, &TileStrip::layoutChanged);
    // The last entry is made active, which is why the border is expected at index count - 1 below.
    TQuelvoVM *active = session.list().at(count - 1);
    active->MakeActive();

    QCOMPARE(layout.size(), 1);
    QCOMPARE(layout.at(0).at(0).toBool(), shown);
    if (!shown)
        return;
    // A whole share each (540 / 7 gives 77); only the active server's tile has a border.
    for (int i = 0; i < count; ++i) {
        TXiPanel *tile = strip.tileOf(session.list().at(i));
        QCOMPARE(tile->width(), StripWidth / count);
        QCOMPARE(tile->singleBorder(), i == count - 1);
    }
    // Making another entry active has to move the border: the first tile gains it and the previous
    // one loses it.
    session.list().at(0)->MakeActive();
    QVERIFY(strip.tileOf(session.list().at(0))->singleBorder());
    QVERIFY(!strip.tileOf(active)->singleBorder());
}

void TileStripTest::clickIsTheEntrysClickAndDoubleClickAsksForHistory()
{
    MonitorSession session;
    session.setMonitoring(true);
    TileStrip strip(session);
    strip.setFixedSize(StripWidth, 24);
    strip.followSession();
    session.addServer(server(QStringLiteral("alpha")));
    session.addServer(server(QStringLiteral("beta")));
    // Another entry is active first, so the click on "beta" has a visible change to make.
    session.list().at(0)->MakeActive();
    strip.show();
    QVERIFY(QTest::qWaitForWindowExposed(&strip));

    TQuelvoVM *beta = session.list().at(1);
    TXiPanel *tile = strip.tileOf(beta);
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    QCOMPARE(session.shownServer(), beta);
    QVERIFY(tile->singleBorder());
    // Watched while monitoring is on: shown, but not polled until its timer says so.
    QVERIFY(!beta->requestUnderWay());

    // Created after the single click, so the one signal expected belongs to the double click.
    QSignalSpy history(&strip, &TileStrip::historyRequested);
    // QTest sends an ordinary press and release as part of a double click, yet history must be
    // requested only once.
    QTest::mouseDClick(tile, Qt::LeftButton, {}, tile->rect().center());
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.at(0).at(0).value<TQuelvoVM *>(), beta);
}

void TileStripTest::markAndToolTipFollowTheState()
{
    EntryFixture f;
    QVERIFY(f.listen());
    // Watched with monitoring on: the reply's state stays (it is not paused after it).
    f.session.setMonitoring(true);
    TileStrip strip(f.session);
    int asked = 0;
    strip.setUptimeLine([&asked](const TQuelvoVM *) {
        ++asked;
        return QStringLiteral("uptime 24 h: 99.93 %");
    });
    strip.followSession();
    TQuelvoVM *entry = f.addPanelEntry("K1");
    TXiPanel *tile = strip.tileOf(entry);
    // No reply has arrived yet, so the mark starts out as Unknown.
    QCOMPARE(tile->markColor(), qColorOf(markColor(ServerStatus::Unknown)));

    entry->Poll();
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 1, Wait);
    QCOMPARE(tile->markColor(), qColorOf(markColor(ServerStatus::Online)));
    QCOMPARE(tile->toolTip(), plainToolTip(strip.toolTipFor(entry)));
    // The order of lines matters: name first, state second, the line from the uptime callback
    // last. The state line is matched by its beginning because the time after it varies.
    const QStringList lines = strip.toolTipFor(entry).split(QLatin1Char('\n'));
    QCOMPARE(lines.first(), QStringLiteral("alpha"));
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("Online since ")), qPrintable(lines.at(1)));
    QCOMPARE(lines.last(), QStringLiteral("uptime 24 h: 99.93 %"));
    // Only that the callback was used is checked, as the strip may compose the text more than
    // once.
    QVERIFY(asked > 0);
}

// A reply that leaves the status unchanged still moves the time in the tooltip, so the tile's text
// must be brought up to date when the tooltip is about to show.
void TileStripTest::toolTipAboutToShowHasTheLatestReply()
{
    EntryFixture f;
    QVERIFY(f.listen());
    f.session.setMonitoring(true);
    TileStrip strip(f.session);
    strip.followSession();
    TQuelvoVM *entry = f.addPanelEntry("K1", true, 1);
    TXiPanel *tile = strip.tileOf(entry);
    entry->Start();
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 1, Wait);
    const QDateTime first = entry->state().lastGoodReply;
    QVERIFY(first.isValid());
    // Online again, a second or more later: only the time of the last good reply moved.
    QTRY_VERIFY_WITH_TIMEOUT(
        entry->state().lastGoodReply.toSecsSinceEpoch() > first.toSecsSinceEpoch(), Wait);
    // Polling stops before the comparison, so no further reply can move the time between the hover
    // and the checks.
    entry->Stop();
    QCOMPARE(entry->state().status, ServerStatus::Online);

    QHelpEvent hover(QEvent::ToolTip, QPoint(2, 2), tile->mapToGlobal(QPoint(2, 2)));
    // sendEvent() delivers the event before it returns, so the tile's text can be compared right
    // away.
    QCoreApplication::sendEvent(tile, &hover);
    QCOMPARE(tile->toolTip(), plainToolTip(strip.toolTipFor(entry)));
    QVERIFY2(strip.toolTipFor(entry).contains(
                 momentText(entry->state().lastGoodReply, QDateTime::currentDateTimeUtc())),
             qPrintable(strip.toolTipFor(entry)));
}

void TileStripTest::toolTipTellsWhenABackedOffServerIsPolledNext_data()
{
    QTest::addColumn<bool>("backOff");
    QTest::newRow("backing off") << true;
    QTest::newRow("off: the tooltip as always") << false;
}

void TileStripTest::toolTipTellsWhenABackedOffServerIsPolledNext()
{
    QFETCH(bool, backOff);
    EntryFixture f;
    f.session.setMonitoring(true);
    f.session.setBackOffWhileDown(backOff);
    TileStrip strip(f.session);
    strip.followSession();
    // Nothing listens on this port, so the connection itself fails and the status becomes
    // Unreachable, not an error reported by a panel.
    const QByteArray gone = "http://127.0.0.1:" + QByteArray::number(closedLoopbackPort()) + "/";
    TQuelvoVM *entry = f.add(gone, "K1", true, 30);
    entry->Poll();
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 1, Wait);
    QCOMPARE(entry->state().status, ServerStatus::Unreachable);
    const QStringList lines = strip.toolTipFor(entry).split(QLatin1Char('\n'));
    const QString next = QStringLiteral("Polled less often while down; next poll at ")
                         + momentText(entry->backedOffUntil(), QDateTime::currentDateTimeUtc());
    // One check serves both rows: the exact line must be present with back-off on and absent with
    // it off.
    QCOMPARE(lines.contains(next), backOff);
    QCOMPARE(strip.tileOf(entry)->toolTip(), plainToolTip(strip.toolTipFor(entry)));
}

void TileStripTest::thresholdsReachTheToolTipsOfServersWithFigures()
{
    EntryFixture f;
    QVERIFY(f.listen());
    f.session.setMonitoring(true);
    TileStrip strip(f.session);
    strip.followSession();
    TQuelvoVM *polled = f.addPanelEntry("K1");
    // Never polled, so it stays without figures and covers a tooltip that has nothing to compare
    // with a threshold.
    TQuelvoVM *waiting = f.addPanelEntry("K2");
    polled->Poll();
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 1, Wait);
    QVERIFY(polled->state().hasFigures);
    QVERIFY(!waiting->state().hasFigures);
    QVERIFY(!strip.toolTipFor(polled).contains(QStringLiteral("Above threshold")));

    // At 0 % every figure is at or above its threshold.
    UsageThresholds everything;
    for (UsageKind kind : AllUsageKinds)
        everything.set(kind, 0);
    // The limits are captured by value, so the callback the strip keeps does not depend on the
    // local variable.
    strip.setUsageThresholds([everything](const TQuelvoVM *) { return everything; });
    QVERIFY2(strip.toolTipFor(polled).contains(QStringLiteral("Above threshold")),
             qPrintable(strip.toolTipFor(polled)));
    // Both tiles must already carry the current text, without a hover or another reply to refresh
    // them.
    for (TQuelvoVM *entry : {polled, waiting})
        QCOMPARE(strip.tileOf(entry)->toolTip(), plainToolTip(strip.toolTipFor(entry)));

    // An empty callback takes the thresholds away again, and the tile's stored text has to follow
    // at once.
    strip.setUsageThresholds({});
    QVERIFY(!strip.toolTipFor(polled).contains(QStringLiteral("Above threshold")));
    QCOMPARE(strip.tileOf(polled)->toolTip(), plainToolTip(strip.toolTipFor(polled)));
}

// Supplies main() with the application object that widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TileStripTest)
#include "tst_tile_strip.moc"
