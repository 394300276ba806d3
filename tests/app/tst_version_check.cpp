/*
 * Clicks the main window's version button and its two links, then checks which boxes appear and
 * which addresses would be opened. A simulated maker site holds the reply, DialogScript answers
 * the boxes in the order queued and records them, and UrlCatcher records opened addresses. Each
 * test therefore sets reply and answers before it clicks. The check runs through the event loop,
 * so results are awaited with QTRY macros rather than read straight after the click. Every test
 * gets its own program and folder from init.
 */
#include "app/Application.h"
#include "gui/widgets/ClickableLabel.h"
#include "gui/windows/MainWindow.h"
#include "core/MakerSite.h"
#include "net/CurlNetwork.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/MakerSiteStandIn.h"
#include "gui/widgets/TrkGlassButton.h"

#include <QTcpServer>
#include <QTest>

class VersionCheckTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void answersByReply_data();
    void answersByReply();
    void yesOpensProductPageAndEnds();
    void noLeavesProgramRunning();
    void reportsHttpError();
    void reportsMissingSite();
    void linksOpenMakerPages();
    void checksWhileTheWindowGoesOn();
    void secondClickWhileCheckingDoesNothing();
    void closingTheWindowEndsTheCheck();

private:
    // Declared before the program, so that it is destroyed after it even if cleanup has not reset
    // either.
    std::unique_ptr<AppFolder> m_folder;
    std::unique_ptr<Application> m_program;
    // Borrowed from m_program and invalid once that is reset, so both places that reset the
    // program clear it too.
    TQuelVM *m_window = nullptr;
};

void VersionCheckTest::init()
{
    // The folder and its empty server list come first, so they are in place whatever the program
    // reads while it starts.
    m_folder = std::make_unique<AppFolder>();
    m_folder->writeServers({});
    m_program = std::make_unique<Application>();
    m_window = &m_program->window();
    m_window->show();
}

void VersionCheckTest::cleanup()
{
    // The program goes before the folder it works in. A test may already have reset it, and
    // resetting an empty pointer does nothing.
    m_program.reset();
    m_window = nullptr;
    m_folder.reset();
}

// Each row pairs a reply body with the texts of all boxes in order. The rows place the program's
// own number at 5: 5 and -1 count as the latest, 6 as newer.
void VersionCheckTest::answersByReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("shown");
    const QString latest = QStringLiteral("You have the latest version.");
    const QString question = QStringLiteral("New version found! Download?");
    QTest::newRow("same") << QByteArray("5") << QStringList{QStringLiteral("5"), latest};
    QTest::newRow("newer") << QByteArray("6") << QStringList{QStringLiteral("6"), question};
    // Compared as text, "12" would sort before "5" and pass for an older version.
    QTest::newRow("numbers not text")
        << QByteArray("12") << QStringList{QStringLiteral("12"), question};
    // The number is read despite the blank, while the box shows the reply just as it came.
    QTest::newRow("leading blank")
        << QByteArray(" 7") << QStringList{QStringLiteral(" 7"), question};
    QTest::newRow("negative") << QByteArray("-1") << QStringList{QStringLiteral("-1"), latest};
    // A trailing line break is enough to make the number invalid. Only the error box appears then,
    // quoting the reply with its line break.
    QTest::newRow("line break") << QByteArray("6\r\n")
                                << QStringList{QStringLiteral(
                                       "Error checking for new version: '6\r\n' is not a valid "
                                       "integer value/OK")};
    // An empty reply must be an error. Taken as 0 it would be older than 5 and wrongly report the
    // latest version.
    QTest::newRow("empty") << QByteArray()
                           << QStringList{QStringLiteral("Error checking for new version: '' is "
                                                         "not a valid integer value/OK")};
}

void VersionCheckTest::answersByReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, shown);
    MakerSiteStandIn site;
    QVERIFY2(site.isListening(), qPrintable(site.error()));
    site.body = reply;
    DialogScript dialogs;
    // Two answers cover the longest case; the rows that end in an error show one box only.
    dialogs.answerNext(true);   // the reply text
    dialogs.answerNext(false);  // "No" to a download question
    UrlCatcher urls;
    QTest::mouseClick(m_window->rkGlassButton1, Qt::LeftButton);
    // The whole list is compared, so a missing box or a wrong order keeps this waiting until it
    // fails.
    QTRY_COMPARE(dialogs.texts(), shown);
    QCOMPARE(site.lastTarget, QByteArray("/apps/versioncheck.php?app=MyQuelvoVM"));
    QVERIFY(site.lastWasTls);
    QVERIFY(urls.opened.isEmpty());
    QVERIFY(m_window->isVisible());
}

void VersionCheckTest::yesOpensProductPageAndEnds()
{
    MakerSiteStandIn site;
    QVERIFY2(site.isListening(), qPrintable(site.error()));
    site.body = "6";
    DialogScript dialogs;
    dialogs.answerNext(true);
    dialogs.answerNext(true);
    UrlCatcher urls;
    m_window->rkGlassButton1Click();
    QTRY_COMPARE(dialogs.asked.size(), 2);
    QCOMPARE(dialogs.asked.at(1).kind, Dialogs::Kind::Confirm);
    // Agreeing to the question opens the product page and hides the window.
    QCOMPARE(urls.opened, QList<QUrl>{MakerSite::productPageUrl()});
    // Compares with a literal path as well, because productPageUrl() alone would be checked only
    // against itself.
    QVERIFY(urls.opened.first().toString().endsWith(QStringLiteral("/my-quelvo-vm/")));
    QVERIFY(!m_window->isVisible());
}

void VersionCheckTest::noLeavesProgramRunning()
{
    MakerSiteStandIn site;
    QVERIFY2(site.isListening(), qPrintable(site.error()));
    site.body = "9";
    DialogScript dialogs;
    dialogs.answerNext(true);
    dialogs.answerNext(false);
    UrlCatcher urls;
    m_window->rkGlassButton1Click();
    QTRY_COMPARE(dialogs.asked.size(), 2);
    QVERIFY(urls.opened.isEmpty());
    QVERIFY(m_window->isVisible());
}

void VersionCheckTest::reportsHttpError()
{
    MakerSiteStandIn site;
    QVERIFY2(site.isListening(), qPrintable(site.error()));
    // The body names a newer version on purpose: with status 404 it must not be read, and only the
    // error may be shown.
    site.body = "6";
    site.status = 404;
    site.reason = "Not Found";
    DialogScript dialogs;
    m_window->rkGlassButton1Click();
    QTRY_COMPARE(dialogs.texts(), QStringList{QStringLiteral(
                                      "Error checking for new version: The site answered with "
                                      "HTTP status 404/Not Found")});
}

void VersionCheckTest::reportsMissingSite()
{
    // Take a free port and let it go again: nobody answers there.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    // Read before the close, since a server that no longer listens reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    MakerSite::setHost(QStringLiteral("127.0.0.1:%1").arg(port));
    DialogScript dialogs;
    m_window->rkGlassButton1Click();
    QTRY_COMPARE(dialogs.asked.size(), 1);
    const QString text = dialogs.asked.first().text;
    // No reply came, so there is no reason phrase: the client's own description of the failure
    // is said once.
    const QString start = QStringLiteral("Error checking for new version: Could not connect to "
                                         "the web site: ");
    QVERIFY2(text.startsWith(start), qPrintable(text));
    QCOMPARE(text.count(QStringLiteral("Could not connect")), 1);
    // In the HTTP error a slash separates the status from the reason phrase. Without a reason, no
    // slash may be left over.
    QVERIFY2(!text.mid(start.size()).contains(QLatin1Char('/')), qPrintable(text));
    QVERIFY(m_window->isVisible());
}

void VersionCheckTest::linksOpenMakerPages()
{
    // Only the caught addresses are compared, so nothing has to answer under this name.
    MakerSite::setHost(QStringLiteral("maker.example"));
    UrlCatcher urls;
    QTest::mouseClick(m_window->Label14, Qt::LeftButton);
    QTest::mouseClick(m_window->Image2, Qt::LeftButton);
    // The order follows the clicks, label before image. The list has its own parentheses because
    // the macro would otherwise split it at the commas.
    QCOMPARE(
        urls.opened,
        (QList<QUrl>{QUrl(QStringLiteral("https://maker.example/my-quelvo-vm/")),
                     QUrl(QStringLiteral("https://maker.example/apps/donationsMyQuelvoVM.htm"))}));
}

void VersionCheckTest::checksWhileTheWindowGoesOn()
{
    MakerSiteStandIn site;
    QVERIFY2(site.isListening(), qPrintable(site.error()));
    site.body = "5";
    // Long enough for the click and the checks after it to finish before the answer arrives.
    site.delayMs = 300;
    DialogScript dialogs;
    QTest::mouseClick(m_window->rkGlassButton1, Qt::LeftButton);
    // The click is over before the site answers; meanwhile the window takes other clicks.
    QCOMPARE(site.answers, 0);
    QVERIFY(dialogs.asked.isEmpty());
    UrlCatcher urls;
    QTest::mouseClick(m_window->Label14, Qt::LeftButton);
    QCOMPARE(urls.opened, QList<QUrl>{MakerSite::productPageUrl()});
    QTRY_COMPARE(dialogs.texts(), (QStringList{QStringLiteral("5"),
                                               QStringLiteral("You have the latest version.")}));
    QCOMPARE(site.answers, 1);
}

void VersionCheckTest::secondClickWhileCheckingDoesNothing()
{
    MakerSiteStandIn site;
    QVERIFY2(site.isListening(), qPrintable(site.error()));
    site.body = "5";
    site.delayMs = 300;
    DialogScript dialogs;
    QTest::mouseClick(m_window->rkGlassButton1, Qt::LeftButton);
    // Waits until the request has reached the site, so that the second click falls between request
    // and answer.
    QTRY_COMPARE(site.requests, 1);
    QTest::mouseClick(m_window->rkGlassButton1, Qt::LeftButton);
    QTRY_COMPARE(dialogs.asked.size(), 2);
    // Both boxes of the first check have come by now, and the second click has still sent nothing.
    QCOMPARE(site.requests, 1);
    QCOMPARE(dialogs.texts(),
             (QStringList{QStringLiteral("5"), QStringLiteral("You have the latest version.")}));

    // Once it is over, the button checks again.
    QTest::mouseClick(m_window->rkGlassButton1, Qt::LeftButton);
    // Two boxes for each of the two completed checks.
    QTRY_COMPARE(dialogs.asked.size(), 4);
    QCOMPARE(site.requests, 2);
}

void VersionCheckTest::closingTheWindowEndsTheCheck()
{
    MakerSiteStandIn site;
    QVERIFY2(site.isListening(), qPrintable(site.error()));
    site.body = "6";
    site.delayMs = 200;
    DialogScript dialogs;
    QTest::mouseClick(m_window->rkGlassButton1, Qt::LeftButton);
    QTRY_COMPARE(site.requests, 1);
    // Shows that a transfer was really under way, without which the zero below would prove
    // nothing.
    QCOMPARE(CurlNetwork::instance().activeTransfers(), 1);
    // Destroys the whole program in the middle of the request, not just its window.
    m_program.reset();
    m_window = nullptr;
    QCOMPARE(CurlNetwork::instance().activeTransfers(), 0);
    // The request went with the window: the site's answer, due a moment later, reaches
    // nobody, and no box asks about a download.
    QVERIFY(!QTest::qWaitFor([&] { return !dialogs.asked.isEmpty(); }, 1000));
}

QTEST_MAIN(VersionCheckTest)
#include "tst_version_check.moc"
