#include "core/PollScheduler.h"
#include "core/PollTimer.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <vector>

namespace {

constexpr int Wait = 10000;

}  // namespace

// The poll timers of many servers in one scheduler: each fires once, in due order, never
// early, and stopping, re-arming or destroying timers from inside a timeout keeps the rest.
class PollSchedulerTest : public QObject {
    Q_OBJECT
private slots:
    void firesEachOnceInDueOrderNeverEarly();
    void stoppedAndDestroyedTimersNeverFire();
    void timeoutsMayRearmStopOrDestroyTimers();
    void behavesAsASingleShotTimer();
    void manyDueTogetherLeaveTheEventLoopRoom();
};

void PollSchedulerTest::firesEachOnceInDueOrderNeverEarly()
{
    // Armed in an order unlike their due order, several due in the same millisecond.
    const QList<int> delays{120, 30, 250, 30, 0, 180, 60, 60, 200, 10};
    QElapsedTimer clock;
    clock.start();
    QList<int> fired;
    QList<qint64> firedAt;
    std::vector<std::unique_ptr<PollTimer>> timers;
    for (qsizetype i = 0; i < delays.size(); ++i) {
        timers.push_back(std::make_unique<PollTimer>([&, i] {
            fired.append(int(i));
            firedAt.append(clock.elapsed());
        }));
        timers.back()->startAfter(delays.at(i));
    }
    QTRY_COMPARE_WITH_TIMEOUT(fired.size(), delays.size(), Wait);
    for (qsizetype k = 0; k < fired.size(); ++k) {
        const int i = fired.at(k);
        QVERIFY2(firedAt.at(k) >= delays.at(i), qPrintable(QStringLiteral("timer %1 at %2 ms")
                                                               .arg(i)
                                                               .arg(firedAt.at(k))));
        if (k > 0) {
            const int before = fired.at(k - 1);
            // Due order; armed order among those due together.
            QVERIFY(delays.at(before) < delays.at(i)
                    || (delays.at(before) == delays.at(i) && before < i));
        }
        QVERIFY(!timers.at(size_t(i))->isActive());
        QCOMPARE(timers.at(size_t(i))->remainingTime(), -1);
    }
}

void PollSchedulerTest::stoppedAndDestroyedTimersNeverFire()
{
    int fired = 0, stoppedFired = 0, goneFired = 0;
    PollTimer kept([&] { ++fired; });
    PollTimer stopped([&] { ++stoppedFired; });
    auto gone = std::make_unique<PollTimer>([&] { ++goneFired; });
    stopped.startAfter(10);
    gone->startAfter(10);
    kept.startAfter(60);
    stopped.stop();
    gone.reset();
    QTRY_COMPARE_WITH_TIMEOUT(fired, 1, Wait);
    QCOMPARE(stoppedFired, 0);
    QCOMPARE(goneFired, 0);
}

void PollSchedulerTest::timeoutsMayRearmStopOrDestroyTimers()
{
    int again = 0, victimFired = 0, laterFired = 0;
    auto victim = std::make_unique<PollTimer>([&] { ++victimFired; });
    PollTimer *self = nullptr;
    // Re-armed with no wait from its own timeout, three times: each is a later turn of the
    // event loop, not a loop inside one wake-up.
    PollTimer rearming([&] {
        if (++again < 3)
            self->startAfter(0);
    });
    self = &rearming;
    PollTimer destroyer([&] { victim.reset(); });
    PollTimer later([&] { ++laterFired; });
    destroyer.startAfter(20);
    victim->startAfter(20);  // due with the destroyer, after it
    rearming.startAfter(5);
    later.startAfter(80);
    QTRY_COMPARE_WITH_TIMEOUT(laterFired, 1, Wait);
    QCOMPARE(again, 3);
    QCOMPARE(victimFired, 0);
}

void PollSchedulerTest::behavesAsASingleShotTimer()
{
    int fired = 0;
    PollTimer timer([&] { ++fired; });
    QVERIFY(!timer.isActive());
    QCOMPARE(timer.remainingTime(), -1);
    timer.setInterval(30000);
    QVERIFY(!timer.isActive());  // setting the period arms nothing
    timer.start();
    QVERIFY(timer.isActive());
    QVERIFY(timer.remainingTime() > 29000 && timer.remainingTime() <= 30000);
    // A new period while armed starts it again from now.
    timer.setInterval(50);
    QVERIFY(timer.remainingTime() <= 50);
    QTRY_COMPARE_WITH_TIMEOUT(fired, 1, Wait);
    QVERIFY(!timer.isActive());
    QCOMPARE(timer.interval(), 50);
    // Started again while armed: due one period from the new start.
    timer.setInterval(20000);
    timer.start();
    timer.startAfter(40);
    QVERIFY(timer.remainingTime() <= 40);
    QTRY_COMPARE_WITH_TIMEOUT(fired, 2, Wait);
}

void PollSchedulerTest::manyDueTogetherLeaveTheEventLoopRoom()
{
    // A thousand servers started together are all due at once; whatever else waits in the event
    // loop (a click, a repaint) gets its turn long before the last of them has been polled.
    constexpr int Count = 1000;
    int fired = 0;
    int firedWhenOtherWorkRan = -1;
    std::vector<std::unique_ptr<PollTimer>> timers;
    for (int i = 0; i < Count; ++i) {
        timers.push_back(std::make_unique<PollTimer>([&] {
            if (fired++ == 0) {
                QMetaObject::invokeMethod(
                    this, [&] { firedWhenOtherWorkRan = fired; }, Qt::QueuedConnection);
            }
        }));
    }
    for (const std::unique_ptr<PollTimer> &timer : timers)
        timer->startAfter(0);
    QTRY_COMPARE_WITH_TIMEOUT(fired, Count, Wait);
    QVERIFY2(firedWhenOtherWorkRan > 0 && firedWhenOtherWorkRan <= 64,
             qPrintable(QString::number(firedWhenOtherWorkRan)));
}

QTEST_GUILESS_MAIN(PollSchedulerTest)
#include "tst_poll_scheduler.moc"
