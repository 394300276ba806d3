// The history in a real SQLite file in a temporary folder: its layout and migrations, server
// identities, retention, and what a damaged, full or locked file does.

#include "storage/history/HistoryFile.h"
#include "storage/history/HistoryRecorder.h"
#include "storage/history/HistorySchema.h"
#include "storage/history/HistoryStore.h"
#include "storage/history/RollupAccumulator.h"
#include "storage/history/SqliteConnection.h"
#include "storage/history/SqliteError.h"
#include "storage/history/SqliteStatement.h"
#include "tests/storage/HistoryTestSupport.h"
#include "tests/support/SmallDisk.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sodium.h>
#include <unistd.h>

// Runs HistoryStore and HistoryRecorder against real files and checks what ends up on disk.
// Replies go into a recorder, handOver() passes them as a batch to the store, and a writer thread
// puts them into SQLite, so a test calls waitUntilWritten() before it reads. Reading goes through
// the store or through a separate connection opened by count(). Several tests end a block to close
// the store and open the same folder again, since migration, trimming and the closing of an
// interrupted run happen at opening. Faults are made by hand and watched through the
// problemOccurred signal.
Q_DECLARE_METATYPE(HistoryProblem)

namespace {

const QByteArray Address = "https://panel.example.net/";
// An unusual text, so that finding it anywhere in the folder's files can only mean that the key
// was written there.
const QByteArray Key = "K3Y-0f-web1-5ecret";
// Taken once when the program starts, so all times within a test are exact distances from the same
// moment.
const QDateTime Now = QDateTime::currentDateTimeUtc();

// The layout of the first version of the file, as it shipped; a file made from it must open in
// every later version of the program.
constexpr char FirstLayout[] = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value BLOB NOT NULL) WITHOUT ROWID;
CREATE TABLE servers(id INTEGER PRIMARY KEY, identity BLOB NOT NULL UNIQUE, name TEXT NOT NULL,
    last_seen INTEGER NOT NULL);
CREATE TABLE state_changes(server INTEGER NOT NULL, at INTEGER NOT NULL,
    old_state INTEGER NOT NULL, new_state INTEGER NOT NULL, reason TEXT NOT NULL,
    PRIMARY KEY(server, at)) WITHOUT ROWID;
CREATE TABLE quotas(server INTEGER NOT NULL, minute INTEGER NOT NULL, disk INTEGER NOT NULL,
    memory INTEGER NOT NULL, bandwidth INTEGER NOT NULL, PRIMARY KEY(server, minute))
    WITHOUT ROWID;
CREATE TABLE minutes(server INTEGER NOT NULL, minute INTEGER NOT NULL, polls INTEGER NOT NULL,
    not_online INTEGER NOT NULL, unfigured INTEGER NOT NULL, untimed INTEGER NOT NULL,
    latency INTEGER NOT NULL, latency_min INTEGER NOT NULL, latency_max INTEGER NOT NULL,
    disk INTEGER NOT NULL, disk_min INTEGER NOT NULL, disk_max INTEGER NOT NULL,
    memory INTEGER NOT NULL, memory_min INTEGER NOT NULL, memory_max INTEGER NOT NULL,
    bandwidth INTEGER NOT NULL, bandwidth_min INTEGER NOT NULL, bandwidth_max INTEGER NOT NULL,
    PRIMARY KEY(server, minute)) WITHOUT ROWID;
CREATE TABLE hours(server INTEGER NOT NULL, hour INTEGER NOT NULL, polls INTEGER NOT NULL,
    not_online INTEGER NOT NULL, unfigured INTEGER NOT NULL, untimed INTEGER NOT NULL,
    latency INTEGER NOT NULL, latency_min INTEGER NOT NULL, latency_max INTEGER NOT NULL,
    disk INTEGER NOT NULL, disk_min INTEGER NOT NULL, disk_max INTEGER NOT NULL,
    memory INTEGER NOT NULL, memory_min INTEGER NOT NULL, memory_max INTEGER NOT NULL,
    bandwidth INTEGER NOT NULL, bandwidth_min INTEGER NOT NULL, bandwidth_max INTEGER NOT NULL,
    PRIMARY KEY(server, hour)) WITHOUT ROWID;
CREATE TABLE open_minutes(server INTEGER PRIMARY KEY, minute INTEGER NOT NULL,
    last_sample INTEGER NOT NULL, polls INTEGER NOT NULL, not_online INTEGER NOT NULL,
    unfigured INTEGER NOT NULL, untimed INTEGER NOT NULL,
    latency INTEGER NOT NULL, latency_min INTEGER NOT NULL, latency_max INTEGER NOT NULL,
    disk INTEGER NOT NULL, disk_min INTEGER NOT NULL, disk_max INTEGER NOT NULL,
    memory INTEGER NOT NULL, memory_min INTEGER NOT NULL, memory_max INTEGER NOT NULL,
    bandwidth INTEGER NOT NULL, bandwidth_min INTEGER NOT NULL, bandwidth_max INTEGER NOT NULL);
PRAGMA user_version = 1;
)sql";

qint64 count(const QString &path, const char *sql)
{
    SqliteConnection db;
    db.open(path);
    return db.queryInt(sql);
}

// One reply a second for the given number of seconds from start.
void poll(HistoryRecorder &recorder, const ServerIdentity &identity, const QString &name,
          ServerStatus &status, const ServerState &state, const QDateTime &start, int seconds)
{
    // Reply s is stamped start + s, so 60 seconds give the stamps 0 to 59. The status is handed
    // back to the caller, so a following call continues from it: a change shows only at the first
    // reply of a new status, not at the start of each call.
    for (int s = 0; s < seconds; ++s) {
        ServerState previous;
        previous.status = status;
        recorder.record(identity, name, previous, state, start.addSecs(s));
        status = state.status;
    }
}

// The damaged files moved aside (without their log files).
QStringList asideFiles(const QString &folder)
{
    QStringList files =
        QDir(folder).entryList({QStringLiteral("history.sqlite.corrupt-*")}, QDir::Files);
    // A log file moved along with its database has the same prefix and would be counted as a
    // second damaged file.
    files.removeIf([](const QString &name) {
        return name.endsWith(QLatin1String("-wal")) || name.endsWith(QLatin1String("-shm"));
    });
    return files;
}

// Puts another file of the data folder beside the history. Tests compare its bytes before and
// after a fault to show that dealing with the history leaves it alone.
void writeServersXml(const QString &folder)
{
    QFile file(QDir(folder).filePath(QStringLiteral("Servers.xml")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\"?>\r\n<Servers>\r\n</Servers>\r\n");
}

}  // namespace

// Each test makes its own temporary folder or small disk, so none depends on what another one left
// behind. The slots run in the order declared here, initTestCase first.
class HistoryStoreTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void opensAFirstVersionFileWithItsData();
    void migrationStepsRunInOrderEachWhole();
    void leavesAFileOfANewerVersionAlone();
    void identityStaysAcrossRenameAndReopen();
    void identityNeedsTheAccountKey();
    void fileHoldsNoKeyNorPlainHashOfIt();
    void keepsMinutesHoursQuotasAndChanges();
    void trimsWhatRetentionNoLongerKeeps();
    void closesTheLastRunAfterAKill();
    void movesADamagedFileAside_data();
    void movesADamagedFileAside();
    void movesAFileDamagedWhileOpenAside();
    void keepsHistoryWhileTheDiskIsFull();
    void keepsHistoryWhileTheFileIsLocked();
    void deletingAServerRemovesAllItsHistory();
};

void HistoryStoreTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // libsodium returns 0 the first time, 1 if it was set up already and -1 on failure. It must be
    // ready before a test calls crypto_generichash itself.
    QVERIFY(sodium_init() >= 0);
}

// A first-version file with two servers is opened while only one of them is still in the list. The
// listed one can be given its new identity from address and key; for the other the old digest is
// all there is, so its new identity must be made from that.
void HistoryStoreTest::opensAFirstVersionFileWithItsData()
{
    QTemporaryDir folder;
    const QString path = HistoryFile::pathIn(folder.path());
    // A fixed salt lets the test work out the expected identity itself. It also shows that
    // migration keeps the salt: a new one would give web1 another identity.
    const QByteArray salt(ServerIdentity::SaltBytes, 'S');
    // Identities of the first layout were keyed with the file's salt alone.
    const ServerIdentity old = ServerIdentity::deriveFirstForm(salt, Address, Key);
    const ServerIdentity gone = ServerIdentity::deriveFirstForm(salt, Address, "deleted key");
    {
        // The block closes this connection before the store opens the file, so the migration meets
        // no other user of it.
        SqliteConnection db;
        db.open(path);
        db.exec(FirstLayout);
        SqliteStatement meta(db, "INSERT INTO meta VALUES('salt', ?)");
        meta.bind(1, salt).run();
        SqliteStatement server(db, "INSERT INTO servers VALUES(?, ?, ?, 0)");
        server.bind(1, qint64(1)).bind(2, old.digest).bind(3, QStringLiteral("web1")).run();
        server.bind(1, qint64(2)).bind(2, gone.digest).bind(3, QStringLiteral("old")).run();
        // The states are stored as numbers. The checks below read the 1 back as Online and the 2
        // as Offline, so these numbers must keep their meaning in later versions.
        db.exec("INSERT INTO state_changes VALUES(1, 1000, 0, 1, '')");
        db.exec("INSERT INTO state_changes VALUES(2, 2000, 0, 2, '')");
    }

    // web1 is in the list: it is found under its new identity, with its history.
    HistoryStore store;
    QSignalSpy problems(&store, &HistoryStore::problemOccurred);
    // The list holds the address and key of each server still in use. It has to be given at
    // opening, because that is when old identities are replaced.
    QVERIFY(store.open(folder.path(), TestAccountKey, {{Address, Key}}));
    const ServerIdentity identity = store.identityOf(Address, Key);
    QCOMPARE(identity, ServerIdentity::derive(TestAccountKey, salt, Address, Key));
    QVERIFY(!(identity == old));
    std::optional<StateChange> before;
    // The range from 5000 to 6000 holds no change; the last argument receives the latest one
    // before it, here that of 1000, which tells the state at the start of the range.
    store.stateChanges(identity, 5000, 6000, &before);
    QVERIFY(before);
    QCOMPARE(before->to, ServerStatus::Online);
    // The server that is no longer in the list keeps its rows, and shows as deleted, under an
    // identity that the salt alone no longer gives.
    QList<StoredServer> servers = store.servers();
    // Sorted by row id, so that web1 with id 1 comes first whatever order servers() gives.
    std::sort(servers.begin(), servers.end(),
              [](const StoredServer &a, const StoredServer &b) { return a.id < b.id; });
    QCOMPARE(servers.size(), 2);
    QCOMPARE(servers[0].name, QStringLiteral("web1"));
    QCOMPARE(servers[0].identity, identity);
    QCOMPARE(servers[1].name, QStringLiteral("old"));
    QVERIFY(!(servers[1].identity == gone));
    // sealFirstForm takes the account key and the old identity only, so it works without the
    // server's own key, which is no longer known once the server has left the list.
    QCOMPARE(servers[1].identity, ServerIdentity::sealFirstForm(TestAccountKey, gone));
    store.stateChanges(servers[1].identity, 5000, 6000, &before);
    QVERIFY(before);
    QCOMPARE(before->to, ServerStatus::Offline);
    QCOMPARE(count(path, "PRAGMA user_version"), qint64(HistorySchema::currentVersion()));
    QCOMPARE(count(path, "PRAGMA application_id"), HistorySchema::ApplicationId);
    // A migration that succeeds is not a problem, so nothing is reported. The spy was set up
    // before open() to catch a report made during it.
    QCOMPARE(problems.size(), 0);
}

// migrate() gets its steps as a list, so the test can add later ones: a good one, then one that
// breaks in its second statement. The version and the columns afterwards show which steps took
// effect.
void HistoryStoreTest::migrationStepsRunInOrderEachWhole()
{
    QTemporaryDir folder;
    const QString path = HistoryFile::pathIn(folder.path());
    SqliteConnection db;
    db.open(path);
    // The layout sets user_version to 1 itself, so migrate() begins with the step after the first
    // version.
    db.exec(FirstLayout);
    db.exec("INSERT INTO servers VALUES(1, x'01', 'web1', 0)");

    // A later layout as a step after the last: it runs once, and the data stays.
    const int next = HistorySchema::currentVersion() + 1;
    QList<HistorySchema::Step> steps = HistorySchema::steps();
    // Two statements make up the step, and the count below needs both: the column must exist and
    // the existing row must have been updated.
    steps.append({next, "ALTER TABLE servers ADD COLUMN note TEXT NOT NULL DEFAULT '';"
                        "UPDATE servers SET note = 'migrated';"});
    QCOMPARE(HistorySchema::migrate(db, steps), HistorySchema::Outcome::Migrated);
    QCOMPARE(db.queryInt("PRAGMA user_version"), qint64(next));
    QCOMPARE(db.queryInt("SELECT count(*) FROM servers WHERE note = 'migrated'"), qint64(1));
    // A second run must execute nothing; adding the column note again would fail as a duplicate.
    QCOMPARE(HistorySchema::migrate(db, steps), HistorySchema::Outcome::UpToDate);

    // A step that fails half-way leaves the file as the step before left it.
    steps.append({next + 1, "ALTER TABLE servers ADD COLUMN other TEXT; THIS IS NOT SQL;"});
    // The first statement is valid and would add a column. The error in the second must undo it
    // together with the version number, or the next start would try to add the same column again.
    QVERIFY_THROWS_EXCEPTION(SqliteError, HistorySchema::migrate(db, steps));
    QCOMPARE(db.queryInt("PRAGMA user_version"), qint64(next));
    QCOMPARE(db.queryInt("SELECT count(*) FROM pragma_table_info('servers') WHERE name = 'other'"),
             qint64(0));

    // An empty file goes through every step.
    QTemporaryDir other;
    SqliteConnection fresh;
    fresh.open(HistoryFile::pathIn(other.path()));
    // The list now has the broken step at its end. Taking the first next entries leaves it out,
    // which relies on there being one step for each version.
    QCOMPARE(HistorySchema::migrate(fresh, steps.mid(0, next)), HistorySchema::Outcome::Migrated);
    QCOMPARE(fresh.queryInt("PRAGMA user_version"), qint64(next));
}

void HistoryStoreTest::leavesAFileOfANewerVersionAlone()
{
    QTemporaryDir folder;
    const QString path = HistoryFile::pathIn(folder.path());
    {
        SqliteConnection db;
        db.open(path);
        // A later version of this program, which marks its files as its own.
        db.exec("CREATE TABLE future(x); PRAGMA user_version = 99;"
                "PRAGMA application_id = 1364610408;");
    }
    // Read after the connection above has closed, so this is the complete file to compare with
    // once the store has refused it and the recorder has handed over.
    const QByteArray bytes = fileBytes(path);
    HistoryStore store;
    QSignalSpy problems(&store, &HistoryStore::problemOccurred);
    QVERIFY(!store.open(folder.path(), TestAccountKey));
    // No waiting here: the report has to be made before open() returns.
    QCOMPARE(problems.size(), 1);
    QCOMPARE(problems[0][0].value<HistoryProblem>().kind, HistoryProblem::Kind::TooNew);
    // Recording still works; it just goes nowhere.
    HistoryRecorder recorder(store);
    const ServerIdentity identity = store.identityOf(Address, Key);
    recorder.record(identity, QStringLiteral("web1"), ServerState{},
                    replyState(ServerStatus::Online), Now);
    recorder.handOver(Now);
    QCOMPARE(fileBytes(path), bytes);
    QVERIFY(asideFiles(folder.path()).isEmpty());
}

// An identity depends on address, key, the file's salt and the account key, but not on the name.
// Joined plainly, Address + "K" and Key.mid(1) would give the same bytes as Address and Key, so
// the derivation must also keep the border between the two.
void HistoryStoreTest::identityStaysAcrossRenameAndReopen()
{
    QTemporaryDir folder;
    ServerIdentity identity;
    {
        HistoryStore store;
        QVERIFY(store.open(folder.path(), TestAccountKey));
        identity = store.identityOf(Address, Key);
        QVERIFY(identity.isValid());
        QCOMPARE(store.identityOf(Address, Key), identity);
        // Another key or another panel is another server.
        QVERIFY(!(store.identityOf(Address, Key + "x") == identity));
        QVERIFY(!(store.identityOf("https://panel.example.org/", Key) == identity));
        // Address and key cannot be shifted into each other.
        QVERIFY(!(store.identityOf(Address + "K", Key.mid(1)) == identity));

        HistoryRecorder recorder(store);
        recorder.record(identity, QStringLiteral("web1"), ServerState{},
                        replyState(ServerStatus::Online), Now.addSecs(-60));
        recorder.handOver(Now.addSecs(-60));
        // Renamed in the settings window: the same server under its new name.
        ServerState online = replyState(ServerStatus::Online);
        // Same identity, new name, and a change from online to offline. The server must keep its
        // one row, now with the later name, and both changes must belong to it.
        recorder.record(identity, QStringLiteral("web-one"), online,
                        replyState(ServerStatus::Offline, 0, 12, QStringLiteral("stopped")),
                        Now.addSecs(-30));
        recorder.handOver(Now.addSecs(-30));
        store.waitUntilWritten();
        const QList<StoredServer> servers = store.servers();
        QCOMPARE(servers.size(), 1);
        QCOMPARE(servers[0].name, QStringLiteral("web-one"));
        // A null last argument means that the change before the range is not wanted. The two
        // changes are the one to online and the one to offline.
        QCOMPARE(store.stateChanges(identity, 0, Now.toMSecsSinceEpoch(), nullptr).size(), 2);
    }
    // The salt is kept in the file, so the next run finds the same server.
    HistoryStore reopened;
    QVERIFY(reopened.open(folder.path(), TestAccountKey));
    QCOMPARE(reopened.identityOf(Address, Key), identity);
    QCOMPARE(reopened.stateChanges(identity, 0, Now.toMSecsSinceEpoch(), nullptr).size(), 2);
    // Another folder has another salt: identities are not comparable across files.
    QTemporaryDir elsewhere;
    // A second folder with the same account key, address and key: only the salt differs, and that
    // alone must give another identity.
    HistoryStore other;
    QVERIFY(other.open(elsewhere.path(), TestAccountKey));
    QVERIFY(!(other.identityOf(Address, Key) == identity));
}

void HistoryStoreTest::identityNeedsTheAccountKey()
{
    QTemporaryDir folder;
    const QString path = HistoryFile::pathIn(folder.path());
    ServerIdentity identity;
    {
        HistoryStore store;
        QVERIFY(store.open(folder.path(), TestAccountKey));
        identity = store.identityOf(Address, Key);
        HistoryRecorder recorder(store);
        recorder.record(identity, QStringLiteral("web1"), ServerState{},
                        replyState(ServerStatus::Online), Now.addSecs(-60));
        // Ends the record with a change to unknown, so there are two changes to find further down:
        // online and unknown.
        recorder.finish(Now.addSecs(-30));
    }
    QByteArray salt;
    {
        SqliteConnection db;
        db.open(path);
        // Reads the salt past the store, as anyone with a copy of the file could, to try it out in
        // both derivations.
        SqliteStatement read(db, "SELECT value FROM meta WHERE key = 'salt'");
        QVERIFY(read.step());
        salt = read.blob(0);
    }
    // All a copy of the data folder holds is the salt: the identity cannot be worked out from
    // it and a guessed key, as it could when the salt alone keyed it.
    QVERIFY(!(ServerIdentity::deriveFirstForm(salt, Address, Key) == identity));
    // With the account key added, the same salt gives exactly the stored identity, so the key is
    // what the first form lacks.
    QCOMPARE(ServerIdentity::derive(TestAccountKey, salt, Address, Key), identity);
    // Another key file, another identity: the history is not found under it.
    HistoryStore other;
    QVERIFY(other.open(folder.path(), QByteArray(ServerIdentity::AccountKeyBytes, 'o')));
    const ServerIdentity elsewhere = other.identityOf(Address, Key);
    QVERIFY(!(elsewhere == identity));
    QVERIFY(other.stateChanges(elsewhere, 0, Now.toMSecsSinceEpoch(), nullptr).isEmpty());
    // Opening with another key removes nothing. The rows still answer to the identity made with
    // the first key; they are merely not found under the new one.
    QCOMPARE(other.stateChanges(identity, 0, Now.toMSecsSinceEpoch(), nullptr).size(), 2);
    // Without a key of the right size no history is kept at all.
    HistoryStore keyless;
    QSignalSpy problems(&keyless, &HistoryStore::problemOccurred);
    // Eight bytes are not AccountKeyBytes. The store must refuse such a key rather than pad it,
    // since identities made from it would match nothing later.
    QVERIFY(!keyless.open(folder.path(), QByteArray(8, 'k')));
    QCOMPARE(problems.size(), 1);
    QCOMPARE(problems[0][0].value<HistoryProblem>().kind, HistoryProblem::Kind::NoKey);
}

void HistoryStoreTest::fileHoldsNoKeyNorPlainHashOfIt()
{
    QTemporaryDir folder;
    {
        // The block closes the store, so what was recorded is on disk before the files are
        // searched.
        HistoryStore store;
        QVERIFY(store.open(folder.path(), TestAccountKey));
        HistoryRecorder recorder(store);
        recorder.record(store.identityOf(Address, Key), QStringLiteral("web1"), ServerState{},
                        replyState(ServerStatus::Online), Now);
        recorder.finish(Now);
    }
    QByteArray bytes;
    // Searches all files of the folder, not just the database, because a side file would give the
    // key away just as well.
    for (const QString &name : QDir(folder.path()).entryList(QDir::Files))
        bytes += fileBytes(QDir(folder.path()).filePath(name));
    // Shows that the search can find recorded text at all; without it, files that were empty or
    // not read would pass the checks below.
    QVERIFY(bytes.contains("web1"));
    QVERIFY(!bytes.contains(Key));
    QByteArray blake(32, '\0');
    // An unkeyed 32-byte hash of the server key. Anyone could compute it for a list of likely keys
    // and compare, so it must not be stored.
    crypto_generichash(reinterpret_cast<unsigned char *>(blake.data()), 32,
                       reinterpret_cast<const unsigned char *>(Key.constData()), Key.size(),
                       nullptr, 0);
    QVERIFY(!bytes.contains(blake));
    // The raw digest bytes are searched for, of the key alone and of address and key joined.
    for (const auto algorithm :
         {QCryptographicHash::Sha1, QCryptographicHash::Sha256, QCryptographicHash::Md5}) {
        QVERIFY(!bytes.contains(QCryptographicHash::hash(Key, algorithm)));
        QVERIFY(!bytes.contains(QCryptographicHash::hash(Address + Key, algorithm)));
    }
}

// Records 141 replies over two whole minutes and a part of a third, then checks each form in which
// they are kept: minutes, hours, quotas, state changes and the uptime worked out from them.
void HistoryStoreTest::keepsMinutesHoursQuotasAndChanges()
{
    QTemporaryDir folder;
    HistoryStore store;
    QVERIFY(store.open(folder.path(), TestAccountKey));
    const ServerIdentity identity = store.identityOf(Address, Key);
    HistoryRecorder recorder(store);
    // Two whole minutes at the start of an hour an hour ago, then 20 s into the next minute.
    const qint64 hour = periodOf(Now.toMSecsSinceEpoch(), Resolution::Hour) - 1;
    const QDateTime start =
        QDateTime::fromMSecsSinceEpoch(periodStartMs(hour, Resolution::Hour), Qt::UTC);
    ServerStatus status = ServerStatus::Unknown;
    poll(recorder, identity, QStringLiteral("web1"), status,
         replyState(ServerStatus::Online, 10 << 20, 10), start, 60);
    poll(recorder, identity, QStringLiteral("web1"), status,
         replyState(ServerStatus::Unreachable, 0, 30000, QStringLiteral("timed out")),
         start.addSecs(60), 30);
    // Replies at seconds 90 to 139: 30 of them fill up the second minute, the other 20 go into the
    // third.
    poll(recorder, identity, QStringLiteral("web1"), status,
         replyState(ServerStatus::Online, 20 << 20, 20), start.addSecs(90), 50);
    // The 141st reply, given by hand with online as the state before it. It is the 21st of the
    // third minute, and its very long reason tests the cut to MaxReasonLength.
    recorder.record(identity, QStringLiteral("web1"), replyState(ServerStatus::Online),
                    replyState(ServerStatus::PanelError, 0, 5, QString(100000, u'x')),
                    start.addSecs(140));
    recorder.handOver(start.addSecs(140));
    store.waitUntilWritten();

    const qint64 firstMinute = periodOf(start.toMSecsSinceEpoch(), Resolution::Minute);
    // The range reaches well past the third minute, so the count also shows that no further rows
    // were made.
    const QList<RollupRow> minutes =
        store.rollups(identity, Resolution::Minute, firstMinute, firstMinute + 10);
    QCOMPARE(minutes.size(), 3);
    QCOMPARE(minutes[0].period, firstMinute);
    QCOMPARE(minutes[0].polls, 60);
    QCOMPARE(minutes[0].notOnline, 0);
    // A span holds the average and the distances of the lowest and highest value from it, here
    // both 0. Replies give the disk in bytes and rows keep KiB: 10 << 20 becomes 10 << 10.
    QCOMPARE(minutes[0].disk, (FigureSpan{10 << 10, 0, 0}));
    QCOMPARE(minutes[1].polls, 60);
    QCOMPARE(minutes[1].notOnline, 30);
    // The 30 unreachable replies carry no figures. They count as polls, but the disk average must
    // come from the other 30 alone, or zeros would pull it down.
    QCOMPARE(minutes[1].unfigured, 30);
    QCOMPARE(minutes[1].disk, (FigureSpan{20 << 10, 0, 0}));
    // Latency is averaged over all 60 replies: (30 * 30000 + 30 * 20) / 60 = 15010, with the
    // extremes kept as distances from that.
    QCOMPARE(minutes[1].latency, (FigureSpan{15010, 20 - 15010, 30000 - 15010}));
    // The minute under way is there too, as far as it has come.
    QCOMPARE(minutes[2].polls, 21);

    const QList<RollupRow> hours = store.rollups(identity, Resolution::Hour, hour, hour);
    QCOMPARE(hours.size(), 1);
    // Only finished minutes go into the hour: 60 + 60. The 21 replies of the minute under way are
    // not in it yet.
    QCOMPARE(hours[0].polls, 120);
    QCOMPARE(hours[0].notOnline, 30);
    // Weighted by the 90 replies with figures: 60 at 10240 KiB and 30 at 20480. The 30 lie 10240
    // higher, so (307200 + 45) / 90 = 3413 is added, where 45 rounds to the nearest, giving 13653.
    QCOMPARE(hours[0].disk.avg, qint64(10 << 10) + ((10 << 10) * 30 + 45) / 90);
    QCOMPARE(hours[0].disk.min(), qint64(10 << 10));
    QCOMPARE(hours[0].disk.max(), qint64(20 << 10));

    const QList<QuotaChange> quotas = store.quotas(identity, firstMinute, firstMinute + 10);
    // A row is kept only when the quotas change. They are the same in each reply with figures, so
    // one row at the first minute stands for all.
    QCOMPARE(quotas.size(), 1);
    QCOMPARE(quotas[0], (QuotaChange{firstMinute, DiskTotal, MemoryTotal, BandwidthTotal}));

    const QList<StateChange> changes =
        store.stateChanges(identity, 0, start.addSecs(200).toMSecsSinceEpoch(), nullptr);
    // To online, unreachable, online again and panel error: one change at the first reply of each
    // state, however many replies follow.
    QCOMPARE(changes.size(), 4);
    // A panel's endless message is kept only in part.
    QCOMPARE(changes[3].reason, QString(HistoryRecorder::MaxReasonLength, u'x'));
    QCOMPARE(changes[1].to, ServerStatus::Unreachable);
    QCOMPARE(changes[1].reason, QStringLiteral("timed out"));
    QCOMPARE(changes[2].to, ServerStatus::Online);
    QCOMPARE(changes[1].atMs, start.addSecs(60).toMSecsSinceEpoch());
    // Online from 0 to 60 s and from 90 to 140 s makes 110 s, unreachable from 60 to 90 s makes
    // 30. The panel error begins where the range ends and so adds nothing.
    const UptimeFigures uptime = store.uptime(identity, start, start.addSecs(140));
    QCOMPARE(uptime.panelErrorMs, 0);
    QCOMPARE(uptime.onlineMs, 110 * 1000);
    QCOMPARE(uptime.unreachableMs, 30 * 1000);
}

// Writes history at set ages, closes the file and opens it again, then checks what each table has
// left. Minutes go first, hours last longer, and changes are kept for 400 days plus the one before
// that.
void HistoryStoreTest::trimsWhatRetentionNoLongerKeeps()
{
    QTemporaryDir folder;
    const QString path = HistoryFile::pathIn(folder.path());
    // At the start of a minute, so that the three replies of each day lie in one minute.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(
        periodStartMs(periodOf(Now.toMSecsSinceEpoch(), Resolution::Minute), Resolution::Minute),
        Qt::UTC);
    const auto daysAgo = [&](int days) { return now.addDays(-days); };
    ServerIdentity watched;
    ServerIdentity gone;
    {
        HistoryStore store;
        QVERIFY(store.open(folder.path(), TestAccountKey));
        watched = store.identityOf(Address, Key);
        gone = store.identityOf(Address, "another key");
        const ServerState on = replyState(ServerStatus::Online, 1 << 20);
        const ServerState off = replyState(ServerStatus::Offline, 1 << 20);
        {
            // A server watched 500 days ago, and never since.
            HistoryRecorder recorder(store);
            ServerStatus status = ServerStatus::Unknown;
            poll(recorder, gone, QStringLiteral("old"), status, on, daysAgo(500), 3);
            // finish() adds the change to unknown, so this server leaves one minute and two
            // changes, all beyond the 400 days.
            recorder.finish(daysAgo(500).addSecs(120));
        }
        HistoryRecorder recorder(store);
        ServerStatus status = ServerStatus::Unknown;
        // At 20 days the server is online as it was at 401, so that day adds a minute but no
        // change. The kept range therefore depends on a change older than itself.
        for (const auto &[days, state] :
             {std::pair{500, on}, {450, off}, {401, on}, {20, on}, {1, off}}) {
            poll(recorder, watched, QStringLiteral("web1"), status, state, daysAgo(days), 3);
            // Two minutes after the first reply its minute is over, so it is stored as a finished
            // one and counts in the table minutes.
            recorder.handOver(daysAgo(days).addSecs(120));
        }
        recorder.finish(daysAgo(1).addSecs(120));
        store.waitUntilWritten();
        // Five days of web1 and one of the old server, each with its three replies within a single
        // minute.
        QCOMPARE(count(path, "SELECT count(*) FROM minutes"), qint64(6));
        // web1: online, offline, online, offline, unknown at the end; old: online, unknown.
        QCOMPARE(count(path, "SELECT count(*) FROM state_changes"), qint64(7));
    }
    // Trimming runs when the file is opened (and every hour after).
    HistoryStore store;
    QVERIFY(store.open(folder.path(), TestAccountKey));
    // The trimming is done by the writer, not before open() returns, so the counts must wait for
    // it.
    store.waitUntilWritten();
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // Minutes: only the one of a day ago. Hours: those of 20 days and a day ago.
    QCOMPARE(count(path, "SELECT count(*) FROM minutes"), qint64(1));
    QCOMPARE(store.rollups(watched, Resolution::Minute, 0, LLONG_MAX).size(), 1);
    // Hours outlive minutes: the minute of 20 days ago is gone, while its hour is still there.
    QCOMPARE(store.rollups(watched, Resolution::Hour, 0, LLONG_MAX).size(), 2);
    // Changes: the one of 401 days ago stays, because it says the server was online from
    // before the oldest day kept until 20 days ago (no change happened between).
    std::optional<StateChange> before;
    const QList<StateChange> changes =
        store.stateChanges(watched, nowMs - 400 * DayMs, nowMs, &before);
    QVERIFY(before);
    QCOMPARE(before->atMs, daysAgo(401).toMSecsSinceEpoch());
    QCOMPARE(changes.size(), 2);
    // The change of 401 days ago, the one to offline a day ago and the unknown that ended the
    // record. Those of 500 and 450 days ago are replaced by the one at 401, and the old server's
    // two are gone.
    QCOMPARE(count(path, "SELECT count(*) FROM state_changes"), qint64(3));
    // The quotas were the same on all five days, so one row is enough, and it must stay as long as
    // it still applies.
    QCOMPARE(store.quotas(watched, 0, LLONG_MAX / 2).size(), 1);
    // A server of which nothing is left within 400 days goes altogether.
    const QList<StoredServer> servers = store.servers();
    QCOMPARE(servers.size(), 1);
    QCOMPARE(servers[0].identity, watched);
}

// Leaves an unfinished minute in open_minutes, as a killed run would, and checks that the next
// opening turns it into a normal minute and ends the record at the last reply.
void HistoryStoreTest::closesTheLastRunAfterAKill()
{
    QTemporaryDir folder;
    const QString path = HistoryFile::pathIn(folder.path());
    // At the start of a minute, so the ten replies lie in one.
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(
        periodStartMs(periodOf(Now.toMSecsSinceEpoch(), Resolution::Minute) - 10,
                      Resolution::Minute),
        Qt::UTC);
    ServerIdentity identity;
    {
        HistoryStore store;
        QVERIFY(store.open(folder.path(), TestAccountKey));
        identity = store.identityOf(Address, Key);
        // What the recorder hands over in the tenth second of a minute: the server came
        // online, and ten replies of its minute. Then the program is gone without closing.
        RollupAccumulator minute;
        PollSample sample;
        sample.online = true;
        sample.latencyMs = 5;
        for (int i = 0; i < 10; ++i)
            minute.add(sample);
        // Filled in by hand and not through a HistoryRecorder, so nothing ends the run: the batch
        // holds a change to online and an open minute, but no change to unknown.
        ServerRecords records;
        records.identity = identity;
        records.name = QStringLiteral("web1");
        records.changes = {
            {start.toMSecsSinceEpoch(), ServerStatus::Unknown, ServerStatus::Online, QString()}};
        records.openMinute = minute.row(periodOf(start.toMSecsSinceEpoch(), Resolution::Minute));
        // This is where the next start ends the record. The tenth reply came 9 s after the first,
        // so the time online is 9 s, not 10.
        records.lastSampleMs = start.addSecs(9).toMSecsSinceEpoch();
        store.submit(HistoryBatch{{records}});
        store.waitUntilWritten();
        QCOMPARE(count(path, "SELECT count(*) FROM open_minutes"), qint64(1));
    }
    HistoryStore store;
    QVERIFY(store.open(folder.path(), TestAccountKey));
    // The minute is closed by the writer, so reading right after open() could still find it open.
    store.waitUntilWritten();
    QCOMPARE(count(path, "SELECT count(*) FROM open_minutes"), qint64(0));
    const QList<RollupRow> minutes = store.rollups(identity, Resolution::Minute, 0, LLONG_MAX);
    QCOMPARE(minutes.size(), 1);
    // Closing must carry over all ten replies, not start the minute anew.
    QCOMPARE(minutes[0].polls, 10);
    // The record stops at the last reply; the time after it counts neither way.
    const QList<StateChange> changes =
        store.stateChanges(identity, 0, Now.toMSecsSinceEpoch(), nullptr);
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes[1].to, ServerStatus::Unknown);
    QCOMPARE(changes[1].atMs, start.addSecs(9).toMSecsSinceEpoch());
    const UptimeFigures uptime = store.uptime(identity, start, Now);
    QCOMPARE(uptime.onlineMs, 9000);
    // The ten minutes since the last reply are unknown and left out of the share altogether, so 9
    // s online of 9 s known is 100 percent.
    QCOMPARE(*uptime.percent(), 100.0);
}

void HistoryStoreTest::movesADamagedFileAside_data()
{
    QTest::addColumn<qint64>("keepBytes");  // of the old file, before the garbage
    // With no byte kept the SQLite header is gone too. Such a file must still count as damaged,
    // although nothing in it says whose it was.
    QTest::newRow("garbage over the whole file") << qint64(0);
    // The header with the application id survives in the first page, so the file still looks like
    // the program's own and the damage lies only in the pages behind it.
    QTest::newRow("garbage after the first page") << qint64(4096);
}

void HistoryStoreTest::movesADamagedFileAside()
{
    QFETCH(qint64, keepBytes);
    QTemporaryDir folder;
    writeServersXml(folder.path());
    const QString serversXml = QDir(folder.path()).filePath(QStringLiteral("Servers.xml"));
    const QByteArray serversBytes = fileBytes(serversXml);
    const QString path = HistoryFile::pathIn(folder.path());
    {
        HistoryStore store;
        QVERIFY(store.open(folder.path(), TestAccountKey));
        HistoryRecorder recorder(store);
        ServerStatus status = ServerStatus::Unknown;
        // 40 servers with two minutes of replies each make the file several pages long, which the
        // size check below needs: it must be over 12288 bytes for garbage behind the first page to
        // hit real content.
        for (int i = 0; i < 40; ++i) {
            poll(recorder, store.identityOf(Address, QByteArray::number(i)),
                 QStringLiteral("vm%1").arg(i), status, replyState(ServerStatus::Online),
                 Now.addSecs(-7200), 120);
        }
        recorder.finish(Now);
    }
    QByteArray bytes = fileBytes(path);
    QVERIFY(bytes.size() > 3 * 4096);
    // As long as the part it replaces, so the file keeps its size and only its content is wrong.
    QByteArray garbage(bytes.size() - keepBytes, '\0');
    // A fixed pattern in place of random bytes, so the damage is the same in every run. It begins
    // with 13, then (7919 + 13) % 251 = 151.
    for (qsizetype i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919 + 13) % 251);
    bytes = bytes.left(keepBytes) + garbage;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    HistoryStore store;
    QSignalSpy problems(&store, &HistoryStore::problemOccurred);
    // Opening succeeds despite the damage, because the old file is moved aside and a new one takes
    // its place.
    QVERIFY(store.open(folder.path(), TestAccountKey));
    QTRY_COMPARE(problems.size(), 1);
    QCOMPARE(problems[0][0].value<HistoryProblem>().kind, HistoryProblem::Kind::Damaged);
    const QStringList aside = asideFiles(folder.path());
    QCOMPARE(aside.size(), 1);
    QVERIFY(problems[0][0].value<HistoryProblem>().message.contains(aside[0]));
    // The moved file must be the damaged one byte for byte, so that whatever can still be saved
    // from it is there.
    QCOMPARE(fileBytes(QDir(folder.path()).filePath(aside[0])), bytes);

    // The new file works, and keeps the identities of this run.
    const ServerIdentity identity = store.identityOf(Address, Key);
    HistoryRecorder recorder(store);
    recorder.record(identity, QStringLiteral("web1"), ServerState{},
                    replyState(ServerStatus::Online), Now);
    recorder.handOver(Now);
    store.waitUntilWritten();
    // The range ends one millisecond after Now, so the change recorded exactly at Now lies inside
    // it.
    QCOMPARE(store.stateChanges(identity, 0, Now.toMSecsSinceEpoch() + 1, nullptr).size(), 1);
    QCOMPARE(count(path, "PRAGMA integrity_check"), qint64(0));
    QCOMPARE(problems.size(), 1);
    QCOMPARE(fileBytes(serversXml), serversBytes);
}

void HistoryStoreTest::movesAFileDamagedWhileOpenAside()
{
    QTemporaryDir folder;
    const QString path = HistoryFile::pathIn(folder.path());
    HistoryStore store;
    QSignalSpy problems(&store, &HistoryStore::problemOccurred);
    // Tells readers that the path now leads to another file, so that they can fetch their data
    // anew.
    QSignalSpy replaced(&store, &HistoryStore::fileReplaced);
    QVERIFY(store.open(folder.path(), TestAccountKey));
    const ServerIdentity identity = store.identityOf(Address, Key);
    {
        HistoryRecorder recorder(store);
        ServerStatus status = ServerStatus::Unknown;
        for (int i = 0; i < 40; ++i) {
            poll(recorder, store.identityOf(Address, QByteArray::number(i)),
                 QStringLiteral("vm%1").arg(i), status, replyState(ServerStatus::Online),
                 Now.addSecs(-7200), 120);
        }
        poll(recorder, identity, QStringLiteral("web1"), status, replyState(ServerStatus::Online),
             Now.addSecs(-7200), 120);
        recorder.handOver(Now);
        store.waitUntilWritten();
    }
    {
        // Move everything into the main file, then spoil all of it but the first page.
        SqliteConnection db;
        db.open(path);
        // Without this the pages could still be read from the write-ahead log, and spoiling the
        // main file would go unnoticed.
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    QByteArray bytes = fileBytes(path);
    QFile file(path);
    // ReadWrite does not cut the file off as WriteOnly would, and it changes the very file the
    // store has open instead of making a new one.
    QVERIFY(file.open(QIODevice::ReadWrite));
    file.seek(4096);
    // No page of an SQLite tree can begin with 0x5a, so the first read beyond page one must meet
    // the damage.
    file.write(QByteArray(bytes.size() - 4096, '\x5a'));
    file.close();

    // The window reads: the damage is found, the file goes aside, the reader follows.
    store.rollups(identity, Resolution::Minute, 0, LLONG_MAX);
    // The read above only finds the damage; the change of files is announced by a signal, which
    // needs the event loop.
    QTRY_COMPARE(replaced.size(), 1);
    QCOMPARE(problems.size(), 1);
    QCOMPARE(problems[0][0].value<HistoryProblem>().kind, HistoryProblem::Kind::Damaged);
    QCOMPARE(asideFiles(folder.path()).size(), 1);
    // The new file is empty, and reading it gives no rows and no second report, which shows that
    // the reader has left the old file.
    QVERIFY(store.rollups(identity, Resolution::Minute, 0, LLONG_MAX).isEmpty());
    QCOMPARE(problems.size(), 1);
}

void HistoryStoreTest::keepsHistoryWhileTheDiskIsFull()
{
    if (geteuid() != 0)
        QSKIP("mounting a small file system for a full disk needs root (CI runs as root)");
    SmallDisk disk(1024);
    QVERIFY(disk.isMounted());
    const QString folder = disk.path();
    writeServersXml(folder);
    const QByteArray serversBytes = fileBytes(QDir(folder).filePath(QStringLiteral("Servers.xml")));

    HistoryStore store;
    QSignalSpy problems(&store, &HistoryStore::problemOccurred);
    QVERIFY(store.open(folder, TestAccountKey));
    // The new file must be set up completely before the disk is filled; otherwise that would fail,
    // not the hand-overs under test.
    store.waitUntilWritten();
    // Fill the rest of the disk.
    QVERIFY(disk.fill());

    HistoryRecorder recorder(store);
    QList<ServerIdentity> identities;
    for (int i = 0; i < 200; ++i)
        identities.append(store.identityOf(Address, "key-" + QByteArray::number(i)));
    QDateTime at = Now.addSecs(-3600);
    // Three rounds of 200 servers make 600 changes that find no room. Rounds 0 and 2 go from
    // offline to online and round 1 goes back, so each reply is a real change.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < identities.size(); ++i) {
            ServerState previous;
            previous.status = round % 2 ? ServerStatus::Online : ServerStatus::Offline;
            recorder.record(identities[i], QStringLiteral("vm%1").arg(i), previous,
                            replyState(round % 2 ? ServerStatus::Offline : ServerStatus::Online),
                            at);
        }
        recorder.handOver(at);
        // Changes are kept by server and time, so each round needs a time of its own.
        at = at.addSecs(1);
        store.waitUntilWritten();
    }
    // Three hand-overs ran into the full disk, yet the user is told once and not again at each
    // attempt.
    QTRY_COMPARE(problems.size(), 1);
    QCOMPARE(problems[0][0].value<HistoryProblem>().kind, HistoryProblem::Kind::Full);

    // Room again: what waited is written with the next hand-over.
    QVERIFY(disk.makeRoom());
    recorder.record(identities[0], QStringLiteral("vm0"), replyState(ServerStatus::Online),
                    replyState(ServerStatus::Offline), at);
    recorder.handOver(at);
    store.waitUntilWritten();
    // The last server has its three changes from the time without room, the first one a fourth
    // from the hand-over just made: nothing that waited was lost.
    QCOMPARE(store.stateChanges(identities[199], 0, at.toMSecsSinceEpoch(), nullptr).size(), 3);
    QCOMPARE(store.stateChanges(identities[0], 0, at.toMSecsSinceEpoch() + 1, nullptr).size(), 4);
    QCOMPARE(problems.size(), 1);
    QCOMPARE(fileBytes(QDir(folder).filePath(QStringLiteral("Servers.xml"))), serversBytes);
}

void HistoryStoreTest::keepsHistoryWhileTheFileIsLocked()
{
    QTemporaryDir folder;
    HistoryStore store;
    QSignalSpy problems(&store, &HistoryStore::problemOccurred);
    QVERIFY(store.open(folder.path(), TestAccountKey));
    // Lets the writes that come with opening finish, so that the lock below meets only the
    // hand-over.
    store.waitUntilWritten();
    const ServerIdentity identity = store.identityOf(Address, Key);

    SqliteConnection other;
    other.open(HistoryFile::pathIn(folder.path()));
    // Holds the right to write until the ROLLBACK, as another program working on the file would.
    other.exec("BEGIN EXCLUSIVE");
    HistoryRecorder recorder(store);
    recorder.record(identity, QStringLiteral("web1"), ServerState{},
                    replyState(ServerStatus::Online), Now.addSecs(-2));
    // The hand-over does not wait for the lock: only the writer's thread does, for half a
    // second each time, before it keeps the batch for later.
    QElapsedTimer handOver;
    handOver.start();
    recorder.handOver(Now.addSecs(-2));
    // The writer's own wait lasts half a second, so a hand-over that waited along with it would
    // exceed this limit.
    QVERIFY2(handOver.elapsed() < 500, qPrintable(QString::number(handOver.elapsed())));
    QVERIFY(problems.wait(10000));
    QCOMPARE(problems[0][0].value<HistoryProblem>().kind, HistoryProblem::Kind::Locked);
    other.exec("ROLLBACK");

    recorder.record(identity, QStringLiteral("web1"), replyState(ServerStatus::Online),
                    replyState(ServerStatus::Offline), Now.addSecs(-1));
    recorder.handOver(Now.addSecs(-1));
    store.waitUntilWritten();
    // The second hand-over also brings the batch that was kept back: the change to online from the
    // locked time and the one to offline after it.
    QCOMPARE(store.stateChanges(identity, 0, Now.toMSecsSinceEpoch(), nullptr).size(), 2);
    QCOMPARE(problems.size(), 1);
}

void HistoryStoreTest::deletingAServerRemovesAllItsHistory()
{
    QTemporaryDir folder;
    const QString path = HistoryFile::pathIn(folder.path());
    HistoryStore store;
    QVERIFY(store.open(folder.path(), TestAccountKey));
    const ServerIdentity kept = store.identityOf(Address, Key);
    const ServerIdentity removed = store.identityOf(Address, "old key");
    {
        HistoryRecorder recorder(store);
        // Each server has a status of its own, so both begin as unknown and both get a change to
        // online to be stored.
        ServerStatus a = ServerStatus::Unknown;
        ServerStatus b = ServerStatus::Unknown;
        // 90 replies always reach past the end of a minute, so both servers have at least one
        // finished minute, and the tables have something to delete.
        poll(recorder, kept, QStringLiteral("web1"), a, replyState(ServerStatus::Online),
             Now.addSecs(-300), 90);
        poll(recorder, removed, QStringLiteral("web2"), b, replyState(ServerStatus::Online),
             Now.addSecs(-300), 90);
        recorder.handOver(Now.addSecs(-200));
        store.waitUntilWritten();
    }
    QSignalSpy deleted(&store, &HistoryStore::serverDeleted);
    store.deleteServer(removed);
    // The deletion is carried out by the writer and announced by a signal, so the tables are
    // looked at only after it has arrived.
    QVERIFY(deleted.wait(5000));
    QCOMPARE(deleted[0][0].value<ServerIdentity>(), removed);
    const QList<StoredServer> servers = store.servers();
    QCOMPARE(servers.size(), 1);
    QCOMPARE(servers[0].identity, kept);
    // The removed server's row id is no longer known, so each table is searched for rows of anyone
    // but the kept server. One left behind would be history without an owner.
    for (const char *table : {"state_changes", "quotas", "minutes", "hours", "open_minutes"}) {
        const QByteArray sql = "SELECT count(*) FROM " + QByteArray(table) + " WHERE server <> "
                               + QByteArray::number(servers[0].id);
        QCOMPARE(count(path, sql.constData()), qint64(0));
    }
    // The counterpart to the zeros above: the deletion must not have taken the other server's
    // history with it.
    QVERIFY(store.stateChanges(kept, 0, Now.toMSecsSinceEpoch(), nullptr).size() >= 1);
}

// No window is used, so the tests run without a display.
QTEST_GUILESS_MAIN(HistoryStoreTest)
#include "tst_history_store.moc"
