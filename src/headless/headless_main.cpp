/*
 * Starts the program without a window, in one of two ways. With "servers" as the first argument,
 * one command on the server list is run and its exit code returned. Otherwise the options are
 * checked, then the application object, the data folder and the runner are set up in that order,
 * the metrics endpoint is added if asked for, and the event loop runs until a quit is requested.
 * Bad usage gives exit code 2, a failed start 1.
 */
#include "ProgramInfo.h"
#include "app/AppData.h"
#include "app/CoreDumps.h"
#include "app/QuitSignals.h"
#include "headless/HeadlessCommandLine.h"
#include "headless/HeadlessRunner.h"
#include "headless/ServersCommand.h"
#include "metrics/EndpointSettings.h"
#include "metrics/MetricsService.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

// The same value as ServersCommand uses, so that bad usage looks alike to a script in both ways of
// running.
constexpr int BadUsageExitCode = 2;

void print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// Works from argc and argv, because runWithoutWindow() reads its options before there is a
// QCoreApplication to ask.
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
    const QCommandLineOption metricsOption(
        QStringLiteral("metrics"),
        QStringLiteral("Serve the servers' figures for Prometheus at GET "
                       "http://ADDRESS:PORT/metrics, e.g. 127.0.0.1:9787 or [::1]:9787."),
        QStringLiteral("ADDRESS:PORT"));
    const QCommandLineOption tokenOption(
        QStringLiteral("metrics-token-file"),
        QStringLiteral("Ask every metrics request for this file's first line as its bearer "
                       "token; needed for any address but loopback. The file must be yours "
                       "and readable by you alone."),
        QStringLiteral("FILE"));
    commandLine.addOption(metricsOption);
    commandLine.addOption(tokenOption);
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
    const QCommandLineParser &options = commandLine.parser();
    const bool serveMetrics = options.isSet(metricsOption);
    MetricsEndpointOptions metrics;
    // A token file without an endpoint is refused and not ignored, so that a forgotten --metrics
    // is noticed.
    if (options.isSet(tokenOption) && !serveMetrics) {
        print(stderr,
              QStringLiteral("%1: --metrics-token-file is for --metrics.\n").arg(ExecutableName));
        return BadUsageExitCode;
    }
    QString refused;
    // Runs before the data folder is prepared, so a mistyped address ends the program with nothing
    // set up. Without --metrics-token-file the second value is an empty string.
    if (serveMetrics
        && !endpointOptionsFrom(options.value(metricsOption), options.value(tokenOption), &metrics,
                                &refused)) {
        print(stderr, QStringLiteral("%1: %2\n").arg(ExecutableName, refused));
        return BadUsageExitCode;
    }

    QCoreApplication app(argc, argv);
    QuitSignals quitSignals;
    // Makes app.exec() below return 0, so the function is left in the ordinary way and the
    // runner's destructor gets to write out the history.
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app,
                     [] { QCoreApplication::exit(0); });

    const QString configFolder = GetAppDataFolder();
    AppDataDir = dataDirFor(configFolder);
    const DataFolderResult folder = prepareDataFolder(AppDataDir, configFolder);
    if (!folder.ok) {
        print(stderr, QStringLiteral("%1: %2\n").arg(ExecutableName, folder.message));
        return 1;
    }
    // Declared after the application and the quit handler, so it is destroyed before both of them,
    // on the early returns too.
    HeadlessRunner runner(AppDataDir);
    // Whatever observes the run (something that hands its figures on) is attached to the
    // runner here, before it starts, so that it sees every server from the first poll.
    QString why;
    if (!runner.start(&why)) {
        print(stderr, QStringLiteral("%1: %2\n").arg(ExecutableName, why));
        return 1;
    }
    if (serveMetrics) {
        const bool withToken = !metrics.token.isEmpty();
        std::unique_ptr<MetricsService> service =
            MetricsService::start(runner.session(), metrics, &why);
        // Only the endpoint's hash of it is kept.
        metrics.token.fill('\0');
        // An endpoint that was asked for but cannot start ends the run; the program does not go on
        // polling without it.
        if (!service) {
            print(stderr, QStringLiteral("%1: %2\n").arg(ExecutableName, why));
            return 1;
        }
        const bool v6 = metrics.address.contains(':');
        runner.tell(QStringLiteral("Serving metrics at http://%1%2%3:%4/metrics%5")
                        .arg(v6 ? QStringLiteral("[") : QString(),
                             QString::fromLatin1(metrics.address),
                             v6 ? QStringLiteral("]") : QString())
                        .arg(service->port())
                        .arg(withToken ? QStringLiteral(" (bearer token asked for)") : QString()));
        // The runner owns the service from here on and destroys it before the session it was
        // started with.
        runner.attach(std::move(service));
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
    // Empty when no command was given; no folder is prepared then, and run() answers with a usage
    // message.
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
    // Only the exact word in first place counts; after another option it goes to the option parser
    // of runWithoutWindow().
    if (argc > 1 && qstrcmp(argv[1], "servers") == 0)
        return changeServerList(argc, argv);
    return runWithoutWindow(argc, argv);
}
