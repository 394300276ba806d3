// What the history holds stays bounded however long a fault lasts: a disk that stays full
// costs a bounded amount of memory and of work per retry, and both come back once it is
// written; a server that flips its state with every poll adds a bounded number of rows an hour
// to the file, and its uptime stays what the changes say.

#include "storage/history/HistoryFile.h"
#include "storage/history/HistoryRecorder.h"
#include "storage/history/HistoryStore.h"
#include "storage/history/StateSpans.h"
#include "storage/history/SqliteConnection.h"
#include "tests/storage/HistoryTestSupport.h"
#include "tests/support/SmallDisk.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <malloc.h>
#include <unistd.h>

Q_DECLARE_METATYPE(HistoryProblem)

namespace {

// Large blocks are mapped apart from the heap; both count.
qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

qint64 count(const QString &path, const char *sql)
{
    SqliteConnection db;
    db.open(path);
    return db.queryInt(sql);
}

}  // namespace

class HistoryBoundsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void aLastingFullDiskCostsBoundedMemoryAndWork();
    void aServerThatFlapsAddsBoundedRows_data();
    void aServerThatFlapsAddsBoundedRows();
};

void HistoryBoundsTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void HistoryBoundsTest::aLastingFullDiskCostsBoundedMemoryAndWork()
{
    if (geteuid() != 0)
        QSKIP("mounting a small file system for a full disk needs root (CI runs as root)");
    SmallDisk disk(2048);
    QVERIFY(disk.isMounted());
    const QString folder = disk.path();

    HistoryWriterTuning tuning;
    tuning.firstRetry = std::chrono::milliseconds(50);
    tuning.lastRetry = std::chrono::milliseconds(400);
    tuning.backlogLimitBytes = 256 * 1024;
    tuning.sliceRows = 400;
    HistoryStore store;
    store.setWriterTuning(tuning);
    QSignalSpy problems(&store, &HistoryStore::problemOccurred);
    QVERIFY(store.open(folder, TestAccountKey));
    store.waitUntilWritten();
    QVERIFY(disk.fill());

    // Two hundred servers for two hours of replies, ten seconds apart, handed over as fast as
    // they come: the disk stays full throughout. The second hour costs no more memory than the
    // first had.
    HistoryRecorder recorder(store, nullptr, HistoryRecorder::HandOver::ByCaller);
    QList<ServerIdentity> servers;
    for (int i = 0; i < 200; ++i)
        servers.append(store.identityOf(WebAddress, "key-" + QByteArray::number(i)));
    const qint64 firstMinute =
        periodOf(QDateTime::currentMSecsSinceEpoch() - 3 * HourMs, Resolution::Minute);
    const QDateTime start =
        QDateTime::fromMSecsSinceEpoch(periodStartMs(firstMinute, Resolution::Minute), Qt::UTC);
    const qint64 heapBefore = heapInUse();
    QElapsedTimer clock;
    clock.start();
    ServerState previous;
    QDateTime at = start;
    qint64 heapAfterAnHour = 0;
    for (int handOver = 0; handOver < 720; ++handOver) {
        at = start.addSecs(handOver * 10);
        const ServerState reply = replyState(ServerStatus::Online, quint64(handOver) << 20);
        for (int i = 0; i < servers.size(); ++i)
            recorder.record(servers[i], QStringLiteral("vm%1").arg(i), previous, reply, at);
        previous = reply;
        recorder.handOver(at);
        if (handOver == 359) {
            const qint64 attempts = store.writerStats().attempts;
            QTRY_VERIFY(store.writerStats().attempts > attempts);
            heapAfterAnHour = heapInUse();
        }
    }
    // Let the last hand-over reach the writer and be tried.
    const qint64 attemptsBefore = store.writerStats().attempts;
    QTRY_VERIFY(store.writerStats().attempts > attemptsBefore);
    const qint64 elapsedMs = clock.elapsed();
    const HistoryWriterStats full = store.writerStats();
    const qint64 heapWhileFull = heapInUse();
    QTRY_VERIFY(!problems.isEmpty());
    QCOMPARE(problems[0][0].value<HistoryProblem>().kind, HistoryProblem::Kind::Full);
    qInfo("full for %lld ms: %lld attempts, largest slice %lld rows, backlog at most %lld bytes, "
          "heap %+lld bytes after the first hour, %+lld after the second",
          static_cast<long long>(elapsedMs), static_cast<long long>(full.attempts),
          static_cast<long long>(full.largestSliceRows),
          static_cast<long long>(full.peakBacklogBytes),
          static_cast<long long>(heapAfterAnHour - heapBefore),
          static_cast<long long>(heapWhileFull - heapBefore));

    // Retries wait longer each time instead of following every hand-over, and each writes a
    // slice of the backlog, not all of it.
    const qint64 mostAttempts = 8 + 2 * elapsedMs / tuning.lastRetry.count();
    QVERIFY2(full.attempts <= mostAttempts,
             qPrintable(QStringLiteral("%1 attempts in %2 ms").arg(full.attempts).arg(elapsedMs)));
    QVERIFY2(full.largestSliceRows <= tuning.sliceRows + 100,
             qPrintable(QString::number(full.largestSliceRows)));
    // What waits is held to its limit: the oldest minutes went.
    QVERIFY2(full.peakBacklogBytes <= tuning.backlogLimitBytes + 64 * 1024,
             qPrintable(QString::number(full.peakBacklogBytes)));
    QVERIFY2(heapWhileFull - heapAfterAnHour < tuning.backlogLimitBytes / 2,
             qPrintable(QStringLiteral("the second hour took %1 bytes more")
                            .arg(heapWhileFull - heapAfterAnHour)));

    // Room again: the backlog is written and its memory given back; the user hears once how
    // much is missing.
    QVERIFY(disk.makeRoom());
    store.waitUntilWritten();
    const HistoryWriterStats drained = store.writerStats();
    QCOMPARE(drained.backlogBytes, qint64(0));
    QVERIFY(drained.droppedMinutes > 0);
    QVERIFY2(heapInUse() - heapBefore < tuning.backlogLimitBytes,
             qPrintable(QStringLiteral("%1 bytes held after").arg(heapInUse() - heapBefore)));
    QTRY_COMPARE(problems.size(), 2);
    const HistoryProblem lost = problems[1][0].value<HistoryProblem>();
    QCOMPARE(lost.kind, HistoryProblem::Kind::Lost);
    QVERIFY2(lost.message.contains(QStringLiteral("%1 minutes").arg(drained.droppedMinutes)),
             qPrintable(lost.message));
    // The newest minutes were kept, the oldest let go.
    const qint64 lastMinute = periodOf(at.toMSecsSinceEpoch(), Resolution::Minute);
    QCOMPARE(store.rollups(servers[0], Resolution::Minute, lastMinute - 1, lastMinute - 1).size(),
             1);
    QVERIFY(store.rollups(servers[0], Resolution::Minute, firstMinute, firstMinute).isEmpty());
    // The change that began their record was in the first minute: it went with it.
    QCOMPARE(store.stateChanges(servers[199], 0, at.toMSecsSinceEpoch() + 1, nullptr).size(), 0);
}

void HistoryBoundsTest::aServerThatFlapsAddsBoundedRows_data()
{
    QTest::addColumn<int>("flipsPerHour");
    QTest::newRow("1 flip an hour") << 1;
    QTest::newRow("10 flips an hour") << 10;
    QTest::newRow("1,000 flips an hour") << 1000;
    QTest::newRow("a flip every poll") << 3600;
}

void HistoryBoundsTest::aServerThatFlapsAddsBoundedRows()
{
    QFETCH(int, flipsPerHour);
    QTemporaryDir folder;
    const QString path = HistoryFile::pathIn(folder.path());
    HistoryStore store;
    QVERIFY(store.open(folder.path(), TestAccountKey));
    const ServerIdentity web1 = store.identityOf(WebAddress, WebKey);
    constexpr int Hours = 3;
    const qint64 startMs = periodStartMs(
        periodOf(QDateTime::currentMSecsSinceEpoch(), Resolution::Hour) - 5, Resolution::Hour);
    // Every change as it happened, to work the uptime out from.
    QList<StateChange> all;
    {
        HistoryRecorder recorder(store, nullptr, HistoryRecorder::HandOver::ByCaller);
        ServerState previous;
        const qint64 stepMs = HourMs / flipsPerHour;
        bool online = true;
        for (qint64 t = startMs; t < startMs + Hours * HourMs; t += stepMs) {
            const ServerState current =
                online ? replyState(ServerStatus::Online)
                       : replyState(ServerStatus::PanelError, 0, 5, QStringLiteral("503 - busy"));
            const QDateTime at = QDateTime::fromMSecsSinceEpoch(t, Qt::UTC);
            recorder.record(web1, QStringLiteral("web1"), previous, current, at);
            if (previous.status != current.status)
                all.append({t, previous.status, current.status, {}});
            previous = current;
            online = !online;
            if ((t - startMs) % MinuteMs < stepMs)
                recorder.handOver(at);
        }
        const qint64 endMs = startMs + Hours * HourMs;
        recorder.finish(QDateTime::fromMSecsSinceEpoch(endMs, Qt::UTC));
        all.append({endMs, previous.status, ServerStatus::Unknown, {}});
    }
    store.waitUntilWritten();

    // A few changes an hour one by one, and one row for the rest of the hour: however often
    // the server flips, no more than ten rows an hour (and the one that ends the record).
    const qint64 rows = count(path, "SELECT count(*) FROM state_changes");
    QVERIFY2(rows <= Hours * 10 + 1, qPrintable(QString::number(rows)));
    QVERIFY(rows >= std::min<qint64>(all.size(), Hours));
    // The uptime read back is the one every change gives.
    const qint64 endMs = startMs + Hours * HourMs;
    std::optional<StateChange> before;
    const QList<StateChange> stored = store.stateChanges(web1, startMs - 1, endMs + 1, &before);
    const UptimeFigures read = uptimeOf(stateSpans(before, stored, startMs - 1, endMs + 1));
    const UptimeFigures exact = uptimeOf(stateSpans(std::nullopt, all, startMs - 1, endMs + 1));
    QCOMPARE(read.onlineMs, exact.onlineMs);
    QCOMPARE(read.countedMs(), exact.countedMs());
    QCOMPARE(read.panelErrorMs, exact.panelErrorMs);
}

QTEST_GUILESS_MAIN(HistoryBoundsTest)
#include "tst_history_bounds.moc"
