/*
 * Runs the whole program against a simulated HTTPS panel and a recording notification service, and
 * checks what the window, the boxes, the notices and the file of trusted keys show. Each test
 * calls startPanel() with one certificate pair and then openProgram(), which needs the panel's
 * address for the server file. Polls are requested with pollAll() and finish in the event loop, so
 * results are awaited. The count of requests the panel received shows whether anything was sent
 * after a refused handshake.
 */
#include "app/AppData.h"
#include "app/Application.h"
#include "core/MonitorSession.h"
#include "gui/widgets/TXiPanel.h"
#include "gui/widgets/TrkGlassButton.h"
#include "gui/widgets/TextLabel.h"
#include "gui/windows/MainWindow.h"
#include "gui/windows/SettingsWindow.h"
#include "gui/windows/TileStrip.h"
#include "net/CurlNetwork.h"
#include "storage/history/ServerIdentity.h"
#include "storage/settings/KeyProtection.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/NotificationService.h"
#include "tests/support/SessionBusMain.h"
#include "tests/support/SimServers.h"
#include "tools/panel-sim/PanelSim.h"
#include "tools/panel-sim/TestCerts.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/stat.h>

namespace {

// The longest wait in milliseconds; the QTRY macros go on as soon as their condition holds, so a
// passing run rarely comes near it.
constexpr int Wait = 15000;

// A file that cannot be opened reads as empty, the same as an empty one; tests that care about the
// difference check that the file exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Panels over https as the user meets them in the window: a certificate that expires soon, one
// that expired, one no authority vouches for (trusted through the box), then another key on
// the same address, and the trusted key shown and forgotten in the settings window.
class CertificateTrustTest : public QObject {
    Q_OBJECT
public:
    explicit CertificateTrustTest(const QString &busAddress) : m_address(busAddress) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tooltipTellsUntilWhenTheCertificateHolds();
    void expiredCertificateIsRefusedWithoutOffer();
    void selfSignedPanelIsTrustedOnlyByTheUser();
    void wrongHostNameIsNotOffered();
    void hostileKeysFileIsToldOnceAndTrustsNothing();

private:
    // Port 0 lets the system pick a free one; a given port brings a panel back at an address the
    // program already knows.
    void startPanel(const QString &certificate, const QString &key, quint16 port = 0);
    void openProgram(bool twoServers = false);
    // Reads the global list, so it is valid only after openProgram().
    TQuelvoVM *entry() const { return ServerList->at(0); }
    // Built anew on each call, because every test gets its own AppDataDir.
    QString pinFile() const { return AppDataDir + QStringLiteral("PinnedKeys.txt"); }

    QString m_address;
    // Makes each connection name unique: connectToBus() would hand back the existing connection
    // for a name already in use.
    int m_services = 0;
    std::unique_ptr<NotificationService> m_service;
    // Shared by all tests, unlike m_folder: the certificates are made once and only read
    // afterwards.
    QTemporaryDir m_certDir;
    TestCerts m_certs;
    std::unique_ptr<AppFolder> m_folder;
    std::unique_ptr<PanelSim> m_sim;
    std::unique_ptr<Application> m_program;
    // Owned by m_program, and cleared together with it.
    TQuelVM *m_window = nullptr;
};

void CertificateTrustTest::initTestCase()
{
    QVERIFY(m_certDir.isValid());
    m_certs = makeTestCerts(m_certDir.path());
    QVERIFY2(m_certs.ok, qPrintable(m_certs.error));
}

// The notification service and the certificate authority have to be in place before a test creates
// the program, so that its first poll already meets both.
void CertificateTrustTest::init()
{
    QDBusConnection connection =
        QDBusConnection::connectToBus(m_address, QStringLiteral("service-%1").arg(++m_services));
    QVERIFY(connection.isConnected());
    m_service = std::make_unique<NotificationService>(connection);
    QVERIFY(m_service->start());
    m_folder = std::make_unique<AppFolder>();
    // The test CA stands for the authorities the system knows.
    CurlNetwork::instance().setCaFile(m_certs.caCert.toLocal8Bit());
}

void CertificateTrustTest::cleanup()
{
    // The program goes first, while the panel, folder and notification service it uses still
    // exist.
    m_program.reset();
    m_window = nullptr;
    m_sim.reset();
    m_folder.reset();
    m_service.reset();
    // The network object is shared by the whole process, so the test authority is taken out again.
    CurlNetwork::instance().setCaFile({});
}

void CertificateTrustTest::startPanel(const QString &certificate, const QString &key, quint16 port)
{
    m_sim = std::make_unique<PanelSim>();
    m_sim->setDrift(false);
    // Both servers exist on the panel in every test; openProgram() decides how many of them the
    // program lists.
    m_sim->addServer(simServer("web1"));
    m_sim->addServer(simServer("web2"));
    QVERIFY2(m_sim->listenHttps({certificate, key}, QHostAddress::LocalHost, port),
             qPrintable(m_sim->errorString()));
}

// Needs a running panel. The servers are listed as not monitored, and the tests ask for each poll
// with pollAll(), which keeps the request counts predictable.
void CertificateTrustTest::openProgram(bool twoServers)
{
    QList<QByteArray> blocks{
        AppFolder::vm("web1", m_sim->httpsBase(), "web1", "web1-hash", false, 60)};
    if (twoServers)
        blocks << AppFolder::vm("web2", m_sim->httpsBase(), "web2", "web2-hash", false, 60);
    m_folder->writeServers(blocks);
    m_program = std::make_unique<Application>();
    m_window = &m_program->window();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void CertificateTrustTest::tooltipTellsUntilWhenTheCertificateHolds()
{
    startPanel(m_certs.soonCert, m_certs.soonKey);
    openProgram(true);
    m_program->session().pollAll();
    QTRY_VERIFY_WITH_TIMEOUT(
        m_window->tileToolTipFor(entry()).contains(QStringLiteral("Certificate")), Wait);
    // Read from the certificate file itself, so the expected date does not depend on what the
    // program shows.
    const QDateTime notAfter = notAfterOf(m_certs.soonCert);
    QVERIFY(notAfter.isValid());
    const QString line = QStringLiteral("Certificate valid until ")
                         + notAfter.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // Splitting into lines demands the whole line, not just a part of a longer one.
    QVERIFY2(m_window->tileToolTipFor(entry()).split(QLatin1Char('\n')).contains(line),
             qPrintable(m_window->tileToolTipFor(entry())));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->tileToolTipFor(ServerList->at(1)).contains(line), Wait);
    QVERIFY(m_window->statusText().startsWith(QStringLiteral("Online")));
    QVERIFY(!m_window->trustCertificateAction()->isVisible());

    // One warning for the panel both servers are on, and none again the same day.
    QTRY_COMPARE_WITH_TIMEOUT(m_service->calls().size(), 1, Wait);
    const NotificationService::Call call = m_service->calls().first();
    QCOMPARE(call.summary, QStringLiteral("web1: the panel's certificate expires in 3 days"));
    QVERIFY2(
        call.body.contains(QStringLiteral("is valid until ")
                           + notAfter.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))),
        qPrintable(call.body));
    // In the desktop notification standard, urgency 1 is normal and 2 is critical.
    QCOMPARE(call.hints.value(QStringLiteral("urgency")).toInt(), 1);
    // Set up after the first round, so it counts only the second: one reply for each of the two
    // servers. Once both are in, the number of notices must still be 1.
    QSignalSpy replies(&m_program->session().list(), &TServerList::replyDone);
    m_program->session().pollAll();
    QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 2, Wait);
    QCOMPARE(m_service->calls().size(), 1);
}

void CertificateTrustTest::expiredCertificateIsRefusedWithoutOffer()
{
    startPanel(m_certs.expiredCert, m_certs.expiredKey);
    openProgram(true);
    m_program->session().pollAll();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->statusText().startsWith(QStringLiteral("ERROR: ")), Wait);
    QVERIFY2(m_window->statusText().contains(QStringLiteral("certificate has expired")),
             qPrintable(m_window->statusText()));
    // Trusting an expired certificate would mend nothing: it is not offered.
    QVERIFY(!m_window->statusText().contains(QStringLiteral("Trust this certificate")));
    QVERIFY(!m_window->trustCertificateAction()->isVisible());
    QVERIFY(!m_window->VMpanel->tileOf(entry())->actions().first()->isVisible());
    QVERIFY(!m_window->tileToolTipFor(entry()).contains(QStringLiteral("Certificate valid")));
    // The handshake fails before any HTTP request is written, so the panel has counted none.
    QCOMPARE(m_sim->totalRequests(), 0);

    // Told loudly, once for the panel.
    QTRY_VERIFY_WITH_TIMEOUT(m_service->summaries().contains(
                                 QStringLiteral("web1: the panel's certificate has expired")),
                             Wait);
    // Other notices may arrive as well; only those about the certificate have to be critical.
    for (const NotificationService::Call &call : m_service->calls()) {
        if (call.summary.contains(QStringLiteral("certificate")))
            QCOMPARE(call.hints.value(QStringLiteral("urgency")).toInt(), 2);
    }
    // Both servers were refused, yet there is one notice, because they share a panel.
    QCOMPARE(m_service->summaries().filter(QStringLiteral("certificate")).size(), 1);
}

void CertificateTrustTest::selfSignedPanelIsTrustedOnlyByTheUser()
{
    startPanel(m_certs.untrustedCert, m_certs.untrustedKey);
    // Remembered because a second panel takes over this same port further down.
    const quint16 port = m_sim->httpsPort();
    openProgram();
    DialogScript boxes;

    // Refused, and the reason offers to trust it.
    m_program->session().pollAll();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->statusText().startsWith(QStringLiteral("ERROR: ")), Wait);
    QVERIFY2(m_window->statusText().contains(
                 QStringLiteral("certificate could not be verified: SSL certificate problem: "
                                "self-signed certificate")),
             qPrintable(m_window->statusText()));
    QVERIFY(m_window->statusText().contains(QStringLiteral("\"Trust this certificate\u2026\"")));
    QAction *trust = m_window->trustCertificateAction();
    QVERIFY(trust->isVisible());
    QCOMPARE(trust->text(), QStringLiteral("Trust this certificate\u2026"));
    // With this policy, Qt builds the label's context menu from the actions added to it.
    QCOMPARE(m_window->Label13->contextMenuPolicy(), Qt::ActionsContextMenu);
    QCOMPARE(m_sim->totalRequests(), 0);

    // The keys reach it too, while it is offered.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    // Queued before the key press, because the handler answers a box the moment it is asked.
    boxes.answerNext(false);
    QTest::keyClick(m_window, Qt::Key_T, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.asked.size(), 1, Wait);
    // Forgets the box opened by the key, so the counts below start from 1 again.
    boxes.asked.clear();

    // The box shows what to compare; No trusts nothing.
    const QByteArray hash = publicKeyHashOf(m_certs.untrustedCert);
    QCOMPARE(hash.size(), 32);
    // 32 bytes as hex pairs joined by colons make 32 * 2 + 31 = 95 characters.
    const QString fingerprint = QString::fromLatin1(hash.toHex(':').toUpper());
    boxes.answerNext(false);
    trust->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.asked.size(), 1, Wait);
    const Dialogs::Request box = boxes.asked.first();
    QCOMPARE(box.kind, Dialogs::Kind::Confirm);
    QVERIFY(box.text.startsWith(QStringLiteral("Trust this certificate for web1?")));
    QVERIFY(box.text.contains(QStringLiteral("Subject: CN=127.0.0.1\nIssuer: CN=127.0.0.1\n")));
    QVERIFY(box.text.contains(QStringLiteral("Valid from ")));
    // The box shows the fingerprint on two lines. The first 16 bytes take 16 * 2 + 15 = 47
    // characters; the colon at index 47 gives way to the line break, and the other 47 characters
    // start at index 48.
    QVERIFY2(box.text.contains(fingerprint.left(47) + QLatin1Char('\n') + fingerprint.mid(48)),
             qPrintable(box.text));
    QVERIFY(!QFile::exists(pinFile()));
    QCOMPARE(m_sim->totalRequests(), 0);  // reading the certificate sent nothing

    // Yes pins the server to that key, and it is polled again at once, now with success.
    boxes.answerNext(true);
    trust->trigger();
    // The refused box is still in the list, so this one is the second.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.asked.size(), 2, Wait);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->statusText().startsWith(QStringLiteral("Online")), Wait);
    // The only request so far: each earlier poll ended in the handshake, and reading the
    // certificate sent none.
    QCOMPARE(m_sim->requestCount("web1"), 1);
    QVERIFY(!trust->isVisible());
    QVERIFY(m_window->tileToolTipFor(entry()).contains(QStringLiteral("Certificate valid until")));

    // The file: owner-only, the salt, and one line naming the server by its keyed hash.
    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(pinFile()).constData(), &status), 0);
    // The mask drops the file type and keeps the permission bits along with setuid, setgid and
    // sticky, so none of those may be set either.
    QCOMPARE(status.st_mode & 07777, mode_t(0600));
    const QByteArray pins = readFile(pinFile());
    const QList<QByteArray> lines = pins.split('\n');
    // Three lines, each ended by a newline, split into four pieces, the last one empty.
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[1].startsWith("salt "));
    // Skips the five characters of "salt " and decodes the rest from hex.
    const QByteArray salt = QByteArray::fromHex(lines[1].mid(5));
    // Derives the identity again from the account key, the salt in the file, the panel's address
    // and the server's key. An equal digest shows that the line belongs to this server, although
    // the file does not name it.
    const QByteArray accountKey =
        KeyProtection::forWriting().derivedKey(KeyProtection::Purpose::PinnedKeyIdentity);
    const ServerIdentity server =
        ServerIdentity::derive(accountKey, salt, m_sim->httpsBase(), "web1");
    QVERIFY2(
        lines[2].startsWith("pin " + server.digest.toHex() + " sha256//" + hash.toBase64() + ' '),
        lines[2].constData());
    // Neither the name nor the key of the server may appear in readable form; both are "web1"
    // here.
    QVERIFY(!pins.contains("web1"));

    // Another self-signed key on the same address: a loud failure, and nothing re-trusted.
    m_sim.reset();
    startPanel(m_certs.otherUntrustedCert, m_certs.otherUntrustedKey, port);
    QSignalSpy replies(&m_program->session().list(), &TServerList::replyDone);
    // Polled twice, so that the first refusal cannot quietly lead to acceptance on the second. The
    // spy is never cleared, so its size equals the number of the poll.
    for (int poll = 1; poll <= 2; ++poll) {
        m_program->session().pollAll();
        QTRY_COMPARE_WITH_TIMEOUT(replies.size(), poll, Wait);
        QVERIFY2(m_window->statusText().contains(
                     QStringLiteral("The panel's certificate changed since you trusted it")),
                 qPrintable(m_window->statusText()));
        QVERIFY(trust->isVisible());
        QCOMPARE(m_sim->totalRequests(), 0);
        // Compared byte for byte: a refused key must leave the file exactly as it was.
        QCOMPARE(readFile(pinFile()), pins);
    }
    // The box tells that the key changed.
    boxes.answerNext(false);
    trust->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.asked.size(), 3, Wait);
    QVERIFY(boxes.asked.last().text.contains(QStringLiteral("changed since you trusted it")));
    // Shows the first 16 bytes of the new key's fingerprint, so the user compares the key now in
    // use and not the one trusted before.
    QVERIFY(boxes.asked.last().text.contains(QString::fromLatin1(
        publicKeyHashOf(m_certs.otherUntrustedCert).toHex(':').toUpper().left(47))));

    // The settings window shows the key trusted for the server, and forgets it.
    bool shown = false;
    bool hiddenAfter = false;
    // Prepared before bSettingsClick(), which does not return until the settings window closes.
    // The findings go into flags checked afterwards, because a failed QVERIFY in here would leave
    // only this function, with the window still open and the test stuck.
    onNextModal([&](QWidget *modal) {
        auto *settings = qobject_cast<TvmSettings *>(modal);
        if (!settings)
            return;
        settings->ComboBox1->setCurrentIndex(2);
        // Changing the index from code does not count as a user's choice, so the handler is called
        // directly.
        settings->ComboBox1Select();
        shown = settings->trustedKeyLabel->isVisible() && settings->forgetKeyButton->isVisible()
                && settings->trustedKeyLabel->toolTip().contains(fingerprint);
        // The answer has to be waiting before the click, as the question comes up while the click
        // is handled.
        boxes.answerNext(true);
        QTest::mouseClick(settings->forgetKeyButton, Qt::LeftButton);
        hiddenAfter = !settings->trustedKeyLabel->isVisible();
        settings->close();
    });
    m_window->bSettingsClick();
    QVERIFY(shown);
    QVERIFY(hiddenAfter);
    QVERIFY(boxes.asked.last().text.startsWith(QStringLiteral("Stop trusting the key of web1")));
    // The newline before "pin" makes this match only the start of a line; the salt may stay in the
    // file.
    QVERIFY(!readFile(pinFile()).contains("\npin "));
    // The entry in memory has to drop the key too, not only the file.
    QVERIFY(entry()->pinnedKey().isEmpty());

    // Without the key, the panel is checked against the authorities again.
    m_program->session().pollAll();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->statusText().contains(QStringLiteral("self-signed")), Wait);
    QCOMPARE(m_sim->totalRequests(), 0);
}

void CertificateTrustTest::wrongHostNameIsNotOffered()
{
    // A certificate for another host name: no pin could mend it, and none is offered.
    startPanel(m_certs.wrongHostCert, m_certs.wrongHostKey);
    openProgram();
    DialogScript boxes;
    m_program->session().pollAll();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->statusText().startsWith(QStringLiteral("ERROR: ")), Wait);
    QVERIFY2(m_window->statusText().contains(QStringLiteral("certificate could not be verified")),
             qPrintable(m_window->statusText()));
    QVERIFY(!m_window->statusText().contains(QStringLiteral("Trust this certificate")));
    QVERIFY(!m_window->trustCertificateAction()->isVisible());
    // No answers were queued: the error is told in the status text, without any box.
    QVERIFY(boxes.asked.isEmpty());
    QVERIFY(!QFile::exists(pinFile()));
}

void CertificateTrustTest::hostileKeysFileIsToldOnceAndTrustsNothing()
{
    startPanel(m_certs.untrustedCert, m_certs.untrustedKey);
    // A line that looks like a pin for every server, and a salt: none of it names this server
    // as the program would, and the bad line is told.
    QFile file(pinFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("salt " + QByteArray(64, 'a') + "\npin * sha256//"
               + publicKeyHashOf(m_certs.untrustedCert).toBase64() + " 2027-01-01T00:00:00Z\n");
    // Closing flushes the buffered text, so the program finds the complete file when it starts.
    file.close();
    // The same owner-only mode the program gives this file when it writes it.
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Has to exist before the program, whose complaint about the file comes while it is being
    // opened.
    DialogScript boxes;
    openProgram();
    QCOMPARE(boxes.asked.size(), 1);
    QVERIFY2(boxes.asked.first().text.contains(QStringLiteral("(line 2)")),
             qPrintable(boxes.asked.first().text));
    QVERIFY(entry()->pinnedKey().isEmpty());
    m_program->session().pollAll();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->statusText().contains(QStringLiteral("self-signed")), Wait);
    QCOMPARE(m_sim->totalRequests(), 0);
    // Still the one box from the start: polling does not repeat the complaint.
    QCOMPARE(boxes.asked.size(), 1);
}

QUELVO_SESSION_BUS_TEST_MAIN(CertificateTrustTest)
#include "tst_certificate_trust.moc"
