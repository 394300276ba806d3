#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QProcess>
#include <QStringList>

class SwaySession;

// The built program in a desktop session, as the desktop account, with a home of its own:
// started, watched (what it writes on its error output is kept) and ended again.
class ProgramRun {
public:
    explicit ProgramRun(SwaySession &session);
    ProgramRun(const ProgramRun &) = delete;
    ProgramRun &operator=(const ProgramRun &) = delete;
    ~ProgramRun();

    // The home folder, with "Servers.xml" in the program's data folder.
    bool prepareHome(const QString &home, const QByteArray &serversFile);
    // Extra environment entries are "NAME=value".
    bool start(const QString &program, const QStringList &extraEnvironment = {});
    // Starts the program once more in the same home and waits for it to end; its exit code,
    // -1 when it did not end by itself.
    int runSecondCopy(const QStringList &extraEnvironment);

    qint64 pid() const { return m_process.processId(); }
    bool waitForExit(int timeoutMs);
    int exitCode() const;
    // Whether Qt's Wayland platform plugin is loaded in it.
    bool usesWaylandPlugin() const;
    // The main window is on the output and drawn.
    bool waitUntilPainted() const;
    // A token the compositor hands out for starting the program, as a launcher gets one.
    QByteArray activationToken() const;
    // A connection of the tests' own to the session's bus.
    QDBusConnection bus() const;
    // Lines of its error output seen more than a few times: a warning in a loop.
    QStringList repeatedWarnings();

private:
    QProcessEnvironment environment(const QStringList &extra) const;

    SwaySession &m_session;
    QString m_program;
    QString m_home;
    QProcess m_process;
    QByteArray m_errors;
    QString m_busName;
};
