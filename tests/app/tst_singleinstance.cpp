#include "app/OwnFolder.h"
#include "app/SingleInstance.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An account that is not the one running the tests.
constexpr uid_t OtherUser = 65534;

// The hand-over as a later copy makes it, from a thread of its own: the copy that is asked
// runs in this thread and needs its event loop to answer.
std::future<bool> handOverFromAnotherThread(const SingleInstance &running)
{
    return std::async(std::launch::async, [&running] { return running.notifyRunningCopy(); });
}

bool isReady(const std::future<bool> &result)
{
    return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

unsigned modeBits(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0xFFFF;
    return info.st_mode & 07777;
}

}  // namespace

// Runs the real program against a private home and runtime folder, so the copies of this test
// meet each other and nothing of the user's.
class SingleInstanceTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void secondCopyHandsTokenToFirst();
    void wrongTokenChangesNothing();
    void staleLockOfCrashedCopyDoesNotBlock();
    void lockThatCannotBeMadeDoesNotStopTheProgram();
    void secondRealCopyExitsAtOnceWhileFirstRuns();
    void lockOfHolderThatDoesNotAnswerIsTakenOver_data();
    void lockOfHolderThatDoesNotAnswerIsTakenOver();
    void usesOnlyAFolderPrivateToTheUser_data();
    void usesOnlyAFolderPrivateToTheUser();
    void socketThatCannotListenLetsGoOfTheLock();

private:
    QProcessEnvironment programEnvironment() const;
    std::unique_ptr<QTemporaryDir> m_home;
};

void SingleInstanceTest::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    const QString runtime = m_home->path() + QStringLiteral("/run");
    QVERIFY(QDir().mkdir(runtime));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                       | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
}

QProcessEnvironment SingleInstanceTest::programEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home->path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home->path() + QStringLiteral("/run"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

void SingleInstanceTest::secondCopyHandsTokenToFirst()
{
    SingleInstance first;
    QVERIFY(first.claim());
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    QProcess second;
    second.setProcessEnvironment(programEnvironment());
    second.start(QStringLiteral(MYQUELVOVM_PATH), {});
    // The copy waits for us to take its token, so let the event loop run while it does.
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QTRY_COMPARE(shown.count(), 1);
    // The second copy stopped before touching the data folder.
    QVERIFY(!QFile::exists(m_home->path() + QStringLiteral("/config/MyQuelvoVM")));
}

void SingleInstanceTest::wrongTokenChangesNothing()
{
    SingleInstance first;
    QVERIFY(first.claim());
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    const QList<QByteArray> messages = {
        [] { QByteArray b; QDataStream(&b, QIODevice::WriteOnly) << quint32(InstanceToken + 1); return b; }(),
        QByteArray("show"),
        [] { QByteArray b; QDataStream(&b, QIODevice::WriteOnly) << quint32(InstanceToken) << quint32(0); return b; }(),
    };
    for (const QByteArray &message : messages) {
        QLocalSocket socket;
        socket.connectToServer(first.socketPath());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(message);
        QVERIFY(socket.waitForBytesWritten(5000));
        QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
    }
    QCOMPARE(shown.count(), 0);

    std::future<bool> handedOver = handOverFromAnotherThread(first);
    QTRY_VERIFY(isReady(handedOver));
    QVERIFY(handedOver.get());
    QCOMPARE(shown.count(), 1);
}

void SingleInstanceTest::staleLockOfCrashedCopyDoesNotBlock()
{
    // What a killed copy leaves behind: a lock naming a process that is gone, and its socket.
    SingleInstance copy;
    QFile lock(copy.lockPath());
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write("2147483646\nmyquelvovm\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    QFile socketFile(copy.socketPath());
    QVERIFY(socketFile.open(QIODevice::WriteOnly));
    socketFile.close();

    QVERIFY(copy.claim());
    QSignalSpy shown(&copy, &SingleInstance::showRequested);
    std::future<bool> handedOver = handOverFromAnotherThread(copy);
    QTRY_VERIFY(isReady(handedOver));
    QVERIFY(handedOver.get());
    QCOMPARE(shown.count(), 1);
}

void SingleInstanceTest::lockThatCannotBeMadeDoesNotStopTheProgram()
{
    // A folder that is not there stands for any folder the lock cannot be written to; unlike
    // a read-only one, it also fails for root.
    SingleInstance copy(nullptr, m_home->path() + QStringLiteral("/missing"));
    QVERIFY(copy.claim());
    QVERIFY(!QFile::exists(copy.lockPath()));

    // A lock held by a running copy still stops the next one, once that copy has answered.
    SingleInstance first;
    QVERIFY(first.claim());
    QSignalSpy shown(&first, &SingleInstance::showRequested);
    SingleInstance second;
    std::future<bool> claimed = std::async(std::launch::async, [&second] { return second.claim(); });
    QTRY_VERIFY(isReady(claimed));
    QVERIFY(!claimed.get());
    QCOMPARE(shown.count(), 1);
}

void SingleInstanceTest::secondRealCopyExitsAtOnceWhileFirstRuns()
{
    const QString dataDir = m_home->path() + QStringLiteral("/config/MyQuelvoVM");
    QVERIFY(QDir().mkpath(dataDir));
    QFile servers(dataDir + QStringLiteral("/Servers.xml"));
    QVERIFY(servers.open(QIODevice::WriteOnly));
    servers.write("\xEF\xBB\xBF// x\r\n<VMs>\r\n</VMs>\r\n");
    servers.close();

    QProcess first;
    first.setProcessEnvironment(programEnvironment());
    first.start(QStringLiteral(MYQUELVOVM_PATH), {});
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(SingleInstance().socketPath()), 20000);

    QProcess second;
    second.setProcessEnvironment(programEnvironment());
    second.start(QStringLiteral(MYQUELVOVM_PATH), {});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);

    first.terminate();
    QVERIFY(first.waitForFinished(20000));
}

void SingleInstanceTest::lockOfHolderThatDoesNotAnswerIsTakenOver_data()
{
    QTest::addColumn<bool>("listening");
    QTest::newRow("nothing listens") << false;
    QTest::newRow("listens but never answers") << true;
}

void SingleInstanceTest::lockOfHolderThatDoesNotAnswerIsTakenOver()
{
    QFETCH(bool, listening);
    const QString runtime = m_home->path() + QStringLiteral("/run");
    // A live process holds the lock: this one, which is not the program and never takes the
    // token (when it listens, it leaves every connection waiting).
    QLockFile held(runtime + QStringLiteral("/MyQuelvoVM.lock"));
    QVERIFY(held.tryLock(0));
    QLocalServer silent;
    if (listening)
        QVERIFY(silent.listen(runtime + QStringLiteral("/MyQuelvoVM.socket")));

    QProcess program;
    program.setProcessEnvironment(programEnvironment());
    program.start(QStringLiteral(MYQUELVOVM_PATH), {});
    QVERIFY(program.waitForStarted());
    // The program takes the lock over and then answers later copies itself.
    const auto lockHolder = [&runtime] {
        QLockFile probe(runtime + QStringLiteral("/MyQuelvoVM.lock"));
        qint64 pid = 0;
        QString host, application;
        return probe.getLockInfo(&pid, &host, &application) ? pid : qint64(0);
    };
    QTRY_COMPARE_WITH_TIMEOUT(lockHolder(), qint64(program.processId()), 30000);
    QCOMPARE(program.state(), QProcess::Running);
    SingleInstance later;
    // It listens a moment after it takes the lock.
    QTRY_VERIFY_WITH_TIMEOUT(later.notifyRunningCopy(InstanceToken, QDeadlineTimer(5000)), 20000);
    QCOMPARE(program.state(), QProcess::Running);

    program.terminate();
    QVERIFY(program.waitForFinished(20000));
}

void SingleInstanceTest::usesOnlyAFolderPrivateToTheUser_data()
{
    QTest::addColumn<QString>("runtime");  // what XDG_RUNTIME_DIR is
    QTest::addColumn<bool>("ownFolderOpen");
    QTest::newRow("not set") << "unset" << false;
    QTest::newRow("not set, own folder left open") << "unset" << true;
    QTest::newRow("a link") << "link" << false;
    QTest::newRow("open to others") << "open" << false;
    QTest::newRow("another user's") << "other's" << false;
}

void SingleInstanceTest::usesOnlyAFolderPrivateToTheUser()
{
    QFETCH(QString, runtime);
    QFETCH(bool, ownFolderOpen);
    const bool root = ::geteuid() == 0;
    if (runtime == QLatin1String("other's") && !root)
        QSKIP("only an administrator can give a folder to another account");
    const QString home = m_home->path();

    // The shared temporary folder, as another user may have prepared it: the names a copy
    // would fall back to there are taken, the lock by a process that is alive.
    const QString shared = home + QStringLiteral("/tmp");
    const passwd *account = ::getpwuid(::geteuid());
    QVERIFY(account);
    QVERIFY(QDir().mkpath(shared + QStringLiteral("/runtime-") + QFile::decodeName(account->pw_name)));
    QLockFile trap(shared + QStringLiteral("/MyQuelvoVM.lock"));
    QVERIFY(trap.tryLock(0));
    if (root) {
        for (const QString &taken : QDir(shared).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            QCOMPARE(::chown(QFile::encodeName(shared + QLatin1Char('/') + taken).constData(),
                             OtherUser, OtherUser), 0);
    }

    QProcessEnvironment env = programEnvironment();
    env.insert(QStringLiteral("TMPDIR"), shared);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    const QString unsafe = home + QStringLiteral("/unsafe-run");
    if (runtime == QLatin1String("unset")) {
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    } else {
        QVERIFY(QDir().mkdir(unsafe));
        QCOMPARE(::chmod(QFile::encodeName(unsafe).constData(),
                         runtime == QLatin1String("open") ? 0755 : 0700), 0);
        if (runtime == QLatin1String("other's"))
            QCOMPARE(::chown(QFile::encodeName(unsafe).constData(), OtherUser, OtherUser), 0);
        QString named = unsafe;
        if (runtime == QLatin1String("link")) {
            named = home + QStringLiteral("/run-link");
            QVERIFY(QFile::link(unsafe, named));
        }
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), named);
    }
    const QString own = home + QStringLiteral("/cache/MyQuelvoVM");
    if (ownFolderOpen) {
        QVERIFY(QDir().mkpath(own));
        QCOMPARE(::chmod(QFile::encodeName(own).constData(), 0755), 0);
    }
    const QString dataDir = home + QStringLiteral("/config/MyQuelvoVM");
    QVERIFY(QDir().mkpath(dataDir));
    QFile servers(dataDir + QStringLiteral("/Servers.xml"));
    QVERIFY(servers.open(QIODevice::WriteOnly));
    servers.write("\xEF\xBB\xBF// x\r\n<VMs>\r\n</VMs>\r\n");
    servers.close();

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(MYQUELVOVM_PATH), {});
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(own + QStringLiteral("/MyQuelvoVM.socket")), 20000);
    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(folderState(own), FolderState::Private);
    QCOMPARE(modeBits(own), 0700u);
    if (runtime != QLatin1String("unset"))
        QCOMPARE(QDir(unsafe).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    // The private folder guards as well as the runtime folder did.
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(MYQUELVOVM_PATH), {});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);

    first.terminate();
    QVERIFY(first.waitForFinished(20000));
}

void SingleInstanceTest::socketThatCannotListenLetsGoOfTheLock()
{
    // A private folder whose path is too long for a local socket's address, which the lock
    // file does not mind.
    QString folder = m_home->path();
    while (folder.size() < 120)
        folder += QStringLiteral("/a-rather-long-folder-name");
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);

    SingleInstance first(nullptr, folder);
    QCOMPARE(first.folder(), folder);
    QVERIFY(first.claim());
    // No later copy could reach this one, so it does not keep them waiting on its lock.
    QVERIFY(!QFile::exists(first.lockPath()));
    SingleInstance second(nullptr, folder);
    QVERIFY(second.claim());
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
