#include "app/Application.h"
#include "app/AppData.h"
#include "app/HistoryWiring.h"
#include "gui/windows/MainWindow.h"
#include "app/lazy/LazySqlite.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/WatchedServer.h"
#include "gui/widgets/TextLabel.h"

#include <QFile>
#include <QLabel>
#include <QTest>

// The window in a program whose libsqlite3 cannot be loaded: this suite is linked with a
// libsqlite3 named by a file that is not there, and loads it as the program does.
class WithoutSqliteTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void tellsOnceAndMonitoringGoesOn();
};

void WithoutSqliteTest::initTestCase()
{
    HistoryWiring::setLibraryLoader([] { return QString::fromLocal8Bit(loadSqliteLibrary()); });
}

void WithoutSqliteTest::tellsOnceAndMonitoringGoesOn()
{
    AppFolder folder;
    WatchedServer watched;
    QVERIFY2(watched.setUp(AppDataDir), qPrintable(watched.error()));

    DialogScript dialogs;
    Application program;
    TQuelVM &window = program.window();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The history is opened once the window is painted; there is none, and the user is told.
    QTRY_COMPARE(dialogs.asked.size(), 1);
    const QString text = dialogs.asked.first().text;
    for (const QString &part : {QStringLiteral("history database library"),
                                QStringLiteral("/nonexistent/libsqlite3.so.0"),
                                QStringLiteral("Monitoring goes on, but no history is kept."),
                                QStringLiteral("the libsqlite3-0 package")})
        QVERIFY2(text.contains(part), qPrintable(text));

    // Monitoring goes on, and nothing more is said while it does.
    const int before = watched.requests();
    QTRY_VERIFY(watched.requests() >= before + 2);
    QTRY_COMPARE(window.Label13->text(), QStringLiteral("Online"));
    QCOMPARE(dialogs.asked.size(), 1);
    QVERIFY(window.isVisible());
    QVERIFY(!QFile::exists(AppDataDir + QStringLiteral("history.sqlite")));

    // Asked for the History window, the user hears why there is none instead of nothing.
    program.showHistoryFor(nullptr);
    QCOMPARE(dialogs.texts(), (QStringList{text, text}));
}

QTEST_MAIN(WithoutSqliteTest)
#include "tst_without_sqlite.moc"
