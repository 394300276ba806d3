// A program killed while it writes its history (SIGKILL at random moments) leaves a whole file:
// every hand-over that was written is there, none is there in part, and the next run opens it.

#include "storage/history/HistoryFile.h"
#include "storage/history/HistoryStore.h"
#include "storage/history/SqliteConnection.h"
#include "storage/history/SqliteStatement.h"
#include "tests/storage/HistoryTestSupport.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <csignal>

namespace {

const QString ChildPath = QStringLiteral(HISTORY_CHILD_PATH);
constexpr int ReadyTimeoutMs = 20000;
constexpr int Kills = 40;
// Kills land up to this long after the child is ready; a hand-over takes a few milliseconds.
constexpr int LatestKillUs = 300000;

quint32 seedForRun()
{
    bool ok = false;
    const quint32 fixed = qEnvironmentVariableIntValue("QUELVO_CRASH_SEED", &ok);
    return ok ? fixed : QRandomGenerator::global()->generate();
}

}  // namespace

class HistoryKilledTest : public QObject {
    Q_OBJECT
private slots:
    void killedWriterLosesNothingWritten();
};

void HistoryKilledTest::killedWriterLosesNothingWritten()
{
    const quint32 seed = seedForRun();
    qInfo("random seed %u (set QUELVO_CRASH_SEED to repeat a run)", seed);
    QRandomGenerator random(seed);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = HistoryFile::pathIn(folder.path());
    const QRegularExpression sequenceOf(QStringLiteral("^seq (\\d+)$"));

    qint64 next = 1;
    int killedAfterWrites = 0;
    for (int kill = 0; kill < Kills; ++kill) {
        const qint64 delayUs = random.bounded(LatestKillUs);
        const QByteArray where = QStringLiteral("kill %1 of seed %2, %3 us after start")
                                     .arg(kill + 1)
                                     .arg(seed)
                                     .arg(delayUs)
                                     .toUtf8();
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(ChildPath, {folder.path(), QString::number(next)});
        QVERIFY2(child.waitForStarted(ReadyTimeoutMs), qPrintable(child.errorString()));
        while (!child.canReadLine())
            QVERIFY2(child.waitForReadyRead(ReadyTimeoutMs), "the child did not start");
        QCOMPARE(child.readLine(), QByteArray("ready\n"));
        // The moment of the kill is what the test varies; nothing is waited for here.
        QThread::usleep(static_cast<unsigned long>(delayUs));
        QCOMPARE(::kill(pid_t(child.processId()), SIGKILL), 0);
        QVERIFY(child.waitForFinished(ReadyTimeoutMs));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        qint64 written = next - 1;
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            if (line.startsWith("written "))
                written = line.mid(8).toLongLong();
        }
        if (written >= next)
            ++killedAfterWrites;

        SqliteConnection db;
        db.open(path);
        {
            SqliteStatement check(db, "PRAGMA integrity_check");
            QVERIFY2(check.step(), where.constData());
            QVERIFY2(check.text(0) == QLatin1String("ok"), where.constData());
        }
        // The sequence numbers found run without a gap from the first; hand-overs are whole.
        SqliteStatement reasons(db, "SELECT reason FROM state_changes");
        QList<qint64> numbers;
        while (reasons.step()) {
            const QRegularExpressionMatch match = sequenceOf.match(reasons.text(0));
            if (match.hasMatch())
                numbers.append(match.captured(1).toLongLong());
        }
        std::sort(numbers.begin(), numbers.end());
        for (qsizetype i = 0; i < numbers.size(); ++i) {
            QVERIFY2(
                numbers[i] == i + 1,
                qPrintable(QString::fromUtf8(where)
                           + QStringLiteral(": found %1, expected %2").arg(numbers[i]).arg(i + 1)));
        }
        const qint64 found = numbers.size();
        QVERIFY2(found >= written,
                 qPrintable(QString::fromUtf8(where)
                            + QStringLiteral(": %1 written, %2 found").arg(written).arg(found)));
        // Hand-overs are of 50 changes each.
        QVERIFY2(found % 50 == 0, where.constData());
        next = found + 1;
    }
    qInfo("%d kills, %d of them after at least one hand-over was written; %lld changes kept", Kills,
          killedAfterWrites, static_cast<long long>(next - 1));
    QVERIFY(killedAfterWrites >= Kills / 4);

    // The next run tidies up after the last kill: no minute is left open.
    HistoryStore store;
    QVERIFY(store.open(folder.path(), TestAccountKey));
    store.waitUntilWritten();
    SqliteConnection db;
    db.open(path);
    QCOMPARE(db.queryInt("SELECT count(*) FROM open_minutes"), qint64(0));
}

QTEST_GUILESS_MAIN(HistoryKilledTest)
#include "tst_history_killed.moc"
