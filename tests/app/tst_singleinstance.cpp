#include "SingleInstance.h"

#include <QDataStream>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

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

    QVERIFY(first.notifyRunningCopy());
    QTRY_COMPARE(shown.count(), 1);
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
    QVERIFY(copy.notifyRunningCopy());
    QTRY_COMPARE(shown.count(), 1);
}

void SingleInstanceTest::lockThatCannotBeMadeDoesNotStopTheProgram()
{
    // A folder that is not there stands for any folder the lock cannot be written to; unlike
    // a read-only one, it also fails for root.
    SingleInstance copy(nullptr, m_home->path() + QStringLiteral("/missing"));
    QVERIFY(copy.claim());
    QVERIFY(!QFile::exists(copy.lockPath()));

    // A lock held by a running copy still stops the next one.
    SingleInstance first;
    QVERIFY(first.claim());
    SingleInstance second;
    QVERIFY(!second.claim());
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

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
