#include "util/OwnFolder.h"
#include "app/SingleInstance.h"
#include "app/TokenListener.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// Whether a later copy's hand-over is taken, with this thread's event loop running meanwhile.
bool handOverIsTaken(const SingleInstance &running)
{
    std::future<bool> handedOver = handOverFromAnotherThread(running);
    // The later copy gives up by itself within HandOverTimeoutMs; this waits a little longer.
    if (!QTest::qWaitFor([&handedOver] { return isReady(handedOver); },
                         SingleInstance::HandOverTimeoutMs + 3000))
        return false;  // the thread still ends on its own; the future's end waits for it
    return handedOver.get();
}

// Connects to the running copy and sends `pieces` one by one, letting it read what came so far
// after each; then closes, or (when `closes` is false) waits until the running copy closed.
bool knockWith(const SingleInstance &running, const QList<QByteArray> &pieces, bool closes)
{
    QLocalSocket socket;
    socket.connectToServer(running.socketPath());
    if (!socket.waitForConnected(5000))
        return false;
    for (const QByteArray &piece : pieces) {
        socket.write(piece);
        if (!socket.waitForBytesWritten(5000))
            return false;
        QCoreApplication::processEvents();
    }
    if (closes) {
        socket.disconnectFromServer();
        return true;
    }
    return QTest::qWaitFor([&socket] { return socket.state() == QLocalSocket::UnconnectedState; },
                           5000);
}

unsigned modeBits(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0xFFFF;
    return info.st_mode & 07777;
}

uid_t ownerOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_uid : uid_t(-1);
}

// A private folder below `base` in which the program's socket path is exactly `length` bytes
// long; empty when that cannot be made.
QString folderForSocketPathOfLength(const QString &base, int length)
{
    const int socketName = int(sizeof("/MyQuelvoVM.socket")) - 1;
    QString folder = base;
    int missing = length - socketName - int(QFile::encodeName(folder).size());
    while (missing > 0) {
        int part = qMin(200, missing - 1);
        if (missing - (part + 1) == 1)
            --part;  // a last part of "/" alone is no folder name
        if (part < 1)
            return {};
        folder += QLatin1Char('/') + QString(part, QLatin1Char('s'));
        missing -= part + 1;
    }
    if (missing != 0 || !QDir().mkpath(folder)
        || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        return {};
    return folder;
}

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes;
    QDataStream(&bytes, QIODevice::WriteOnly) << value;
    return bytes;
}

// Connecting as another account: a child process that becomes OtherUser. Only plain system
// calls in the child, as it is a copy of a process with threads.
void becomeOtherUserOrExit()
{
    if (::setgroups(0, nullptr) != 0 || ::setgid(OtherUser) != 0 || ::setuid(OtherUser) != 0)
        ::_exit(10);
}

sockaddr_un addressOf(const QString &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(),
                size_t(qMin(native.size(), qsizetype(sizeof(address.sun_path) - 1))));
    return address;
}

}  // namespace

// Runs the real program against a private home and runtime folder, so the copies of this test
// meet each other and nothing of the user's.
class SingleInstanceTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void secondCopyHandsTokenToFirst();
    void activationTokenTravelsWithTheHandOver_data();
    void activationTokenTravelsWithTheHandOver();
    void onlyAWholeActivationMessageIsTaken_data();
    void onlyAWholeActivationMessageIsTaken();
    void wrongTokenChangesNothing();
    void staleLockOfCrashedCopyDoesNotBlock();
    void lockThatCannotBeMadeDoesNotStopTheProgram();
    void secondRealCopyExitsAtOnceWhileFirstRuns();
    void lockOfHolderThatDoesNotAnswerIsTakenOver_data();
    void lockOfHolderThatDoesNotAnswerIsTakenOver();
    void usesOnlyAFolderPrivateToTheUser_data();
    void usesOnlyAFolderPrivateToTheUser();
    void socketThatCannotListenLetsGoOfTheLock();
    void socketPathAtTheAddressLimit_data();
    void socketPathAtTheAddressLimit();
    void programStartsWhereTheSocketPathIsTooLong();
    void onlyAWholeTokenIsTaken_data();
    void onlyAWholeTokenIsTaken();
    void connectionThatNeverDeliversItsTokenIsDropped_data();
    void connectionThatNeverDeliversItsTokenIsDropped();
    void floodOfIdleConnectionsDoesNotStopAHandOver();
    void tokenFromAnotherAccountIsIgnored();
    void handOverToAnotherAccountsListenerFails();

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
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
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

void SingleInstanceTest::activationTokenTravelsWithTheHandOver_data()
{
    QTest::addColumn<QByteArray>("startedWith");  // XDG_ACTIVATION_TOKEN of the later copy
    QTest::addColumn<QByteArray>("handedOver");

    const QByteArray longest(HandOverMessage::MaxActivationTokenSize, 'k');
    QTest::newRow("a desktop's token")
        << QByteArray("sway/1234-5_6.7:abc~") << QByteArray("sway/1234-5_6.7:abc~");
    QTest::newRow("the longest token") << longest << longest;
    QTest::newRow("none") << QByteArray() << QByteArray();
    // Unusable tokens are left out; the request to show still goes through.
    QTest::newRow("too long") << longest + 'k' << QByteArray();
    QTest::newRow("with a blank") << QByteArray("one two") << QByteArray();
    QTest::newRow("with a line break") << QByteArray("one\ntwo") << QByteArray();
    QTest::newRow("not ASCII") << QByteArray("caf\xc3\xa9") << QByteArray();
}

void SingleInstanceTest::activationTokenTravelsWithTheHandOver()
{
    QFETCH(QByteArray, startedWith);
    QFETCH(QByteArray, handedOver);
    SingleInstance first;
    QVERIFY(first.claim());
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    QProcess second;
    QProcessEnvironment env = programEnvironment();
    if (!startedWith.isEmpty())
        env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QString::fromUtf8(startedWith));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(MYQUELVOVM_PATH), {});
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QTRY_COMPARE(shown.count(), 1);
    QCOMPARE(shown.at(0).at(0).toByteArray(), handedOver);
}

void SingleInstanceTest::onlyAWholeActivationMessageIsTaken_data()
{
    const auto message = [](quint16 length, const QByteArray &text) {
        QByteArray bytes = bigEndian(InstanceTokenWithActivation);
        bytes.append(char(length >> 8)).append(char(length & 0xff));
        return bytes + text;
    };
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QByteArray>("taken");  // the activation token shown with; "-" for none

    QTest::newRow("whole") << QList<QByteArray>{message(5, "t-o_k")} << false
                           << QByteArray("t-o_k");
    QTest::newRow("in three pieces")
        << QList<QByteArray>{message(5, "t-o_k").left(3), message(5, "t-o_k").mid(3, 4),
                             message(5, "t-o_k").mid(7)}
        << false << QByteArray("t-o_k");
    QTest::newRow("shorter than its length, then closed")
        << QList<QByteArray>{message(9, "t-o_k")} << true << QByteArray("-");
    QTest::newRow("one byte more")
        << QList<QByteArray>{message(5, "t-o_k!")} << false << QByteArray("-");
    QTest::newRow("empty token") << QList<QByteArray>{message(0, {})} << false << QByteArray("-");
    QTest::newRow("longer than any token")
        << QList<QByteArray>{message(HandOverMessage::MaxActivationTokenSize + 1,
                                     QByteArray(HandOverMessage::MaxActivationTokenSize + 1, 'k'))}
        << false << QByteArray("-");
    QTest::newRow("a control character")
        << QList<QByteArray>{message(5, "t\x1bo_k")} << false << QByteArray("-");
    QTest::newRow("a zero byte") << QList<QByteArray>{message(5, QByteArray("t\0o_k", 5))} << false
                                 << QByteArray("-");
}

void SingleInstanceTest::onlyAWholeActivationMessageIsTaken()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(bool, closes);
    QFETCH(QByteArray, taken);
    SingleInstance first;
    QVERIFY(first.claim());
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    QVERIFY(knockWith(first, pieces, closes));
    if (taken == "-") {
        // What was refused does not get in the way of a real hand-over after it.
        QVERIFY(handOverIsTaken(first));
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.at(0).at(0).toByteArray(), QByteArray());
    } else {
        QTRY_COMPARE(shown.count(), 1);
        QCOMPARE(shown.at(0).at(0).toByteArray(), taken);
    }
}

void SingleInstanceTest::wrongTokenChangesNothing()
{
    SingleInstance first;
    QVERIFY(first.claim());
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    const QList<QByteArray> messages = {
        [] {
            QByteArray b;
            QDataStream(&b, QIODevice::WriteOnly) << quint32(InstanceToken + 1);
            return b;
        }(),
        QByteArray("show"),
        [] {
            QByteArray b;
            QDataStream(&b, QIODevice::WriteOnly) << quint32(InstanceToken) << quint32(0);
            return b;
        }(),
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

    QVERIFY(handOverIsTaken(first));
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
    QVERIFY(handOverIsTaken(copy));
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
    std::future<bool> claimed =
        std::async(std::launch::async, [&second] { return second.claim(); });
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
    QVERIFY(
        QDir().mkpath(shared + QStringLiteral("/runtime-") + QFile::decodeName(account->pw_name)));
    QLockFile trap(shared + QStringLiteral("/MyQuelvoVM.lock"));
    QVERIFY(trap.tryLock(0));
    if (root) {
        for (const QString &taken : QDir(shared).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            QCOMPARE(::chown(QFile::encodeName(shared + QLatin1Char('/') + taken).constData(),
                             OtherUser, OtherUser),
                     0);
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
                         runtime == QLatin1String("open") ? 0755 : 0700),
                 0);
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

void SingleInstanceTest::socketPathAtTheAddressLimit_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("listens");
    QTest::newRow("longest that fits") << 107 << true;
    QTest::newRow("one byte too long") << 108 << false;
    QTest::newRow("far too long") << 300 << false;
}

void SingleInstanceTest::socketPathAtTheAddressLimit()
{
    QFETCH(int, length);
    QFETCH(bool, listens);
    const QString folder = folderForSocketPathOfLength(m_home->path(), length);
    QVERIFY(!folder.isEmpty());

    SingleInstance first(nullptr, folder);
    QCOMPARE(QFile::encodeName(first.socketPath()).size(), length);
    QVERIFY(first.claim());
    QCOMPARE(QFile::exists(first.socketPath()), listens);
    QCOMPARE(QFile::exists(first.lockPath()), listens);
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    // A later copy hands over where the first listens, and starts by itself where it cannot.
    SingleInstance second(nullptr, folder);
    std::future<bool> claimed =
        std::async(std::launch::async, [&second] { return second.claim(); });
    QTRY_VERIFY_WITH_TIMEOUT(isReady(claimed), 20000);
    QCOMPARE(claimed.get(), !listens);
    QCOMPARE(shown.count(), listens ? 1 : 0);
}

void SingleInstanceTest::programStartsWhereTheSocketPathIsTooLong()
{
    const QString runtime = folderForSocketPathOfLength(m_home->path(), 300);
    QVERIFY(!runtime.isEmpty());
    const QString dataDir = m_home->path() + QStringLiteral("/config/MyQuelvoVM");
    QVERIFY(QDir().mkpath(dataDir));
    QFile servers(dataDir + QStringLiteral("/Servers.xml"));
    QVERIFY(servers.open(QIODevice::WriteOnly));
    servers.write("\xEF\xBB\xBF// x\r\n<VMs>\r\n</VMs>\r\n");
    servers.close();
    QProcessEnvironment env = programEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);

    // Each copy warns that it cannot listen, and runs with a window of its own.
    QProcess copies[2];
    for (QProcess &copy : copies) {
        copy.setProcessEnvironment(env);
        copy.start(QStringLiteral(MYQUELVOVM_PATH), {});
        QVERIFY(copy.waitForStarted());
        QByteArray warnings;
        QTRY_VERIFY_WITH_TIMEOUT(
            (warnings += copy.readAllStandardError()).contains("Cannot listen on"), 20000);
    }
    for (QProcess &copy : copies)
        QCOMPARE(copy.state(), QProcess::Running);
    QVERIFY(!QFile::exists(runtime + QStringLiteral("/MyQuelvoVM.lock")));

    for (QProcess &copy : copies) {
        copy.terminate();
        QVERIFY(copy.waitForFinished(20000));
    }
}

void SingleInstanceTest::onlyAWholeTokenIsTaken_data()
{
    const QByteArray token = bigEndian(InstanceToken);
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<bool>("closes");  // the knocking side closes once it has sent the pieces
    QTest::addColumn<int>("taken");

    QTest::newRow("nothing, then closed") << QList<QByteArray>{} << true << 0;
    QTest::newRow("three bytes, then closed") << QList<QByteArray>{token.left(3)} << true << 0;
    QTest::newRow("bytes in the wrong order")
        << QList<QByteArray>{bigEndian(qbswap(InstanceToken))} << false << 0;
    QTest::newRow("one byte more") << QList<QByteArray>{token + '\0'} << false << 0;
    QTest::newRow("token in two pieces")
        << QList<QByteArray>{token.left(2), token.mid(2)} << false << 1;
}

void SingleInstanceTest::onlyAWholeTokenIsTaken()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(bool, closes);
    QFETCH(int, taken);
    SingleInstance first;
    QVERIFY(first.claim());
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    QVERIFY(knockWith(first, pieces, closes));
    QTRY_COMPARE(shown.count(), taken);

    // What was ignored does not get in the way of a real hand-over.
    QVERIFY(handOverIsTaken(first));
    QCOMPARE(shown.count(), taken + 1);
}

void SingleInstanceTest::connectionThatNeverDeliversItsTokenIsDropped_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("sends nothing") << QByteArray();
    QTest::newRow("sends part of a token") << bigEndian(InstanceToken).left(2);
}

void SingleInstanceTest::connectionThatNeverDeliversItsTokenIsDropped()
{
    QFETCH(QByteArray, sent);
    SingleInstance first;
    QVERIFY(first.claim());
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    QLocalSocket idle;
    idle.connectToServer(first.socketPath());
    QVERIFY(idle.waitForConnected(5000));
    if (!sent.isEmpty()) {
        idle.write(sent);
        QVERIFY(idle.waitForBytesWritten(5000));
    }
    // The running copy is not held up by it meanwhile.
    QVERIFY(handOverIsTaken(first));
    QCOMPARE(shown.count(), 1);

    // Nor does it keep the connection for ever.
    QTRY_COMPARE_WITH_TIMEOUT(idle.state(), QLocalSocket::UnconnectedState,
                              TokenListener::TokenPatienceMs + 10000);
    QCOMPARE(shown.count(), 1);
    QVERIFY(handOverIsTaken(first));
    QCOMPARE(shown.count(), 2);
}

void SingleInstanceTest::floodOfIdleConnectionsDoesNotStopAHandOver()
{
    SingleInstance first;
    QVERIFY(first.claim());
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    constexpr int Flood = 5 * TokenListener::MaxWaitingConnections;
    int connected = 0;
    int dropped = 0;
    std::vector<std::unique_ptr<QLocalSocket>> flood;
    for (int i = 0; i < Flood; ++i) {
        auto socket = std::make_unique<QLocalSocket>();
        connect(socket.get(), &QLocalSocket::connected, this, [&connected] { ++connected; });
        connect(socket.get(), &QLocalSocket::disconnected, this, [&dropped] { ++dropped; });
        socket->connectToServer(first.socketPath());
        flood.push_back(std::move(socket));
    }
    // The oldest are pushed out as newer ones come, long before any of them runs out of time.
    QTRY_COMPARE_WITH_TIMEOUT(connected, Flood, TokenListener::TokenPatienceMs / 2);
    QTRY_COMPARE_WITH_TIMEOUT(dropped, Flood - TokenListener::MaxWaitingConnections,
                              TokenListener::TokenPatienceMs / 2);

    QVERIFY(handOverIsTaken(first));
    QCOMPARE(shown.count(), 1);
}

void SingleInstanceTest::tokenFromAnotherAccountIsIgnored()
{
    if (::geteuid() != 0)
        QSKIP("only an administrator can act as another account");
    SingleInstance first;
    QVERIFY(first.claim());
    QSignalSpy shown(&first, &SingleInstance::showRequested);
    // The way in, which the program keeps to this user, is opened to the other account.
    for (const QString &path : {m_home->path(), first.folder()})
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0711), 0);
    QCOMPARE(::chmod(QFile::encodeName(first.socketPath()).constData(), 0666), 0);
    const sockaddr_un address = addressOf(first.socketPath());
    const QByteArray token = bigEndian(InstanceToken);

    const pid_t child = ::fork();
    if (child == 0) {
        becomeOtherUserOrExit();
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
            ::_exit(11);
        // The running copy closes the connection without taking anything from it, and it may
        // have done so already, before the token could be sent.
        const ssize_t sent = ::send(socket, token.constData(), size_t(token.size()), MSG_NOSIGNAL);
        if (sent < 0 && (errno == EPIPE || errno == ECONNRESET))
            ::_exit(0);
        if (sent != token.size())
            ::_exit(12);
        char byte = 0;
        ::_exit(::recv(socket, &byte, 1, 0) <= 0 ? 0 : 13);
    }
    QVERIFY(child > 0);
    int status = 0;
    bool ended = false;  // a child is reaped once; the check is made more than once
    QTRY_VERIFY_WITH_TIMEOUT(ended = ended || ::waitpid(child, &status, WNOHANG) == child, 20000);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(shown.count(), 0);
}

void SingleInstanceTest::handOverToAnotherAccountsListenerFails()
{
    if (::geteuid() != 0)
        QSKIP("only an administrator can act as another account");
    SingleInstance later;
    QVERIFY(!later.folder().isEmpty());
    // Another account gets into the folder and puts a socket of its own where the program's
    // would be, which takes every token and closes, as a running copy does.
    QCOMPARE(::chmod(QFile::encodeName(m_home->path()).constData(), 0711), 0);
    QCOMPARE(::chmod(QFile::encodeName(later.folder()).constData(), 0777), 0);
    const sockaddr_un building = addressOf(later.folder() + QStringLiteral("/impostor"));
    const QByteArray buildingPath = QFile::encodeName(later.folder() + QStringLiteral("/impostor"));
    const QByteArray target = QFile::encodeName(later.socketPath());

    const pid_t child = ::fork();
    if (child == 0) {
        becomeOtherUserOrExit();
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Put in place only once it listens, so the program never finds it refusing.
        if (::bind(socket, reinterpret_cast<const sockaddr *>(&building), sizeof(building)) != 0
            || ::chmod(buildingPath.constData(), 0666) != 0 || ::listen(socket, 8) != 0
            || ::rename(buildingPath.constData(), target.constData()) != 0)
            ::_exit(11);
        for (;;) {
            const int connection = ::accept(socket, nullptr, nullptr);
            char token[4];
            if (connection >= 0 && ::recv(connection, token, sizeof(token), MSG_WAITALL) >= 0)
                ::close(connection);
        }
    }
    QVERIFY(child > 0);
    const auto stopChild = qScopeGuard([child] {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    });
    QTRY_COMPARE_WITH_TIMEOUT(ownerOf(later.socketPath()), OtherUser, 20000);

    // It does answer a knock as a running copy would ...
    QLocalSocket knock;
    knock.connectToServer(later.socketPath());
    QVERIFY(knock.waitForConnected(5000));
    knock.write(bigEndian(InstanceToken));
    QVERIFY(knock.waitForBytesWritten(5000));
    QTRY_COMPARE(knock.state(), QLocalSocket::UnconnectedState);
    // ... but it is not this user's, so it gets no token.
    QVERIFY(!later.notifyRunningCopy(InstanceToken, QDeadlineTimer(5000)));
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"
