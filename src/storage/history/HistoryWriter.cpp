/*
 * Runs one background thread that saves history records to a SQLite file, so callers just queue
 * work under a mutex and go on. Each turn of run() takes the queued jobs, merges batches into the
 * in-memory backlog, writes that in slices of one transaction each, then carries out deletions,
 * trimming and memory release. A failed write leaves its records in the backlog and sets a growing
 * pause before the next try. The file, its prepared statements, the id cache and the backlog
 * belong to the thread; queue, flags and counters are shared under m_mutex, and m_handleMutex
 * covers swapping or closing the connection. A damaged or foreign file is moved aside and a new
 * one begun in its place.
 */
#include "storage/history/HistoryWriter.h"

#include "storage/history/HistoryFile.h"
#include "storage/history/HistoryRunLock.h"
#include "storage/history/Retention.h"
#include "storage/history/RollupAccumulator.h"
#include "storage/history/RollupColumns.h"
#include "storage/history/SqliteConnection.h"
#include "storage/history/SqliteError.h"
#include "storage/history/SqliteStatement.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <ctime>
#include <malloc.h>
#include <pthread.h>
#include <sqlite3.h>

namespace {

// Shared tail of the minute and hour inserts: parameter 1 is the server, 2 the period, and the
// rollup columns start at 3.
const QByteArray InsertRollup =
    QByteArray(" VALUES(?, ?") + QByteArray(", ?").repeated(RollupColumns::Count) + ")";
const QByteArray InsertMinute = "INSERT OR REPLACE INTO minutes(server, minute, "
                                + QByteArray(RollupColumns::Names) + ')' + InsertRollup;
const QByteArray InsertHour = "INSERT OR REPLACE INTO hours(server, hour, "
                              + QByteArray(RollupColumns::Names) + ')' + InsertRollup;
// last_sample takes parameter 3 here, so the rollup columns start at 4, not at 3 as in the minute
// and hour inserts.
const QByteArray InsertOpen = "INSERT OR REPLACE INTO open_minutes(server, minute, last_sample, "
                              + QByteArray(RollupColumns::Names) + ") VALUES(?, ?, ?"
                              + QByteArray(", ?").repeated(RollupColumns::Count) + ")";
// BETWEEN includes both ends. The minute is column 0 of the result, so the rollup columns are read
// from column 1.
const QByteArray SelectMinutes = "SELECT minute, " + QByteArray(RollupColumns::Names)
                                 + " FROM minutes WHERE server = ? AND minute BETWEEN ? AND ?";
const QByteArray SelectMinute = "SELECT minute, " + QByteArray(RollupColumns::Names)
                                + " FROM minutes WHERE server = ? AND minute = ?";

// A backlog this large when written is given back to the system at once afterwards; the
// allocator would otherwise keep the pages for later.
constexpr qsizetype ReleaseAfterBytes = 1024 * 1024;
// What a minute of writes freed is given back as well.
constexpr std::chrono::minutes ReleaseInterval(1);
// When the writer is asked to stop, what it is doing is interrupted this long before the
// limit, so the thread has the rest to end.
constexpr std::chrono::milliseconds InterruptMargin(300);

// Used as an index into m_told, so the kinds must stay within 0 and KindCount - 1.
int kindIndex(HistoryProblem::Kind kind)
{
    return int(kind);
}

// Takes a minute number, not milliseconds, and gives local time for use in messages to the user.
QString minuteText(qint64 minute)
{
    return QDateTime::fromMSecsSinceEpoch(periodStartMs(minute, Resolution::Minute))
        .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace

// The statements of one open file; made again whenever the file is.
struct WriterStatements {
    // Two of these report a conflict by changing no row instead of failing: addChange ignores a
    // moment already taken, and putFold's update applies only where the row there is itself a
    // fold. atFreeMoment() relies on that to notice that it must pick another moment.
    explicit WriterStatements(SqliteConnection &db)
        : findServer(db, "SELECT id, name FROM servers WHERE identity = ?"),
          addServer(db, "INSERT INTO servers(identity, name, last_seen) VALUES(?, ?, ?)"),
          renameServer(db, "UPDATE servers SET name = ?, last_seen = max(last_seen, ?) "
                           "WHERE id = ?"),
          seenServer(db, "UPDATE servers SET last_seen = max(last_seen, ?) WHERE id = ?"),
          addChange(db, "INSERT OR IGNORE INTO state_changes(server, at, old_state, new_state, "
                        "reason) VALUES(?, ?, ?, ?, ?)")
          // A fold is written again while it grows; it only ever takes the place of itself.
          ,
          putFold(db, "INSERT INTO state_changes(server, at, old_state, new_state, reason, "
                      "folded, folded_until, online_ms, counted_ms, down_state) "
                      "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(server, at) DO UPDATE "
                      "SET new_state = excluded.new_state, reason = excluded.reason, "
                      "folded = excluded.folded, folded_until = excluded.folded_until, "
                      "online_ms = excluded.online_ms, counted_ms = excluded.counted_ms, "
                      "down_state = excluded.down_state WHERE folded > 0"),
          lastChange(db, "SELECT max(max(at), max(folded_until)) FROM state_changes "
                         "WHERE server = ?"),
          addQuota(db, "INSERT OR REPLACE INTO quotas(server, minute, disk, memory, bandwidth) "
                       "VALUES(?, ?, ?, ?, ?)"),
          addMinute(db, InsertMinute.constData()),
          minuteAt(db, SelectMinute.constData()),
          addHour(db, InsertHour.constData()),
          putOpen(db, InsertOpen.constData()),
          dropOpen(db, "DELETE FROM open_minutes WHERE server = ?"),
          minutesOf(db, SelectMinutes.constData())
    {
    }

    SqliteStatement findServer;
    SqliteStatement addServer;
    SqliteStatement renameServer;
    // The max() in the update keeps last_seen from going backwards when the clock was set back.
    SqliteStatement seenServer;
    SqliteStatement addChange;
    SqliteStatement putFold;
    // Takes in the ends of folds too, so a moment chosen after this result does not fall inside a
    // fold.
    SqliteStatement lastChange;
    SqliteStatement addQuota;
    SqliteStatement addMinute;
    SqliteStatement minuteAt;
    SqliteStatement addHour;
    SqliteStatement putOpen;
    // Removes the open minute once its polls are in the minutes table; see the end of
    // writeServer().
    SqliteStatement dropOpen;
    SqliteStatement minutesOf;
};

// Opens nothing yet: the file is opened by run() on the writer's thread, and batches submitted
// before start() wait in the queue.
HistoryWriter::HistoryWriter(const QString &path, const QByteArray &salt,
                             const HistoryWriterTuning &tuning)
    : m_path(path),
      m_salt(salt),
      m_tuning(tuning),
      m_retryDelay(tuning.firstRetry)
{
}

// Unlike stop(), this has no limit and interrupts nothing, so it blocks for as long as the last
// writes take.
HistoryWriter::~HistoryWriter()
{
    // Whoever could not wait has let the thread go with stop() and keeps this object alive;
    // here the thread is waited for.
    if (m_thread.joinable()) {
        {
            // Set under the lock, so the thread cannot find the flag unset and then fall asleep
            // after the notification has already gone by.
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
}

// A second call does nothing. m_started is not reset when the thread ends, so a stopped writer
// cannot be started again.
void HistoryWriter::start()
{
    std::lock_guard lock(m_mutex);
    if (m_started)
        return;
    m_started = true;
    m_busy = true;  // until the file is open and the last run is tidied up
    // Assigned while the lock is held because cpuTime() reads the thread handle under the same
    // lock.
    m_thread = std::thread([this] { run(); });
}

// Waits in two steps. With a limit of 2000 ms the thread gets 1700 ms to finish by itself, then
// the running statement is interrupted and 300 ms remain for it to end. A limit under 300 ms puts
// the first deadline in the past, so an unfinished thread is interrupted at once.
bool HistoryWriter::stop(std::chrono::milliseconds limit)
{
    if (!m_thread.joinable())
        return true;
    const Clock::time_point deadline = Clock::now() + limit;
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    m_wake.notify_all();
    if (!m_idle.wait_until(lock, deadline - InterruptMargin, [this] { return m_finished; })) {
        // m_mutex is released first: the thread needs it to get to its end, and never holding both
        // mutexes together rules out a deadlock between them.
        lock.unlock();
        {
            std::lock_guard handle(m_handleMutex);
            if (m_db)
                m_db->interrupt();
        }
        lock.lock();
        m_idle.wait_until(lock, deadline, [this] { return m_finished; });
    }
    const bool finished = m_finished;
    lock.unlock();
    if (finished)
        m_thread.join();
    else
        m_thread.detach();
    return finished;
}

// Only queues the batch; the caller waits for the mutex at most, not for the disk. An empty batch
// is dropped so that it does not wake the thread.
void HistoryWriter::submit(HistoryBatch batch)
{
    if (batch.isEmpty())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(Job{std::move(batch), std::nullopt});
    }
    m_wake.notify_all();
}

// Queued like a batch. run() handles deletions after the turn's write, so records written in that
// turn go along with the server.
void HistoryWriter::deleteServer(const ServerIdentity &identity)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(Job{std::nullopt, identity});
    }
    m_wake.notify_all();
}

// A flag rather than a job: several readers reporting before the next turn cause the file to be
// moved aside once.
void HistoryWriter::reportDamage()
{
    {
        std::lock_guard lock(m_mutex);
        m_damageReported = true;
    }
    m_wake.notify_all();
}

// Each call draws a number and waits until the thread has completed a turn that saw it. If two
// callers draw 1 and 2 and one turn reads m_flushWanted as 2, that turn releases both. An open
// request also makes run() try the backlog during a retry pause. Returns at once before start() or
// after the end. It must not be called on the writer's own thread, which would then wait for
// itself.
void HistoryWriter::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    if (!m_started || m_finished)
        return;
    const quint64 wanted = ++m_flushWanted;
    m_wake.notify_all();
    m_idle.wait(lock, [this, wanted] {
        return m_finished
               || (!m_busy && m_jobs.empty() && !m_damageReported && m_flushDone >= wanted);
    });
}

// Zero before start(), after the thread was joined or let go, and when its clock cannot be read.
// Otherwise seconds and nanoseconds are added: 1 s and 250000000 ns give 1.25 s.
std::chrono::nanoseconds HistoryWriter::cpuTime() const
{
    std::lock_guard lock(m_mutex);
    if (!m_thread.joinable())
        return {};
    clockid_t clock{};
    timespec spent{};
    // The thread handle is const here; pthread_getcpuclockid only reads it.
    auto &thread = const_cast<std::thread &>(m_thread);
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0
        || clock_gettime(clock, &spent) != 0)
        return {};
    return std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec);
}

HistoryWriterStats HistoryWriter::stats() const
{
    std::lock_guard lock(m_mutex);
    return m_stats;
}

// The lock is for m_stats; the backlog itself is touched by the writer's thread alone. run() calls
// this after trimming, so the peak does not show what was held for a moment before the trim.
void HistoryWriter::updateStats()
{
    std::lock_guard lock(m_mutex);
    m_stats.backlogBytes = m_backlog.bytes();
    m_stats.peakBacklogBytes = std::max(m_stats.peakBacklogBytes, m_stats.backlogBytes);
}

// The thread's whole life: open and tidy up, then one turn after another until asked to stop with
// nothing left in the queue.
void HistoryWriter::run()
{
    // Held while this run writes; given back when the thread ends.
    const HistoryRunLock runs(m_path);
    // Recovery closes every open minute in the file, so it must not run while another run may
    // still be adding to its own.
    if (openFile() && runs.alone())
        recoverLastRun();
    // m_nextTrimMs starts at 0, so this first call trims whenever a file is open.
    trimIfDue(QDateTime::currentMSecsSinceEpoch());
    for (;;) {
        std::deque<Job> jobs;
        bool damage = false;
        bool stopping = false;
        quint64 flush = 0;
        {
            std::unique_lock lock(m_mutex);
            // The turn before has already raised m_flushDone, so waiters woken here find their
            // condition met unless new work has come in.
            m_busy = false;
            m_idle.notify_all();
            const auto woken = [this] {
                return m_stopping || !m_jobs.empty() || m_damageReported
                       || m_flushWanted > m_flushDone;
            };
            // A backlog is tried again when its pause is over, also without a hand-over.
            if (m_backlog.isEmpty())
                m_wake.wait(lock, woken);
            else
                m_wake.wait_until(lock, m_nextAttempt, woken);
            // Takes the whole queue in one step, so submit() is held up for no longer than this
            // short section.
            jobs.swap(m_jobs);
            damage = m_damageReported;
            m_damageReported = false;
            stopping = m_stopping;
            flush = m_flushWanted;
            // Set in the same locked section that empties the queue; otherwise waitUntilIdle()
            // could see an empty queue while its jobs are still being written.
            m_busy = true;
        }
        // Done before the new batches are written, so they go into the fresh file. With no file
        // open there is nothing to move; the next open checks the file anyway.
        if (damage && m_db)
            moveAside(false);
        // Deletions are left for the loop further down. The limit is applied after each batch, so
        // a long queue cannot pile up in the backlog first.
        for (Job &job : jobs) {
            if (!job.batch)
                continue;
            m_backlog.add(std::move(*job.batch));
            m_backlog.trimTo(m_tuning.backlogLimitBytes, m_dropped);
        }
        updateStats();
        // m_nextAttempt is the clock's zero while no write has failed, so the last test then
        // passes. During a retry pause new batches are merely merged, unless a stop or a flush
        // asks for a try now.
        if (stopping || flush > m_flushDone || Clock::now() >= m_nextAttempt) {
            // Collected beforehand, since writing removes the records from the backlog. The signal
            // goes out only if nothing is left waiting.
            const QList<ServerIdentity> changed = m_backlog.serversWithChanges();
            writeBacklog();
            if (!changed.isEmpty() && m_backlog.isEmpty())
                emit stateChangesWritten(changed);
        }
        // After the write, so that records of these servers from the same turn are deleted with
        // them.
        for (const Job &job : jobs) {
            if (job.deletion)
                removeServer(*job.deletion);
        }
        trimIfDue(QDateTime::currentMSecsSinceEpoch());
        // What the writes freed is given back to the system now and then: the allocator would
        // keep it, and resident memory would creep up while the memory in use stays flat.
        if (Clock::now() >= m_nextRelease) {
            // No timer wakes the thread for this; an idle writer does it at its next turn.
            m_nextRelease = Clock::now() + ReleaseInterval;
            malloc_trim(0);
        }
        {
            // Raised to the number read at the start of the turn, not to the current one: a
            // request made meanwhile may belong to jobs this turn has not taken.
            std::lock_guard lock(m_mutex);
            m_flushDone = std::max(m_flushDone, flush);
        }
        if (stopping) {
            // Jobs queued during this turn get another one: m_stopping stays set, so the next wait
            // returns at once.
            std::unique_lock lock(m_mutex);
            if (m_jobs.empty()) {
                // Closing may wait for the disk, so m_mutex is not held for it. m_finished is set
                // afterwards, which means the file is closed by the time stop() returns true.
                lock.unlock();
                closeFile();
                lock.lock();
                m_busy = false;
                m_finished = true;
                m_idle.notify_all();
                return;
            }
        }
    }
}

// Returns whether a file is ready in m_db. moveAside() installs the replacement itself, so after
// calling it the answer is read from m_db. A file that is too new is left untouched.
bool HistoryWriter::openFile()
{
    closeFile();
    try {
        auto db = std::make_unique<SqliteConnection>();
        const HistoryFile::Opened opened = HistoryFile::open(*db, m_path, m_salt);
        if (opened.outcome == HistorySchema::Outcome::TooNew)
            return false;  // the store has said so already
        if (opened.outcome == HistorySchema::Outcome::NotOurs) {
            moveAside(true);
            return m_db != nullptr;
        }
        return installFile(std::move(db));
    } catch (const SqliteError &error) {
        m_statements.reset();
        if (HistoryFile::isDamage(error.code())) {
            moveAside(false);
            return m_db != nullptr;
        }
        handleError(error.code(), error.message());
        return false;
    }
}

// Everything that can throw comes before the members are touched, so a failure here leaves no
// half-installed file.
bool HistoryWriter::installFile(std::unique_ptr<SqliteConnection> db)
{
    HistoryFile::tune(*db, HistoryFile::Use::Writing);
    // A lock held by another program is waited for this long before the batch is kept for the
    // next turn; only this thread waits.
    db->setBusyTimeout(500);
    auto statements = std::make_unique<WriterStatements>(*db);
    {
        // The order matters: assigning the statements first ends the old ones while their
        // connection still exists.
        std::lock_guard handle(m_handleMutex);
        m_statements = std::move(statements);
        m_db = std::move(db);
    }
    // Both caches refer to rows of the previous file; kept, they would send records to ids that
    // mean nothing or something else in this one.
    m_known.clear();
    m_movedFolds.clear();
    return true;
}

// The statements go first because SQLite does not fully close a connection that still has prepared
// statements. The lock keeps stop() from interrupting a connection that is being destroyed.
// Harmless when nothing is open.
void HistoryWriter::closeFile()
{
    std::lock_guard handle(m_handleMutex);
    m_statements.reset();
    if (m_db) {
        m_db->close();
        m_db.reset();
    }
}

// A run that ended without closing (killed, power cut) left its minutes open and its servers in
// the states they had; close those minutes and mark when the record stopped, so the time until
// this run does not count as online or offline. A minute the next run polls in too is added
// to, not replaced.
void HistoryWriter::recoverLastRun()
{
    try {
        // One transaction for the whole recovery: if this run is cut off as well, the open minutes
        // are still there for the next one, and no poll is added twice.
        m_db->transaction([this] {
            SqliteConnection &db = *m_db;
            QHash<qint64, qint64> lastSample;
            {
                // The block ends this select before its table is emptied below.
                const QByteArray select = "SELECT server, minute, last_sample, "
                                          + QByteArray(RollupColumns::Names) + " FROM open_minutes";
                SqliteStatement open(db, select.constData());
                QHash<qint64, QList<qint64>> hours;
                while (open.step()) {
                    const qint64 server = open.int64(0);
                    const RollupRow row = RollupColumns::read(open, 3, open.int64(1));
                    lastSample.insert(server, open.int64(2));
                    mergeMinute(server, row);
                    hours[server].append(
                        periodOf(periodStartMs(row.period, Resolution::Minute), Resolution::Hour));
                }
                // Hours are summed after the loop has merged the minutes, since they are built
                // from the minutes table.
                for (auto it = hours.cbegin(); it != hours.cend(); ++it)
                    updateHours(it.key(), it.value());
            }
            db.exec("DELETE FROM open_minutes");

            // The last reply a server had: in its open minute if it had one, else within its
            // last minute, and never before its last change (or the end of its last fold).
            SqliteStatement latest(
                db, "SELECT s.id, max(c.at, c.folded_until), c.new_state, "
                    "  (SELECT max(minute) FROM minutes WHERE server = s.id) "
                    "FROM servers s JOIN state_changes c ON c.server = s.id "
                    "AND c.at = (SELECT max(at) FROM state_changes WHERE server = s.id)");
            struct Open {
                qint64 server, at, state, lastMs;
            };
            // Gathered first and written later, because addChange() inserts into the table the
            // select is still reading.
            QList<Open> open;
            while (latest.step()) {
                // A last change to Unknown already marks the end of the record, so no second mark
                // is added.
                if (latest.int64(2) == qint64(ServerStatus::Unknown))
                    continue;
                const qint64 server = latest.int64(0);
                qint64 lastMs = latest.int64(1);
                // Without an open minute the end of the last stored minute is the best bound: for
                // a last row of 10:07 that is 10:07:59.999, one millisecond before 10:08 starts.
                if (lastSample.contains(server))
                    lastMs = std::max(lastMs, lastSample.value(server));
                else if (!latest.isNull(3))
                    lastMs = std::max(lastMs,
                                      periodStartMs(latest.int64(3) + 1, Resolution::Minute) - 1);
                open.append({server, latest.int64(1), latest.int64(2), lastMs});
            }
            for (const Open &server : open) {
                // At least one millisecond after the last change, as two changes cannot share a
                // moment: with the last change at 5000 and nothing seen later, the mark goes to
                // 5001.
                addChange(server.server,
                          {std::max(server.lastMs, server.at + 1), ServerStatus(server.state),
                           ServerStatus::Unknown, QString(), std::nullopt});
            }
        });
    } catch (const SqliteError &error) {
        handleError(error.code(), error.message());
    }
}

// Writes slice after slice until the backlog is empty or one fails. Slices commit separately, so
// if the third fails the first two are in the file and off the backlog. A file that cannot be
// opened counts as a failure and lengthens the pause too.
void HistoryWriter::writeBacklog()
{
    if (m_backlog.isEmpty())
        return;
    // Noted before the slices shrink the backlog, and kept across failed tries, so the release
    // below is decided by the largest size reached.
    m_largestBacklogBytes = std::max(m_largestBacklogBytes, m_backlog.bytes());
    if (!m_db && !openFile()) {
        retryLater();
        return;
    }
    while (!m_backlog.isEmpty()) {
        if (!writeSlice()) {
            retryLater();
            return;
        }
    }
    updateStats();
    m_retryDelay = m_tuning.firstRetry;
    // Back to zero, which means no pause: the next batch is written as soon as it arrives.
    m_nextAttempt = {};
    // Must wait until the whole backlog is written, because the message says that history is being
    // saved again.
    tellDropped();
    if (m_largestBacklogBytes >= ReleaseAfterBytes) {
        m_backlog.release();
        malloc_trim(0);
    }
    m_largestBacklogBytes = 0;
}

// One transaction of whole servers' records; false when it failed and the backlog is kept.
bool HistoryWriter::writeSlice()
{
    // The second round is for a file found damaged and replaced in the first; other errors return
    // after one try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // These point into m_backlog, which must not change until removeFirst() below. The slice
        // is taken anew in each round.
        const QList<const ServerRecords *> slice = m_backlog.firstSlice(m_tuning.sliceRows);
        qint64 rows = 0;
        for (const ServerRecords *records : slice)
            rows += HistoryBacklog::rowsOf(*records);
        {
            std::lock_guard lock(m_mutex);
            ++m_stats.attempts;
            m_stats.largestSliceRows = std::max(m_stats.largestSliceRows, rows);
        }
        try {
            m_db->transaction([&] {
                for (const ServerRecords *records : slice)
                    writeServer(*records);
            });
            // Removed only after the transaction has succeeded, so a failed one loses no records.
            m_backlog.removeFirst(slice.size());
            return true;
        } catch (const SqliteError &error) {
            {
                std::lock_guard lock(m_mutex);
                ++m_stats.failedAttempts;
            }
            // Servers written in the failed transaction may not exist after its rollback.
            m_known.clear();
            m_movedFolds.clear();
            handleError(error.code(), error.message());
            // A damaged file was moved aside and a new one begun: that one is tried at once.
            if (!m_db || !HistoryFile::isDamage(error.code()))
                return false;
        }
    }
    return false;
}

// Sets the pause, then doubles the next one. With the default tuning the pauses are 1, 2, 4, 8, 16
// and 32 s, then 60 s from there on, as 64 is over the limit.
void HistoryWriter::retryLater()
{
    m_nextAttempt = Clock::now() + m_retryDelay;
    m_retryDelay = std::min(m_retryDelay * 2, m_tuning.lastRetry);
}

// Reports minutes that trimming the backlog has let go, then starts counting afresh.
// droppedMinutes in the statistics is raised here too, so it lags behind while the file cannot be
// written.
void HistoryWriter::tellDropped()
{
    if (m_dropped.minutes == 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stats.droppedMinutes += m_dropped.minutes;
    }
    const QString range =
        m_dropped.firstMinute == m_dropped.lastMinute
            ? minuteText(m_dropped.firstMinute)
            : QStringLiteral("%1 to %2")
                  .arg(minuteText(m_dropped.firstMinute), minuteText(m_dropped.lastMinute));
    // Told each time it happens: it says what is missing from the history.
    const QString minutes = m_dropped.minutes == 1
                                ? QStringLiteral("1 minute")
                                : QStringLiteral("%1 minutes").arg(m_dropped.minutes);
    // Emitted directly rather than through tell(), which would let just the first such message
    // through.
    const HistoryProblem lost{
        HistoryProblem::Kind::Lost,
        QStringLiteral("The history could not be saved for a long time, and not all of it "
                       "could be kept in memory meanwhile: the history of %1 (%2) is missing. "
                       "It is saved again now.")
            .arg(minutes, range)};
    m_dropped = {};
    emit problem(lost);
}

// Stores one server's records and must run inside the transaction of writeSlice(). The id is
// settled first because the other rows refer to it, and minutes come before the hours summed from
// them.
void HistoryWriter::writeServer(const ServerRecords &records)
{
    qint64 seenMs = records.lastSampleMs;
    if (!records.changes.isEmpty())
        seenMs = std::max(seenMs, records.changes.constLast().atMs);
    const qint64 id = serverId(records.identity, records.name, seenMs);
    WriterStatements &s = *m_statements;
    for (const StateChange &change : records.changes) {
        if (change.folded)
            putFold(id, change);
        else
            addChange(id, change);
    }
    // Still growing, so it is written again in later batches; putFold() updates the row it has.
    if (records.openFold)
        putFold(id, *records.openFold);
    for (const QuotaChange &quota : records.quotas) {
        // SQLite integers are signed 64-bit, so larger values are capped at INT64_MAX. A plain
        // cast would turn the largest quint64 into -1.
        s.addQuota.bind(1, id)
            .bind(2, quota.minute)
            .bind(3, qint64(std::min<quint64>(quota.disk, INT64_MAX)))
            .bind(4, qint64(std::min<quint64>(quota.memory, INT64_MAX)))
            .bind(5, qint64(std::min<quint64>(quota.bandwidth, INT64_MAX)))
            .run();
    }
    // Each hour touched is listed once: closed minutes 10:58, 10:59 and 11:00 give two hours to
    // sum, not three.
    QList<qint64> hours;
    for (const RollupRow &row : records.closedMinutes) {
        mergeMinute(id, row);
        const qint64 hour =
            periodOf(periodStartMs(row.period, Resolution::Minute), Resolution::Hour);
        if (!hours.contains(hour))
            hours.append(hour);
    }
    // last_seen moves on when a minute closes; a batch with nothing but an open minute does not
    // cost this update.
    if (!hours.isEmpty()) {
        updateHours(id, hours);
        s.seenServer.bind(1, seenMs).bind(2, id).run();
    }
    if (records.openMinute) {
        s.putOpen.bind(1, id).bind(2, records.openMinute->period).bind(3, records.lastSampleMs);
        RollupColumns::bind(s.putOpen, 4, *records.openMinute);
        s.putOpen.run();
    } else if (!records.closedMinutes.isEmpty()) {
        // The open minute has closed and is now in the minutes table. Left in open_minutes, its
        // polls would be added a second time by recoverLastRun() after a crash.
        s.dropOpen.bind(1, id).run();
    }
}

// A change never replaces another: one at a moment already taken (the clock was set back, or a
// run ended in the future of the next) goes in after the server's last change.
void HistoryWriter::addChange(qint64 server, const StateChange &change)
{
    // Runs through atFreeMoment() because the insert silently skips a moment that is taken.
    WriterStatements &s = *m_statements;
    atFreeMoment(server, change.atMs, [&](qint64 at) {
        s.addChange.bind(1, server)
            .bind(2, at)
            .bind(3, qint64(change.from))
            .bind(4, qint64(change.to))
            .bind(5, change.reason)
            .run();
    });
}

// Folded changes are written again each time they grow, under the moment they began. Should a
// plain change of an earlier run hold that moment, the fold goes after the server's last
// change, and keeps going there.
void HistoryWriter::putFold(qint64 server, const StateChange &fold)
{
    WriterStatements &s = *m_statements;
    const FoldedChanges &folded = *fold.folded;
    // The key is the moment the fold was given, not where it ended up, since later versions of the
    // same fold arrive with the former.
    const std::pair<qint64, qint64> key{server, fold.atMs};
    // Starts from the moved moment if there is one. Starting from the original again would meet
    // the same plain change and leave another copy of the fold after the last change each time it
    // grows.
    const qint64 at = atFreeMoment(server, m_movedFolds.value(key, fold.atMs), [&](qint64 moment) {
        // The stored end is never before the stored start: a fold moved to 9001 whose untilMs is
        // 8000 gets 9001 as its end.
        s.putFold.bind(1, server)
            .bind(2, moment)
            .bind(3, qint64(fold.from))
            .bind(4, qint64(fold.to))
            .bind(5, fold.reason)
            .bind(6, qint64(folded.changes))
            .bind(7, std::max(moment, folded.untilMs))
            .bind(8, folded.onlineMs)
            .bind(9, folded.countedMs)
            .bind(10, qint64(folded.downState))
            .run();
    });
    if (at != fold.atMs)
        m_movedFolds.insert(key, at);
}

qint64 HistoryWriter::atFreeMoment(qint64 server, qint64 at,
                                   const std::function<void(qint64)> &insert)
{
    WriterStatements &s = *m_statements;
    // For example, if 5000 is taken and the server's last change or fold ends at 9000, the second
    // insert goes to 9001.
    for (int attempt = 0; attempt < 2; ++attempt) {
        insert(at);
        // Counts the rows of the latest insert on this connection, so no other write may come
        // between the insert and this check.
        if (sqlite3_changes(m_db->handle()) > 0)
            break;
        s.lastChange.bind(1, server);
        at = (s.lastChange.step() ? s.lastChange.int64(0) : at) + 1;
        s.lastChange.reset();
    }
    return at;
}

// The minute may be in the file already: the run before was killed or closed within it. Its
// polls are added to, never replaced.
void HistoryWriter::mergeMinute(qint64 server, const RollupRow &row)
{
    // Adds to what is stored, so a minute's polls must be passed once. A retry after a failed
    // transaction is fine, because the rollback undoes the merge as well.
    WriterStatements &s = *m_statements;
    RollupRow merged = row;
    s.minuteAt.bind(1, server).bind(2, row.period);
    if (s.minuteAt.step()) {
        RollupAccumulator accumulator;
        accumulator.add(RollupColumns::read(s.minuteAt, 1, row.period));
        accumulator.add(row);
        merged = accumulator.row(row.period);
    }
    // The select is finished before the row it read is replaced, and a stepped SQLite statement
    // needs a reset before it can be bound again.
    s.minuteAt.reset();
    s.addMinute.bind(1, server).bind(2, merged.period);
    RollupColumns::bind(s.addMinute, 3, merged);
    s.addMinute.run();
}

// An hour row is the sum of its minute rows; it is made again whenever one of them closes.
void HistoryWriter::updateHours(qint64 server, const QList<qint64> &hours)
{
    // Sums the stored minutes afresh instead of adding to the hour row, so running it twice for
    // the same hour gives the same result.
    WriterStatements &s = *m_statements;
    for (const qint64 hour : hours) {
        const qint64 first = periodOf(periodStartMs(hour, Resolution::Hour), Resolution::Minute);
        RollupAccumulator accumulator;
        // Both ends count: if the hour's first minute is 120, the range 120 to 179 covers its 60
        // minutes.
        s.minutesOf.bind(1, server).bind(2, first).bind(3, first + 59);
        while (s.minutesOf.step())
            accumulator.add(RollupColumns::read(s.minutesOf, 1, s.minutesOf.int64(0)));
        s.minutesOf.reset();
        // No minutes stored means nothing to sum; an hour row already there is left as it is.
        if (accumulator.isEmpty())
            continue;
        s.addHour.bind(1, server).bind(2, hour);
        RollupColumns::bind(s.addHour, 3, accumulator.row(hour));
        s.addHour.run();
    }
}

// Finds the server's row id, adding the row if the identity is new and updating the name if it
// differs. The id is cached in m_known, which must be cleared whenever the row may have gone:
// after a rollback, a trim or a change of file.
qint64 HistoryWriter::serverId(const ServerIdentity &identity, const QString &name, qint64 seenMs)
{
    WriterStatements &s = *m_statements;
    auto known = m_known.find(identity);
    if (known == m_known.end()) {
        KnownServer server;
        s.findServer.bind(1, identity.digest);
        if (s.findServer.step()) {
            server.id = s.findServer.int64(0);
            server.name = s.findServer.text(1);
            s.findServer.reset();
        } else {
            s.findServer.reset();
            s.addServer.bind(1, identity.digest).bind(2, name).bind(3, seenMs).run();
            // Must be read right after the insert; another insert on this connection would change
            // the value.
            server.id = sqlite3_last_insert_rowid(m_db->handle());
            server.name = name;
        }
        known = m_known.insert(identity, server);
    }
    // A row just added carries this name already, so this applies to servers found in the file or
    // the cache.
    if (known->name != name) {
        s.renameServer.bind(1, name).bind(2, seenMs).bind(3, known->id).run();
        known->name = name;
    }
    return known->id;
}

// Deletes the server's rows from each table in one transaction. An identity that is not in the
// file deletes nothing, yet serverDeleted is still emitted for it.
void HistoryWriter::removeServer(const ServerIdentity &identity)
{
    if (!m_db && !openFile())
        return;
    try {
        m_db->transaction([&] {
            SqliteStatement find(*m_db, "SELECT id FROM servers WHERE identity = ?");
            find.bind(1, identity.digest);
            if (!find.step())
                return;
            const qint64 id = find.int64(0);
            // The servers row goes last, so no step leaves rows that refer to a server already
            // deleted.
            for (const char *sql :
                 {"DELETE FROM state_changes WHERE server = ?",
                  "DELETE FROM quotas WHERE server = ?", "DELETE FROM minutes WHERE server = ?",
                  "DELETE FROM hours WHERE server = ?", "DELETE FROM open_minutes WHERE server = ?",
                  "DELETE FROM servers WHERE id = ?"}) {
                SqliteStatement remove(*m_db, sql);
                remove.bind(1, id).run();
            }
        });
        // A cached id would let a later batch write under the deleted row instead of adding the
        // server again.
        m_known.remove(identity);
        emit serverDeleted(identity);
    } catch (const SqliteError &error) {
        m_known.clear();
        handleError(error.code(), error.message());
    }
}

// Called at each turn but trims at most once per HourMs. The next time is set before trimming, so
// a trim that fails is not repeated at every turn.
void HistoryWriter::trimIfDue(qint64 nowMs)
{
    if (!m_db || nowMs < m_nextTrimMs)
        return;
    m_nextTrimMs = nowMs + HourMs;
    trim(nowMs);
}

// Retention: one server at a time, each through its own key range, so trimming never scans
// the whole file.
void HistoryWriter::trim(qint64 nowMs)
{
    const Retention::Cutoffs cutoffs = Retention::cutoffsAt(nowMs);
    try {
        m_db->transaction([&] {
            SqliteConnection &db = *m_db;
            // Read into a list first, since the loop below deletes from the servers table.
            QList<std::pair<qint64, qint64>> servers;
            {
                SqliteStatement list(db, "SELECT id, last_seen FROM servers");
                while (list.step())
                    servers.append({list.int64(0), list.int64(1)});
            }
            SqliteStatement minutes(db, "DELETE FROM minutes WHERE server = ? AND minute < ?");
            SqliteStatement hours(db, "DELETE FROM hours WHERE server = ? AND hour < ?");
            // The last change and the last quota before the cutoff say what held at that time;
            // they stay while the server is still being watched.
            SqliteStatement changesKeepingLast(
                db, "DELETE FROM state_changes WHERE server = ?1 AND at < ?2 AND at < "
                    "(SELECT max(at) FROM state_changes WHERE server = ?1 AND at < ?2)");
            SqliteStatement allChanges(db, "DELETE FROM state_changes WHERE server = ? AND at < ?");
            // The numbered parameters are used several times but bound once. With quotas at
            // minutes 100, 200 and 300 and a cutoff of 250, this deletes 100 and keeps 200, while
            // allQuotas deletes both.
            SqliteStatement quotasKeepingLast(
                db, "DELETE FROM quotas WHERE server = ?1 AND minute < ?2 AND minute < "
                    "(SELECT max(minute) FROM quotas WHERE server = ?1 AND minute < ?2)");
            SqliteStatement allQuotas(db, "DELETE FROM quotas WHERE server = ? AND minute < ?");
            SqliteStatement empty(db,
                                  "DELETE FROM servers WHERE id = ?1 "
                                  "AND NOT EXISTS (SELECT 1 FROM state_changes WHERE server = ?1) "
                                  "AND NOT EXISTS (SELECT 1 FROM hours WHERE server = ?1) "
                                  "AND NOT EXISTS (SELECT 1 FROM minutes WHERE server = ?1) "
                                  "AND NOT EXISTS (SELECT 1 FROM open_minutes WHERE server = ?1)");
            // Quotas are kept as far back as the hour rows; their cutoff is that hour's first
            // minute because quotas are stored by minute.
            const qint64 firstQuotaMinute = periodOf(
                periodStartMs(cutoffs.firstHourKept, Resolution::Hour), Resolution::Minute);
            for (const auto &[id, lastSeen] : servers) {
                minutes.bind(1, id).bind(2, cutoffs.firstMinuteKept).run();
                hours.bind(1, id).bind(2, cutoffs.firstHourKept).run();
                // A server not seen since the change cutoff counts as no longer watched, so even
                // its last old change and quota may go.
                const bool watched = lastSeen >= cutoffs.firstChangeKeptMs;
                (watched ? changesKeepingLast : allChanges)
                    .bind(1, id)
                    .bind(2, cutoffs.firstChangeKeptMs)
                    .run();
                (watched ? quotasKeepingLast : allQuotas)
                    .bind(1, id)
                    .bind(2, firstQuotaMinute)
                    .run();
                // Comes after the other deletes, so it sees what they left.
                empty.bind(1, id).run();
            }
        });
        // Some servers may have been deleted just now, so cached ids can no longer be relied on.
        m_known.clear();
    } catch (const SqliteError &error) {
        m_known.clear();
        handleError(error.code(), error.message());
    }
}

// Closes the file, moves it away and begins a new one at the same path. If the move fails, m_db
// stays null and later writes try to open the file again. The backlog is not touched, so what
// waits there goes into the new file.
void HistoryWriter::moveAside(bool notOurs)
{
    closeFile();
    const HistoryFile::Aside why =
        notOurs ? HistoryFile::Aside::NotOurs : HistoryFile::Aside::Damaged;
    const QString aside = HistoryFile::moveAside(m_path, QDateTime::currentDateTimeUtc(), why);
    if (aside.isEmpty()) {
        tell(HistoryProblem::Kind::Failed,
             QStringLiteral("The history file %1 is damaged or not this program's and could not "
                            "be moved aside. History is not recorded until it is moved or "
                            "deleted.")
                 .arg(m_path));
        return;
    }
    tell(notOurs ? HistoryProblem::Kind::NotOurs : HistoryProblem::Kind::Damaged,
         HistoryFile::asideMessage(why, m_path, aside));
    try {
        auto db = std::make_unique<SqliteConnection>();
        HistoryFile::open(*db, m_path, m_salt);
        installFile(std::move(db));
        // Only now is there a file with all its tables for the readers to follow to.
        emit fileReplaced(aside);
    } catch (const SqliteError &error) {
        closeFile();
        handleError(error.code(), error.message());
    }
}

// Decides what the user is told about a failed SQLite call. Damage is acted on as well: the file
// is replaced, so callers must look at m_db again afterwards.
void HistoryWriter::handleError(int code, const QString &message)
{
    // The low byte of an extended result code is its primary code: SQLITE_BUSY_SNAPSHOT, 517,
    // becomes 5, which is SQLITE_BUSY.
    const int primary = code & 0xff;
    if (HistoryFile::isDamage(primary)) {
        moveAside(false);
        return;
    }
    if (primary == SQLITE_FULL) {
        tell(HistoryProblem::Kind::Full,
             QStringLiteral("The history cannot be saved: the disk is full. Monitoring goes on, "
                            "and the history is saved again once there is room."));
    } else if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        tell(HistoryProblem::Kind::Locked,
             QStringLiteral("The history file is in use by another program. Monitoring goes "
                            "on, and the history is saved again once the file is free."));
    } else if (primary == SQLITE_INTERRUPT) {
        // Only stopping interrupts the writer; what it held is not told about any more.
    } else {
        tell(HistoryProblem::Kind::Failed,
             QStringLiteral("The history cannot be saved: %1. Monitoring goes on.").arg(message));
    }
}

// Emits a problem the first time its kind occurs. m_told is not reset, so a disk that stays full
// through many retries is reported once in this writer's life.
void HistoryWriter::tell(HistoryProblem::Kind kind, const QString &message)
{
    bool &told = m_told[kindIndex(kind)];
    if (told)
        return;
    told = true;
    emit problem(HistoryProblem{kind, message});
}
