/*
 * Runs the whole Application against a simulated panel and checks what ends up in the history
 * file. A typical test writes the server list, builds the program, shows the window, waits for the
 * opened signal, starts monitoring with a click and waits for a status. It then destroys the
 * program, which closes the last state, and reads the file back through a store of its own with
 * readHistory(). Other tests prepare the history file before the start, damaged, filled by an
 * earlier run or in the first layout, and look at what the running program makes of it.
 */
#include "app/Application.h"
#include "app/AppData.h"
#include "app/HistoryWiring.h"
#include "gui/windows/MainWindow.h"
#include "storage/history/HistoryRecorder.h"
#include "storage/history/HistoryStore.h"
#include "gui/history/HistoryWindow.h"
#include "storage/history/HistorySchema.h"
#include "storage/history/SqliteConnection.h"
#include "storage/history/SqliteStatement.h"
#include "tests/app/AppTestSupport.h"
#include "tools/panel-sim/PanelSim.h"
#include "gui/widgets/TrkGlassButton.h"
#include "gui/widgets/TXiPanel.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

// The ull suffix keeps the products below in 64 bits: 100 * GiB is 107374182400, far beyond 32
// bits.
constexpr quint64 GiB = 1ull << 30;

// The hash is made from the key in the same way as in openWindowOnSim(), so the list entry and the
// panel agree. The second number of each pair is the one the history is expected to give back as
// an average.
SimServer simServer(const QByteArray &key, bool online)
{
    SimServer server;
    server.key = key;
    server.hash = key + "-hash";
    server.hostname = key + ".example";
    server.ipaddress = "192.0.2.1";
    server.ipaddr = {"192.0.2.1"};
    server.online = online;
    server.hdd = {10 * GiB, 2 * GiB};
    server.mem = {4 * GiB, 3 * GiB};
    server.bw = {100 * GiB, 40 * GiB};
    return server;
}

// A file that cannot be opened gives empty bytes, just as an empty file does.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString historyPath()
{
    return AppDataDir + QStringLiteral("history.sqlite");
}

using Changes = QList<std::pair<ServerStatus, ServerStatus>>;

// What a later run of the program finds in the file about one server.
struct Found {
    Changes changes;
    QList<RollupRow> minutes;
};

// Opens the file with the account key the program uses, so the same host and key lead to the same
// identity. The tests call it after the program is gone. If the store does not open, the result is
// empty and a test that expects changes fails. The minute rows cover the last hour.
Found readHistory(const QByteArray &host, const QByteArray &key)
{
    HistoryStore store;
    Found found;
    if (!store.open(AppDataDir, HistoryWiring::accountKey()))
        return found;
    const ServerIdentity identity = store.identityOf(host, key);
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    std::optional<StateChange> before;
    // The range starts at 0 to take in the whole history and ends a millisecond past now, so a
    // change stamped with this very millisecond is still found.
    for (const StateChange &change : store.stateChanges(identity, 0, nowMs + 1, &before))
        found.changes.append({change.from, change.to});
    found.minutes =
        store.rollups(identity, Resolution::Minute, periodOf(nowMs - HourMs, Resolution::Minute),
                      periodOf(nowMs, Resolution::Minute));
    return found;
}

}  // namespace

class HistoryWiringTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void recordsEachServerUnderItsIdentity();
    void recordsPauseWhenMonitoringIsSwitchedOff();
    void recordsLockedKeyUnderItsProtectedText();
    void serverLeavingTheListBecomesUnknown();
    void opensHistoryWindowOnServer_data();
    void opensHistoryWindowOnServer();
    void tellsProblemOnceAndMonitoringGoesOn_data();
    void tellsProblemOnceAndMonitoringGoesOn();
    void tileUptimeLineCountsEarlierRuns();
    void aFirstVersionFileKeepsItsHistory();

private:
    // The window on servers of the simulated panel, each watched; returns once the history
    // file has been opened (or could not be).
    void openWindowOnSim(const QList<std::pair<QByteArray, bool>> &servers);
    void waitForStatus(int index, ServerStatus status);
    ServerIdentity identityOf(int index) const;

    std::unique_ptr<AppFolder> m_folder;
    std::unique_ptr<DialogScript> m_dialogs;
    std::unique_ptr<PanelSim> m_sim;
    std::unique_ptr<Application> m_program;
    // Owned by m_program and valid only as long as it is, so each reset of m_program is followed
    // by setting this to null.
    TQuelVM *m_window = nullptr;
    // What the opened signal told openWindowOnSim(). A history file that could not be opened also
    // ends that helper in the normal way, so the tests that call it check this themselves.
    bool m_opened = false;
};

void HistoryWiringTest::init()
{
    m_folder = std::make_unique<AppFolder>();
    m_dialogs = std::make_unique<DialogScript>();
    m_sim = std::make_unique<PanelSim>();
    // The usage must stay as simServer() set it, because the recorded averages are compared
    // exactly.
    m_sim->setDrift(false);
    QVERIFY(m_sim->listenHttp());
}

// Also runs after a test that failed halfway, with the program still alive. The program goes
// first, since it polls the panel and keeps its files in the folder; the folder goes last. Tests
// that already destroyed the program leave a null pointer here, and resetting that does nothing.
void HistoryWiringTest::cleanup()
{
    m_program.reset();
    m_window = nullptr;
    m_sim.reset();
    m_dialogs.reset();
    m_folder.reset();
}

void HistoryWiringTest::openWindowOnSim(const QList<std::pair<QByteArray, bool>> &servers)
{
    QList<QByteArray> blocks;
    for (const auto &[key, online] : servers) {
        m_sim->addServer(simServer(key, online));
        // The key doubles as the server's name. The address comes from httpBase(), which is why
        // init() has the panel listening before any test begins.
        blocks.append(AppFolder::vm(key, m_sim->httpBase(), key, key + "-hash", true, 60));
    }
    // Must be on disk before the Application is built, since the program takes its server list
    // from there.
    m_folder->writeServers(blocks);
    m_program = std::make_unique<Application>();
    m_window = &m_program->window();
    // Attached before the window is shown, so the signal cannot slip by unseen.
    QSignalSpy opened(m_program->history(), &HistoryWiring::opened);
    // Nothing of the history before the window is on the screen.
    QVERIFY(!m_program->history()->store());
    QVERIFY(!QFile::exists(historyPath()));
    m_window->show();
    QVERIFY(opened.wait(10000));
    m_opened = opened.first().first().toBool();
}

// Looks the entry up again at each try, because replies arrive through the event loop. The casts
// to int let a failed comparison print both values as numbers.
void HistoryWiringTest::waitForStatus(int index, ServerStatus status)
{
    QTRY_COMPARE_WITH_TIMEOUT(int(ServerList->at(index)->state().status), int(status), 10000);
}

// Needs an open store, so it may be called only after the opened signal brought true and while the
// program lives. It uses the entry's own host and key, as they stand after loading.
ServerIdentity HistoryWiringTest::identityOf(int index) const
{
    const TQuelvoVM *entry = ServerList->at(index);
    return m_program->history()->store()->identityOf(entry->XApiHost, entry->XApiKey);
}

void HistoryWiringTest::recordsEachServerUnderItsIdentity()
{
    openWindowOnSim({{"web", true}, {"db", false}});
    QVERIFY(m_opened);
    QTest::mouseClick(m_window->bStartMonitor, Qt::LeftButton);
    waitForStatus(0, ServerStatus::Online);
    waitForStatus(1, ServerStatus::Offline);
    // Copied out while the entry exists; readHistory() needs it after the program is gone.
    const QByteArray host = ServerList->at(0)->XApiHost;
    m_program.reset();  // the program quits
    m_window = nullptr;

    const Found web = readHistory(host, "web");
    // The first reply turns Unknown into Online, and quitting turns Online back into Unknown, so
    // the time until the next run is not taken for uptime.
    QCOMPARE(web.changes, (Changes{{ServerStatus::Unknown, ServerStatus::Online},
                                   {ServerStatus::Online, ServerStatus::Unknown}}));
    QVERIFY(!web.minutes.isEmpty());
    const RollupRow &row = web.minutes.last();
    QCOMPARE(row.notOnline, 0);
    // Amounts are kept in KiB: 2 GiB is 2147483648 bytes, so the average must be 2097152.
    QCOMPARE(row.disk.avg, qint64(2 * GiB / 1024));
    QCOMPARE(row.memory.avg, qint64(3 * GiB / 1024));
    QCOMPARE(row.bandwidth.avg, qint64(40 * GiB / 1024));

    const Found db = readHistory(host, "db");
    QCOMPARE(db.changes, (Changes{{ServerStatus::Unknown, ServerStatus::Offline},
                                  {ServerStatus::Offline, ServerStatus::Unknown}}));
    QVERIFY(!db.minutes.isEmpty());
    // How many polls fell into that minute depends on timing, so the test asks only that all of
    // them counted as not online.
    QCOMPARE(db.minutes.last().notOnline, db.minutes.last().polls);
    QVERIFY(m_dialogs->asked.isEmpty());
}

void HistoryWiringTest::recordsPauseWhenMonitoringIsSwitchedOff()
{
    openWindowOnSim({{"web", true}});
    QVERIFY(m_opened);
    QTest::mouseClick(m_window->bStartMonitor, Qt::LeftButton);
    waitForStatus(0, ServerStatus::Online);
    // Switched off, the watched server is paused at its next reply.
    QTest::mouseClick(m_window->bStartMonitor, Qt::LeftButton);
    QVERIFY(!m_window->bStartMonitor->Down());
    // Asks for a reply now instead of waiting for the next regular poll, as the pause is noticed
    // only when a reply comes in.
    ServerList->at(0)->Poll();
    waitForStatus(0, ServerStatus::Paused);
    const QByteArray host = ServerList->at(0)->XApiHost;
    m_program.reset();
    m_window = nullptr;

    QCOMPARE(readHistory(host, "web").changes,
             (Changes{{ServerStatus::Unknown, ServerStatus::Online},
                      {ServerStatus::Online, ServerStatus::Paused},
                      {ServerStatus::Paused, ServerStatus::Unknown}}));
}

// The opened key is empty here, so the history has to go by the text as it stands in the list
// file. The refusal by the panel still counts as a state worth recording.
void HistoryWiringTest::recordsLockedKeyUnderItsProtectedText()
{
    // Protected text that no key file of this account opens: the entry polls without a key,
    // and the panel refuses it.
    const QByteArray locked = "qvm1:" + QByteArray(60, 'A');
    m_sim->addServer(simServer("web", true));
    m_folder->writeServers({AppFolder::vm("web", m_sim->httpBase(), locked, "web-hash", true, 60)});
    m_program = std::make_unique<Application>();
    m_window = &m_program->window();
    QCOMPARE(m_dialogs->asked.size(), 1);  // the news of the locked key
    QSignalSpy opened(m_program->history(), &HistoryWiring::opened);
    m_window->show();
    QVERIFY(opened.wait(10000));
    QVERIFY(opened.first().first().toBool());
    QVERIFY(ServerList->at(0)->XApiKey.isEmpty());
    QTest::mouseClick(m_window->bStartMonitor, Qt::LeftButton);
    waitForStatus(0, ServerStatus::PanelError);
    const QByteArray host = ServerList->at(0)->XApiHost;
    m_program.reset();
    m_window = nullptr;

    QCOMPARE(readHistory(host, locked).changes,
             (Changes{{ServerStatus::Unknown, ServerStatus::PanelError},
                      {ServerStatus::PanelError, ServerStatus::Unknown}}));
    // Nothing may be filed under the empty key. Identities are made from host and key, so all
    // locked servers on one host would otherwise share a single history.
    QVERIFY(readHistory(host, {}).changes.isEmpty());
}

void HistoryWiringTest::serverLeavingTheListBecomesUnknown()
{
    openWindowOnSim({{"web", true}, {"db", true}});
    QVERIFY(m_opened);
    QTest::mouseClick(m_window->bStartMonitor, Qt::LeftButton);
    waitForStatus(0, ServerStatus::Online);
    waitForStatus(1, ServerStatus::Online);
    // Taken before ReadSettings() puts new entries in the list.
    const QByteArray host = ServerList->at(0)->XApiHost;
    // The settings window deleted "db" and closed: the list is read anew.
    m_folder->writeServers({AppFolder::vm("web", host, "web", "web-hash", true, 60)});
    m_window->ReadSettings();
    QCOMPARE(ServerList->count(), 1);
    // The button is still down from the first click, so it takes two clicks to start monitoring
    // for the new entry.
    QTest::mouseClick(m_window->bStartMonitor, Qt::LeftButton);  // up
    QTest::mouseClick(m_window->bStartMonitor, Qt::LeftButton);  // down again: polls at once
    waitForStatus(0, ServerStatus::Online);
    m_program.reset();
    m_window = nullptr;

    // The new entry knew nothing until its first reply; the deleted server's history stays.
    QCOMPARE(readHistory(host, "web").changes,
             (Changes{{ServerStatus::Unknown, ServerStatus::Online},
                      {ServerStatus::Online, ServerStatus::Unknown},
                      {ServerStatus::Unknown, ServerStatus::Online},
                      {ServerStatus::Online, ServerStatus::Unknown}}));
    // The closing change comes from leaving the list. Quitting later adds no third one, as the
    // server is no longer there.
    QCOMPARE(readHistory(host, "db").changes,
             (Changes{{ServerStatus::Unknown, ServerStatus::Online},
                      {ServerStatus::Online, ServerStatus::Unknown}}));
}

void HistoryWiringTest::opensHistoryWindowOnServer_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("double-click on a tile") << QStringLiteral("double-click");
    QTest::newRow("Ctrl+H on the shown server") << QStringLiteral("Ctrl+H");
}

void HistoryWiringTest::opensHistoryWindowOnServer()
{
    QFETCH(QString, how);
    openWindowOnSim({{"web", true}, {"db", true}, {"mail", true}});
    QVERIFY(m_opened);
    TXiPanel *tile = tileOf(ServerList->at(1));
    // The tile must exist and be on the screen, or the clicks below would have nothing to land on.
    QVERIFY(tile && tile->isVisible());
    if (how == QLatin1String("double-click")) {
        QTest::mouseDClick(tile, Qt::LeftButton);
    } else {
        // A single click only makes the server the shown one; the shortcut then acts on whichever
        // server is shown.
        QTest::mouseClick(tile, Qt::LeftButton);
        QCOMPARE(m_window->ActiveVM(), ServerList->at(1));
        m_window->activateWindow();
        // The shortcut works only in the active window, and the window system may take a moment to
        // activate it.
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        QTest::keyClick(m_window, Qt::Key_H, Qt::ControlModifier);
    }
    HistoryWindow *history = m_program->history()->historyWindow();
    QVERIFY(history);
    QTRY_VERIFY(history->isVisible());
    QCOMPARE(history->windowTitle(), QStringLiteral("History"));
    QVERIFY(history->currentServer() == identityOf(1));
    const auto *servers = history->findChild<QComboBox *>(QStringLiteral("servers"));
    QVERIFY(servers);
    QStringList names;
    for (int i = 0; i < servers->count(); ++i)
        names.append(servers->itemText(i));
    // The box lists the servers in the order of the server list, not by name: "web" comes before
    // "db".
    QCOMPARE(names,
             (QStringList{QStringLiteral("web"), QStringLiteral("db"), QStringLiteral("mail")}));
    QCOMPARE(servers->currentText(), QStringLiteral("db"));

    // Asked again for another server, the same window turns to it.
    m_program->showHistoryFor(ServerList->at(2));
    // The same pointer shows that the open window was reused and no second one was made.
    QCOMPARE(m_program->history()->historyWindow(), history);
    QVERIFY(history->currentServer() == identityOf(2));
}

void HistoryWiringTest::tellsProblemOnceAndMonitoringGoesOn_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("told");
    // Whether history is kept in spite of the damage. A garbage file is moved aside and a new one
    // begun, while a folder in its place leaves the run without history.
    QTest::addColumn<bool>("recorded");
    QTest::newRow("garbage over the file")
        << QStringLiteral("garbage") << QStringLiteral("was damaged. It was moved aside") << true;
    QTest::newRow("a folder in its place")
        << QStringLiteral("folder") << QStringLiteral("cannot be opened") << false;
}

void HistoryWiringTest::tellsProblemOnceAndMonitoringGoesOn()
{
    QFETCH(QString, damage);
    QFETCH(QString, told);
    QFETCH(bool, recorded);
    if (damage == QLatin1String("garbage")) {
        QFile file(historyPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // An SQLite file starts with a fixed header text, so a run of x bytes cannot pass for a
        // database.
        file.write(QByteArray(8192, 'x'));
    } else {
        // The folder takes the very path of the file, so SQLite can neither open nor create a
        // database there.
        QVERIFY(QDir().mkpath(historyPath()));
    }
    m_sim->addServer(simServer("web", true));
    m_folder->writeServers({AppFolder::vm("web", m_sim->httpBase(), "web", "web-hash", true, 60)});
    // Kept to show at the end that trouble with the history did not touch the server list.
    const QByteArray serversFile = fileBytes(AppDataDir + QStringLiteral("Servers.xml"));

    m_program = std::make_unique<Application>();

    m_window = &m_program->window();
    QSignalSpy opened(m_program->history(), &HistoryWiring::opened);
    m_window->show();
    QVERIFY(opened.wait(10000));
    QCOMPARE(opened.first().first().toBool(), recorded);
    // The message must have been given by the time the opened signal arrives, and just once.
    QCOMPARE(m_dialogs->asked.size(), 1);
    QVERIFY2(m_dialogs->asked.first().text.contains(told),
             qPrintable(m_dialogs->asked.first().text));
    QCOMPARE(m_dialogs->asked.first().kind, Dialogs::Kind::Message);

    // Monitoring goes on, and the news is not told again.
    QTest::mouseClick(m_window->bStartMonitor, Qt::LeftButton);
    waitForStatus(0, ServerStatus::Online);
    // Counted before the extra poll, so that one more request proves the poll went out. The test
    // then waits until no request is under way, since the status is settled only once the reply
    // has been handled.
    const int requests = m_sim->requestCount("web");
    ServerList->at(0)->Poll();
    QTRY_COMPARE(m_sim->requestCount("web"), requests + 1);
    QTRY_VERIFY(!ServerList->at(0)->requestUnderWay());
    QCOMPARE(ServerList->at(0)->state().status, ServerStatus::Online);
    const QByteArray host = ServerList->at(0)->XApiHost;
    m_program.reset();
    m_window = nullptr;
    QCOMPARE(m_dialogs->asked.size(), 1);
    QCOMPARE(fileBytes(AppDataDir + QStringLiteral("Servers.xml")), serversFile);
    // One change to Online and one to Unknown at the end. The second poll found the server online
    // again, which is no change and adds no entry.
    if (recorded)
        QCOMPARE(readHistory(host, "web").changes.size(), 2);
}

// The made-up times are 120, 60 and 48 minutes ago: online from the first to the second, offline
// from the second to the third. The 48 minutes in which no program ran count neither way, so 60 of
// 72 minutes are online, 83.33 percent.
void HistoryWiringTest::tileUptimeLineCountsEarlierRuns()
{
    // An earlier run: online for an hour, then offline for 12 minutes until it quit.
    m_sim->addServer(simServer("web", true));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    {
        // Recorder and store live in this block alone. The recorder, declared last, is destroyed
        // first, and the file is closed before the program opens it.
        HistoryStore store;
        QVERIFY(store.open(AppDataDir, HistoryWiring::accountKey()));
        HistoryRecorder recorder(store, nullptr, HistoryRecorder::HandOver::ByCaller);
        // Host and key must be those written to the server list below, or the program would not
        // find this history for its entry.
        const ServerIdentity identity = store.identityOf(m_sim->httpBase(), "web");
        ServerState online;
        online.status = ServerStatus::Online;
        ServerState offline;
        offline.status = ServerStatus::Offline;
        recorder.record(identity, QStringLiteral("web"), {}, online, now.addSecs(-120 * 60));
        recorder.record(identity, QStringLiteral("web"), online, offline, now.addSecs(-60 * 60));
        recorder.finish(now.addSecs(-48 * 60));
    }
    m_folder->writeServers({AppFolder::vm("web", m_sim->httpBase(), "web", "web-hash", true, 60)});
    m_program = std::make_unique<Application>();
    m_window = &m_program->window();
    QSignalSpy opened(m_program->history(), &HistoryWiring::opened);
    m_window->show();
    QVERIFY(opened.wait(10000));
    QTest::mouseClick(m_window->bStartMonitor, Qt::LeftButton);
    waitForStatus(0, ServerStatus::Online);
    // 60 minutes online of 72 counted, plus the seconds online since this run began.
    const QString line = m_program->uptimeLineOf(ServerList->at(0));
    // Only the first digits are compared because the share creeps up while the test runs: two more
    // seconds online make 3602 of 4322 seconds, 83.34 percent.
    QVERIFY2(line.startsWith(QStringLiteral("uptime 24 h: 83.3")), qPrintable(line));
    QVERIFY(line.endsWith(QStringLiteral(" %")));
}

void HistoryWiringTest::aFirstVersionFileKeepsItsHistory()
{
    // A file of the first layout: servers known by the file's salt alone. "web" is in the
    // list, "gone" was deleted from it.
    m_sim->addServer(simServer("web", true));
    const QByteArray host = m_sim->httpBase();
    const QByteArray salt(ServerIdentity::SaltBytes, 's');
    {
        SqliteConnection db;
        db.open(historyPath());
        // Runs just the first schema step and marks the file as version 1, so the later steps are
        // left for the program to carry out when it opens the file.
        db.exec(HistorySchema::steps().constFirst().sql);
        db.exec("PRAGMA user_version = 1");
        SqliteStatement meta(db, "INSERT INTO meta VALUES('salt', ?)");
        meta.bind(1, salt).run();
        SqliteStatement server(db, "INSERT INTO servers VALUES(?, ?, ?, 0)");
        server.bind(1, qint64(1))
            .bind(2, ServerIdentity::deriveFirstForm(salt, host, "web").digest)
            .bind(3, QStringLiteral("web"))
            .run();
        server.bind(1, qint64(2))
            .bind(2, ServerIdentity::deriveFirstForm(salt, host, "gone").digest)
            .bind(3, QStringLiteral("gone"))
            .run();
        // A day back, so these changes lie well before anything this run records.
        const qint64 dayAgo = QDateTime::currentMSecsSinceEpoch() - DayMs;
        SqliteStatement change(db, "INSERT INTO state_changes VALUES(?, ?, 0, 2, 'halted')");
        // Both servers get the same change, to the state that is read back below as Offline, with
        // the reason "halted".
        change.bind(1, qint64(1)).bind(2, dayAgo).run();
        change.bind(1, qint64(2)).bind(2, dayAgo).run();
    }
    m_folder->writeServers({AppFolder::vm("web", host, "web", "web-hash", true, 60)});
    m_program = std::make_unique<Application>();
    m_window = &m_program->window();
    QSignalSpy opened(m_program->history(), &HistoryWiring::opened);
    m_window->show();
    QVERIFY(opened.wait(10000));
    QVERIFY(opened.first().first().toBool());

    // The server in the list has its history under its new identity; the deleted one keeps
    // its rows, and the window offers it as deleted.
    HistoryStore &store = *m_program->history()->store();
    // The range asked for starts at the present moment, so the old change cannot be in it and
    // comes back through this variable instead, as the last change before the range.
    std::optional<StateChange> before;
    store.stateChanges(identityOf(0), QDateTime::currentMSecsSinceEpoch(),
                       QDateTime::currentMSecsSinceEpoch() + 1, &before);
    // Checked before it is read, because it stays empty when the history was not carried over to
    // the new identity.
    QVERIFY(before);
    QCOMPARE(before->to, ServerStatus::Offline);
    QCOMPARE(before->reason, QStringLiteral("halted"));
    m_program->showHistoryFor(ServerList->at(0));
    const auto *servers =
        m_program->history()->historyWindow()->findChild<QComboBox *>(QStringLiteral("servers"));
    QVERIFY(servers);
    QStringList names;
    for (int i = 0; i < servers->count(); ++i)
        names.append(servers->itemText(i));
    // The file knows "gone" by a digest alone and no entry in the list has its key, so no new
    // identity can be worked out for it. It must still be offered, after the servers in the list.
    QCOMPARE(names, (QStringList{QStringLiteral("web"), QStringLiteral("gone (deleted)")}));
    QVERIFY(m_dialogs->asked.isEmpty());
}

// Needs a full QApplication, as the tests show real windows and send them mouse and key events.
QTEST_MAIN(HistoryWiringTest)
#include "tst_history_wiring.moc"
