#include "app/Application.h"
#include "app/AppData.h"
#include "gui/windows/MainWindow.h"
#include "app/MonitorWiring.h"
#include "net/CurlNetwork.h"
#include "app/lazy/LazyCurl.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/WatchedServer.h"
#include "gui/widgets/TextLabel.h"

#include <QLabel>
#include <QTest>

// The window in a program whose libcurl cannot be loaded: this suite is linked with a libcurl
// named by a file that is not there, and loads it as the program does.
class WithoutCurlTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void tellsWhichLibraryAndPackageAndEnds();
};

void WithoutCurlTest::initTestCase()
{
    CurlNetwork::setStartOnFirstTransfer(true);
    CurlNetwork::setLibraryLoader([] { return QString::fromLocal8Bit(loadCurlLibrary()); });
}

void WithoutCurlTest::tellsWhichLibraryAndPackageAndEnds()
{
    AppFolder folder;
    WatchedServer watched;
    QVERIFY2(watched.setUp(AppDataDir), qPrintable(watched.error()));

    DialogScript dialogs;
    Application program;
    TQuelVM &window = program.window();
    window.show();
    // Monitoring was switched on; its first request finds no libcurl, and the user is told.
    QTRY_COMPARE(dialogs.asked.size(), 1);
    const QString text = dialogs.asked.first().text;
    for (const QString &part :
         {QStringLiteral("network library"), QStringLiteral("/nonexistent/libcurl.so.4"),
          QStringLiteral("the program ends now"), QStringLiteral("the libcurl4 package")})
        QVERIFY2(text.contains(part), qPrintable(text));
    // Then it ends in order, as a quit does.
    QTRY_VERIFY(!window.isVisible());
    QVERIFY(program.monitor().quitting());
    QCOMPARE(watched.sim().totalRequests(), 0);
    // Another request fails with the same reason, and nothing more is said.
    program.monitor().checkAllNow();
    QTRY_VERIFY2(window.Label13->toolTip().contains(QStringLiteral("/nonexistent/libcurl.so.4")),
                 qPrintable(window.Label13->toolTip()));
    QCOMPARE(dialogs.asked.size(), 1);
    QCOMPARE(watched.sim().totalRequests(), 0);
}

QTEST_MAIN(WithoutCurlTest)
#include "tst_without_curl.moc"
