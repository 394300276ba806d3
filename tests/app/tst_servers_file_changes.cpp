#include "app/AppData.h"
#include "app/Application.h"
#include "core/MonitorSession.h"
#include "gui/windows/MainWindow.h"
#include "tests/app/AppTestSupport.h"
#include "tests/headless/HeadlessRun.h"
#include "tests/support/SimServers.h"
#include "tools/panel-sim/PanelSim.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

// The desktop program while `myquelvovm servers ...` changes its server list: the change is
// read in as after the settings window closes, and while that window is open the command is
// kept out.
class ServersFileChangesTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void aCommandsChangeIsReadIn();
    void theOpenSettingsWindowKeepsCommandsOut();

private:
    // The real program's command, on this test's data folder and key file.
    CommandRun addServer(const QString &name, const QByteArray &key);
    QProcessEnvironment commandEnvironment() const;

    std::unique_ptr<AppFolder> m_folder;
    std::unique_ptr<PanelSim> m_sim;
    std::unique_ptr<Application> m_program;
};

void ServersFileChangesTest::init()
{
    m_folder = std::make_unique<AppFolder>();
    m_sim = std::make_unique<PanelSim>();
    QVERIFY(m_sim->listenHttp());
    m_sim->addServer(simServer("web-key"));
    m_sim->addServer(simServer("db-key"));
    m_folder->writeServers(
        {AppFolder::vm("web", m_sim->httpBase(), "web-key", "web-key-hash", false, 60)});
    m_program = std::make_unique<Application>();
    m_program->window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_program->window()));
}

void ServersFileChangesTest::cleanup()
{
    m_program.reset();
    m_sim.reset();
    m_folder.reset();
}

QProcessEnvironment ServersFileChangesTest::commandEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // AppDataDir is "<config>/MyQuelvoVM/"; the key file is where this test process has it.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"),
               QDir(AppDataDir + QStringLiteral("..")).absolutePath());
    env.insert(QStringLiteral("XDG_DATA_HOME"),
               QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    return env;
}

CommandRun ServersFileChangesTest::addServer(const QString &name, const QByteArray &key)
{
    return runCommand(commandEnvironment(),
                      {QStringLiteral("servers"), QStringLiteral("add"), QStringLiteral("--name"),
                       name, QStringLiteral("--host"), QString::fromLatin1(m_sim->httpBase()),
                       QStringLiteral("--interval"), QStringLiteral("60"),
                       QStringLiteral("--no-monitor")},
                      key + '\n' + key + "-hash\n");
}

void ServersFileChangesTest::aCommandsChangeIsReadIn()
{
    TServerList &list = m_program->session().list();
    QCOMPARE(list.count(), 1);
    const CommandRun added = addServer(QStringLiteral("db"), "db-key");
    QVERIFY2(added.exitCode == 0, added.err.constData());
    QTRY_COMPARE_WITH_TIMEOUT(list.count(), 2, 10000);
    QCOMPARE(list.at(1)->ServerName, QStringLiteral("db"));
    // Its key was protected by the command and unlocked here with the same key file.
    QCOMPARE(list.at(1)->XApiKey, QByteArray("db-key"));
}

void ServersFileChangesTest::theOpenSettingsWindowKeepsCommandsOut()
{
    CommandRun whileOpen;
    bool asked = false;
    onNextModal([&](QWidget *modal) {
        whileOpen = addServer(QStringLiteral("db"), "db-key");
        asked = true;
        modal->close();
    });
    m_program->window().bSettingsClick();
    QVERIFY(asked);
    QCOMPARE(whileOpen.exitCode, 1);
    QVERIFY2(whileOpen.err.contains("being changed by another program"), whileOpen.err.constData());
    QCOMPARE(m_program->session().list().count(), 1);
    QFile file(AppDataDir + QStringLiteral("Servers.xml"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("<ServerName>db<"));
    // Closed, the window lets the next command in.
    const CommandRun after = addServer(QStringLiteral("db"), "db-key");
    QVERIFY2(after.exitCode == 0, after.err.constData());
    QTRY_COMPARE_WITH_TIMEOUT(m_program->session().list().count(), 2, 10000);
}

QTEST_MAIN(ServersFileChangesTest)
#include "tst_servers_file_changes.moc"
