#include "app/main.h"
#include "app/SettingsButtonMenu.h"
#include "app/SingleInstance.h"
#include "app/StartWindow.h"
#include "desktop/AutostartEntry.h"
#include "tests/app/AppTestSupport.h"
#include "widgets/TrkGlassButton.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <memory>

// "Start at login" in the settings button's right-click menu, driven like a user would: a
// right click on the button, a click on the item, the entry checked on disk.
class StartAtLoginTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void itemShowsAndChangesEntry_data();
    void itemShowsAndChangesEntry();
    void loginStartComesForwardOnNextStart_data();
    void loginStartComesForwardOnNextStart();

private:
    QMenu *openMenu(TQuelVM &window);

    std::unique_ptr<QTemporaryDir> m_home;
    QByteArray m_savedHome;
};

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray execOf(const QByteArray &entry)
{
    for (const QByteArray &line : entry.split('\n')) {
        if (line.startsWith("Exec="))
            return line.mid(5);
    }
    return {};
}

}  // namespace

void StartAtLoginTest::initTestCase()
{
    m_savedHome = qgetenv("HOME");
}

void StartAtLoginTest::init()
{
    // The entry goes below a home of the test's own, never the user's.
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    qputenv("HOME", m_home->path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
}

void StartAtLoginTest::cleanupTestCase()
{
    qputenv("HOME", m_savedHome);
}

QMenu *StartAtLoginTest::openMenu(TQuelVM &window)
{
    // Through the window, as the window system delivers it: that is where Qt makes the
    // context-menu request of a right click.
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, {},
                      window.bSettings->mapTo(&window, QPoint(12, 13)));
    if (!QTest::qWaitFor([&window] { return window.settingsMenu->isVisible(); }))
        return nullptr;
    if (!QTest::qWaitForWindowExposed(window.settingsMenu))
        return nullptr;
    return window.settingsMenu;
}

void StartAtLoginTest::itemShowsAndChangesEntry_data()
{
    QTest::addColumn<QString>("before");     // none, ours, hidden or folder
    QTest::addColumn<bool>("shownChecked");
    QTest::addColumn<bool>("entryAfter");    // our entry is there after the click
    QTest::addColumn<bool>("messageShown");

    QTest::newRow("off, switched on") << QStringLiteral("none") << false << true << false;
    QTest::newRow("on, switched off") << QStringLiteral("ours") << true << false << false;
    QTest::newRow("switched off by the desktop, switched on")
        << QStringLiteral("hidden") << false << true << false;
    QTest::newRow("cannot be written") << QStringLiteral("folder") << false << false << true;
}

void StartAtLoginTest::itemShowsAndChangesEntry()
{
    QFETCH(QString, before);
    QFETCH(bool, shownChecked);
    QFETCH(bool, entryAfter);
    QFETCH(bool, messageShown);

    // The program's folder first: the window then finds its own settings, not the user's.
    AppFolder folder;
    folder.writeServers({});
    const QString entryPath = AutostartEntry::filePath();
    QVERIFY(entryPath.startsWith(m_home->path() + u'/'));
    const AutostartEntry entry(QCoreApplication::applicationFilePath());
    if (before == QStringLiteral("ours")) {
        QVERIFY(entry.enable().ok);
    } else if (before == QStringLiteral("hidden")) {
        QVERIFY(entry.enable().ok);
        QFile file(entryPath);
        QVERIFY(file.open(QIODevice::Append));
        file.write("Hidden=true\n");
    } else if (before == QStringLiteral("folder")) {
        QVERIFY(QDir().mkpath(entryPath));
    }

    DialogScript dialogs;
    TQuelVM window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QMenu *menu = openMenu(window);
    QVERIFY(menu);
    QAction *item = window.settingsMenu->startAtLoginAction();
    QCOMPARE(item->text(), QStringLiteral("Start at login"));
    QVERIFY(item->isCheckable());
    QCOMPARE(item->isChecked(), shownChecked);

    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    QTRY_VERIFY(!menu->isVisible());
    QCOMPARE(QFileInfo(entryPath).isFile(), entryAfter);
    QCOMPARE(item->isChecked(), entryAfter);
    if (entryAfter) {
        QCOMPARE(execOf(fileBytes(entryPath)),
                 QCoreApplication::applicationFilePath().toUtf8() + " --minimized");
    }
    QCOMPARE(dialogs.asked.size(), messageShown ? 1 : 0);
    if (messageShown) {
        QCOMPARE(dialogs.asked.constFirst().caption, QStringLiteral("My Quelvo VM 0.5 beta"));
        QVERIFY2(dialogs.asked.constFirst().text.contains(entryPath),
                 qPrintable(dialogs.asked.constFirst().text));
        QVERIFY(QFileInfo(entryPath).isDir());
    }

    // Opened again, the menu shows what is now on disk.
    QVERIFY(openMenu(window));
    QCOMPARE(item->isChecked(), entryAfter);
    menu->close();
}

void StartAtLoginTest::loginStartComesForwardOnNextStart_data()
{
    QTest::addColumn<bool>("outOfTheWay");

    QTest::newRow("started minimised, as at login") << true;
    QTest::newRow("started plainly") << false;
}

// Started at login the window keeps out of the way; starting the program from the menu later
// must bring it forward like any other second start.
void StartAtLoginTest::loginStartComesForwardOnNextStart()
{
    QFETCH(bool, outOfTheWay);
    AppFolder folder;
    folder.writeServers({});
    TQuelVM window;
    showAtStart(window, outOfTheWay);
    QVERIFY(window.isVisible());
    QCOMPARE(window.isMinimized(), outOfTheWay);

    window.showMainWindow(InstanceToken);
    QTRY_VERIFY(!window.isMinimized());
    QVERIFY(window.isVisible());
}

QTEST_MAIN(StartAtLoginTest)
#include "tst_startatlogin.moc"
