#pragma once

#include "history/HistoryBatch.h"
#include "history/HistoryProblem.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class SqliteConnection;
struct WriterStatements;

// Writes the history on a thread of its own, with a connection of its own, so the window never
// waits for the disk. Batches handed over while it writes are written together: at most one
// transaction per hand-over, and the recorder hands over once a second.
//
// A damaged file is moved aside (history.sqlite.corrupt-<time>) and a new one begun with the
// same salt, so servers keep their identities. While the disk is full or the file is locked,
// batches wait in memory (up to ten minutes of them) and are written once it works again.
class HistoryWriter : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxBacklog = 600;

    HistoryWriter(const QString &path, const QByteArray &salt);
    ~HistoryWriter() override;  // writes everything handed over, then ends the thread

    void start();

    // May be called from any thread.
    void submit(HistoryBatch batch);
    void deleteServer(const ServerIdentity &identity);
    void reportDamage();   // a reader found the file damaged
    void waitUntilIdle();  // blocks until everything handed over so far is dealt with

    std::chrono::nanoseconds cpuTime() const;  // spent by the writer's thread so far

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

    void run();
    bool openFile();
    void closeFile();
    void recoverLastRun();
    void writeBacklog();
    void writeBatch(const HistoryBatch &batch);
    void writeServer(const ServerRecords &records);
    void addChange(qint64 server, const StateChange &change);
    void updateHours(qint64 server, const QList<qint64> &hours);
    void removeServer(const ServerIdentity &identity);
    void trimIfDue(qint64 nowMs);
    void trim(qint64 nowMs);
    qint64 serverId(const ServerIdentity &identity, const QString &name, qint64 seenMs);
    void moveAside();
    void handleError(int code, const QString &message);
    void tell(HistoryProblem::Kind kind, const QString &message);

    const QString m_path;
    const QByteArray m_salt;
    std::unique_ptr<SqliteConnection> m_db;
    std::unique_ptr<WriterStatements> m_statements;
    struct KnownServer {
        qint64 id = 0;
        QString name;
    };
    QHash<ServerIdentity, KnownServer> m_known;
    std::deque<HistoryBatch> m_backlog;
    qint64 m_nextTrimMs = 0;
    bool m_told[5] = {};

    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    bool m_damageReported = false;
    bool m_stopping = false;
    bool m_busy = false;
    bool m_started = false;
};
