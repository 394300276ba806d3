/*
 * Tests how the program gets its data folder ready at start and how it switches core dumps off.
 * The folder tests build the path with dataDirFor, hand it to prepareDataFolder together with the
 * config folder, and compare the returned ok or message with the modes and files then on disk. Two
 * tests start the built program itself with an environment made for it and wait for a sign on disk
 * that it is up. Temporary folders are made per test, so no test relies on files of another.
 */
#include "app/AppData.h"
#include "app/CoreDumps.h"
#include "tests/support/ProgramHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An account that is not the one running the tests.
constexpr uid_t OtherUser = 65534;

// Gives the mode of what path leads to: stat follows symbolic links, so a link yields the mode of
// its target. A failed stat gives 0xFFFF, which is above the largest masked value 07777, so a
// missing file cannot match an expected mode.
unsigned modeBits(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0xFFFF;
    return info.st_mode & 07777;
}

}  // namespace

// Qt Test runs the private slots in this order and calls a slot ending in _data first to fill the
// rows for its partner. The last test raises the core limit of the test process itself, and no
// test follows it.
class StartUpTest : public QObject {
    Q_OBJECT
private slots:
    void buildsDataDirFromConfigFolder_data();
    void buildsDataDirFromConfigFolder();
    void createsMissingDataFolderOneLevelDeep();
    void createsMissingConfigFolderAndItsParents_data();
    void createsMissingConfigFolderAndItsParents();
    void reportsFolderThatCannotBeCreated();
    void programStartsInAHomeWithoutConfigFolder();
    void reportsWriteTestFailureWithBareFolder();
    void overwritesAndRemovesExistingDummy();
    void treatsDataFolderByWhatIsThere_data();
    void treatsDataFolderByWhatIsThere();
    void turnsCoreDumpsOff();
    void programRunsWithoutCoreDumps();
};

void StartUpTest::buildsDataDirFromConfigFolder_data()
{
    QTest::addColumn<QString>("configFolder");
    QTest::addColumn<QString>("dataDir");
    QTest::newRow("plain") << "/home/u/.config"
                           << "/home/u/.config/MyQuelvoVM/";
    QTest::newRow("trailing slash") << "/home/u/.config/"
                                    << "/home/u/.config/MyQuelvoVM/";
    // An empty config folder must give a relative path; simply joining with a slash would give
    // /MyQuelvoVM/ at the root of the file system.
    QTest::newRow("unknown folder is relative") << ""
                                                << "MyQuelvoVM/";
}

void StartUpTest::buildsDataDirFromConfigFolder()
{
    QFETCH(QString, configFolder);
    QFETCH(QString, dataDir);
    QCOMPARE(dataDirFor(configFolder), dataDir);
}

void StartUpTest::createsMissingDataFolderOneLevelDeep()
{
    QTemporaryDir config;
    const QString dataDir = dataDirFor(config.path());
    const DataFolderResult result = prepareDataFolder(dataDir, config.path());
    QVERIFY2(result.ok, qPrintable(result.message));
    QVERIFY(QFileInfo(dataDir).isDir());
    QCOMPARE(modeBits(dataDir), 0700u);
    QVERIFY(!QFile::exists(dataDir + QStringLiteral("dummy")));
}

void StartUpTest::createsMissingConfigFolderAndItsParents_data()
{
    QTest::addColumn<QString>("missing");  // below a folder that is there
    QTest::newRow("the config folder") << "config";
    QTest::newRow("the config folder and the home above it") << "home/user/.config";
}

void StartUpTest::createsMissingConfigFolderAndItsParents()
{
    QFETCH(QString, missing);
    QTemporaryDir root;
    // QTemporaryDir makes its folder 0700, the same mode the new folders get. With 0755 the last
    // check can tell an untouched folder from a tightened one.
    QCOMPARE(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    const QString config = root.filePath(missing);
    const QString dataDir = dataDirFor(config);
    const DataFolderResult result = prepareDataFolder(dataDir, config);
    QVERIFY2(result.ok, qPrintable(result.message));
    // Walks up from the config folder and stops before root. For home/user/.config this checks
    // .config, user and home, so each created level must be private, not just the lowest.
    for (QString made = config; made != root.path(); made = QFileInfo(made).path())
        QCOMPARE(modeBits(made), 0700u);
    QCOMPARE(modeBits(dataDir), 0700u);
    // What was there already keeps its permissions.
    QCOMPARE(modeBits(root.path()), 0755u);
}

void StartUpTest::reportsFolderThatCannotBeCreated()
{
    QTemporaryDir root;
    // A file where a folder above the config folder should be.
    QFile inTheWay(root.filePath(QStringLiteral("home")));
    // A plain file inside the path makes creating folders below it fail for root too, which
    // missing write permission would not.
    QVERIFY(inTheWay.open(QIODevice::WriteOnly));
    inTheWay.close();
    const QString config = root.filePath(QStringLiteral("home/user/.config"));
    const DataFolderResult result = prepareDataFolder(dataDirFor(config), config);
    QVERIFY(!result.ok);
    QCOMPARE(result.message, QStringLiteral("Error accessing Application Data folder"));
    QVERIFY(QFileInfo(inTheWay.fileName()).isFile());
}

void StartUpTest::programStartsInAHomeWithoutConfigFolder()
{
    // A new account: a home folder and nothing in it, no XDG_CONFIG_HOME.
    ProgramHome home;
    QVERIFY(home.isValid());
    QProcessEnvironment env = home.environment();
    // Without this variable the config folder falls back to .config in the home, where dataDir
    // below expects it.
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(MYQUELVOVM_PATH), {});
    QVERIFY(program.waitForStarted());
    const QString dataDir = home.path() + QStringLiteral("/.config/MyQuelvoVM");
    // With no server list yet it opens the settings window and waits there.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(dataDir).isDir(), 20000);
    QCOMPARE(modeBits(home.path() + QStringLiteral("/.config")), 0700u);
    QCOMPARE(modeBits(dataDir), 0700u);
    QCOMPARE(program.state(), QProcess::Running);
    program.kill();
    QVERIFY(program.waitForFinished(20000));
}

void StartUpTest::reportsWriteTestFailureWithBareFolder()
{
    QTemporaryDir config;
    const QString dataDir = dataDirFor(config.path());
    QVERIFY(QDir().mkdir(dataDir));
    // A folder in the way of "dummy" makes the write fail for every user, root included.
    QVERIFY(QDir().mkdir(dataDir + QStringLiteral("dummy")));
    const DataFolderResult result = prepareDataFolder(dataDir, config.path());
    QVERIFY(!result.ok);
    // The message names the config folder here, not the data folder. The path of dummy has to come
    // from the exception part, so it is checked separately.
    const QString prefix =
        QStringLiteral("AppData write test failed, please report this: AppData = ") + config.path()
        + QStringLiteral(". Exception = ");
    QVERIFY2(result.message.startsWith(prefix), qPrintable(result.message));
    QVERIFY2(result.message.contains(dataDir + QStringLiteral("dummy")),
             qPrintable(result.message));
    QVERIFY(result.message.endsWith(
        QStringLiteral(". Halting execution. It might work if you run it as admin.")));
}

void StartUpTest::overwritesAndRemovesExistingDummy()
{
    QTemporaryDir config;
    const QString dataDir = dataDirFor(config.path());
    QVERIFY(QDir().mkdir(dataDir));
    QFile dummy(dataDir + QStringLiteral("dummy"));
    QVERIFY(dummy.open(QIODevice::WriteOnly));
    dummy.write("left over");
    dummy.close();
    QVERIFY(prepareDataFolder(dataDir, config.path()).ok);
    QVERIFY(!dummy.exists());
}

// The first column is also the recipe for the set-up: "link to " asks for a symbolic link,
// "other's" for a change of owner, and the last word is the octal mode. New rows other than
// "nothing" must keep to that form.
void StartUpTest::treatsDataFolderByWhatIsThere_data()
{
    QTest::addColumn<QString>("there");  // what "MyQuelvoVM" is before the start
    QTest::addColumn<bool>("used");
    QTest::addColumn<unsigned>("modeAfter");  // of the folder the data ends up in
    QTest::newRow("nothing") << "nothing" << true << 0700u;
    QTest::newRow("own private folder") << "own 0700" << true << 0700u;
    QTest::newRow("own folder open to others") << "own 0755" << true << 0700u;
    // A folder reached through a link keeps its 0750, while the real folder with 0755 in the row
    // above is tightened to 0700.
    QTest::newRow("link to own folder") << "link to own 0750" << true << 0750u;
    // Ownership decides, not the mode: 0700 is what an own folder should have, and it is still
    // refused here.
    QTest::newRow("other user's folder") << "other's 0700" << false << 0700u;
    QTest::newRow("link to other user's folder") << "link to other's 0777" << false << 0777u;
}

void StartUpTest::treatsDataFolderByWhatIsThere()
{
    QFETCH(QString, there);
    QFETCH(bool, used);
    QFETCH(unsigned, modeAfter);
    QTemporaryDir config;
    const QString dataDir = dataDirFor(config.path());
    // dataDir ends in a slash, which makes the system look through a link to the folder behind it.
    // Without the slash the path names the link itself, as QFile::link and isSymLink need.
    const QString bare = QDir::cleanPath(dataDir);
    const bool link = there.startsWith(QLatin1String("link to "));
    const QString target = link ? config.filePath(QStringLiteral("elsewhere")) : bare;
    if (there != QLatin1String("nothing")) {
        QVERIFY(QDir().mkdir(target));
        // Reads the last word in base 8: "link to own 0750" gives 0750, which is 488 in decimal.
        const unsigned mode = there.section(QLatin1Char(' '), -1).toUInt(nullptr, 8);
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode), 0);
        if (there.contains(QLatin1String("other's"))) {
            if (::geteuid() != 0)
                QSKIP("only an administrator can give a folder to another account");
            QCOMPARE(::chown(QFile::encodeName(target).constData(), OtherUser, OtherUser), 0);
        }
        if (link)
            QVERIFY(QFile::link(target, bare));
    }

    const DataFolderResult result = prepareDataFolder(dataDir, config.path());
    QCOMPARE(result.ok, used);
    // The refused rows get this far only as root, who could write to the folder anyway, so the
    // refusal must come from looking at the owner, not from a failed write.
    if (!used) {
        QCOMPARE(result.message,
                 QStringLiteral("The Application Data folder %1 belongs to another user, so it is "
                                "not used. Remove it or make it your own, then start the program "
                                "again.")
                     .arg(bare));
        QVERIFY(!QFileInfo::exists(target + QStringLiteral("/dummy")));
    }
    QCOMPARE(modeBits(target), modeAfter);
    // A link stays a link: the folder it leads to is not replaced or moved.
    QCOMPARE(QFileInfo(bare).isSymLink(), link);
}

void StartUpTest::turnsCoreDumpsOff()
{
    // In a child process, so this test process keeps its own settings.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    // The child has to leave through _exit: returning would run the remaining tests a second time,
    // and a normal exit would run exit handlers and flush output buffered before the fork again.
    if (child == 0) {
        // Starts at 1 so that the zeros tested below must come from getrlimit. The chain stops at
        // the first failure, and the exit code carries the result to the parent.
        rlimit core{1, 1};
        const bool off = disableCoreDumps() && ::getrlimit(RLIMIT_CORE, &core) == 0
                         && core.rlim_cur == 0 && core.rlim_max == 0
                         && ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
        ::_exit(off ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

void StartUpTest::programRunsWithoutCoreDumps()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString runtime = home.filePath(QStringLiteral("run"));
    QVERIFY(QDir().mkdir(runtime));
    QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("config/MyQuelvoVM"))));
    QFile servers(home.filePath(QStringLiteral("config/MyQuelvoVM/Servers.xml")));
    QVERIFY(servers.open(QIODevice::WriteOnly));
    servers.write("\xEF\xBB\xBF// x\r\n<VMs>\r\n</VMs>\r\n");
    servers.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Started with core files allowed, as a user's shell may well allow them.
    rlimit core{};
    QCOMPARE(::getrlimit(RLIMIT_CORE, &core), 0);
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    // An ordinary user cannot raise a hard limit. If that makes the call fail, the soft limit goes
    // up to the hard one instead: soft 0 and hard 4096 become 4096 and 4096. The program started
    // below inherits the result.
    if (::setrlimit(RLIMIT_CORE, &unlimited) != 0) {
        core.rlim_cur = core.rlim_max;
        QCOMPARE(::setrlimit(RLIMIT_CORE, &core), 0);
        // With a hard limit of 0 the final check would pass whatever the program does.
        if (core.rlim_max == 0)
            QSKIP("core files are off for this whole session, so there is nothing to turn off");
    }

    // Declared after home, so it is destroyed first when a check fails: QProcess kills a program
    // that still runs before its folder is removed.
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(MYQUELVOVM_PATH), {});
    QVERIFY(program.waitForStarted());
    // Up and running once it listens for later copies.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(runtime + QStringLiteral("/MyQuelvoVM.socket")), 20000);
    QFile limits(QStringLiteral("/proc/%1/limits").arg(program.processId()));
    QVERIFY(limits.open(QIODevice::ReadOnly));
    QByteArray coreLine;
    // simplified() turns the column padding into single spaces, leaving name, soft limit, hard
    // limit and unit. If no line matches, coreLine stays empty and the comparison fails.
    for (const QByteArray &line : limits.readAll().split('\n')) {
        if (line.startsWith("Max core file size"))
            coreLine = line.simplified();
    }
    QCOMPARE(coreLine, QByteArray("Max core file size 0 0 bytes"));
    program.terminate();
    QVERIFY(program.waitForFinished(20000));
}

QTEST_GUILESS_MAIN(StartUpTest)
#include "tst_start_up.moc"
