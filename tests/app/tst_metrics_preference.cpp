/*
 * Runs the whole program on a folder of its own and checks that its metrics endpoint follows the
 * preference. A case writes the server list, sets up a DialogScript and then constructs the
 * Application, which starts the endpoint by itself when the preference is already saved. Otherwise
 * the preference is changed through the Preferences window with setMetrics(). The outcome is read
 * from the port that metricsPort() gives, 0 when nothing serves, from the page fetched at that
 * port and from the libraries mapped into the process.
 */
#include "app/Application.h"
#include "app/MonitorWiring.h"
#include "gui/desktop/PreferencesWindow.h"
#include "gui/widgets/TrkGlassButton.h"
#include "gui/windows/MainWindow.h"
#include "storage/settings/DesktopPreferences.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/SimServers.h"
#include "tools/panel-sim/PanelSim.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <sys/stat.h>

// "Serve metrics for Prometheus" in the Preferences window of the desktop program: off by
// default with nothing of the endpoint loaded, on at once when ticked, off again when not.
class MetricsPreferenceTest : public QObject {
    Q_OBJECT
private slots:
    void servesWhileThePreferenceIsOn();
    void refusesWhatCannotBeServedSafely_data();
    void refusesWhatCannotBeServedSafely();
    void servesFromTheStartWhenSaved();
};

namespace {

// Whether a library whose file name holds this text is mapped into the test's process.
bool mapped(const QByteArray &name)
{
    // Linux lists every mapped file here with its path. A list that can't be opened reads as "not
    // mapped", so the check that expects true is what shows the list is readable.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

// The page, or an empty text when nothing answers.
QByteArray page(quint16 port)
{
    if (port == 0)
        return {};
    QNetworkAccessManager network;
    QNetworkReply *reply =
        network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port))));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // An HTTP error status is a reply error too, so a refusal, a timeout after 10 seconds and a
    // dead port all come back as the empty text.
    const QByteArray body = finished.wait(10000) && reply->error() == QNetworkReply::NoError
                                ? reply->readAll()
                                : QByteArray();
    delete reply;
    return body;
}

void setMetrics(PreferencesWindow &preferences, bool on, const QString &address,
                const QString &tokenFile = {})
{
    // A click toggles, so it is made only when the box differs from what is wanted. It lands 6
    // pixels from the left, on the indicator: the middle of a box wider than its text can miss the
    // part that reacts to clicks.
    if (preferences.serveMetricsBox->isChecked() != on)
        QTest::mouseClick(preferences.serveMetricsBox, Qt::LeftButton, {},
                          QPoint(6, preferences.serveMetricsBox->height() / 2));
    preferences.metricsAddressEdit->setText(address);
    preferences.metricsTokenEdit->setText(tokenFile);
    QTest::mouseClick(preferences.okButton, Qt::LeftButton);
}

}  // namespace

void MetricsPreferenceTest::servesWhileThePreferenceIsOn()
{
    PanelSim sim;
    sim.setDrift(false);
    sim.addServer(simServer("Key-7f3a", "Hash-c29e"));
    sim.server("Key-7f3a")->hostname = "alpha.example";
    QVERIFY(sim.listenHttp());
    AppFolder folder;
    folder.writeServers({AppFolder::vm("alpha", sim.httpBase(), "Key-7f3a", "Hash-c29e", true, 1)});
    DialogScript dialogs;
    Application program;
    TQuelVM &window = program.window();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Off by default, and nothing of the endpoint is loaded.
    QCOMPARE(program.monitor().metricsPort(), quint16(0));
    QVERIFY(!mapped("myquelvovm-metrics"));
    QVERIFY(!mapped("libcivetweb"));

    QVERIFY(withPreferences(window, [&](PreferencesWindow &preferences) {
        QCOMPARE(preferences.serveMetricsBox->text(),
                 QStringLiteral("Serve metrics for Prometheus"));
        QVERIFY(!preferences.serveMetricsBox->isChecked());
        QVERIFY(!preferences.metricsAddressEdit->isEnabled());
        QCOMPARE(preferences.metricsAddressEdit->text(), QStringLiteral("127.0.0.1:9787"));
        // Port 0 lets the system choose a free port, so the test cannot collide with another
        // program; the real one is read from metricsPort() below.
        setMetrics(preferences, true, QStringLiteral("127.0.0.1:0"));
        QTRY_VERIFY(!preferences.isVisible());
    }));
    QVERIFY2(dialogs.asked.isEmpty(), qPrintable(dialogs.texts().join(u'\n')));
    const quint16 port = program.monitor().metricsPort();
    QVERIFY(port != 0);
    QVERIFY(mapped("myquelvovm-metrics"));

    window.bStartMonitorClick();
    // The page can be served before the first poll is answered, so it is fetched anew until the
    // server's line says 1.
    QTRY_VERIFY_WITH_TIMEOUT(page(port).contains("quelvo_server_up{server=\"alpha\",panel=\""
                                                 + sim.httpBase() + "\"} 1"),
                             10000);
    const QByteArray shown = page(port);
    QVERIFY(shown.contains("hostname=\"alpha.example\""));
    QVERIFY(!shown.contains("Key-7f3a") && !shown.contains("Hash-c29e"));

    QVERIFY(withPreferences(window, [&](PreferencesWindow &preferences) {
        QVERIFY(preferences.serveMetricsBox->isChecked());
        // The preference keeps the 0 that was typed, not the port the system chose for it.
        QCOMPARE(preferences.metricsAddressEdit->text(), QStringLiteral("127.0.0.1:0"));
        setMetrics(preferences, false, QStringLiteral("127.0.0.1:0"));
        QTRY_VERIFY(!preferences.isVisible());
    }));
    QCOMPARE(program.monitor().metricsPort(), quint16(0));
    // Asked at the port remembered from before: metricsPort() is 0 by now, and page(0) is empty
    // without asking anyone.
    QVERIFY(page(port).isEmpty());
}

void MetricsPreferenceTest::refusesWhatCannotBeServedSafely_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("tokenMode");  // 0: no token file
    QTest::addColumn<QString>("message");
    QTest::newRow("any address without a token") << "0.0.0.0:9787" << 0 << "needs a token file";
    // Same address as the row above, now with a token file, so that the mode alone is refused:
    // 0644 gives others the read bit (0004).
    QTest::newRow("token file open to others")
        << "0.0.0.0:9787" << 0644 << "read or written by others";
    QTest::newRow("not an address") << "localhost:9787" << 0 << "is no IP address";
    QTest::newRow("no port") << "127.0.0.1" << 0 << "has no port";
}

void MetricsPreferenceTest::refusesWhatCannotBeServedSafely()
{
    QFETCH(QString, address);
    QFETCH(int, tokenMode);
    QFETCH(QString, message);
    AppFolder folder;
    folder.writeServers({});
    QString tokenFile;
    if (tokenMode != 0) {
        tokenFile = folder.path() + QStringLiteral("token");
        QFile file(tokenFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("a-token\n");
        file.close();
        // A new file's mode depends on the process's umask, so the mode under test is set
        // explicitly.
        QCOMPARE(::chmod(QFile::encodeName(tokenFile).constData(), mode_t(tokenMode)), 0);
    }
    DialogScript dialogs;
    Application program;
    TQuelVM &window = program.window();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    bool stayedOpen = false;
    QVERIFY(withPreferences(window, [&](PreferencesWindow &preferences) {
        setMetrics(preferences, true, address, tokenFile);
        // The box is answered; the window stays open with what was typed.
        QTRY_COMPARE(dialogs.asked.size(), 1);
        stayedOpen = preferences.isVisible();
        QCOMPARE(preferences.metricsAddressEdit->text(), address);
    }));
    QVERIFY(stayedOpen);
    QVERIFY2(dialogs.asked.constFirst().text.contains(message),
             qPrintable(dialogs.asked.constFirst().text));
    QVERIFY(!dialogs.asked.constFirst().text.contains(u"a-token"));
    QCOMPARE(program.monitor().metricsPort(), quint16(0));
    // Read afresh from the folder: a refused choice is not saved either.
    QVERIFY(!DesktopPreferences(folder.path()).serveMetrics());
}

void MetricsPreferenceTest::servesFromTheStartWhenSaved()
{
    AppFolder folder;
    folder.writeServers({});
    DesktopPreferences saved(folder.path());
    saved.setServeMetrics(true);
    saved.setMetricsAddress(QStringLiteral("127.0.0.1:0"));
    QString error;
    QVERIFY(saved.save(&error));
    DialogScript dialogs;
    Application program;
    // Read without waiting: the endpoint is up once the constructor returns.
    const quint16 port = program.monitor().metricsPort();
    QVERIFY(port != 0);
    // With no servers in the list the build line is what proves the page; its version has to
    // change along with the program's.
    QVERIFY(page(port).contains("quelvo_build_info{version=\"0.5\"} 1"));
    QVERIFY(dialogs.asked.isEmpty());
}

QTEST_MAIN(MetricsPreferenceTest)
#include "tst_metrics_preference.moc"
