#pragma once

#include "core/ServerConfig.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <optional>

class QCommandLineParser;

// `myquelvovm servers list|add|remove|import|export`: the server list changed from the command
// line, through the same code the settings window saves with (the same checks, the same
// protection of key and hash, the same atomic save), under the same lock, so the two never
// overwrite each other's change. A running copy reads the saved list in by itself.
//
// Exit codes: 0 done, 2 the command was not understood, 1 it could not be done; each with a
// message on stderr that says what to do.
class ServersCommand {
public:
    static constexpr int BadUsageExitCode = 2;
    static constexpr int FailedExitCode = 1;
    // How long a command waits for the settings window or another command to finish.
    static constexpr int LockWaitMs = 2000;

    // dataFolder: the program's data folder (prepared for the commands that write).
    ServersCommand(QString dataFolder, FILE *out = stdout, FILE *err = stderr);

    // arguments as the program got them: the program, "servers", the command and its own.
    int run(const QStringList &arguments);

private:
    int list(const QStringList &arguments);
    int add(const QStringList &arguments);
    int remove(const QStringList &arguments);
    int import(const QStringList &arguments);
    int exportTo(const QStringList &arguments);

    // Under the lock: the list as saved, changed by `edit` (which returns why it cannot be, or
    // nothing), and saved again.
    int change(const std::function<QString(QList<ServerConfig> &)> &edit);
    // Reads a command's own arguments: the exit code when that is all (its help was asked for,
    // or they were not understood), nothing when the command is to be done.
    std::optional<int> answerOrRead(QCommandLineParser &parser, const QStringList &arguments,
                                    int positionals, const QString &command,
                                    const std::function<QString()> &help) const;
    int usage(const QString &problem, const QString &command = {}) const;
    int failed(const QString &problem) const;
    void print(FILE *stream, const QString &text) const;

    QString m_dataFolder;
    FILE *m_out;
    FILE *m_err;
};
