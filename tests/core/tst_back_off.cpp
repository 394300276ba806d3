/*
 * Checks how long a server entry waits until its next poll, after good replies, failures and a
 * start of all entries. The fixture's session talks to a panel simulator, and its done count tells
 * when a request has finished. Long waits are not sat through: the tests call Poll() themselves
 * and read the remaining time of the entry's timer. Every failure in a row doubles the wait up to
 * ten periods, and a good reply brings back one period.
 */
#include "core/MonitorSession.h"
#include "tests/support/EntryTestSupport.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// An upper limit in milliseconds; the waits end as soon as their condition holds.
constexpr int Wait = 15000;
// Longer than Wait, so that a scheduled poll does not fall into the wait for one the test asked
// for.
constexpr quint32 PeriodSeconds = 30;
constexpr int PeriodMs = int(PeriodSeconds) * 1000;
// remainingTime() is read a moment after the reply that armed the timer.
constexpr int Slack = 2000;

// What the panel does for one poll: a good reply ("online", "offline"), an error status
// ("503"); or nothing listens at the server's address ("gone", unreachable).
SimFault faultFor(const QByteArray &reply)
{
    // Only "503" needs a fault. The caller makes "offline" through the simulated server's flag and
    // "gone" through the address.
    return reply == "503" ? SimFault::withStatus(503) : SimFault();
}

}  // namespace

// Polling less often while a server is down, and spreading the first polls: both only when the
// session is asked to, and otherwise every wait is exactly one period.
class BackOffTest : public QObject {
    Q_OBJECT
private slots:
    void waitAfterEachReply_data();
    void waitAfterEachReply();
    void switchedOffAServerWaitsItsPeriodAgain();
    void firstPollsAreSpreadOnlyWhenAsked_data();
    void firstPollsAreSpreadOnlyWhenAsked();
};

void BackOffTest::waitAfterEachReply_data()
{
    QTest::addColumn<bool>("backOff");
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QList<int>>("periods");  // the wait after each reply, in periods

    QTest::newRow("off: a down server keeps its period")
        << false << QList<QByteArray>{"gone", "503", "gone", "503"} << QList<int>{1, 1, 1, 1};
    // With a period of 30 seconds these are 60, 120, 240 and 300 seconds. The fourth wait would be
    // 16 periods but is held at ten.
    QTest::newRow("unreachable: doubles up to ten periods")
        << true << QList<QByteArray>{"gone", "gone", "gone", "gone", "gone"}
        << QList<int>{2, 4, 8, 10, 10};
    // The good reply clears the count, so the failure after it starts again at two periods instead
    // of going on to eight.
    QTest::newRow("panel error: the first good reply brings the period back")
        << true << QList<QByteArray>{"503", "503", "online", "503"} << QList<int>{2, 4, 1, 2};
    QTest::newRow("either kind of failure keeps doubling")
        << true << QList<QByteArray>{"gone", "503", "gone"} << QList<int>{2, 4, 8};
    QTest::newRow("offline is an answer, not a failure")
        << true << QList<QByteArray>{"offline", "offline", "online"} << QList<int>{1, 1, 1};
}

void BackOffTest::waitAfterEachReply()
{
    QFETCH(bool, backOff);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QList<int>, periods);

    EntryFixture f;
    QVERIFY(f.listen());
    f.session.setMonitoring(true);
    f.session.setBackOffWhileDown(backOff);
    TQuelvoVM *entry = f.addPanelEntry("K1", true, PeriodSeconds);
    // An address on which nothing listens, so the connection itself fails.
    const QByteArray gone = "http://127.0.0.1:" + QByteArray::number(closedLoopbackPort()) + "/";
    for (qsizetype i = 0; i < replies.size(); ++i) {
        const QByteArray reply = replies.at(i);
        // Flag and fault are both set anew in each round, so nothing from the previous reply
        // carries over.
        f.sim.server("K1")->online = reply != "offline";
        f.sim.setFault("K1", faultFor(reply));
        const QByteArray host = reply == "gone" ? gone : f.sim.httpBase();
        // Moves the entry between the simulator and the dead address. The count of failures must
        // survive this, or the mixed row would wait 2, 2, 2 periods instead of 2, 4, 8.
        entry->RedoSettings(host, entry->XApiKey, entry->XApiHash, entry->ServerName, true,
                            PeriodSeconds);
        // Polled at once rather than after the wait, which is what is checked.
        entry->Poll();
        // Exactly one request finishes per round, so round i ends at i + 1.
        QTRY_COMPARE_WITH_TIMEOUT(f.done, int(i) + 1, Wait);
        if (reply == "gone")
            QCOMPARE(entry->state().status, ServerStatus::Unreachable);
        if (reply == "503")
            QCOMPARE(entry->state().status, ServerStatus::PanelError);
        const int wanted = periods.at(i) * PeriodMs;
        const QByteArray step = "reply " + QByteArray::number(i + 1) + " (" + reply + "): waits "
                                + QByteArray::number(entry->tme->remainingTime());
        QVERIFY2(entry->tme->isActive(), step.constData());
        // The interval stays at one period even during a longer wait, which shows only in the
        // remaining time.
        QCOMPARE(entry->tme->interval(), PeriodMs);
        // For two periods the remaining time must lie above 58000 and at most at 60000 ms.
        QVERIFY2(entry->tme->remainingTime() <= wanted, step.constData());
        QVERIFY2(entry->tme->remainingTime() > wanted - Slack, step.constData());
        // What the tooltip tells: when a longer wait ends.
        QCOMPARE(entry->backedOffUntil().isValid(), periods.at(i) > 1);
        if (periods.at(i) > 1) {
            // The announced end is held to the same window as the timer, so the tooltip cannot
            // drift from the real wait.
            const qint64 until =
                QDateTime::currentDateTimeUtc().msecsTo(entry->backedOffUntil());
            QVERIFY2(until <= wanted && until > wanted - Slack, step.constData());
        }
    }
}

void BackOffTest::switchedOffAServerWaitsItsPeriodAgain()
{
    EntryFixture f;
    QVERIFY(f.listen());
    f.session.setMonitoring(true);
    f.session.setBackOffWhileDown(true);
    TQuelvoVM *entry = f.addPanelEntry("K1", true, PeriodSeconds);
    f.sim.setFault("K1", SimFault::withStatus(503));
    entry->Poll();
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 1, Wait);
    entry->Poll();
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 2, Wait);
    // The second failure in a row set four periods, 120 seconds. More than 90 left proves the long
    // wait is running before it is switched off.
    QVERIFY(entry->tme->remainingTime() > 3 * PeriodMs);

    // Must act on the wait already running, without another reply: the timer stays active but has
    // at most one period left.
    f.session.setBackOffWhileDown(false);
    QVERIFY(entry->tme->isActive());
    QVERIFY(entry->tme->remainingTime() <= PeriodMs);
    QVERIFY(!entry->backedOffUntil().isValid());
    // And the next failure waits one period.
    entry->Poll();
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 3, Wait);
    QVERIFY(entry->tme->remainingTime() <= PeriodMs);
    QVERIFY(entry->tme->remainingTime() > PeriodMs - Slack);
}

void BackOffTest::firstPollsAreSpreadOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("backOff");
    QTest::addColumn<quint32>("interval");
    QTest::addColumn<int>("longestSpreadMs");

    // The zero is not read, as the loop skips that check when spreading is off.
    QTest::newRow("off: every first poll at once") << false << 30u << 0;
    QTest::newRow("on: within two seconds") << true << 30u << 2000;
    // The spread is capped by the shorter of two seconds and the period, here 1000 ms.
    QTest::newRow("on: never past the period") << true << 1u << 1000;
}

void BackOffTest::firstPollsAreSpreadOnlyWhenAsked()
{
    QFETCH(bool, backOff);
    QFETCH(quint32, interval);
    QFETCH(int, longestSpreadMs);

    EntryFixture f;
    QVERIFY(f.listen());
    f.session.setMonitoring(true);
    f.session.setBackOffWhileDown(backOff);
    const QList<TQuelvoVM *> entries{f.addPanelEntry("K1", true, interval),
                                     f.addPanelEntry("K2", true, interval),
                                     f.addPanelEntry("K3", true, interval)};
    TQuelvoVM *unwatched = f.add(f.sim.httpBase(), "K1", false, interval, QStringLiteral("u"));
    StartAll();
    // A server that is not watched is polled once, at once, either way.
    QVERIFY(unwatched->requestUnderWay());
    // The event loop has not run since StartAll, so no timer has fired and the entries are as it
    // left them.
    for (TQuelvoVM *entry : entries) {
        if (!backOff) {
            QVERIFY(entry->requestUnderWay());
            continue;
        }
        QVERIFY(!entry->requestUnderWay());
        QVERIFY(entry->tme->isActive());
        QVERIFY2(entry->tme->remainingTime() < longestSpreadMs,
                 qPrintable(QString::number(entry->tme->remainingTime())));
        // Only the first wait is shortened; the interval for later polls is already the full
        // period.
        QCOMPARE(entry->tme->interval(), int(interval) * 1000);
    }
    // Three watched servers and one unwatched make four. More are allowed because an entry with a
    // one-second period may poll again meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(f.done >= 4, Wait);
    for (TQuelvoVM *entry : entries)
        QCOMPARE(entry->state().status, ServerStatus::Online);
}

QTEST_GUILESS_MAIN(BackOffTest)
#include "tst_back_off.moc"
