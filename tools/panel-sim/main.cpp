/*
 * Sets up the simulator from the command line, opens the HTTP and HTTPS listeners asked for,
 * prints their base addresses and runs the event loop. A bad option or a listener that cannot open
 * ends the program with code 2 before the loop starts. Standard output carries the "listening"
 * lines, HTTP before HTTPS, and this code's own error messages go to stderr.
 */
#include "tools/panel-sim/PanelSim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

int fail(const QString &message)
{
    QTextStream(stderr) << "quelvo-panel-sim: " << message << '\n';
    return 2;
}

std::optional<quint16> portOption(const QCommandLineParser &parser, const QString &name)
{
    bool ok = false;
    // Read wider than the result so that the range can be checked: 65536 cut to 16 bits would be
    // 0, which asks for a free port. Negative or empty text fails in toUInt.
    const uint port = parser.value(name).toUInt(&ok);
    if (!ok || port > 65535)
        return std::nullopt;
    return quint16(port);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quelvo-panel-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulates the client API of a QuelvoVM control panel for demos and tests."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("config"), QStringLiteral("Servers to simulate (JSON)."),
         QStringLiteral("file")},
        {QStringLiteral("host"), QStringLiteral("Address to listen on (default 127.0.0.1)."),
         QStringLiteral("address"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("port"), QStringLiteral("HTTP port; 0 picks a free one (default 0)."),
         QStringLiteral("n"), QStringLiteral("0")},
        {QStringLiteral("https"), QStringLiteral("Serve HTTPS instead of HTTP on --port.")},
        {QStringLiteral("https-port"),
         QStringLiteral("Also serve HTTPS on this port (0 picks a free one)."),
         QStringLiteral("n")},
        {QStringLiteral("cert"), QStringLiteral("PEM certificate (chain) for HTTPS."),
         QStringLiteral("file")},
        {QStringLiteral("key"), QStringLiteral("PEM private key for HTTPS."),
         QStringLiteral("file")},
        {QStringLiteral("seed"), QStringLiteral("Seed of the usage drift (default 1)."),
         QStringLiteral("n"), QStringLiteral("1")},
        {QStringLiteral("no-drift"), QStringLiteral("Keep the usage figures fixed.")},
    });
    // Handles --help and unknown options itself and exits the program for them.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        return fail(
            QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

    PanelSim sim;
    if (parser.isSet(QStringLiteral("config"))) {
        QString error;
        if (!sim.loadConfig(parser.value(QStringLiteral("config")), &error))
            return fail(error);
    }
    sim.setDrift(!parser.isSet(QStringLiteral("no-drift")));
    bool seedOk = false;
    sim.setSeed(parser.value(QStringLiteral("seed")).toUInt(&seedOk));
    if (!seedOk)
        return fail(QStringLiteral("--seed needs a number"));

    QString hostText = parser.value(QStringLiteral("host"));
    QHostAddress host;
    // setAddress parses numeric addresses and looks up no names, so "localhost" is mapped by hand,
    // to IPv4 127.0.0.1.
    if (hostText == QLatin1String("localhost"))
        host = QHostAddress::LocalHost;
    else if (!host.setAddress(hostText))
        return fail(QStringLiteral("--host needs an IP address, not %1").arg(hostText));

    const std::optional<quint16> port = portOption(parser, QStringLiteral("port"));
    if (!port)
        return fail(QStringLiteral("--port needs a number from 0 to 65535"));
    const bool httpsOnly = parser.isSet(QStringLiteral("https"));
    const bool wantTls = httpsOnly || parser.isSet(QStringLiteral("https-port"));
    TlsFiles tls{parser.value(QStringLiteral("cert")), parser.value(QStringLiteral("key"))};
    // Checked before any listener opens, but only for the options being given.
    if (wantTls && (tls.certificate.isEmpty() || tls.privateKey.isEmpty()))
        return fail(QStringLiteral("HTTPS needs --cert and --key"));

    if (!httpsOnly && !sim.listenHttp(host, *port))
        return fail(QStringLiteral("cannot listen for HTTP: %1").arg(sim.errorString()));
    if (wantTls) {
        // With --https, the secure listener takes the --port number and --https-port is not read:
        // --https --port 8443 --https-port 9000 listens on 8443 alone. Without it, --port 8080
        // --https-port 8443 opens both.
        std::optional<quint16> tlsPort = port;
        if (!httpsOnly) {
            tlsPort = portOption(parser, QStringLiteral("https-port"));
            if (!tlsPort)
                return fail(QStringLiteral("--https-port needs a number from 0 to 65535"));
        }
        if (!sim.listenHttps(tls, host, *tlsPort))
            return fail(QStringLiteral("cannot listen for HTTPS: %1").arg(sim.errorString()));
    }

    // Tests and the demo read these lines to learn the ports.
    if (!httpsOnly)
        std::printf("listening %s\n", sim.httpBase().constData());
    if (wantTls)
        std::printf("listening %s\n", sim.httpsBase().constData());
    // Output to a pipe is buffered and exec() does not return while serving, so without the flush
    // a waiting reader would not see the ports.
    std::fflush(stdout);
    return app.exec();
}
