#pragma once

#include "tests/support/ProgramHome.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

// The real program run without a window (`myquelvovm --headless`) in a home of its own, with
// none of a desktop's variables: no display, no session bus, no Qt platform, as under systemd
// or over SSH. What it logs on stderr is gathered as it comes.
class HeadlessRun {
public:
    static constexpr int StartTimeoutMs = 20000;

    explicit HeadlessRun(const ProgramHome &home);
    ~HeadlessRun();

    // The home's folders and nothing a desktop would set (the sanitizers' options pass).
    static QProcessEnvironment bareEnvironment(const ProgramHome &home);

    bool start(const QStringList &arguments = {QStringLiteral("--headless")});
    qint64 pid() const { return m_process.processId(); }
    QByteArray log() const { return m_log; }
    // Waits (running the event loop) until the log holds the text; false when it does not
    // come in time or the program ends first.
    bool waitForLog(const QByteArray &text, int timeoutMs = StartTimeoutMs);
    // Sends the signal and waits for the program to end; false when it does not in time.
    bool endWith(int signalNumber, int timeoutMs);
    QProcess &process() { return m_process; }

private:
    const ProgramHome &m_home;
    QProcess m_process;
    QByteArray m_log;
};

// One run of `myquelvovm ARGUMENTS`, with `input` on its stdin, in a home of its own.
struct CommandRun {
    int exitCode = -1;  // -1 when it did not end normally in time
    QByteArray out;
    QByteArray err;
};
CommandRun runCommand(const ProgramHome &home, const QStringList &arguments,
                      const QByteArray &input = {});
// The same with an environment of the caller's.
CommandRun runCommand(const QProcessEnvironment &environment, const QStringList &arguments,
                      const QByteArray &input = {});
