#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

// The options of `myquelvovm --headless`. Options that only the headless run knows are added
// here, so that --help lists them and a wrong one is answered before anything starts.
class HeadlessCommandLine {
public:
    enum class Request { Run, ShowHelp, BadUsage };

    HeadlessCommandLine();

    // `arguments` as the program got them, the program itself first.
    Request read(const QStringList &arguments);
    QString helpText() const;
    QString errorText() const { return m_error; }
    // Another option of the headless run (listed by --help in the order added).
    void addOption(const QCommandLineOption &option);
    const QCommandLineParser &parser() const { return m_parser; }

private:
    QCommandLineParser m_parser;
    QList<QCommandLineOption> m_options;
    QCommandLineOption m_headless;
    QCommandLineOption m_help;
    QString m_error;
};
