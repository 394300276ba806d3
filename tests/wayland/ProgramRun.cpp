/*
 * Runs the program inside a Sway session with a home folder of its own and lets a test observe it.
 * prepareHome() comes first, as the environment and the working directory point there; start()
 * then remembers the program, which runSecondCopy() uses again. Account, screen pictures and bus
 * address come from the session, which must outlive this object. Everything the program writes to
 * stderr is collected in m_errors, from which repeatedWarnings() picks lines that came too often.
 */
#include "tests/wayland/ProgramRun.h"

#include "tests/wayland/ScreenPicture.h"
#include "tests/wayland/SwaySession.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTest>

#include <cstdio>

namespace {

constexpr int TimeoutMs = 20000;
// More often than this, one and the same line is a warning in a loop.
constexpr int RepeatsAllowed = 3;
const QString AppId = QStringLiteral("com.quelvovm.MyQuelvoVM");
const QString MainTitle = QStringLiteral("My Quelvo VM 0.5 beta");

}  // namespace

ProgramRun::ProgramRun(SwaySession &session) : m_session(session)
{
    // Qt keeps bus connections by name for the whole process, so each run needs a name of its own;
    // sharing one would return an earlier run's connection.
    static int connections = 0;
    m_busName = QStringLiteral("program-run-%1").arg(++connections);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // Reading as the text arrives serves two ends: it is kept for repeatedWarnings() and passed on
    // to the tests' own stderr, where it appears beside their messages.
    QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process, [this] {
        const QByteArray errors = m_process.readAllStandardError();
        m_errors += errors;
        std::fwrite(errors.constData(), 1, size_t(errors.size()), stderr);
    });
}

ProgramRun::~ProgramRun()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Asks politely first, so the program can shut down in order, and kills it only after 10
        // seconds.
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QDBusConnection::disconnectFromBus(m_busName);
}

bool ProgramRun::prepareHome(const QString &home, const QByteArray &serversFile)
{
    m_home = home;
    const DesktopAccount &account = m_session.account();
    // The parent is listed before its subfolder because own() covers just the one path. Were only
    // the inner folder named, mkpath() would create "config" too and leave it with the tests'
    // account, closed to the program when that is root.
    for (const char *folder : {"config", "config/MyQuelvoVM", "data", "cache"}) {
        const QString path = home + QLatin1Char('/') + QLatin1String(folder);
        if (!QDir().mkpath(path)
            || !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                | QFileDevice::ExeOwner)
            || !account.own(path))
            return false;
    }
    const QString servers = home + QStringLiteral("/config/MyQuelvoVM/Servers.xml");
    // The tests' account writes the file and hands it over afterwards. A short write counts as
    // failure, so the program never starts with half a server list.
    QFile file(servers);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(serversFile) != serversFile.size())
        return false;
    file.close();
    return account.own(servers);
}

QProcessEnvironment ProgramRun::environment(const QStringList &extra) const
{
    QProcessEnvironment env = m_session.environment();
    env.insert(QStringLiteral("HOME"), m_home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    // Qt's Wayland plugin leaves its protocol objects to the end of the process and is unloaded
    // before the leak check runs, so nothing tells its leftovers from the program's: leaks are
    // checked where the program runs on X11 and offscreen, not here.
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    // Keeps requests to servers on loopback from going through a proxy set in the tester's
    // environment. Both spellings are set because programs differ in which one they read.
    env.insert(QStringLiteral("NO_PROXY"), QStringLiteral("127.0.0.1,localhost"));
    env.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1,localhost"));
    // Applied last, so a test can override any value above. The split is at the first equals sign:
    // "A=b=c" sets A to "b=c".
    for (const QString &entry : extra) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        env.insert(entry.left(equals), entry.mid(equals + 1));
    }
    return env;
}

bool ProgramRun::start(const QString &program, const QStringList &extraEnvironment)
{
    m_program = program;
    // The change of account is made in the child as it starts, so it must be arranged before
    // start().
    m_session.account().runAs(m_process);
    m_process.setWorkingDirectory(m_home);
    m_process.setProcessEnvironment(environment(extraEnvironment));
    m_process.start(program, {});
    return m_process.waitForStarted(TimeoutMs);
}

// Needs an earlier start(), which sets the program's path. The result is the second copy's exit
// code, or -1 when it crashed, could not be started or did not end in time.
int ProgramRun::runSecondCopy(const QStringList &extraEnvironment)
{
    QProcess second;
    m_session.account().runAs(second);
    second.setWorkingDirectory(m_home);
    second.setProcessEnvironment(environment(extraEnvironment));
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(m_program, {});
    // The running copy answers from its event loop, in its own process: nothing here waits
    // for this thread's.
    if (!second.waitForFinished(TimeoutMs)) {
        second.kill();
        second.waitForFinished(5000);
        return -1;
    }
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
}

bool ProgramRun::waitForExit(int timeoutMs)
{
    // The state is tested first because waitForFinished() returns false for a process that has
    // already ended.
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
}

// A crash gives -1, which keeps it apart from the codes a normal exit returns.
int ProgramRun::exitCode() const
{
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

bool ProgramRun::usesWaylandPlugin() const
{
    // The kernel lists there each library file mapped into the process, so this shows which
    // platform plugin was really loaded, not merely which one was asked for.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid()));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libqwayland-");
}

bool ProgramRun::waitUntilPainted() const
{
    // The blue "Status:" caption is drawn once the window has been painted.
    return QTest::qWaitFor(
        [this] {
            // Both the window's place and the screenshot are taken anew on each try, as the window
            // may appear or move meanwhile. The area looked at starts 27 right and 37 below the
            // content's corner and measures 40 by 16.
            const std::optional<SwaySession::View> view = m_session.view(AppId, MainTitle);
            return view
                   && ScreenPicture(m_session.screenshot(), m_session.scale())
                          .showsColour(view->content.topLeft() + QPoint(27, 33 + 4), QSize(40, 16),
                                       QColor(0, 128, 255));
        },
        TimeoutMs);
}

QByteArray ProgramRun::activationToken() const
{
    QProcess tool;
    m_session.account().runAs(tool);
    tool.setProcessEnvironment(m_session.environment());
    // Only stdout is captured, so messages on stderr cannot get into the token. An empty result
    // means the tool failed.
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QStringLiteral(QUELVO_ACTIVATION_TOKEN_PATH), {AppId});
    if (!tool.waitForFinished(TimeoutMs) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0)
        return {};
    return tool.readAllStandardOutput().trimmed();
}

QDBusConnection ProgramRun::bus() const
{
    // Later calls return the connection already open under this name, which the destructor closes.
    return QDBusConnection::connectToBus(m_session.busAddress(), m_busName);
}

QStringList ProgramRun::repeatedWarnings()
{
    // Fetches what has arrived since the last signal was handled, so the program's final lines are
    // counted too.
    m_errors += m_process.readAllStandardError();
    QHash<QByteArray, int> seen;
    QStringList repeated;
    for (const QByteArray &line : m_errors.split('\n')) {
        // Comparing for equality lists a line once, at its fourth appearance, however often it
        // comes after that. Lines must match byte for byte, so a warning with a changing number in
        // it is not counted as repeated.
        if (!line.trimmed().isEmpty() && ++seen[line] == RepeatsAllowed + 1)
            repeated.append(QString::fromLocal8Bit(line));
    }
    return repeated;
}
