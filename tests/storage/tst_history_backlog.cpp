// What the writer holds while it cannot write: hand-overs of the same server merged into one
// set of records without losing or doubling anything, slices of whole servers, and the oldest
// whole minutes let go when it grows past its limit.

#include "storage/history/HistoryBacklog.h"

#include <QTest>

namespace {

const qint64 Minute0 = periodOf(HistoryEpochMs + 1000 * DayMs, Resolution::Minute);

ServerIdentity server(char c)
{
    return {QByteArray(ServerIdentity::DigestBytes, c)};
}

RollupRow minuteRow(qint64 minute, int polls)
{
    RollupRow row;
    row.period = minute;
    row.polls = polls;
    return row;
}

qint64 msOf(qint64 minute, int second = 0)
{
    return periodStartMs(minute, Resolution::Minute) + second * 1000;
}

StateChange change(qint64 atMs, ServerStatus to)
{
    return {atMs, ServerStatus::Online, to, QStringLiteral("why")};
}

StateChange fold(qint64 atMs, int changes)
{
    StateChange c = change(atMs, ServerStatus::Online);
    c.folded =
        FoldedChanges{changes, atMs + changes * 1000, 0, changes * 1000, ServerStatus::PanelError};
    return c;
}

HistoryBatch batchOf(ServerRecords records)
{
    HistoryBatch batch;
    batch.servers.append(std::move(records));
    return batch;
}

}  // namespace

class HistoryBacklogTest : public QObject {
    Q_OBJECT
private slots:
    void mergesHandOversOfOneServer();
    void slicesAreWholeServersInTheOrderTheyCame();
    void letsTheOldestWholeMinutesGo();
};

void HistoryBacklogTest::mergesHandOversOfOneServer()
{
    HistoryBacklog backlog;
    ServerRecords first;
    first.identity = server('a');
    first.name = QStringLiteral("old name");
    first.changes = {change(msOf(Minute0, 1), ServerStatus::Offline)};
    first.openMinute = minuteRow(Minute0, 10);
    first.openFold = fold(msOf(Minute0, 30), 5);
    first.lastSampleMs = msOf(Minute0, 40);
    first.quotas = {QuotaChange{Minute0, 1, 2, 3}};
    backlog.add(batchOf(first));

    // A second later: the minute closed, the fold ended among the changes, a new quota.
    ServerRecords second;
    second.identity = server('a');
    second.name = QStringLiteral("new name");
    StateChange ended = fold(msOf(Minute0, 30), 9);
    second.changes = {ended};
    second.closedMinutes = {minuteRow(Minute0, 60)};
    second.lastSampleMs = msOf(Minute0 + 1, 0);
    second.quotas = {QuotaChange{Minute0 + 1, 4, 5, 6}};
    backlog.add(batchOf(second));

    QCOMPARE(backlog.serverCount(), 1);
    const QList<const ServerRecords *> slice = backlog.firstSlice(1000);
    QCOMPARE(slice.size(), 1);
    const ServerRecords &merged = *slice[0];
    QCOMPARE(merged.name, QStringLiteral("new name"));
    // The fold is there once, as it ended; nothing is left open.
    QCOMPARE(merged.changes.size(), 2);
    QCOMPARE(merged.changes[1].folded->changes, 9);
    QVERIFY(!merged.openFold);
    // The minute that was open is the closed one now.
    QVERIFY(!merged.openMinute);
    QCOMPARE(merged.closedMinutes.size(), 1);
    QCOMPARE(merged.closedMinutes[0].polls, 60);
    QCOMPARE(merged.lastSampleMs, msOf(Minute0 + 1, 0));
    QCOMPARE(merged.quotas.size(), 2);
    QVERIFY(backlog.serversWithChanges().contains(server('a')));

    // A hand-over with only a new open minute leaves the rest as it was.
    ServerRecords third;
    third.identity = server('a');
    third.name = QStringLiteral("new name");
    third.openMinute = minuteRow(Minute0 + 1, 3);
    backlog.add(batchOf(third));
    const ServerRecords &after = *backlog.firstSlice(1000)[0];
    QCOMPARE(after.openMinute->polls, 3);
    QCOMPARE(after.closedMinutes.size(), 1);
    QCOMPARE(after.changes.size(), 2);
}

void HistoryBacklogTest::slicesAreWholeServersInTheOrderTheyCame()
{
    HistoryBacklog backlog;
    for (char c : {'a', 'b', 'c'}) {
        ServerRecords records;
        records.identity = server(c);
        for (int m = 0; m < 10; ++m)
            records.closedMinutes.append(minuteRow(Minute0 + m, 60));
        backlog.add(batchOf(records));
    }
    const int rowsEach = HistoryBacklog::rowsOf(*backlog.firstSlice(1)[0]);
    // Room for one and a half servers: one whole server; at least one even without room.
    QCOMPARE(backlog.firstSlice(rowsEach * 3 / 2).size(), 1);
    QCOMPARE(backlog.firstSlice(1).size(), 1);
    const QList<const ServerRecords *> two = backlog.firstSlice(rowsEach * 2);
    QCOMPARE(two.size(), 2);
    QCOMPARE(two[0]->identity, server('a'));
    QCOMPARE(two[1]->identity, server('b'));
    backlog.removeFirst(2);
    QCOMPARE(backlog.serverCount(), 1);
    QCOMPARE(backlog.firstSlice(1000)[0]->identity, server('c'));
    backlog.removeFirst(1);
    QVERIFY(backlog.isEmpty());
    QCOMPARE(backlog.bytes(), 0);
}

void HistoryBacklogTest::letsTheOldestWholeMinutesGo()
{
    HistoryBacklog backlog;
    // Two servers, thirty minutes each, and a change in the first and in the last minute.
    for (char c : {'a', 'b'}) {
        ServerRecords records;
        records.identity = server(c);
        records.changes = {change(msOf(Minute0, 5), ServerStatus::Offline),
                           change(msOf(Minute0 + 29, 5), ServerStatus::Online)};
        for (int m = 0; m < 30; ++m)
            records.closedMinutes.append(minuteRow(Minute0 + m, 60));
        records.openMinute = minuteRow(Minute0 + 30, 7);
        backlog.add(batchOf(records));
    }
    const qsizetype full = backlog.bytes();
    HistoryBacklog::Dropped dropped;
    backlog.trimTo(full * 2 / 3, dropped);
    QVERIFY(backlog.bytes() <= full * 2 / 3);
    QVERIFY(dropped.minutes > 0);
    QCOMPARE(dropped.firstMinute, Minute0);
    QCOMPARE(dropped.lastMinute, Minute0 + dropped.minutes - 1);
    // Each server lost the same minutes; the newest and the open minute stay.
    for (const ServerRecords *records : backlog.firstSlice(1000)) {
        QCOMPARE(records->closedMinutes.constFirst().period, Minute0 + dropped.minutes);
        QCOMPARE(records->closedMinutes.constLast().period, Minute0 + 29);
        QCOMPARE(records->changes.size(), 1);
        QCOMPARE(records->changes[0].atMs, msOf(Minute0 + 29, 5));
        QCOMPARE(records->openMinute->polls, 7);
    }
    // Nothing left to let go but what is under way: it stays, even past the limit.
    backlog.trimTo(0, dropped);
    for (const ServerRecords *records : backlog.firstSlice(1000)) {
        QVERIFY(records->closedMinutes.isEmpty());
        QVERIFY(records->changes.isEmpty());
        QCOMPARE(records->openMinute->polls, 7);
    }
    QCOMPARE(dropped.minutes, 30);
}

QTEST_GUILESS_MAIN(HistoryBacklogTest)
#include "tst_history_backlog.moc"
