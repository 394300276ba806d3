#include "app/Application.h"
#include "gui/windows/MainWindow.h"
#include "app/MonitorWiring.h"
#include "app/SingleInstance.h"
#include "app/StartWindow.h"
#include "storage/settings/AutostartEntry.h"
#include "gui/desktop/PreferencesWindow.h"
#include "tests/app/AppTestSupport.h"
#include "gui/widgets/TrkGlassButton.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <functional>
#include <memory>

// "Start at login" in the Preferences window, driven like a user would: Ctrl+, on the main
// window, a click on the box and on OK, the entry checked on disk.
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

void StartAtLoginTest::itemShowsAndChangesEntry_data()
{
    QTest::addColumn<QString>("before");  // none, ours, hidden or folder
    QTest::addColumn<bool>("shownChecked");
    QTest::addColumn<bool>("entryAfter");  // our entry is there after the click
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
    Application program;
    TQuelVM &window = program.window();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    bool shownAtFirst = !shownChecked;
    QVERIFY(withPreferences(window, [&](PreferencesWindow &preferences) {
        auto *box = preferences.findChild<QCheckBox *>(QStringLiteral("startAtLoginBox"));
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Start at login"));
        QCOMPARE(box->accessibleName(), QStringLiteral("Start at login"));
        shownAtFirst = box->isChecked();
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        QCOMPARE(box->isChecked(), !shownChecked);
        QTest::mouseClick(preferences.okButton, Qt::LeftButton);
        // A message about the entry is answered by the script; the window then closes.
        QTRY_VERIFY(!preferences.isVisible());
    }));
    QCOMPARE(shownAtFirst, shownChecked);
    QCOMPARE(QFileInfo(entryPath).isFile(), entryAfter);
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

    // Opened again, the window shows what is now on disk.
    bool shownAgain = !entryAfter;
    QVERIFY(withPreferences(window, [&](PreferencesWindow &preferences) {
        shownAgain =
            preferences.findChild<QCheckBox *>(QStringLiteral("startAtLoginBox"))->isChecked();
    }));
    QCOMPARE(shownAgain, entryAfter);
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
    Application program;
    TQuelVM &window = program.window();
    showAtStart(window, program.monitor(), outOfTheWay);
    QVERIFY(window.isVisible());
    QCOMPARE(window.isMinimized(), outOfTheWay);

    window.showMainWindow(InstanceToken);
    QTRY_VERIFY(!window.isMinimized());
    QVERIFY(window.isVisible());
}

QTEST_MAIN(StartAtLoginTest)
#include "tst_start_at_login.moc"
