/*
 * Tests pure decisions: given states, summaries and moments go in, and a colour, a text or an
 * optional notice comes out. Moments are passed as arguments, based on the fixed Start, so results
 * do not depend on the clock. Most tests fill a table and compare one call per row. The
 * notification rules need history, so there a short script of polls and user actions is played
 * through one NotificationDecider, which remembers for each key the failures in a row, an
 * announced down and a running snooze.
 */
#include "core/NotificationDecider.h"
#include "storage/settings/DesktopPreferences.h"
#include "core/StateLook.h"

#include "tests/support/PollScript.h"

#include <QTest>
#include <QTextDocument>

// The decisions of the desktop side without any window: the colour of a state, the tray's
// colour, the tooltips' texts and when a notification is due.

namespace {

// Stands for "now" in the text tests. Moments on this date are shown as a bare time, others with
// their date, so moving it changes the expected texts.
const QDateTime Start(QDate(2024, 5, 1), QTime(10, 0, 0));
constexpr int SecondsBetweenPolls = 10;

// Builds a state with the three fields these tests care about. The rest keeps its defaults, so
// lastGoodReply is unset and reads as "never" until a test fills it in.
ServerState stateOf(ServerStatus status, const QDateTime &since, const QString &reason = {})
{
    ServerState state;
    state.status = status;
    state.since = since;
    state.reason = reason;
    return state;
}

// Runs a poll script (see PollScript.h) against one decider and returns what it announced,
// as "<step> <summary>".
QStringList runScript(int failedPolls, const QString &script)
{
    // One decider for the whole script, because the results depend on what it saw in earlier
    // steps. Each script starts with a new one and so without history.
    NotificationDecider decider(DesktopPreferences::defaultFailedPollsBeforeDown());
    decider.setFailedPollsBeforeDown(failedPolls);
    const QString key = QStringLiteral("k1");
    QDateTime now = Start;
    ServerStatus last = ServerStatus::Unknown;
    QDateTime since = now;
    QStringList announced;
    const QList<PollStep> steps = parsePollScript(script);
    for (qsizetype index = 0; index < steps.size(); ++index) {
        const PollStep &step = steps.at(index);
        // Time moves on for actions as well as for polls. The 10 seconds are short enough that a
        // one-hour snooze lasts through a script unless the script lets the hour pass.
        now = now.addSecs(SecondsBetweenPolls);
        switch (step.kind) {
        case PollStep::Poll: {
            // The moment of a state is that of its first poll, so it stays put while the status
            // repeats, as it does in a real entry.
            if (step.status != last)
                since = now;
            last = step.status;
            const auto notice = decider.observe(
                key, QStringLiteral("web1"), stateOf(step.status, since, QStringLiteral("0 - x")),
                step.monitored, now);
            if (notice)
                announced << QStringLiteral("%1 %2").arg(index).arg(notice->summary);
            break;
        }
        case PollStep::SnoozeHour:
            decider.snooze(key, NotificationDecider::Snooze::OneHour, now);
            break;
        case PollStep::SnoozeUntilBack:
            decider.snooze(key, NotificationDecider::Snooze::UntilBackOnline, now);
            break;
        case PollStep::StopSnooze:
            decider.cancelSnooze(key);
            break;
        case PollStep::NotifyOff:
            decider.setEnabled(false);
            break;
        case PollStep::NotifyOn:
            decider.setEnabled(true);
            break;
        case PollStep::HourPasses:
            // 61 minutes, one more than the snooze lasts, so the snooze is over at the next poll
            // wherever it was begun in the script.
            now = now.addSecs(61 * 60);
            break;
        }
    }
    return announced;
}

}  // namespace

class StateDecisionsTest : public QObject {
    Q_OBJECT
private slots:
    void markColourOfEachState_data();
    void markColourOfEachState();
    void trayShowsTheWorstMonitoredState_data();
    void trayShowsTheWorstMonitoredState();
    void momentIsTheTimeTodayElseDateAndTime_data();
    void momentIsTheTimeTodayElseDateAndTime();
    void tileToolTipText_data();
    void tileToolTipText();
    void tileDescriptionStaysWhileOnlyPollsGoBy();
    void trayToolTipListsTheServersWorstFirst_data();
    void trayToolTipListsTheServersWorstFirst();
    void trayToolTipIsNeverTakenForMarkup();
    void notificationsFollowThePolls_data();
    void notificationsFollowThePolls();
    void noticeBodiesSayTheReasonAndTheTime();
    void serversAreCountedApart();
    void snoozeIsReportedUntilItEnds();
};

// Panel error and unreachable share amber, unknown and paused share grey. Colour alone does not
// tell these pairs apart, which is why the name is checked along with it.
void StateDecisionsTest::markColourOfEachState_data()
{
    QTest::addColumn<ServerStatus>("status");
    QTest::addColumn<Rgb>("colour");
    QTest::addColumn<QString>("name");
    constexpr Rgb green{0, 128, 0}, red{255, 0, 0}, amber{255, 176, 0}, grey{128, 128, 128};
    QTest::newRow("online") << ServerStatus::Online << green << QStringLiteral("Online");
    QTest::newRow("offline") << ServerStatus::Offline << red << QStringLiteral("Offline");
    QTest::newRow("panel error") << ServerStatus::PanelError << amber
                                 << QStringLiteral("Panel error");
    QTest::newRow("unreachable") << ServerStatus::Unreachable << amber
                                 << QStringLiteral("Unreachable");
    QTest::newRow("unknown") << ServerStatus::Unknown << grey << QStringLiteral("Unknown");
    QTest::newRow("paused") << ServerStatus::Paused << grey << QStringLiteral("Paused");
}

void StateDecisionsTest::markColourOfEachState()
{
    QFETCH(ServerStatus, status);
    QFETCH(Rgb, colour);
    QFETCH(QString, name);
    QCOMPARE(markColor(status), colour);
    QCOMPARE(statusName(status), name);
}

// The worst status wins, among monitored servers only. The rows put offline on top, failures of
// the panel or the connection above paused and online, and even an unknown or paused server above
// an online one. With nobody monitored there is nothing to judge and the result is Unknown.
void StateDecisionsTest::trayShowsTheWorstMonitoredState_data()
{
    QTest::addColumn<QList<ServerSummary>>("servers");
    QTest::addColumn<ServerStatus>("worst");
    auto on = [](ServerStatus status) { return ServerSummary{QStringLiteral("s"), status, true}; };
    auto off = [](ServerStatus status) {
        return ServerSummary{QStringLiteral("s"), status, false};
    };
    using S = ServerStatus;
    QTest::newRow("no servers") << QList<ServerSummary>{} << S::Unknown;
    QTest::newRow("none monitored, one offline") << QList{off(S::Offline)} << S::Unknown;
    QTest::newRow("all online") << QList{on(S::Online), on(S::Online)} << S::Online;
    QTest::newRow("an unmonitored offline one does not count")
        << QList{on(S::Online), off(S::Offline)} << S::Online;
    // One server without an answer is enough to keep the tray from showing green, as it must not
    // claim that everything is fine.
    QTest::newRow("one not known yet") << QList{on(S::Online), on(S::Unknown)} << S::Unknown;
    QTest::newRow("paused") << QList{on(S::Paused), on(S::Online)} << S::Paused;
    QTest::newRow("unreachable over paused")
        << QList{on(S::Paused), on(S::Unreachable), on(S::Online)} << S::Unreachable;
    QTest::newRow("panel error over online")
        << QList{on(S::Online), on(S::PanelError)} << S::PanelError;
    QTest::newRow("offline over everything")
        << QList{on(S::Unreachable), on(S::Offline), on(S::PanelError), on(S::Unknown)}
        << S::Offline;
}

void StateDecisionsTest::trayShowsTheWorstMonitoredState()
{
    QFETCH(QList<ServerSummary>, servers);
    QFETCH(ServerStatus, worst);
    QCOMPARE(worstStatus(servers), worst);
    // Ties the tray to the marks: its colour is the one that the worst server's own mark has, so a
    // new status needs its colour in one place.
    QCOMPARE(trayColor(servers), markColor(worst));
}

// 65 seconds before 10:00:00 is 09:58:55 on the same date, so the time is enough. Exactly 24 hours
// earlier the clock time is the same, and only the date makes the text clear. An invalid moment
// means that it never happened.
void StateDecisionsTest::momentIsTheTimeTodayElseDateAndTime_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("text");
    QTest::newRow("today") << Start.addSecs(-65) << QStringLiteral("09:58:55");
    QTest::newRow("yesterday") << Start.addDays(-1) << QStringLiteral("2024-04-30 10:00:00");
    QTest::newRow("never") << QDateTime() << QStringLiteral("never");
}

void StateDecisionsTest::momentIsTheTimeTodayElseDateAndTime()
{
    QFETCH(QDateTime, moment);
    QFETCH(QString, text);
    QCOMPARE(momentText(moment, Start), text);
}

// Each state is given with both of its texts. The line about the last failure appears only when
// the state has a reason, and the line about the last good reply is left out of the description.
void StateDecisionsTest::tileToolTipText_data()
{
    QTest::addColumn<ServerState>("state");
    QTest::addColumn<QString>("text");
    // What a screen reader reads for the tile: the same, as sentences, without the last good
    // reply.
    QTest::addColumn<QString>("description");
    ServerState fresh;
    QTest::newRow("nothing known yet")
        << fresh << QStringLiteral("Unknown\nLast good reply: never") << QStringLiteral("Unknown.");
    ServerState online = stateOf(ServerStatus::Online, Start.addSecs(-3600));
    online.lastGoodReply = Start.addSecs(-5);
    QTest::newRow("online") << online
                            << QStringLiteral("Online since 09:00:00\nLast good reply: 09:59:55")
                            << QStringLiteral("Online since 09:00:00.");
    ServerState unreachable = stateOf(ServerStatus::Unreachable, Start.addSecs(-30),
                                      QStringLiteral("0 - Couldn't connect to server"));
    unreachable.lastGoodReply = Start.addDays(-2);
    QTest::newRow("unreachable since a while")
        << unreachable
        << QStringLiteral("Unreachable since 09:59:30\nLast good reply: 2024-04-29 10:00:00\n"
                          "Last failure: 0 - Couldn't connect to server")
        << QStringLiteral(
               "Unreachable since 09:59:30. Last failure: 0 - Couldn't connect to server.");
    // Line breaks and runs of spaces in the reason shrink to one space each, so a panel cannot add
    // lines of its own to the tooltip. The tags stay as they are, since the text is shown as plain
    // text.
    ServerState hostile = stateOf(ServerStatus::PanelError, Start,
                                  QStringLiteral("500 - <b>boom</b>\n\nsecond   line"));
    QTest::newRow("a panel's reason on one line, markup kept as text")
        << hostile
        << QStringLiteral("Panel error since 10:00:00\nLast good reply: never\n"
                          "Last failure: 500 - <b>boom</b> second line")
        << QStringLiteral(
               "Panel error since 10:00:00. Last failure: 500 - <b>boom</b> second line.");
    // Of 1000 characters 299 are kept and the ellipsis makes 300. In the description the ellipsis
    // also ends the sentence, so no full stop follows it.
    ServerState longReason = stateOf(ServerStatus::PanelError, Start, QString(1000, u'x'));
    QTest::newRow("a long reason is cut")
        << longReason
        << QStringLiteral("Panel error since 10:00:00\nLast good reply: never\nLast failure: ")
               + QString(299, u'x') + QChar(0x2026)
        << QStringLiteral("Panel error since 10:00:00. Last failure: ") + QString(299, u'x')
               + QChar(0x2026);
}

void StateDecisionsTest::tileToolTipText()
{
    QFETCH(ServerState, state);
    QFETCH(QString, text);
    QFETCH(QString, description);
    QCOMPARE(tileToolTip(state, Start), text);
    QCOMPARE(tileDescription(state, Start), description);
}

void StateDecisionsTest::tileDescriptionStaysWhileOnlyPollsGoBy()
{
    // Every poll of a server that stays online moves its last good reply; a screen reader must
    // not hear the tile's description anew each time.
    ServerState online = stateOf(ServerStatus::Online, Start.addSecs(-3600));
    online.lastGoodReply = Start.addSecs(-5);
    const QString before = tileDescription(online, Start);
    // The last good reply moves from 09:59:55 to 10:00:00 and the time of asking by one second.
    // Any text built from either of them would differ from the one taken before.
    online.lastGoodReply = Start;
    QCOMPARE(tileDescription(online, Start.addSecs(1)), before);
}

// Monitored servers come first, sorted by how bad their status is; unmonitored ones follow with a
// note. That is why "db" stands last although it is offline, below the online "web1".
void StateDecisionsTest::trayToolTipListsTheServersWorstFirst_data()
{
    QTest::addColumn<QList<ServerSummary>>("servers");
    QTest::addColumn<QString>("text");
    using S = ServerStatus;
    QTest::newRow("no servers") << QList<ServerSummary>{}
                                << QStringLiteral("My Quelvo VM\nNo servers");
    QTest::newRow("worst first, unmonitored last")
        << QList<ServerSummary>{{QStringLiteral("db"), S::Offline, false},
                                {QStringLiteral("web1"), S::Online, true},
                                {QStringLiteral("web2"), S::Unreachable, true},
                                {QStringLiteral("web3"), S::Offline, true}}
        << QStringLiteral("My Quelvo VM\nweb3: Offline\nweb2: Unreachable\nweb1: Online\n"
                          "db: Offline (not monitored)");
    // Of 25 servers 20 get a line: s24, moved to the top for being offline, and s0 to s18 in their
    // given order. The other five, s19 to s23, become "and 5 more". Sorting has to come before
    // cutting, or the offline server would be among the hidden ones.
    QList<ServerSummary> many;
    for (int i = 0; i < 25; ++i)
        many.append({QStringLiteral("s%1").arg(i), i == 24 ? S::Offline : S::Online, true});
    QString manyText = QStringLiteral("My Quelvo VM\ns24: Offline");
    for (int i = 0; i < 19; ++i)
        manyText += QStringLiteral("\ns%1: Online").arg(i);
    manyText += QStringLiteral("\nand 5 more");
    QTest::newRow("a long list ends in a count; the offline one is not hidden") << many << manyText;
}

void StateDecisionsTest::trayToolTipListsTheServersWorstFirst()
{
    QFETCH(QList<ServerSummary>, servers);
    QFETCH(QString, text);
    QCOMPARE(trayToolTip(servers), text);
}

// Qt shows a tooltip as rich text when mightBeRichText() says so, a check that mainly looks for a
// tag before the first line break. The fixed title on the first line keeps server names behind
// that break, so a name with tags is displayed as typed and needs no escaping.
void StateDecisionsTest::trayToolTipIsNeverTakenForMarkup()
{
    const QList<ServerSummary> servers{{QStringLiteral("<b>web1</b>"), ServerStatus::Online, true},
                                       {QStringLiteral("&lt;x&gt;"), ServerStatus::Online, true}};
    QVERIFY(!Qt::mightBeRichText(trayToolTip(servers)));
    QVERIFY(trayToolTip(servers).contains(QLatin1String("<b>web1</b>: Online")));
}

// Each row gives the number of failed polls needed, the script and the expected notices as step
// and summary. Steps count from 0: with 2 needed, "off off off" is announced at step 1, and the
// third poll adds nothing because the down has been told.
void StateDecisionsTest::notificationsFollowThePolls_data()
{
    QTest::addColumn<int>("failedPolls");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("announced");
    const QString down = QStringLiteral("web1 is offline");
    const QString back = QStringLiteral("web1 is back online");
    auto at = [](int step, const QString &summary) {
        return QStringLiteral("%1 %2").arg(step).arg(summary);
    };
    QTest::newRow("steady online: nothing") << 2 << "on on on on" << QStringList{};
    QTest::newRow("steady offline: told once")
        << 2 << "off off off off off" << QStringList{at(1, down)};
    QTest::newRow("one failed poll is not enough") << 2 << "on off on on" << QStringList{};
    // Steps 1 and 2 are the two failures, so the notice comes at 2. The failure at 3 is old news,
    // the return at 4 is told, and the good poll at 5 is not.
    QTest::newRow("down after two failed polls, back once")
        << 2 << "on off off off on on" << QStringList{at(2, down), at(4, back)};
    QTest::newRow("one failed poll is enough when so set")
        << 1 << "on unr on"
        << QStringList{at(1, QStringLiteral("web1 is unreachable")), at(2, back)};
    // The good poll at step 2 sets the count back to 0, so the first two failures are lost and
    // steps 3, 4 and 5 make up the three.
    QTest::newRow("three failed polls when so set")
        << 3 << "off off on off off off" << QStringList{at(5, down)};
    QTest::newRow("panel error") << 2 << "err err"
                                 << QStringList{at(1, QStringLiteral("web1 has a panel error"))};
    QTest::newRow("failures of different kinds count together, the latest is told")
        << 2 << "unr off" << QStringList{at(1, down)};
    QTest::newRow("a change between kinds of down is no news")
        << 2 << "unr unr off off err err"
        << QStringList{at(1, QStringLiteral("web1 is unreachable"))};
    // A return is told only after an announced down. These failures never reach two in a row, so
    // the good polls between them have nothing to take back.
    QTest::newRow("flapping below the damping stays quiet")
        << 2 << "on off on off on off on" << QStringList{};
    QTest::newRow("flapping without damping: one per change")
        << 1 << "on off on off on"
        << QStringList{at(1, down), at(2, back), at(3, down), at(4, back)};
    // The poll with an unknown result starts the count again. Neither failure has a neighbour, no
    // down is announced, and so the last good poll is silent as well.
    QTest::newRow("unknown breaks a run of failures") << 2 << "off unk off on" << QStringList{};
    QTest::newRow("a pause breaks a run of failures") << 2 << "off pause off" << QStringList{};
    // A pause resets the count of failures but not the fact that a down was announced. Otherwise
    // the user would be left with a down notice and never hear of the return.
    QTest::newRow("a pause does not forget an announced down")
        << 2 << "off off pause on" << QStringList{at(1, down), at(3, back)};
    QTest::newRow("a server that is not monitored never notifies")
        << 1 << "unmon unmon unmon" << QStringList{};
    // Here the announced down is dropped, unlike with a pause: the user has stopped watching this
    // server, and a later return would answer a question nobody asks any more.
    QTest::newRow("no longer monitored: its return is not told")
        << 2 << "off off unmon on" << QStringList{at(1, down)};
    QTest::newRow("snoozed for an hour: the down is not told")
        << 2 << "on hour off off off" << QStringList{};
    // The failures at steps 2 and 3 would have been enough but fall within the snooze. They are
    // held back, not forgotten, so the first failed poll after the hour tells of the down.
    QTest::newRow("after the hour a server still down is told")
        << 2 << "on hour off off +61m off" << QStringList{at(5, down)};
    // The silent return at step 3 still clears the announced down, so the good poll after the hour
    // has nothing to tell. The failure at the end is a first one and too few for a notice.
    QTest::newRow("a return during the hour is not told, then or later")
        << 2 << "off off hour on +61m on off" << QStringList{at(1, down)};
    // The good poll at step 4 ends the snooze without a word, since the down before it was never
    // told. The failures at 5 and 6 then count normally.
    QTest::newRow("until back online: quiet while down, the return ends the snooze")
        << 2 << "on back off off on off off" << QStringList{at(6, down)};
    QTest::newRow("until back online after a told down: the return is told")
        << 2 << "off off back off on" << QStringList{at(1, down), at(4, back)};
    // The good poll at step 2 does not end the snooze, as the server had not been down since it
    // was set. The return at step 5 does, and steps 6 and 7 lead to a notice again.
    QTest::newRow("until back online while online: waits for the next return")
        << 2 << "on back on off off on off off" << QStringList{at(7, down)};
    // The failure at step 2 counts although it was snoozed, so the one at step 4 is the second in
    // a row and is told at once.
    QTest::newRow("stop snoozing") << 2 << "on hour off stop off" << QStringList{at(4, down)};
    // Turning notifications on does not announce anything by itself. The decider went on counting
    // while it was off, and the next failed poll brings the notice.
    QTest::newRow("notifications off, then on while down: told at the next failed poll")
        << 2 << "quiet off off loud off" << QStringList{at(4, down)};
    // The return at step 3 passes in silence and is settled with that. The good poll after
    // switching on again is just another good poll.
    QTest::newRow("a return while notifications are off is not told later")
        << 2 << "off off quiet on loud on" << QStringList{at(1, down)};
}

void StateDecisionsTest::notificationsFollowThePolls()
{
    QFETCH(int, failedPolls);
    QFETCH(QString, script);
    QFETCH(QStringList, announced);
    QCOMPARE(runScript(failedPolls, script), announced);
}

void StateDecisionsTest::noticeBodiesSayTheReasonAndTheTime()
{
    NotificationDecider decider(DesktopPreferences::defaultFailedPollsBeforeDown());
    // The spaces and the line break around the name must be gone from the summary, which is meant
    // to fit on one line.
    const QString name = QStringLiteral("  web1 \n");
    const QDateTime wentDown = Start;
    const ServerState unreachable = stateOf(ServerStatus::Unreachable, wentDown,
                                            QStringLiteral("0 - Couldn't connect to server"));
    // The first failed poll gives no notice and the second does, so this test also relies on the
    // default number of failed polls being 2.
    QVERIFY(!decider.observe(QStringLiteral("k"), name, unreachable, true, Start));
    const auto down =
        decider.observe(QStringLiteral("k"), name, unreachable, true, Start.addSecs(10));
    QVERIFY(down);
    QCOMPARE(down->kind, Notice::WentDown);
    QCOMPARE(down->status, ServerStatus::Unreachable);
    QCOMPARE(down->summary, QStringLiteral("web1 is unreachable"));
    // The time is that of the state's since, 10:00:00, and not 10:00:10, when the second failed
    // poll made the notice due.
    QCOMPARE(down->body, QStringLiteral("0 - Couldn't connect to server\nDown since 10:00:00"));

    const auto back =
        decider.observe(QStringLiteral("k"), name, stateOf(ServerStatus::Online, Start.addSecs(95)),
                        true, Start.addSecs(95));
    QVERIFY(back);
    QCOMPARE(back->kind, Notice::BackOnline);
    // 95 seconds after the start is 10:01:35. The new state no longer knows when the outage began,
    // so the decider has to remember that moment from the down it announced.
    QCOMPARE(back->body, QStringLiteral("Back at 10:01:35\nDown since 10:00:00"));

    // An Offline reply is a good reply; the reason in the state is an older failure's.
    NotificationDecider offline(DesktopPreferences::defaultFailedPollsBeforeDown());
    offline.setFailedPollsBeforeDown(1);
    const auto told = offline.observe(
        QStringLiteral("k"), QStringLiteral("web1"),
        stateOf(ServerStatus::Offline, Start, QStringLiteral("0 - an old failure")), true, Start);
    QVERIFY(told);
    QCOMPARE(told->body, QStringLiteral("The panel reports that the server is not running.\n"
                                        "Down since 10:00:00"));
}

// The failures in a row, the snooze and the announced down are kept per key. The name plays no
// part in this and only goes into the text.
void StateDecisionsTest::serversAreCountedApart()
{
    NotificationDecider decider(DesktopPreferences::defaultFailedPollsBeforeDown());
    const ServerState off = stateOf(ServerStatus::Offline, Start);
    // One failed poll each, taking turns: neither has two in a row.
    QVERIFY(!decider.observe(QStringLiteral("a"), QStringLiteral("web1"), off, true, Start));
    QVERIFY(!decider.observe(QStringLiteral("b"), QStringLiteral("web2"), off, true, Start));
    decider.snooze(QStringLiteral("b"), NotificationDecider::Snooze::OneHour, Start);
    // The second failure of "a", although a poll of "b" came between. The moment is the same as
    // before: what counts is the number of polls, not the time that passed.
    const auto a = decider.observe(QStringLiteral("a"), QStringLiteral("web1"), off, true, Start);
    QVERIFY(a);
    QCOMPARE(a->summary, QStringLiteral("web1 is offline"));
    QVERIFY(!decider.observe(QStringLiteral("b"), QStringLiteral("web2"), off, true, Start));
    // A server that is gone and comes again starts afresh.
    decider.forget(QStringLiteral("a"));
    // Without forget() this would be the third failure after an announced down. Now it is a first
    // one again and stays below the limit of two.
    QVERIFY(!decider.observe(QStringLiteral("a"), QStringLiteral("web1"), off, true, Start));
}

void StateDecisionsTest::snoozeIsReportedUntilItEnds()
{
    NotificationDecider decider(DesktopPreferences::defaultFailedPollsBeforeDown());
    const QString key = QStringLiteral("k");
    QVERIFY(!decider.snoozeOf(key, Start));
    decider.snooze(key, NotificationDecider::Snooze::OneHour, Start);
    // The snooze covers the moment it is set up to, but not including, 3600 seconds later: at 3599
    // it is still reported, at 3600 it has ended.
    QCOMPARE(decider.snoozeOf(key, Start.addSecs(3599)), NotificationDecider::Snooze::OneHour);
    QCOMPARE(decider.snoozedUntil(key), Start.addSecs(3600));
    QVERIFY(!decider.snoozeOf(key, Start.addSecs(3600)));
    decider.snooze(key, NotificationDecider::Snooze::UntilBackOnline, Start);
    QCOMPARE(decider.snoozeOf(key, Start.addDays(3)), NotificationDecider::Snooze::UntilBackOnline);
    // This kind ends with an event and not at a time, so the returned moment is invalid. Callers
    // have to check isValid() before they show an end.
    QVERIFY(!decider.snoozedUntil(key).isValid());
    decider.cancelSnooze(key);
    QVERIFY(!decider.snoozeOf(key, Start));
}

QTEST_GUILESS_MAIN(StateDecisionsTest)
#include "tst_state_decisions.moc"
