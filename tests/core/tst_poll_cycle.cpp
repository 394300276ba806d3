#include "net/CurlNetwork.h"
#include "tests/support/EntryTestSupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

constexpr int Wait = 15000;

}  // namespace

class PollCycleTest : public QObject {
    Q_OBJECT
private slots:
    void periodCountsFromReply();
    void startAllPollsEveryEntryAndArmsMonitoredOnly();
    void startPollsOnceWhenMonitoringIsOff();
    void completionAppliesTheRule_data();
    void completionAppliesTheRule();
    void entryWithoutHandlerStillRearms();
    void powerCommandHoldsTimerUntilReply();
    void stopAllStopsWaitingEntries();
    void startAllAndStopAllWithoutListDoNothing();
};

void PollCycleTest::periodCountsFromReply()
{
    EntryFixture f;
    QVERIFY(f.listen());
    f.sim.setFault("K1", SimFault::delay(300));
    f.session.setMonitoring(true);
    TQuelvoVM *entry = f.addPanelEntry("K1", true, 1);

    QElapsedTimer clock;
    QList<qint64> requests, replies;
    connect(&f.sim, &PanelSim::requestReceived, this,
            [&](const QByteArray &) { requests.append(clock.elapsed()); });
    bool timerOffWhileBusy = true;
    connect(entry, &TQuelvoVM::OnReqDone, this, [&] {
        replies.append(clock.elapsed());
        timerOffWhileBusy = timerOffWhileBusy && !entry->tme->isActive();
    });
    clock.start();
    entry->Start();
    QVERIFY(!entry->tme->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(requests.size() >= 3, Wait);
    entry->Stop();

    QVERIFY(timerOffWhileBusy);
    QVERIFY(replies.size() >= 2);
    for (int i = 0; i < 2; ++i) {
        // The next poll starts one period after the reply, not after the previous poll.
        const qint64 afterReply = requests.at(i + 1) - replies.at(i);
        const qint64 afterPoll = requests.at(i + 1) - requests.at(i);
        QVERIFY2(afterReply >= 940, qPrintable(QString::number(afterReply)));
        QVERIFY2(afterReply < 4000, qPrintable(QString::number(afterReply)));
        QVERIFY2(afterPoll >= 1240, qPrintable(QString::number(afterPoll)));
    }
}

void PollCycleTest::startAllPollsEveryEntryAndArmsMonitoredOnly()
{
    EntryFixture f;
    QVERIFY(f.listen());
    f.session.setMonitoring(true);
    TQuelvoVM *one = f.addPanelEntry("K1", true);
    TQuelvoVM *two = f.addPanelEntry("K2", false);
    TQuelvoVM *three = f.addPanelEntry("K3", true);

    StartAll();
    // All three requests are under way at once.
    QVERIFY(one->requestUnderWay());
    QVERIFY(two->requestUnderWay());
    QVERIFY(three->requestUnderWay());
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 3, Wait);
    QCOMPARE(f.sim.totalRequests(), 3);
    QVERIFY(one->tme->isActive());
    QVERIFY(!two->tme->isActive());
    QVERIFY(three->tme->isActive());
    QCOMPARE(one->LastCommand, ApiCallInfo);
}

void PollCycleTest::startPollsOnceWhenMonitoringIsOff()
{
    EntryFixture f;
    QVERIFY(f.listen());
    f.session.setMonitoring(false);
    TQuelvoVM *entry = f.addPanelEntry("K1", true);
    entry->Start();
    QVERIFY(entry->requestUnderWay());
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 1, Wait);
    QVERIFY(!entry->tme->isActive());
    QCOMPARE(f.sim.requestCount("K1"), 1);
}

void PollCycleTest::completionAppliesTheRule_data()
{
    QTest::addColumn<bool>("stopWhileBusy");
    QTest::addColumn<bool>("switchUpWhileBusy");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("rearmed");

    // Stop does not stop a busy entry for good: its completion applies the rule again.
    QTest::newRow("stopped while busy") << true << false << false << true;
    QTest::newRow("switch turned up while busy") << false << true << false << false;
    QTest::newRow("stopped and switch turned up") << true << true << false << false;
    QTest::newRow("a failed request") << false << false << true << true;
}

void PollCycleTest::completionAppliesTheRule()
{
    QFETCH(bool, stopWhileBusy);
    QFETCH(bool, switchUpWhileBusy);
    QFETCH(bool, fails);
    QFETCH(bool, rearmed);

    EntryFixture f;
    QVERIFY(f.listen());
    SimFault fault = fails ? SimFault::withStatus(500) : SimFault();
    fault.delayMs = 200;
    f.sim.setFault("K1", fault);
    f.session.setMonitoring(true);
    QSignalSpy received(&f.sim, &PanelSim::requestReceived);
    TQuelvoVM *entry = f.addPanelEntry("K1", true);
    entry->Start();
    QVERIFY(received.wait(Wait));
    if (stopWhileBusy)
        entry->Stop();
    if (switchUpWhileBusy)
        f.session.setMonitoring(false);
    QVERIFY(entry->requestUnderWay());
    QVERIFY(!entry->tme->isActive());
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 1, Wait);
    QCOMPARE(entry->CallResult.Status, fails ? QByteArray("500") : QByteArray("success"));
    QCOMPARE(entry->tme->isActive(), rearmed);
}

void PollCycleTest::entryWithoutHandlerStillRearms()
{
    EntryFixture f;
    QVERIFY(f.listen());
    f.session.setMonitoring(true);
    QSignalSpy sent(&f.sim, &PanelSim::replySent);
    TQuelvoVM *entry = f.addPanelEntry("K1", true);
    disconnect(entry, &TQuelvoVM::OnReqDone, nullptr, nullptr);
    entry->Start();
    QVERIFY(sent.wait(Wait));
    QTRY_VERIFY_WITH_TIMEOUT(!entry->requestUnderWay(), Wait);
    QVERIFY(entry->tme->isActive());
    QCOMPARE(entry->CallResult.Status, QByteArray("success"));
}

void PollCycleTest::powerCommandHoldsTimerUntilReply()
{
    EntryFixture f;
    QVERIFY(f.listen());
    f.session.setMonitoring(true);
    TQuelvoVM *entry = f.addPanelEntry("K1", true, 30);
    entry->Start();
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 1, Wait);
    QVERIFY(entry->tme->isActive());  // Waiting

    f.sim.setFault("K1", SimFault::delay(200));
    entry->DoApi(ApiCallBoot, QByteArray(), true);
    QVERIFY(!entry->tme->isActive());
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 2, Wait);
    QCOMPARE(entry->LastCommand, ApiCallBoot);
    QVERIFY(entry->tme->isActive());
    // A full period from the reply.
    QVERIFY(entry->tme->remainingTime() > 29000);
}

void PollCycleTest::stopAllStopsWaitingEntries()
{
    EntryFixture f;
    QVERIFY(f.listen());
    f.session.setMonitoring(true);
    TQuelvoVM *one = f.addPanelEntry("K1", true);
    TQuelvoVM *two = f.addPanelEntry("K2", true);
    StartAll();
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 2, Wait);
    QVERIFY(one->tme->isActive() && two->tme->isActive());
    StopAll();
    QVERIFY(!one->tme->isActive());
    QVERIFY(!two->tme->isActive());
}

void PollCycleTest::startAllAndStopAllWithoutListDoNothing()
{
    TQuelvoVM entry("http://127.0.0.1:1/", "k", "h", QStringLiteral("alpha"), true, 5);
    ServerList = nullptr;
    StartAll();
    StopAll();
    QVERIFY(!entry.requestUnderWay());
    QVERIFY(!entry.tme->isActive());
}

QTEST_GUILESS_MAIN(PollCycleTest)
#include "tst_poll_cycle.moc"
