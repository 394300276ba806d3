// A program that ends (killed, or closed) and starts again within the same minute or during an
// outage: every poll of the minute stays counted, and the outage stays one, with its reason.
// Each run is a process of its own (history_child), killed with SIGKILL or closed as the
// program closes; the test then opens the file as the next start does.

#include "storage/history/HistoryFile.h"
#include "storage/history/HistoryStore.h"
#include "storage/history/HistoryView.h"
#include "storage/history/SqliteConnection.h"
#include "tests/storage/HistoryTestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

const QString ChildPath = QStringLiteral(HISTORY_CHILD_PATH);
constexpr int ChildTimeoutMs = 20000;
const QString OfflineReason = QStringLiteral("The panel reports that the server is not running.");

// One run of the program: replies of web1 once a second from firstMs, then killed or closed.
bool runChild(const QString &folder, qint64 firstMs, int replies, const QString &state,
              const QString &ends)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(ChildPath, {folder, QStringLiteral("poll"), QString::number(firstMs),
                            QString::number(replies), state, ends});
    if (!child.waitForStarted(ChildTimeoutMs))
        return false;
    if (ends == QLatin1String("close"))
        return child.waitForFinished(ChildTimeoutMs) && child.exitStatus() == QProcess::NormalExit
               && child.exitCode() == 0;
    // Killed once what it handed over is written: nothing closed its minute or its state.
    while (!child.canReadLine()) {
        if (!child.waitForReadyRead(ChildTimeoutMs))
            return false;
    }
    if (child.readLine() != "written\n")
        return false;
    ::kill(pid_t(child.processId()), SIGKILL);
    return child.waitForFinished(ChildTimeoutMs) && child.exitStatus() == QProcess::CrashExit;
}

qint64 minuteStartMs(qint64 minutesAgo)
{
    const qint64 now = periodOf(QDateTime::currentMSecsSinceEpoch(), Resolution::Minute);
    return periodStartMs(now - minutesAgo, Resolution::Minute);
}

}  // namespace

class HistoryRestartsTest : public QObject {
    Q_OBJECT
private slots:
    void keepsEveryPollOfAMinuteAcrossARestart_data();
    void keepsEveryPollOfAMinuteAcrossARestart();
    void anOutageAcrossARestartIsOneWithItsReason_data();
    void anOutageAcrossARestartIsOneWithItsReason();
};

void HistoryRestartsTest::keepsEveryPollOfAMinuteAcrossARestart_data()
{
    QTest::addColumn<QString>("firstEnds");
    QTest::addColumn<QString>("secondEnds");
    for (const char *first : {"kill", "close"}) {
        for (const char *second : {"kill", "close"}) {
            QTest::addRow("first %s, second %s", first, second)
                << QString::fromLatin1(first) << QString::fromLatin1(second);
        }
    }
}

void HistoryRestartsTest::keepsEveryPollOfAMinuteAcrossARestart()
{
    QFETCH(QString, firstEnds);
    QFETCH(QString, secondEnds);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The first run polls the first 20 seconds of a minute, the next one the other 40.
    const qint64 startMs = minuteStartMs(10);
    QVERIFY(runChild(folder.path(), startMs, 20, QStringLiteral("online"), firstEnds));
    QVERIFY(runChild(folder.path(), startMs + 20 * 1000, 40, QStringLiteral("online"), secondEnds));

    HistoryStore store;
    QVERIFY(store.open(folder.path(), TestAccountKey));
    store.waitUntilWritten();  // a killed run's open minute is closed now
    const ServerIdentity web1 = store.identityOf(WebAddress, WebKey);
    const qint64 minute = periodOf(startMs, Resolution::Minute);
    const QList<RollupRow> minutes = store.rollups(web1, Resolution::Minute, minute, minute);
    QCOMPARE(minutes.size(), 1);
    QCOMPARE(minutes[0].polls, 60);
    QCOMPARE(minutes[0].notOnline, 0);
    QCOMPARE(minutes[0].figured(), 60);
    QCOMPARE(minutes[0].disk, (FigureSpan{1024, 0, 0}));
    const qint64 hour = periodOf(startMs, Resolution::Hour);
    const QList<RollupRow> hours = store.rollups(web1, Resolution::Hour, hour, hour);
    QCOMPARE(hours.size(), 1);
    QCOMPARE(hours[0].polls, 60);
    // Each run's record begins at its first reply and ends by its last.
    const QList<StateChange> changes = store.stateChanges(web1, 0, startMs + 2 * MinuteMs, nullptr);
    QCOMPARE(changes.size(), 4);
    QCOMPARE(changes[0].atMs, startMs);
    QCOMPARE(changes[1].to, ServerStatus::Unknown);
    QVERIFY(changes[1].atMs >= startMs + 19 * 1000 && changes[1].atMs < startMs + 20 * 1000);
    QCOMPARE(changes[2].atMs, startMs + 20 * 1000);
    QCOMPARE(changes[3].to, ServerStatus::Unknown);
}

void HistoryRestartsTest::anOutageAcrossARestartIsOneWithItsReason_data()
{
    QTest::addColumn<QString>("firstEnds");
    QTest::newRow("the program killed during the outage") << QStringLiteral("kill");
    QTest::newRow("the program closed during the outage") << QStringLiteral("close");
}

void HistoryRestartsTest::anOutageAcrossARestartIsOneWithItsReason()
{
    QFETCH(QString, firstEnds);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Online for a minute, offline for the next; the program is gone for two minutes and
    // finds the server still offline for a minute, then online again.
    const qint64 startMs = minuteStartMs(20);
    QVERIFY(
        runChild(folder.path(), startMs, 60, QStringLiteral("online"), QStringLiteral("close")));
    QVERIFY(runChild(folder.path(), startMs + MinuteMs, 60, QStringLiteral("offline"), firstEnds));
    QVERIFY(runChild(folder.path(), startMs + 4 * MinuteMs, 60, QStringLiteral("offline"),
                     QStringLiteral("kill")));
    QVERIFY(runChild(folder.path(), startMs + 5 * MinuteMs, 60, QStringLiteral("online"),
                     QStringLiteral("close")));

    HistoryStore store;
    QVERIFY(store.open(folder.path(), TestAccountKey));
    store.waitUntilWritten();
    const ServerIdentity web1 = store.identityOf(WebAddress, WebKey);
    const HistoryView view =
        loadHistoryView(store, web1, HistoryRange::Day, QDateTime::currentMSecsSinceEpoch());
    QCOMPARE(view.outages.size(), 1);
    const Outage &outage = view.outages[0];
    QCOMPARE(outage.startMs, startMs + MinuteMs);
    QCOMPARE(outage.status, ServerStatus::Offline);
    QCOMPARE(outage.reason, OfflineReason);
    QVERIFY(!outage.ongoing);
    // From the first offline reply to the last, with the two minutes nobody watched (and the
    // second until the run's record stopped) marked inside it.
    QCOMPARE(outage.lengthMs, 4 * MinuteMs - 1000);
    QVERIFY2(outage.unknownMs > 2 * MinuteMs && outage.unknownMs <= 2 * MinuteMs + 1000,
             qPrintable(QString::number(outage.unknownMs)));
    // Only the time it was seen offline counts against it: 59 s of each run (59.5 s when the
    // run closed, half a second after its last reply).
    QVERIFY2(view.uptime.offlineMs >= 118000 && view.uptime.offlineMs <= 118500,
             qPrintable(QString::number(view.uptime.offlineMs)));
}

QTEST_GUILESS_MAIN(HistoryRestartsTest)
#include "tst_history_restarts.moc"
