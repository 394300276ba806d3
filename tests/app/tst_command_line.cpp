/*
 * Starts the built program as a child process and compares its standard output, standard error and
 * exit code with expected bytes. init() makes a fresh home for each data row, bareEnvironment()
 * points the child at it, and runProgram() waits for the child and gathers what it wrote. The test
 * process itself plays the running copy, through a SingleInstance on the same runtime folder, and
 * counts its showRequested signals as knocks. Rows answered on the command line must cause no
 * knock; rows that go on to a real start must cause one and print nothing.
 */
#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The built program's command line, run as a process in a home of its own. Answers to --help,
// --version and a wrong option must come without any display, also while a copy runs.
class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void init();

    void answersWithoutDisplay_data();
    void answersWithoutDisplay();
    void startWithOptionsWakesRunningCopy_data();
    void startWithOptionsWakesRunningCopy();

private:
    // No display of any kind, and every folder the program could touch inside the test's own.
    QProcessEnvironment bareEnvironment() const;
    QString runtimeFolder() const { return m_home->path() + QStringLiteral("/run"); }

    // Replaced by init() before each row, which deletes the folder of the row before.
    // runtimeFolder() and bareEnvironment() read it, so neither may be called before init() has
    // run.
    std::unique_ptr<QTemporaryDir> m_home;
};

namespace {

// The defaults stand for a run that gave no answer: it was killed after 20 seconds or it crashed.
// No row expects exit code -1, so such a run fails its test even where both outputs should be
// empty.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run runProgram(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(MYQUELVOVM_PATH), arguments);
    // The event loop runs while waiting, so a running copy in this process can take a knock.
    if (!QTest::qWaitFor([&program] { return program.state() == QProcess::NotRunning; }, 20000)) {
        program.kill();
        // Waits for the killed child to be gone before the QProcess is destroyed.
        program.waitForFinished();
        return {};
    }
    // After a crash the exit code means nothing, so it is not passed on.
    if (program.exitStatus() != QProcess::NormalExit)
        return {};
    return {program.exitCode(), program.readAllStandardOutput(), program.readAllStandardError()};
}

const QByteArray Help =
    "Usage: myquelvovm [options]\n"
    "Watches and controls virtual private servers through their QuelvoVM control panel.\n"
    "\n"
    "Options:\n"
    "  -h, --help     Show this help and exit.\n"
    "  -v, --version  Show the version and exit.\n"
    "  --minimized    Start minimised, out of the way.\n"
    "\n"
    "Without a window:\n"
    "  myquelvovm --headless       poll the watched servers, no display needed\n"
    "  myquelvovm servers COMMAND  list, add, remove, import or export servers\n"
    "Each has its own --help.\n";
const QByteArray Version = "My Quelvo VM 0.5\n";

QByteArray badUsage(const QByteArray &problem)
{
    return "myquelvovm: " + problem + "\nTry 'myquelvovm --help' for the options.\n";
}

}  // namespace

void CommandLineTest::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    QVERIFY(QDir().mkpath(runtimeFolder()));
    // The XDG rules want the runtime folder open to its owner alone. Qt prints a warning about
    // other permissions, and that would spoil the exact comparison of standard error.
    QFile::setPermissions(runtimeFolder(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QProcessEnvironment CommandLineTest::bareEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child would otherwise inherit the display of the session that runs the tests.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), m_home->path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->path() + QStringLiteral("/data"));
    // This is the folder the tests hand to SingleInstance, so the child and the copy in this
    // process can meet.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder());
    return env;
}

void CommandLineTest::answersWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("copyRuns");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    // The values go in by position, so their order here must match the addColumn() calls above.
    auto row = [](const char *name, const QStringList &arguments, bool copyRuns, int exitCode,
                  const QByteArray &out, const QByteArray &err) {
        QTest::newRow(name) << arguments << copyRuns << exitCode << out << err;
    };
    const QString help = QStringLiteral("--help");
    const QString version = QStringLiteral("--version");
    row("--help", {help}, false, 0, Help, {});
    row("-h", {QStringLiteral("-h")}, false, 0, Help, {});
    row("--version", {version}, false, 0, Version, {});
    row("-v", {QStringLiteral("-v")}, false, 0, Version, {});
    row("--help while a copy runs", {help}, true, 0, Help, {});
    row("--version while a copy runs", {version}, true, 0, Version, {});
    // "offscreen" belongs to -platform and must not be reported as an unexpected argument.
    row("--version with a Qt option",
        {QStringLiteral("-platform"), QStringLiteral("offscreen"), version}, false, 0, Version, {});
    row("unknown option", {QStringLiteral("--bogus")}, false, 2, {},
        badUsage("Unknown option 'bogus'."));
    row("unknown option while a copy runs", {QStringLiteral("--bogus")}, true, 2, {},
        badUsage("Unknown option 'bogus'."));
    row("unknown short option", {QStringLiteral("-x")}, false, 2, {},
        badUsage("Unknown option 'x'."));
    row("unknown option beside a good one",
        {QStringLiteral("--minimized"), QStringLiteral("--tray")}, false, 2, {},
        badUsage("Unknown option 'tray'."));
    // --help stands first, yet the output must stay empty: the whole line has to be good before
    // any of it is answered.
    row("unknown option wins over --help", {help, QStringLiteral("--bogus")}, false, 2, {},
        badUsage("Unknown option 'bogus'."));
    row("argument the program does not take", {QStringLiteral("servers.xml")}, false, 2, {},
        badUsage("Unexpected argument 'servers.xml'."));
    row("option value missing", {QStringLiteral("-platform")}, false, 2, {},
        badUsage("Missing value after '-platform'."));
    row("value given to --minimized", {QStringLiteral("--minimized=yes")}, false, 2, {},
        badUsage("Unexpected value after '--minimized'."));
}

void CommandLineTest::answersWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, copyRuns);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    // Built for every row so that the spy has an object to watch, but it takes the place of the
    // running copy only when the row asks for one.
    SingleInstance runningCopy(nullptr, runtimeFolder());
    if (copyRuns)
        QVERIFY(runningCopy.claim());
    QSignalSpy knocks(&runningCopy, &SingleInstance::showRequested);

    const Run run = runProgram(arguments, bareEnvironment());
    // Standard error comes first because its text says more about a failure than a wrong exit code
    // does.
    QCOMPARE(run.err, err);
    QCOMPARE(run.out, out);
    QCOMPARE(run.exitCode, exitCode);
    // Answered before the program looked for a running copy or its data folder.
    QCOMPARE(knocks.count(), 0);
    QVERIFY(!QFileInfo::exists(m_home->path() + QStringLiteral("/config")));
}

void CommandLineTest::startWithOptionsWakesRunningCopy_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("--minimized") << QStringList{QStringLiteral("--minimized")};
    // With one dash the word must still count as the long option. Taken as single letters it would
    // end in bad usage, as -x does.
    QTest::newRow("-minimized") << QStringList{QStringLiteral("-minimized")};
    QTest::newRow("Qt's -platform")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")};
    QTest::newRow("Qt's -style= and --minimized")
        << QStringList{QStringLiteral("-style=fusion"), QStringLiteral("--minimized")};
}

// A start that is not answered on the command line goes on as ever: with a copy running, it
// wakes that copy and ends.
void CommandLineTest::startWithOptionsWakesRunningCopy()
{
    QFETCH(QStringList, arguments);
    SingleInstance runningCopy(nullptr, runtimeFolder());
    QVERIFY(runningCopy.claim());
    QSignalSpy knocks(&runningCopy, &SingleInstance::showRequested);

    QProcessEnvironment environment = bareEnvironment();
    // These starts get past the command line and need a Qt platform, which offscreen gives without
    // a display. The row with -platform is left without the variable, so there the option alone
    // has to do it.
    if (!arguments.contains(QStringLiteral("-platform")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const Run run = runProgram(arguments, environment);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.exitCode, 0);
    // The knock is delivered by this process's event loop and may come after the child has ended,
    // so it is waited for.
    QTRY_COMPARE(knocks.count(), 1);
}

// Runs on a QCoreApplication, so the test needs no display either but still has the event loop
// that knocks depend on.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_command_line.moc"
