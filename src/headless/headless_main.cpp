#include "ProgramInfo.h"
#include "app/AppData.h"
#include "app/CoreDumps.h"
#include "app/QuitSignals.h"
#include "headless/HeadlessCommandLine.h"
#include "headless/HeadlessRunner.h"
#include "headless/ServersCommand.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

constexpr int BadUsageExitCode = 2;

void print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

QStringList argumentsOf(int argc, char **argv)
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list += QString::fromLocal8Bit(argv[i]);
    return list;
}

int runWithoutWindow(int argc, char **argv)
{
    HeadlessCommandLine commandLine;
    switch (commandLine.read(argumentsOf(argc, argv))) {
    case HeadlessCommandLine::Request::ShowHelp:
        print(stdout, commandLine.helpText());
        return 0;
    case HeadlessCommandLine::Request::BadUsage:
        print(stderr, QStringLiteral("%1: %2\nTry '%1 --headless --help' for the options.\n")
                          .arg(ExecutableName, commandLine.errorText()));
        return BadUsageExitCode;
    case HeadlessCommandLine::Request::Run:
        break;
    }

    QCoreApplication app(argc, argv);
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app,
                     [] { QCoreApplication::exit(0); });

    const QString configFolder = GetAppDataFolder();
    AppDataDir = dataDirFor(configFolder);
    const DataFolderResult folder = prepareDataFolder(AppDataDir, configFolder);
    if (!folder.ok) {
        print(stderr, QStringLiteral("%1: %2\n").arg(ExecutableName, folder.message));
        return 1;
    }
    HeadlessRunner runner(AppDataDir);
    // Whatever observes the run (something that hands its figures on) is attached to the
    // runner here, before it starts, so that it sees every server from the first poll.
    QString why;
    if (!runner.start(&why)) {
        print(stderr, QStringLiteral("%1: %2\n").arg(ExecutableName, why));
        return 1;
    }
    return app.exec();
}

int changeServerList(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The lock file names the program that holds it.
    QCoreApplication::setApplicationName(ExecutableName);
    const QStringList arguments = argumentsOf(argc, argv);
    const QString configFolder = GetAppDataFolder();
    AppDataDir = dataDirFor(configFolder);
    const QString command = arguments.value(2);
    // The commands that write make the folder as the desktop program does at its first start.
    if (command == u"add" || command == u"import" || command == u"remove") {
        const DataFolderResult folder = prepareDataFolder(AppDataDir, configFolder);
        if (!folder.ok) {
            print(stderr, QStringLiteral("%1: %2\n").arg(ExecutableName, folder.message));
            return ServersCommand::FailedExitCode;
        }
    }
    return ServersCommand(AppDataDir).run(arguments);
}

}  // namespace

int main(int argc, char *argv[])
{
    // The memory holds the API keys in plain text: never in a core file.
    disableCoreDumps();
    if (argc > 1 && qstrcmp(argv[1], "servers") == 0)
        return changeServerList(argc, argv);
    return runWithoutWindow(argc, argv);
}
