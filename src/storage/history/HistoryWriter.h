#pragma once

#include "storage/history/HistoryBacklog.h"
#include "storage/history/HistoryBatch.h"
#include "storage/history/HistoryProblem.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class SqliteConnection;
struct WriterStatements;

// How the writer copes with a file it cannot write for a while.
struct HistoryWriterTuning {
    // After a failed write the next is tried this long after, twice as long after each further
    // failure, up to lastRetry; not at every hand-over.
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds lastRetry{60000};
    // What waits in memory is kept to about this size; the oldest whole minutes go first.
    qsizetype backlogLimitBytes = 32 * 1024 * 1024;
    // A backlog is written in transactions of about this many rows each.
    int sliceRows = 4000;
};

// What the writer has done, for those who watch its cost (tests, benchmarks).
struct HistoryWriterStats {
    qint64 attempts = 0;  // transactions begun for the backlog
    qint64 failedAttempts = 0;
    qint64 largestSliceRows = 0;  // rows in the largest transaction tried
    qint64 backlogBytes = 0;      // held now
    qint64 peakBacklogBytes = 0;
    qint64 droppedMinutes = 0;  // let go since the start
};

// Writes the history on a thread of its own, with a connection of its own, so the window never
// waits for the disk. What is handed over while it writes is merged and written together.
//
// A damaged file is moved aside (history.sqlite.corrupt-<time>) and a new one begun with the
// same salt, so servers keep their identities. While the disk is full or the file is locked,
// what was handed over waits in memory (bounded in size) and the write is tried again with a
// growing pause; once it works again the backlog is written in slices and its memory given
// back, and the user is told of anything that had to be let go.
class HistoryWriter : public QObject {
    Q_OBJECT
public:
    HistoryWriter(const QString &path, const QByteArray &salt,
                  const HistoryWriterTuning &tuning = {});
    ~HistoryWriter() override;  // writes everything handed over, then ends the thread

    void start();
    // Writes what was handed over and ends the thread, giving up after limit (stopping what
    // SQLite is doing at that point). False when the thread has not ended by then: it is let
    // go, still using this object, which must then be left alive.
    bool stop(std::chrono::milliseconds limit);

    // May be called from any thread.
    void submit(HistoryBatch batch);
    void deleteServer(const ServerIdentity &identity);
    void reportDamage();  // a reader found the file damaged
    // Blocks until everything handed over so far has been dealt with: written, or tried once
    // (a full disk, a lock) and kept.
    void waitUntilIdle();

    std::chrono::nanoseconds cpuTime() const;  // spent by the writer's thread so far
    HistoryWriterStats stats() const;

signals:
    // Emitted on the writer's thread; connect with a context object to receive them queued.
    void problem(const HistoryProblem &problem);
    void fileReplaced(const QString &asidePath);
    void serverDeleted(const ServerIdentity &identity);
    // What was handed over is in the file now, with new changes of state of these servers.
    void stateChangesWritten(const QList<ServerIdentity> &servers);

private:
    struct Job {
        std::optional<HistoryBatch> batch;
        std::optional<ServerIdentity> deletion;
    };
    using Clock = std::chrono::steady_clock;

    void run();
    bool openFile();
    bool installFile(std::unique_ptr<SqliteConnection> db);
    void closeFile();
    void recoverLastRun();
    void writeBacklog();
    bool writeSlice();
    void retryLater();
    void writeServer(const ServerRecords &records);
    void addChange(qint64 server, const StateChange &change);
    void putFold(qint64 server, const StateChange &fold);
    // Runs insert at the moment given; should the server have a change there already (nothing
    // was inserted), once more just after its last change. Returns the moment tried last.
    qint64 atFreeMoment(qint64 server, qint64 at, const std::function<void(qint64)> &insert);
    void mergeMinute(qint64 server, const RollupRow &row);
    void updateHours(qint64 server, const QList<qint64> &hours);
    void removeServer(const ServerIdentity &identity);
    void trimIfDue(qint64 nowMs);
    void trim(qint64 nowMs);
    qint64 serverId(const ServerIdentity &identity, const QString &name, qint64 seenMs);
    void moveAside(bool notOurs);
    void handleError(int code, const QString &message);
    void tell(HistoryProblem::Kind kind, const QString &message);
    void tellDropped();
    void updateStats();

    const QString m_path;
    const QByteArray m_salt;
    const HistoryWriterTuning m_tuning;
    std::unique_ptr<SqliteConnection> m_db;
    std::unique_ptr<WriterStatements> m_statements;
    struct KnownServer {
        qint64 id = 0;
        QString name;
    };
    QHash<ServerIdentity, KnownServer> m_known;
    // Folds that could not take their own moment (a change of an earlier run was there): where
    // they went instead, by server and the moment they were given.
    QHash<std::pair<qint64, qint64>, qint64> m_movedFolds;
    HistoryBacklog m_backlog;
    HistoryBacklog::Dropped m_dropped;  // since the backlog was last written whole
    qsizetype m_largestBacklogBytes = 0;
    std::chrono::milliseconds m_retryDelay;
    Clock::time_point m_nextAttempt{};
    Clock::time_point m_nextRelease{};  // when freed memory is next given back
    qint64 m_nextTrimMs = 0;
    bool m_told[HistoryProblem::KindCount] = {};

    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    HistoryWriterStats m_stats;
    quint64 m_flushWanted = 0;  // waitUntilIdle calls so far
    quint64 m_flushDone = 0;    // of them, those dealt with
    bool m_damageReported = false;
    bool m_stopping = false;
    bool m_busy = false;
    bool m_started = false;
    bool m_finished = false;
    // Guards m_db's lifetime against interrupt() from the stopping thread.
    std::mutex m_handleMutex;
};
