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
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <ctime>
#include <pthread.h>
#include <sqlite3.h>

namespace {

const QByteArray InsertRollup =
    QByteArray(" VALUES(?, ?") + QByteArray(", ?").repeated(RollupColumns::Count) + ")";
const QByteArray InsertMinute = "INSERT OR REPLACE INTO minutes(server, minute, "
                                + QByteArray(RollupColumns::Names) + ')' + InsertRollup;
const QByteArray InsertHour = "INSERT OR REPLACE INTO hours(server, hour, "
                              + QByteArray(RollupColumns::Names) + ')' + InsertRollup;
const QByteArray InsertOpen = "INSERT OR REPLACE INTO open_minutes(server, minute, last_sample, "
                              + QByteArray(RollupColumns::Names) + ") VALUES(?, ?, ?"
                              + QByteArray(", ?").repeated(RollupColumns::Count) + ")";
const QByteArray SelectMinutes = "SELECT minute, " + QByteArray(RollupColumns::Names)
                                 + " FROM minutes WHERE server = ? AND minute BETWEEN ? AND ?";

int kindIndex(HistoryProblem::Kind kind)
{
    return int(kind);
}

// The servers whose state changed in what is about to be written, each once.
QList<ServerIdentity> serversWithChanges(const std::deque<HistoryBatch> &batches)
{
    QList<ServerIdentity> servers;
    for (const HistoryBatch &batch : batches) {
        for (const ServerRecords &records : batch.servers) {
            if (!records.changes.isEmpty() && !servers.contains(records.identity))
                servers.append(records.identity);
        }
    }
    return servers;
}

}  // namespace

// The statements of one open file; made again whenever the file is.
struct WriterStatements {
    explicit WriterStatements(SqliteConnection &db)
        : findServer(db, "SELECT id, name FROM servers WHERE identity = ?"),
          addServer(db, "INSERT INTO servers(identity, name, last_seen) VALUES(?, ?, ?)"),
          renameServer(db, "UPDATE servers SET name = ?, last_seen = max(last_seen, ?) "
                           "WHERE id = ?"),
          seenServer(db, "UPDATE servers SET last_seen = max(last_seen, ?) WHERE id = ?"),
          addChange(db, "INSERT OR IGNORE INTO state_changes(server, at, old_state, new_state, "
                        "reason) VALUES(?, ?, ?, ?, ?)"),
          lastChange(db, "SELECT max(at) FROM state_changes WHERE server = ?"),
          addQuota(db, "INSERT OR REPLACE INTO quotas(server, minute, disk, memory, bandwidth) "
                       "VALUES(?, ?, ?, ?, ?)"),
          addMinute(db, InsertMinute.constData()),
          addHour(db, InsertHour.constData()),
          putOpen(db, InsertOpen.constData()),
          dropOpen(db, "DELETE FROM open_minutes WHERE server = ?"),
          minutesOf(db, SelectMinutes.constData())
    {
    }

    SqliteStatement findServer;
    SqliteStatement addServer;
    SqliteStatement renameServer;
    SqliteStatement seenServer;
    SqliteStatement addChange;
    SqliteStatement lastChange;
    SqliteStatement addQuota;
    SqliteStatement addMinute;
    SqliteStatement addHour;
    SqliteStatement putOpen;
    SqliteStatement dropOpen;
    SqliteStatement minutesOf;
};

HistoryWriter::HistoryWriter(const QString &path, const QByteArray &salt)
    : m_path(path),
      m_salt(salt)
{
}

HistoryWriter::~HistoryWriter()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
}

void HistoryWriter::start()
{
    std::lock_guard lock(m_mutex);
    if (m_started)
        return;
    m_started = true;
    m_busy = true;  // until the file is open and the last run is tidied up
    m_thread = std::thread([this] { run(); });
}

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

void HistoryWriter::deleteServer(const ServerIdentity &identity)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(Job{std::nullopt, identity});
    }
    m_wake.notify_all();
}

void HistoryWriter::reportDamage()
{
    {
        std::lock_guard lock(m_mutex);
        m_damageReported = true;
    }
    m_wake.notify_all();
}

void HistoryWriter::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    if (!m_started)
        return;
    m_idle.wait(lock, [this] { return !m_busy && m_jobs.empty() && !m_damageReported; });
}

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

void HistoryWriter::run()
{
    // Held while this run writes; given back when the thread ends.
    const HistoryRunLock runs(m_path);
    if (openFile() && runs.alone())
        recoverLastRun();
    trimIfDue(QDateTime::currentMSecsSinceEpoch());
    for (;;) {
        std::deque<Job> jobs;
        bool damage = false;
        bool stopping = false;
        {
            std::unique_lock lock(m_mutex);
            m_busy = false;
            m_idle.notify_all();
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty() || m_damageReported; });
            jobs.swap(m_jobs);
            damage = m_damageReported;
            m_damageReported = false;
            stopping = m_stopping;
            m_busy = true;
        }
        if (damage && m_db)
            moveAside();
        for (Job &job : jobs) {
            if (job.batch)
                m_backlog.push_back(std::move(*job.batch));
        }
        while (m_backlog.size() > size_t(MaxBacklog))
            m_backlog.pop_front();
        const QList<ServerIdentity> changed = serversWithChanges(m_backlog);
        writeBacklog();
        if (!changed.isEmpty() && m_backlog.empty())
            emit stateChangesWritten(changed);
        for (const Job &job : jobs) {
            if (job.deletion)
                removeServer(*job.deletion);
        }
        trimIfDue(QDateTime::currentMSecsSinceEpoch());
        if (stopping) {
            std::lock_guard lock(m_mutex);
            if (m_jobs.empty()) {
                closeFile();
                m_busy = false;
                m_idle.notify_all();
                return;
            }
        }
    }
}

bool HistoryWriter::openFile()
{
    closeFile();
    try {
        auto db = std::make_unique<SqliteConnection>();
        const HistoryFile::Opened opened = HistoryFile::open(*db, m_path, m_salt);
        if (opened.outcome == HistorySchema::Outcome::TooNew)
            return false;  // the store has said so already
        // A lock held by another program is waited for this long before the batch is kept
        // for the next turn; only this thread waits.
        db->setBusyTimeout(500);
        m_statements = std::make_unique<WriterStatements>(*db);
        m_db = std::move(db);
        m_known.clear();
        return true;
    } catch (const SqliteError &error) {
        m_statements.reset();
        if (HistoryFile::isDamage(error.code())) {
            moveAside();
            return m_db != nullptr;
        }
        handleError(error.code(), error.message());
        return false;
    }
}

void HistoryWriter::closeFile()
{
    m_statements.reset();
    if (m_db) {
        m_db->close();
        m_db.reset();
    }
}

// A run that ended without closing (killed, power cut) left its minutes open and its servers in
// the states they had; close those minutes and mark when the record stopped, so the time until
// this run does not count as online or offline.
void HistoryWriter::recoverLastRun()
{
    try {
        m_db->transaction([this] {
            SqliteConnection &db = *m_db;
            QHash<qint64, qint64> lastSample;
            {
                const QByteArray select = "SELECT server, minute, last_sample, "
                                          + QByteArray(RollupColumns::Names) + " FROM open_minutes";
                SqliteStatement open(db, select.constData());
                QHash<qint64, QList<qint64>> hours;
                while (open.step()) {
                    const qint64 server = open.int64(0);
                    const RollupRow row = RollupColumns::read(open, 3, open.int64(1));
                    lastSample.insert(server, open.int64(2));
                    m_statements->addMinute.bind(1, server).bind(2, row.period);
                    RollupColumns::bind(m_statements->addMinute, 3, row);
                    m_statements->addMinute.run();
                    hours[server].append(row.period / 60);
                }
                for (auto it = hours.cbegin(); it != hours.cend(); ++it)
                    updateHours(it.key(), it.value());
            }
            db.exec("DELETE FROM open_minutes");

            // The last reply a server had: in its open minute if it had one, else within its
            // last minute, and never before its last change.
            SqliteStatement latest(
                db, "SELECT s.id, c.at, c.new_state, "
                    "  (SELECT max(minute) FROM minutes WHERE server = s.id) "
                    "FROM servers s JOIN state_changes c ON c.server = s.id "
                    "AND c.at = (SELECT max(at) FROM state_changes WHERE server = s.id)");
            struct Open {
                qint64 server, at, state, lastMs;
            };
            QList<Open> open;
            while (latest.step()) {
                if (latest.int64(2) == qint64(ServerStatus::Unknown))
                    continue;
                const qint64 server = latest.int64(0);
                qint64 lastMs = latest.int64(1);
                if (lastSample.contains(server))
                    lastMs = std::max(lastMs, lastSample.value(server));
                else if (!latest.isNull(3))
                    lastMs = std::max(lastMs,
                                      periodStartMs(latest.int64(3) + 1, Resolution::Minute) - 1);
                open.append({server, latest.int64(1), latest.int64(2), lastMs});
            }
            for (const Open &server : open) {
                addChange(server.server,
                          {std::max(server.lastMs, server.at + 1), ServerStatus(server.state),
                           ServerStatus::Unknown, QString()});
            }
        });
    } catch (const SqliteError &error) {
        handleError(error.code(), error.message());
    }
}

void HistoryWriter::writeBacklog()
{
    if (m_backlog.empty())
        return;
    if (!m_db && !openFile())
        return;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            m_db->transaction([this] {
                for (const HistoryBatch &batch : m_backlog)
                    writeBatch(batch);
            });
            m_backlog.clear();
            return;
        } catch (const SqliteError &error) {
            // Servers written in the failed transaction may not exist after its rollback.
            m_known.clear();
            handleError(error.code(), error.message());
            if (!m_db)
                return;
            if (!HistoryFile::isDamage(error.code()))
                return;  // kept for the next turn
        }
    }
}

void HistoryWriter::writeBatch(const HistoryBatch &batch)
{
    for (const ServerRecords &records : batch.servers)
        writeServer(records);
}

void HistoryWriter::writeServer(const ServerRecords &records)
{
    qint64 seenMs = records.lastSampleMs;
    if (!records.changes.isEmpty())
        seenMs = std::max(seenMs, records.changes.constLast().atMs);
    const qint64 id = serverId(records.identity, records.name, seenMs);
    WriterStatements &s = *m_statements;
    for (const StateChange &change : records.changes)
        addChange(id, change);
    if (records.quota) {
        s.addQuota.bind(1, id)
            .bind(2, records.quota->minute)
            .bind(3, qint64(std::min<quint64>(records.quota->disk, INT64_MAX)))
            .bind(4, qint64(std::min<quint64>(records.quota->memory, INT64_MAX)))
            .bind(5, qint64(std::min<quint64>(records.quota->bandwidth, INT64_MAX)))
            .run();
    }
    QList<qint64> hours;
    for (const RollupRow &row : records.closedMinutes) {
        s.addMinute.bind(1, id).bind(2, row.period);
        RollupColumns::bind(s.addMinute, 3, row);
        s.addMinute.run();
        const qint64 hour =
            periodOf(periodStartMs(row.period, Resolution::Minute), Resolution::Hour);
        if (!hours.contains(hour))
            hours.append(hour);
    }
    if (!hours.isEmpty()) {
        updateHours(id, hours);
        s.seenServer.bind(1, seenMs).bind(2, id).run();
    }
    if (records.openMinute) {
        s.putOpen.bind(1, id).bind(2, records.openMinute->period).bind(3, records.lastSampleMs);
        RollupColumns::bind(s.putOpen, 4, *records.openMinute);
        s.putOpen.run();
    } else if (!records.closedMinutes.isEmpty()) {
        s.dropOpen.bind(1, id).run();
    }
}

// A change never replaces another: one at a moment already taken (the clock was set back, or a
// run ended in the future of the next) goes in after the server's last change.
void HistoryWriter::addChange(qint64 server, const StateChange &change)
{
    WriterStatements &s = *m_statements;
    qint64 at = change.atMs;
    for (int attempt = 0; attempt < 2; ++attempt) {
        s.addChange.bind(1, server)
            .bind(2, at)
            .bind(3, qint64(change.from))
            .bind(4, qint64(change.to))
            .bind(5, change.reason)
            .run();
        if (sqlite3_changes(m_db->handle()) > 0)
            return;
        s.lastChange.bind(1, server);
        at = (s.lastChange.step() ? s.lastChange.int64(0) : at) + 1;
        s.lastChange.reset();
    }
}

// An hour row is the sum of its minute rows; it is made again whenever one of them closes.
void HistoryWriter::updateHours(qint64 server, const QList<qint64> &hours)
{
    WriterStatements &s = *m_statements;
    for (const qint64 hour : hours) {
        const qint64 first = periodOf(periodStartMs(hour, Resolution::Hour), Resolution::Minute);
        RollupAccumulator accumulator;
        s.minutesOf.bind(1, server).bind(2, first).bind(3, first + 59);
        while (s.minutesOf.step())
            accumulator.add(RollupColumns::read(s.minutesOf, 1, s.minutesOf.int64(0)));
        s.minutesOf.reset();
        if (accumulator.isEmpty())
            continue;
        s.addHour.bind(1, server).bind(2, hour);
        RollupColumns::bind(s.addHour, 3, accumulator.row(hour));
        s.addHour.run();
    }
}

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
            server.id = sqlite3_last_insert_rowid(m_db->handle());
            server.name = name;
        }
        known = m_known.insert(identity, server);
    }
    if (known->name != name) {
        s.renameServer.bind(1, name).bind(2, seenMs).bind(3, known->id).run();
        known->name = name;
    }
    return known->id;
}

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
            for (const char *sql :
                 {"DELETE FROM state_changes WHERE server = ?",
                  "DELETE FROM quotas WHERE server = ?", "DELETE FROM minutes WHERE server = ?",
                  "DELETE FROM hours WHERE server = ?", "DELETE FROM open_minutes WHERE server = ?",
                  "DELETE FROM servers WHERE id = ?"}) {
                SqliteStatement remove(*m_db, sql);
                remove.bind(1, id).run();
            }
        });
        m_known.remove(identity);
        emit serverDeleted(identity);
    } catch (const SqliteError &error) {
        m_known.clear();
        handleError(error.code(), error.message());
    }
}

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
            const qint64 firstQuotaMinute = periodOf(
                periodStartMs(cutoffs.firstHourKept, Resolution::Hour), Resolution::Minute);
            for (const auto &[id, lastSeen] : servers) {
                minutes.bind(1, id).bind(2, cutoffs.firstMinuteKept).run();
                hours.bind(1, id).bind(2, cutoffs.firstHourKept).run();
                const bool watched = lastSeen >= cutoffs.firstChangeKeptMs;
                (watched ? changesKeepingLast : allChanges)
                    .bind(1, id)
                    .bind(2, cutoffs.firstChangeKeptMs)
                    .run();
                (watched ? quotasKeepingLast : allQuotas)
                    .bind(1, id)
                    .bind(2, firstQuotaMinute)
                    .run();
                empty.bind(1, id).run();
            }
        });
        m_known.clear();
    } catch (const SqliteError &error) {
        m_known.clear();
        handleError(error.code(), error.message());
    }
}

void HistoryWriter::moveAside()
{
    closeFile();
    const QString aside = HistoryFile::moveAside(m_path, QDateTime::currentDateTimeUtc());
    if (aside.isEmpty()) {
        tell(HistoryProblem::Kind::Failed,
             QStringLiteral("The history file %1 is damaged and could not be moved aside. "
                            "History is not recorded until it is moved or deleted.")
                 .arg(m_path));
        return;
    }
    tell(HistoryProblem::Kind::Damaged,
         QStringLiteral("The history file was damaged. It was moved aside as %1 and a new "
                        "history begun.")
             .arg(QFileInfo(aside).fileName()));
    try {
        auto db = std::make_unique<SqliteConnection>();
        HistoryFile::open(*db, m_path, m_salt);
        db->setBusyTimeout(500);
        m_statements = std::make_unique<WriterStatements>(*db);
        m_db = std::move(db);
        m_known.clear();
        // Only now is there a file with all its tables for the readers to follow to.
        emit fileReplaced(aside);
    } catch (const SqliteError &error) {
        m_statements.reset();
        handleError(error.code(), error.message());
    }
}

void HistoryWriter::handleError(int code, const QString &message)
{
    const int primary = code & 0xff;
    if (HistoryFile::isDamage(primary)) {
        moveAside();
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
    } else {
        tell(HistoryProblem::Kind::Failed,
             QStringLiteral("The history cannot be saved: %1. Monitoring goes on.").arg(message));
    }
}

void HistoryWriter::tell(HistoryProblem::Kind kind, const QString &message)
{
    bool &told = m_told[kindIndex(kind)];
    if (told)
        return;
    told = true;
    emit problem(HistoryProblem{kind, message});
}
