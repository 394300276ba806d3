/*
 * Tests how the program's data folder is made ready at start. dataDirFor supplies the path, and
 * prepareDataFolder takes it with the config folder and returns ok or a message, which the tests
 * compare with what is then on disk. A missing data folder is created, but a missing config folder
 * above it is an error. Each test that touches the disk works in a temporary folder of its own, so
 * their order does not matter.
 */
#include "AppData.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class StartUpTest : public QObject {
    Q_OBJECT
private slots:
    void buildsDataDirFromConfigFolder_data();
    void buildsDataDirFromConfigFolder();
    void createsMissingDataFolderOneLevelDeep();
    void reportsFolderThatCannotBeCreated();
    void reportsWriteTestFailureWithBareFolder();
    void overwritesAndRemovesExistingDummy();
};

void StartUpTest::buildsDataDirFromConfigFolder_data()
{
    QTest::addColumn<QString>("configFolder");
    QTest::addColumn<QString>("dataDir");
    QTest::newRow("plain") << "/home/u/.config" << "/home/u/.config/MyQuelvoVM/";
    QTest::newRow("trailing slash") << "/home/u/.config/" << "/home/u/.config/MyQuelvoVM/";
    // An empty config folder gives a relative path, with no leading slash that would point it at
    // the root of the file system.
    QTest::newRow("unknown folder is relative") << "" << "MyQuelvoVM/";
}

void StartUpTest::buildsDataDirFromConfigFolder()
{
    QFETCH(QString, configFolder);
    QFETCH(QString, dataDir);
    QCOMPARE(dataDirFor(configFolder), dataDir);
}

void StartUpTest::createsMissingDataFolderOneLevelDeep()
{
    QTemporaryDir config;
    const QString dataDir = dataDirFor(config.path());
    const DataFolderResult result = prepareDataFolder(dataDir, config.path());
    QVERIFY2(result.ok, qPrintable(result.message));
    QVERIFY(QFileInfo(dataDir).isDir());
    // Keeps just the read bits of group and others and wants neither set: 0700 passes, while 0750
    // leaves ReadGroup and fails.
    QCOMPARE(QFile(dataDir).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
    QVERIFY(!QFile::exists(dataDir + QStringLiteral("dummy")));
}

void StartUpTest::reportsFolderThatCannotBeCreated()
{
    QTemporaryDir root;
    // Three levels are missing below root: no, such and config. The call must fail and must not
    // create them on the way, which the last check confirms.
    const QString missingParent = root.path() + QStringLiteral("/no/such/config");
    const DataFolderResult result = prepareDataFolder(dataDirFor(missingParent), missingParent);
    QVERIFY(!result.ok);
    QCOMPARE(result.message, QStringLiteral("Error accessing Application Data folder"));
    QVERIFY(!QFileInfo::exists(missingParent));
}

void StartUpTest::reportsWriteTestFailureWithBareFolder()
{
    QTemporaryDir config;
    const QString dataDir = dataDirFor(config.path());
    QVERIFY(QDir().mkdir(dataDir));
    // A folder in the way of "dummy" makes the write fail for every user, root included.
    QVERIFY(QDir().mkdir(dataDir + QStringLiteral("dummy")));
    const DataFolderResult result = prepareDataFolder(dataDir, config.path());
    QVERIFY(!result.ok);
    // The config folder is named here without MyQuelvoVM; the full path of dummy is expected in
    // the exception part.
    const QString prefix = QStringLiteral("AppData write test failed, please report this: AppData = ")
                           + config.path() + QStringLiteral(". Exception = ");
    QVERIFY2(result.message.startsWith(prefix), qPrintable(result.message));
    QVERIFY2(result.message.contains(dataDir + QStringLiteral("dummy")), qPrintable(result.message));
    QVERIFY(result.message.endsWith(
        QStringLiteral(". Halting execution. It might work if you run it as admin.")));
}

void StartUpTest::overwritesAndRemovesExistingDummy()
{
    QTemporaryDir config;
    const QString dataDir = dataDirFor(config.path());
    QVERIFY(QDir().mkdir(dataDir));
    QFile dummy(dataDir + QStringLiteral("dummy"));
    QVERIFY(dummy.open(QIODevice::WriteOnly));
    dummy.write("left over");
    dummy.close();
    QVERIFY(prepareDataFolder(dataDir, config.path()).ok);
    QVERIFY(!dummy.exists());
}

QTEST_GUILESS_MAIN(StartUpTest)
#include "tst_startup.moc"
