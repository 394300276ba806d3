/*
 * Starts the built program as a child process in a given home folder, with an environment built
 * from nothing. HeadlessRun keeps one long-running process and gathers its stderr in m_log through
 * a signal, so its waits must run the event loop. The runCommand() functions instead run the
 * program once to its end and return its output and exit code.
 */
#include "tests/headless/HeadlessRun.h"

#include <QTest>

#include <csignal>

namespace {

QString program()
{
    // MYQUELVOVM_PATH has to be defined by the build as a string literal.
    return QStringLiteral(MYQUELVOVM_PATH);
}

}  // namespace

// Only a reference to the home is kept, so the home must outlive this object.
HeadlessRun::HeadlessRun(const ProgramHome &home) : m_home(home)
{
    QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                     [this] { m_log += m_process.readAllStandardError(); });
}

HeadlessRun::~HeadlessRun()
{
    // m_log is destroyed before m_process, so the process has to end here, while late stderr can
    // still be appended.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QProcessEnvironment HeadlessRun::bareEnvironment(const ProgramHome &home)
{
    const QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment env;
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        const QString key = QString::fromLatin1(name);
        if (inherited.contains(key))
            env.insert(key, inherited.value(key));
    }
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.configFolder());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    return env;
}

bool HeadlessRun::start(const QStringList &arguments)
{
    m_process.setProcessEnvironment(bareEnvironment(m_home));
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(program(), arguments);
    return m_process.waitForStarted(StartTimeoutMs);
}

bool HeadlessRun::waitForLog(const QByteArray &text, int timeoutMs)
{
    // The wait also stops when the program ends, so the text is looked for once more to tell the
    // two cases apart.
    return QTest::qWaitFor(
               [&] { return m_log.contains(text) || m_process.state() == QProcess::NotRunning; },
               timeoutMs)
           && m_log.contains(text);
}

bool HeadlessRun::endWith(int signalNumber, int timeoutMs)
{
    if (::kill(pid_t(m_process.processId()), signalNumber) != 0)
        return false;
    const bool ended =
        QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    m_log += m_process.readAllStandardError();
    return ended;
}

CommandRun runCommand(const ProgramHome &home, const QStringList &arguments,
                      const QByteArray &input)
{
    return runCommand(HeadlessRun::bareEnvironment(home), arguments, input);
}

CommandRun runCommand(const QProcessEnvironment &environment, const QStringList &arguments,
                      const QByteArray &input)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program(), arguments);
    if (!process.waitForStarted(HeadlessRun::StartTimeoutMs))
        return {};
    process.write(input);
    // Closing the channel gives the program end of file after the input; without it a program
    // reading to the end would wait forever.
    process.closeWriteChannel();
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; },
                         HeadlessRun::StartTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    CommandRun run;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    // After a crash the output is still returned, but exitCode stays -1.
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    return run;
}
