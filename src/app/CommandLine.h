#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <cstdio>

// The program's command line. It is read before anything needs a display or the
// single-instance lock, so --help, --version and a wrong option are answered on any machine,
// also while another copy runs.
class CommandLine {
public:
    enum class Request { Start, ShowHelp, ShowVersion, BadUsage };
    static constexpr int BadUsageExitCode = 2;

    CommandLine();

    // `arguments` as the program got them, the program itself first.
    Request read(const QStringList &arguments);
    static QStringList arguments(int argc, char **argv);

    // Asked to start out of the way, as at login.
    bool minimized() const;

    QString helpText() const;
    QString versionText() const;
    // What was wrong, after Request::BadUsage.
    QString errorText() const;

    // Prints the answer to a request other than Start (help and version on `out`, a wrong
    // option on `err`) and returns the exit code.
    int printAnswer(Request request, FILE *out = stdout, FILE *err = stderr) const;

private:
    QCommandLineParser m_parser;
    QCommandLineOption m_help;
    QCommandLineOption m_version;
    QCommandLineOption m_minimized;
    QString m_error;
};
