// The history file as outside input: whoever can write the data folder, or a backup put back,
// can hand the program any file at its place. A file that is not the program's is moved aside
// untouched; one that is but holds objects it never made is moved aside as damaged; one of a
// newer version is left alone. Nothing in such a file runs, no read on the window's thread
// lasts, closing is prompt, and the program's own files are the user's alone.

#include "storage/history/HistoryFile.h"
#include "storage/history/HistoryRecorder.h"
#include "storage/history/HistorySchema.h"
#include "storage/history/HistoryStore.h"
#include "gui/history/HistoryWindow.h"
#include "storage/history/SqliteConnection.h"
#include "storage/history/SqliteError.h"
#include "storage/history/SqliteStatement.h"
#include "tests/storage/HistoryTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <sys/stat.h>

// Builds SQLite files that the program did not make, or made and then had altered, and checks that
// HistoryStore sorts them, reports one problem and, unless it refuses the file, goes on with a
// fresh one. runPlain works on a file with bare SQLite, makeHistory lets the program write one;
// both must have closed it before a test reads its bytes as the baseline and hands the folder to
// the store. The other tests check how SqliteConnection treats triggers, views and endless
// queries, and which permission bits the store leaves on the database and its two side files.
Q_DECLARE_METATYPE(HistoryProblem)

namespace {

const QDateTime Now = QDateTime::currentDateTimeUtc();

// SQL run on a file with SQLite as any other program has it: nothing of the program's care.
bool runPlain(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        // SQLite may hand back a handle even when opening fails, and that one has to be closed
        // too; closing a null handle does nothing.
        sqlite3_close(db);
        return false;
    }
    char *error = nullptr;
    // One call runs the statements of the string in turn and stops at the first that fails, so a
    // test row can hold a whole script.
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK)
        qWarning("%s", error ? error : sqlite3_errstr(rc));
    sqlite3_free(error);
    // Closing the last connection moves a write-ahead log into the main file, so the bytes a test
    // reads afterwards hold all the script did, also for the row in WAL mode.
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

// A file of the program's with an hour of one server in it, closed.
void makeHistory(const QString &folder)
{
    // Declared before the recorder, so it is destroyed after it. On return the file is closed and
    // free for runPlain. A QVERIFY that fails here leaves this helper only; the calling test goes
    // on.
    HistoryStore store;
    QVERIFY(store.open(folder, TestAccountKey));
    HistoryRecorder recorder(store, nullptr, HistoryRecorder::HandOver::ByCaller);
    const ServerIdentity web1 = store.identityOf(WebAddress, WebKey);
    ServerState previous;
    // 360 replies ten seconds apart, from 7200 s to 3610 s before Now. Only the first differs from
    // the state before it, so the hour holds a single change to online before finish() ends the
    // record.
    for (int s = 0; s < 3600; s += 10) {
        const ServerState online = replyState(ServerStatus::Online, 1 << 20);
        recorder.record(web1, QStringLiteral("web1"), previous, online, Now.addSecs(s - 7200));
        previous = online;
    }
    recorder.finish(Now.addSecs(-3600));
}

QStringList filesStartingWith(const QString &folder, const QString &prefix)
{
    QStringList files = QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::Files);
    // Side files share the prefix of the database they belong to; left in, they would spoil the
    // count of files moved aside.
    files.removeIf([](const QString &name) {
        return name.endsWith(QLatin1String("-wal")) || name.endsWith(QLatin1String("-shm"));
    });
    return files;
}

unsigned modeOf(const QString &path)
{
    struct stat info {};
    // A file that cannot be examined gives 07777, which no masked result can equal, so a
    // comparison with 0600 or 0644 fails rather than passing by accident.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 07777;
    // The mask drops the file type and the special bits: 0100644 becomes 0644.
    return unsigned(info.st_mode) & 0777u;
}

// An endless query: counts up for ever.
constexpr char Endless[] =
    "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r";

}  // namespace

// Qt Test calls initTestCase first, then each test slot once for every row that the slot of the
// same name with _data added.
class HistoryFileTrustTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void dealsWithFilesItDidNotMake_data();
    void dealsWithFilesItDidNotMake();
    void theFileRunsNoCodeOfItsOwn_data();
    void theFileRunsNoCodeOfItsOwn();
    void aReadThatWouldNeverEndIsStopped();
    void historyFilesAreTheUsersAlone_data();
    void historyFilesAreTheUsersAlone();
};

void HistoryFileTrustTest::initTestCase()
{
    // Sends the standard locations of QStandardPaths to test folders, so nothing that asks for one
    // reaches the user's own settings or data.
    QStandardPaths::setTestModeEnabled(true);
}

void HistoryFileTrustTest::dealsWithFilesItDidNotMake_data()
{
    QTest::addColumn<bool>("fromOurs");  // the program's own file, changed afterwards
    QTest::addColumn<QByteArray>("sql");
    // The word picks the checks: damaged wants a corrupt- file and Kind::Damaged, foreign a
    // foreign- file and Kind::NotOurs, refused an open() that returns false and a file left in
    // place.
    QTest::addColumn<QString>("outcome");  // damaged, foreign or refused

    // The view has the columns of the real table, so a query on servers would be accepted and then
    // deliver rows without end.
    QTest::newRow("a view in place of a table")
        << true
        << QByteArray("DROP TABLE servers; CREATE VIEW servers(id, identity, name, last_seen) AS "
                      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
                      "SELECT n, x'00', 'x', 0 FROM r;")
        << QStringLiteral("damaged");
    // All tables are as they should be here; only an insert into state_changes that fired the
    // trigger would hang.
    QTest::newRow("an endless trigger")
        << true
        << QByteArray("CREATE TRIGGER forever AFTER INSERT ON state_changes BEGIN "
                      "SELECT count(*) FROM (WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL "
                      "SELECT n + 1 FROM r) SELECT n FROM r); END;")
        << QStringLiteral("damaged");
    // The name and columns fit, but an FTS module would answer the queries. The row needs an
    // SQLite built with fts4, or runPlain fails.
    QTest::newRow("a virtual table under a table's name")
        << true
        << QByteArray("DROP TABLE quotas; "
                      "CREATE VIRTUAL TABLE quotas USING fts4(server, minute, disk, memory, "
                      "bandwidth);")
        << QStringLiteral("damaged");
    // Even a harmless index counts as damage: the objects must match the expected ones exactly,
    // not merely include them.
    QTest::newRow("an object more")
        << true << QByteArray("CREATE INDEX extra ON minutes(polls);") << QStringLiteral("damaged");
    QTest::newRow("a newer version")
        << true << QByteArray("PRAGMA user_version = 99;") << QStringLiteral("refused");
    QTest::newRow("another program's application id")
        << true << QByteArray("PRAGMA application_id = 42;") << QStringLiteral("foreign");
    // Unlike the newer version above, this file has the default application id 0. The id is what
    // decides, so a high version number alone does not get a file left in place.
    QTest::newRow("a newer version without the program's id")
        << false << QByteArray("CREATE TABLE future(x); PRAGMA user_version = 99;")
        << QStringLiteral("foreign");
    QTest::newRow("another program's database")
        << false
        << QByteArray("CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT);"
                      "INSERT INTO notes(text) VALUES('shopping list');")
        << QStringLiteral("foreign");
    // WAL mode is stored in the file itself, so an ordinary connection could leave side files or
    // write to it; the bytes must still come out the same.
    QTest::newRow("another program's database in WAL mode")
        << false
        << QByteArray("PRAGMA journal_mode = WAL; CREATE TABLE notes(text TEXT);"
                      "INSERT INTO notes VALUES('keep me');")
        << QStringLiteral("foreign");
}

void HistoryFileTrustTest::dealsWithFilesItDidNotMake()
{
    QFETCH(bool, fromOurs);
    QFETCH(QByteArray, sql);
    QFETCH(QString, outcome);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = HistoryFile::pathIn(folder.path());
    if (fromOurs)
        makeHistory(folder.path());
    // For the rows not made by the program the path does not exist yet, and opening it creates the
    // file.
    QVERIFY(runPlain(path, sql.constData()));
    const QByteArray bytes = fileBytes(path);
    QVERIFY(!bytes.isEmpty());

    QElapsedTimer clock;
    clock.start();
    auto store = std::make_unique<HistoryStore>();
    QSignalSpy problems(store.get(), &HistoryStore::problemOccurred);
    const bool opened = store->open(folder.path(), TestAccountKey);
    // Runs the event loop until the report arrives. The same count at the end of the test shows
    // that reading and closing added no second one.
    QTRY_COMPARE(problems.size(), 1);
    const HistoryProblem problem = problems[0][0].value<HistoryProblem>();
    if (outcome == QLatin1String("refused")) {
        QVERIFY(!opened);
        QCOMPARE(problem.kind, HistoryProblem::Kind::TooNew);
        QCOMPARE(fileBytes(path), bytes);
        // The pattern needs a dot after the name, so it finds moved files but neither the database
        // itself nor its -wal and -shm files.
        QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("history.sqlite.*")}, QDir::Files),
                 QStringList());
    } else {
        QVERIFY(opened);
        const bool damaged = outcome == QLatin1String("damaged");
        QCOMPARE(problem.kind,
                 damaged ? HistoryProblem::Kind::Damaged : HistoryProblem::Kind::NotOurs);
        const QStringList aside =
            filesStartingWith(folder.path(), damaged ? QStringLiteral("history.sqlite.corrupt-")
                                                     : QStringLiteral("history.sqlite.foreign-"));
        QCOMPARE(aside.size(), 1);
        // Moved aside as it was, and the user told where it went.
        const QString asidePath = QDir(folder.path()).filePath(aside[0]);
        QCOMPARE(fileBytes(asidePath), bytes);
        // For a damaged file the message need only give the file's name; for a foreign one it must
        // give the whole path.
        QVERIFY2(problem.message.contains(damaged ? aside[0] : asidePath),
                 qPrintable(problem.message));
        // The new file is the program's, and works.
        {
            // A second connection beside the store's own sees what is really in the file.
            // Comparing all objects shows that none came over from the old one.
            SqliteConnection db;
            db.open(path);
            QCOMPARE(db.queryInt("PRAGMA application_id"), HistorySchema::ApplicationId);
            QCOMPARE(HistorySchema::objectsOf(db),
                     HistorySchema::expectedObjects(HistorySchema::currentVersion()));
        }
    }

    // The window answers at once, whatever was there.
    const ServerIdentity web1 = store->identityOf(WebAddress, WebKey);
    HistoryWindow window(*store, {{web1, QStringLiteral("web1")}}, web1);
    window.show();
    QElapsedTimer answer;
    answer.start();
    // Only the time until both calls return is measured, not when the figures appear in the
    // window.
    window.setRange(HistoryRange::Year);
    window.refresh();
    QVERIFY2(answer.elapsed() < 1000, qPrintable(QString::number(answer.elapsed())));
    // And closing is prompt.
    QElapsedTimer closing;
    closing.start();
    // Destroying the store here, not at the end of the scope, lets the closing be timed on its
    // own: 1.5 s at most.
    store.reset();
    QVERIFY2(closing.elapsed() < 1000 + 500, qPrintable(QString::number(closing.elapsed())));
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(problems.size(), 1);
}

void HistoryFileTrustTest::theFileRunsNoCodeOfItsOwn_data()
{
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<QByteArray>("use");
    // Queried after the statement in use has run and expected to give 0; when empty, the statement
    // in use must throw instead.
    QTest::addColumn<QByteArray>("check");
    // A trigger that writes elsewhere at every insert: not fired.
    QTest::newRow("trigger") << QByteArray(
        "CREATE TABLE t(x); CREATE TABLE spy(x);"
        "CREATE TRIGGER copy AFTER INSERT ON t BEGIN INSERT INTO spy VALUES(1); END;")
                             << QByteArray("INSERT INTO t VALUES(1)")
                             << QByteArray("SELECT count(*) FROM spy");
    // A view is not read through at all.
    QTest::newRow("view") << QByteArray("CREATE VIEW v AS SELECT 7 AS x;")
                          << QByteArray("SELECT x FROM v") << QByteArray();
}

void HistoryFileTrustTest::theFileRunsNoCodeOfItsOwn()
{
    QFETCH(QByteArray, setup);
    QFETCH(QByteArray, use);
    QFETCH(QByteArray, check);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("any.sqlite"));
    QVERIFY(runPlain(path, setup.constData()));
    SqliteConnection db;
    db.open(path);
    if (check.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(SqliteError, db.exec(use.constData()));
    } else {
        db.exec(use.constData());
        // The insert itself went through, since exec did not throw; the count of 0 shows that the
        // trigger stayed silent.
        QCOMPARE(db.queryInt(check.constData()), qint64(0));
    }
    // The schema cannot be written as data either.
    QVERIFY_THROWS_EXCEPTION(SqliteError, db.exec("PRAGMA writable_schema = ON;"
                                                  "UPDATE sqlite_schema SET sql = 'x'"));
}

void HistoryFileTrustTest::aReadThatWouldNeverEndIsStopped()
{
    SqliteConnection db;
    db.open(QStringLiteral(":memory:"));
    QElapsedTimer clock;
    clock.start();
    try {
        // Holds until the end of the try block. The exception destroys it on the way out, which is
        // why the query at the end runs without a limit.
        const SqliteConnection::TimeLimit limit(db, std::chrono::milliseconds(100));
        db.queryInt(Endless);
        QFAIL("an endless query ended");
    } catch (const SqliteError &error) {
        // SQLite puts the primary code in the low byte and details above it, so the mask accepts
        // each extended form of the code.
        QCOMPARE(error.code() & 0xff, SQLITE_INTERRUPT);
    }
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    // Without a limit the connection works as before.
    QCOMPARE(db.queryInt("SELECT 6 * 7"), qint64(42));
}

void HistoryFileTrustTest::historyFilesAreTheUsersAlone_data()
{
    QTest::addColumn<QString>("before");
    QTest::newRow("a new file") << QStringLiteral("none");
    QTest::newRow("a file of the program's readable by all") << QStringLiteral("ours");
    QTest::newRow("a first-version file readable by all") << QStringLiteral("first");
}

void HistoryFileTrustTest::historyFilesAreTheUsersAlone()
{
    QFETCH(QString, before);
    // With 022 a new file comes out as 0644 unless the program narrows it; under a stricter mask
    // the test could pass without the program doing anything. The mask belongs to the whole
    // process, so the guard restores it on every way out.
    const mode_t previousMask = ::umask(022);
    const auto restoreMask = qScopeGuard([previousMask] { ::umask(previousMask); });
    QTemporaryDir folder;
    const QString path = HistoryFile::pathIn(folder.path());
    if (before == QLatin1String("ours")) {
        makeHistory(folder.path());
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                | QFile::ReadOther));
    } else if (before == QLatin1String("first")) {
        SqliteConnection db;
        db.open(path);
        // Only the steps of version 1 are run, outside migrate(), so the version must be set by
        // hand for the store to find an old file to bring up to date.
        for (const HistorySchema::Step &step : HistorySchema::steps()) {
            if (step.version == 1)
                db.exec(step.sql);
        }
        db.exec("PRAGMA user_version = 1");
    }
    if (before != QLatin1String("none"))
        QCOMPARE(modeOf(path), 0644u);

    HistoryStore store;
    QVERIFY(store.open(folder.path(), TestAccountKey));
    HistoryRecorder recorder(store, nullptr, HistoryRecorder::HandOver::ByCaller);
    recorder.record(store.identityOf(WebAddress, WebKey), QStringLiteral("web1"), {},
                    replyState(ServerStatus::Online), Now);
    recorder.handOver(Now);
    store.waitUntilWritten();
    // The side files exist only while the database is in use, so they are checked after a finished
    // write and before the store closes.
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QString file = path + QLatin1String(suffix);
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));
        QCOMPARE(modeOf(file), 0600u);
    }
}

// Needs the application object for widgets, because one test shows a HistoryWindow.
QTEST_MAIN(HistoryFileTrustTest)
#include "tst_history_file_trust.moc"
