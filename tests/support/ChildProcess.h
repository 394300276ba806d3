#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

// A helper program that a test or a benchmark starts, reads line by line from its standard
// output (its errors go to ours), and ends again at the latest when this object goes.
class ChildProcess {
public:
    static constexpr int StartTimeoutMs = 30000;

    ChildProcess() = default;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess();

    // False with the reason in error when the program does not start.
    bool start(const QString &program, const QStringList &arguments, QString *error,
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    // The next whole line it prints, without the line end; none when no line comes within the
    // time or the program ends first.
    std::optional<QByteArray> readLine(int timeoutMs = StartTimeoutMs);
    // Asks the program to end, and kills it when it does not.
    void stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};
