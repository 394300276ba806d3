// A save that is cut off at any moment (the program killed, the power gone out of the
// process's hands) leaves "Servers.xml" as one whole list: the old one or the new one.

#include "storage/settings/KeyProtection.h"
#include "storage/settings/SettingsFile.h"
#include "tests/robustness/CrashSaveLists.h"
#include "tests/storage/SettingsTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <memory>

namespace {

const QString ChildPath = QStringLiteral(CRASHSAVE_CHILD_PATH);
constexpr int ReadyTimeoutMs = 20000;
// Kills land up to this long after the child began saving; a save takes a few milliseconds.
constexpr int LatestKillUs = 60000;
// The whole run stops after this long, with however many kills it managed.
constexpr qint64 BudgetMs = 150000;

quint32 seedForRun()
{
    bool ok = false;
    const quint32 fixed = qEnvironmentVariableIntValue("QUELVO_CRASH_SEED", &ok);
    return ok ? fixed : QRandomGenerator::global()->generate();
}

// Files in a folder other than the ones named.
QStringList otherFiles(const QString &folder, const QStringList &known)
{
    QStringList found =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : known)
        found.removeAll(name);
    return found;
}

}  // namespace

class CrashSafeSaveTest : public QObject {
    Q_OBJECT
private slots:
    void killedSaveLeavesOneWholeList_data();
    void killedSaveLeavesOneWholeList();
};

void CrashSafeSaveTest::killedSaveLeavesOneWholeList_data()
{
    QTest::addColumn<bool>("newUser");
    QTest::addColumn<int>("kills");
    QTest::addColumn<int>("leastKills");

    // The key file exists; the child writes list A, then B, then A, ... over the last file.
    QTest::newRow("saving over the last file") << false << 200 << 60;
    // Every run is a new user: the first save also creates the key file.
    QTest::newRow("first save of a new user") << true << 60 << 20;
}

void CrashSafeSaveTest::killedSaveLeavesOneWholeList()
{
    QFETCH(bool, newUser);
    QFETCH(int, kills);
    QFETCH(int, leastKills);

    const quint32 seed = seedForRun();
    qInfo("random seed %u (set QUELVO_CRASH_SEED to repeat a run)", seed);
    QRandomGenerator random(seed);

    IsolatedHome home;
    QVERIFY(home.isValid());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Servers.xml"));
    const QList<ServerConfig> listA = CrashSaveLists::listA();
    const QList<ServerConfig> listB = CrashSaveLists::listB();
    if (!newUser)
        SaveServersFile(path, listA);

    int done = 0;
    int foundA = 0;
    int foundB = 0;
    int foundNone = 0;
    int killedAfterSaves = 0;
    QElapsedTimer budget;
    budget.start();
    while (done < kills && budget.elapsed() < BudgetMs) {
        std::unique_ptr<QTemporaryDir> userHome;
        if (newUser) {
            userHome = std::make_unique<QTemporaryDir>();
            QVERIFY(userHome->isValid());
            QFile::remove(path);
            qputenv("HOME", QFile::encodeName(userHome->path()));
        }
        const qint64 delayUs = random.bounded(LatestKillUs);
        const QByteArray where =
            QStringLiteral("kill %1 of seed %2, %3 us after the first save began")
                .arg(done + 1)
                .arg(seed)
                .arg(delayUs)
                .toUtf8();

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(ChildPath, {path});
        QVERIFY2(child.waitForStarted(ReadyTimeoutMs), qPrintable(child.errorString()));
        while (!child.canReadLine())
            QVERIFY2(child.waitForReadyRead(ReadyTimeoutMs), "the child did not start saving");
        QCOMPARE(child.readLine(), QByteArray("ready\n"));

        // The moment of the kill is what the test varies; nothing is waited for here.
        QThread::usleep(static_cast<unsigned long>(delayUs));
        QCOMPARE(::kill(pid_t(child.processId()), SIGKILL), 0);
        QVERIFY(child.waitForFinished(ReadyTimeoutMs));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const int saves = int(child.readAllStandardOutput().count("saved "));
        if (saves > 0)
            ++killedAfterSaves;

        if (!QFileInfo::exists(path)) {
            // Only a new user's very first save can be cut off before any file exists.
            QVERIFY2(newUser && saves == 0, where.constData());
            ++foundNone;
        } else {
            SettingsReadResult read;
            try {
                read = ReadServersFile(path);
            } catch (const std::exception &error) {
                QFAIL(qPrintable(QString::fromUtf8(where) + QStringLiteral(": unreadable: ")
                                 + QString::fromLocal8Bit(error.what())));
            }
            QVERIFY2(read.undecryptable.isEmpty(), where.constData());
            if (CrashSaveLists::same(read.servers, listA))
                ++foundA;
            else if (CrashSaveLists::same(read.servers, listB))
                ++foundB;
            else
                QFAIL(
                    qPrintable(QString::fromUtf8(where)
                               + QStringLiteral(": the file holds neither list whole (%1 servers)")
                                     .arg(read.servers.size())));
        }
        if (newUser) {
            // The key is there whole, or not at all.
            const QString keyFile = KeyProtection::keyFilePath();
            if (QFileInfo::exists(keyFile))
                QVERIFY2(QFileInfo(keyFile).size() == KeyProtection::KeySize, where.constData());
            else
                QVERIFY2(foundNone > 0 && !QFileInfo::exists(path), where.constData());
        }
        ++done;
    }
    if (newUser)
        qputenv("HOME", QFile::encodeName(home.path()));

    // A kill between the moment the writer gives its finished copy a name and the moment it
    // renames it over the file leaves that copy behind; it is reported, not held against it.
    const QStringList leftovers = otherFiles(folder.path(), {QStringLiteral("Servers.xml")});
    qInfo("%d kills in %lld ms: list A %d times, list B %d times, no file yet %d times; %d kills "
          "came after at least one whole save; %lld other files in the folder after the last kill",
          done, static_cast<long long>(budget.elapsed()), foundA, foundB, foundNone,
          killedAfterSaves, static_cast<long long>(leftovers.size()));
    QVERIFY2(done >= leastKills, "too few kills in the time given");
    if (!newUser) {
        // Proof that the kills fell at many moments: both lists were caught on disk.
        QVERIFY(foundA > 0);
        QVERIFY(foundB > 0);
    }
}

QTEST_GUILESS_MAIN(CrashSafeSaveTest)
#include "tst_crash_safe_save.moc"
