/*
 * Runs the simulator as a program of its own and judges it by its output, its exit code and the
 * replies on its ports. One test starts it with the demo configuration, learns the ports from the
 * lines it prints, and compares the answers over http and https. The other gives it arguments it
 * must refuse.
 */
#include "tests/panel-sim/RawHttp.h"
#include "tools/panel-sim/TestCerts.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

class CliTest : public QObject {
    Q_OBJECT

private slots:
    void servesTheDemoOverHttpAndHttps();
    void refusesBadArguments_data();
    void refusesBadArguments();
};

void CliTest::servesTheDemoOverHttpAndHttps()
{
    QTemporaryDir dir;
    const TestCerts certs = makeTestCerts(dir.path());
    QVERIFY2(certs.ok, qPrintable(certs.error));

    QProcess sim;
    // Port 0 lets the system pick a free https port, so the real one is known only from the
    // printed line. Drift is off because two replies are compared with each other below.
    sim.start(QStringLiteral(QUELVO_PANELSIM_EXE),
              {QStringLiteral("--config"), QStringLiteral(QUELVO_PANELSIM_DEMO),
               QStringLiteral("--no-drift"), QStringLiteral("--https-port"), QStringLiteral("0"),
               QStringLiteral("--cert"), certs.serverCert, QStringLiteral("--key"),
               certs.serverKey});
    QVERIFY(sim.waitForStarted());
    QList<QByteArray> lines;
    // Takes whole lines only, and also stops when the program exits, so a failed start does not
    // use up the ten seconds.
    QVERIFY(QTest::qWaitFor(
        [&] {
            while (sim.canReadLine())
                lines.append(sim.readLine().trimmed());
            return lines.size() >= 2 || sim.state() == QProcess::NotRunning;
        },
        10000));
    // Must hold before lines.at(0) and lines.at(1) are used; the http line comes first.
    QCOMPARE(lines.size(), 2);
    const QRegularExpression http(QStringLiteral(R"(^listening http://127\.0\.0\.1:(\d+)/$)"));
    const QRegularExpression https(QStringLiteral(R"(^listening https://127\.0\.0\.1:(\d+)/$)"));
    const auto httpMatch = http.match(QString::fromLatin1(lines.at(0)));
    const auto httpsMatch = https.match(QString::fromLatin1(lines.at(1)));
    QVERIFY2(httpMatch.hasMatch(), lines.at(0).constData());
    QVERIFY2(httpsMatch.hasMatch(), lines.at(1).constData());

    const QByteArray body = "key=DEMOKEY2BBBBB&hash=9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b3a291807"
                            "&action=info&hdd=true&status=true";
    RawHttp plain;
    QVERIFY(plain.connectTo(quint16(httpMatch.captured(1).toUInt())));
    plain.post(body);
    const RawReply plainReply = plain.read();
    QVERIFY(plainReply.complete);
    QVERIFY(plainReply.body.startsWith("<status>success</status><statusmsg></statusmsg>"
                                       "<vmstat>offline</vmstat><hostname>db1.example.net"));
    // 96636764160 of 107374182400 leaves 10737418240 free and makes 90 percent.
    QVERIFY(plainReply.body.endsWith("<hdd>107374182400,96636764160,10737418240,90</hdd>"));

    auto socket = std::make_unique<QSslSocket>();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // The server's certificate comes from the test's own authority, so the handshake succeeds only
    // if that one is trusted. This has to be set before connecting.
    configuration.setCaCertificates(QSslCertificate::fromPath(certs.caCert));
    socket->setSslConfiguration(configuration);
    QSignalSpy encrypted(socket.get(), &QSslSocket::encrypted);
    socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"),
                                   quint16(httpsMatch.captured(1).toUInt()));
    QVERIFY(encrypted.wait());
    // The socket is already connected and encrypted, so connectTo() is not called; RawHttp now
    // owns it and writes through the TLS layer.
    RawHttp secure(std::move(socket));
    secure.post(body);
    QCOMPARE(secure.read().body, plainReply.body);

    // The program serves until it is stopped, so it is killed and its exit code is not looked at.
    sim.kill();
    QVERIFY(sim.waitForFinished());
}

void CliTest::refusesBadArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("https without files")
        << QStringList{QStringLiteral("--https")} << QStringLiteral("--cert and --key");
    // Ports end at 65535.
    QTest::newRow("bad port") << QStringList{QStringLiteral("--port"), QStringLiteral("70000")}
                              << QStringLiteral("--port");
    QTest::newRow("bad host") << QStringList{QStringLiteral("--host"), QStringLiteral("nowhere")}
                              << QStringLiteral("--host");
    QTest::newRow("missing config")
        << QStringList{QStringLiteral("--config"), QStringLiteral("/nonexistent/sim.json")}
        << QStringLiteral("/nonexistent/sim.json");
}

void CliTest::refusesBadArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QProcess sim;
    sim.start(QStringLiteral(QUELVO_PANELSIM_EXE), arguments);
    // A program that accepted the arguments would go on serving and fail here by timeout.
    QVERIFY(sim.waitForFinished(10000));
    QCOMPARE(sim.exitCode(), 2);
    const QString error = QString::fromLocal8Bit(sim.readAllStandardError());
    QVERIFY2(error.contains(message), qPrintable(error));
    // No "listening" line may appear, as a caller would take it for a running simulator.
    QVERIFY(sim.readAllStandardOutput().isEmpty());
}

QTEST_GUILESS_MAIN(CliTest)
#include "tst_cli.moc"
