/*
 * Writes rows into a history database through statements prepared once and reused. The add methods
 * open a transaction when none is open, and rows gather in it until commit(); the destructor rolls
 * back what is left. A server has to be added first, since its row id is what the other methods
 * take as `server`. addYearOfHistory() builds its data from a seed through these same methods.
 */
#include "tests/support/HistoryFiller.h"

#include "storage/history/RollupAccumulator.h"
#include "storage/history/RollupColumns.h"
#include "storage/history/SqliteStatement.h"

#include <QRandomGenerator>
#include <cmath>

namespace {

// Table and column names can't be bound as parameters, so they are put into the text. Parameters 1
// and 2 are the server and the period, followed by one for each rollup column; with three such
// columns the list would be "?, ?, ?, ?, ?". addRow() relies on this order.
QByteArray insertRow(const char *table, const char *key)
{
    return "INSERT OR REPLACE INTO " + QByteArray(table) + "(server, " + key + ", "
           + RollupColumns::Names + ") VALUES(?, ?"
           + QByteArray(", ?").repeated(RollupColumns::Count) + ")";
}

}  // namespace

// SQLite looks up tables when it prepares a statement, so the file must have its tables by now;
// nothing here creates them.
HistoryFiller::HistoryFiller(const QString &path)
{
    m_db.open(path);
    // Wait up to five seconds for another connection's lock instead of failing at once.
    m_db.setBusyTimeout(5000);
    m_change = std::make_unique<SqliteStatement>(
        m_db, "INSERT OR REPLACE INTO state_changes(server, at, old_state, new_state, reason, "
              "folded, folded_until, online_ms, counted_ms, down_state) "
              "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    m_quota = std::make_unique<SqliteStatement>(
        m_db, "INSERT OR REPLACE INTO quotas(server, minute, disk, memory, bandwidth) "
              "VALUES(?, ?, ?, ?, ?)");
    m_minute = std::make_unique<SqliteStatement>(m_db, insertRow("minutes", "minute").constData());
    m_hour = std::make_unique<SqliteStatement>(m_db, insertRow("hours", "hour").constData());
}

// Rows not yet committed are dropped, so a caller that wants them must call commit() first.
HistoryFiller::~HistoryFiller()
{
    if (m_inTransaction)
        m_db.exec("ROLLBACK");
    // Statements have to be finalised before their connection can close.
    m_change.reset();
    m_quota.reset();
    m_minute.reset();
    m_hour.reset();
}

// The flag makes repeated calls harmless, as SQLite refuses a BEGIN inside a transaction.
// IMMEDIATE takes the write lock here rather than at the first insert, so any wait for another
// writer happens at this point.
void HistoryFiller::begin()
{
    if (!m_inTransaction) {
        m_db.exec("BEGIN IMMEDIATE");
        m_inTransaction = true;
    }
}

// Does nothing when no row was added since the last commit; the next add opens a new transaction.
void HistoryFiller::commit()
{
    if (m_inTransaction) {
        m_db.exec("COMMIT");
        m_inTransaction = false;
    }
}

// Returns the new row's id. It must be read before the next insert on this connection, which would
// change it.
qint64 HistoryFiller::addServer(const ServerIdentity &identity, const QString &name,
                                qint64 lastSeenMs)
{
    begin();
    SqliteStatement add(m_db, "INSERT INTO servers(identity, name, last_seen) VALUES(?, ?, ?)");
    add.bind(1, identity.digest).bind(2, name).bind(3, lastSeenMs).run();
    return m_db.queryInt("SELECT last_insert_rowid()");
}

void HistoryFiller::addChange(qint64 server, qint64 atMs, ServerStatus from, ServerStatus to,
                              const QString &reason)
{
    addChange(server, {atMs, from, to, reason});
}

// For a change that isn't folded, the count and the end time are written as 0 and the down state
// as Unknown, whatever the defaults of FoldedChanges are. The two durations do come from those
// defaults.
void HistoryFiller::addChange(qint64 server, const StateChange &change)
{
    begin();
    const FoldedChanges folded = change.folded.value_or(FoldedChanges{});
    m_change->bind(1, server)
        .bind(2, change.atMs)
        .bind(3, qint64(change.from))
        .bind(4, qint64(change.to))
        .bind(5, change.reason)
        .bind(6, qint64(change.folded ? folded.changes : 0))
        .bind(7, change.folded ? folded.untilMs : 0)
        .bind(8, folded.onlineMs)
        .bind(9, folded.countedMs)
        .bind(10, qint64(change.folded ? folded.downState : ServerStatus::Unknown))
        .run();
}

void HistoryFiller::addQuota(qint64 server, const QuotaChange &quota)
{
    begin();
    m_quota->bind(1, server)
        .bind(2, quota.minute)
        .bind(3, qint64(quota.disk))
        .bind(4, qint64(quota.memory))
        .bind(5, qint64(quota.bandwidth))
        .run();
}

// Every resolution other than Minute goes to the hours table. The rollup figures start at
// parameter 3, after server and period.
void HistoryFiller::addRow(qint64 server, Resolution resolution, const RollupRow &row)
{
    begin();
    SqliteStatement &insert = resolution == Resolution::Minute ? *m_minute : *m_hour;
    insert.bind(1, server).bind(2, row.period);
    RollupColumns::bind(insert, 3, row);
    insert.run();
}

// The same seed and time give the same rows. Values are drawn in a fixed order, so an added or
// removed draw changes all that follow. Nothing is committed here.
void HistoryFiller::addYearOfHistory(qint64 server, qint64 nowMs, quint32 seed)
{
    QRandomGenerator random(seed);
    const qint64 startMs = nowMs - 400 * DayMs;
    // In KiB: 50 << 20 is 50 GiB, 2 << 20 is 2 GiB and 1 << 30 is 1 TiB. The quota is written in
    // bytes, hence the factor 1024 below.
    constexpr qint64 DiskTotalKiB = 50ll << 20;
    constexpr qint64 MemoryTotalKiB = 2ll << 20;
    constexpr qint64 BandwidthTotalKiB = 1ll << 30;
    addQuota(server, {periodOf(startMs, Resolution::Minute), quint64(DiskTotalKiB) * 1024,
                      quint64(MemoryTotalKiB) * 1024, quint64(BandwidthTotalKiB) * 1024});

    // States: online, with a short outage about twice a week.
    addChange(server, startMs, ServerStatus::Unknown, ServerStatus::Online);
    const QStringList reasons = {QStringLiteral("Connection timed out"),
                                 QStringLiteral("500 - Internal Server Error"),
                                 QStringLiteral("Server is stopped")};
    const ServerStatus kinds[] = {ServerStatus::Unreachable, ServerStatus::PanelError,
                                  ServerStatus::Offline};
    // Outages last 1 to 30 minutes and start 48 to 143 hours apart, so they can't overlap. The
    // last one starts more than an hour before nowMs and is over by then, which leaves the server
    // online.
    for (qint64 at = startMs + DayMs; at < nowMs - HourMs;) {
        // One index picks both state and reason, so the two arrays must keep the same order and
        // length.
        const int kind = int(random.bounded(3));
        const qint64 length = (1 + random.bounded(30)) * MinuteMs;
        addChange(server, at, ServerStatus::Online, kinds[kind], reasons[kind]);
        addChange(server, at + length, kinds[kind], ServerStatus::Online);
        at += qint64(random.bounded(2 * 24, 6 * 24)) * HourMs;
    }

    // Disk use climbs from 20% to 70% over the 400 days: day 200 gives 0.20 + 0.25 = 45%, or 22.5
    // GiB. Memory swings between 30% and 60% once a day. Bandwidth rises to nearly 60% and falls
    // back to 0 every 30 days.
    const auto figures = [&](qint64 ms, RollupRow &row) {
        const double days = double(ms - startMs) / double(DayMs);
        const qint64 disk = qint64(DiskTotalKiB * (0.20 + 0.5 * days / 400.0));
        const qint64 memory = qint64(MemoryTotalKiB * (0.45 + 0.15 * std::sin(days * 2 * M_PI)));
        const double month = std::fmod(days, 30.0) / 30.0;
        const qint64 bandwidth = qint64(BandwidthTotalKiB * 0.6 * month);
        row.disk = {disk, -qint64(random.bounded(2048)), qint64(random.bounded(2048))};
        row.memory = {memory, -qint64(random.bounded(65536)), qint64(random.bounded(65536))};
        row.bandwidth = {bandwidth, -qint64(random.bounded(1024)), 0};
        row.latency = {qint64(20 + random.bounded(10)), -qint64(random.bounded(10)),
                       qint64(random.bounded(200))};
    };
    // Ends before the hour that nowMs lies in, so only whole hours get a row: 400 * 24 = 9600 of
    // them. 3600 polls an hour stand for one a second.
    for (qint64 hour = periodOf(startMs, Resolution::Hour);
         hour < periodOf(nowMs, Resolution::Hour); ++hour) {
        RollupRow row;
        row.period = hour;
        row.polls = row.timed = 3600;
        figures(periodStartMs(hour, Resolution::Hour), row);
        addRow(server, Resolution::Hour, row);
    }
    // The same for whole minutes, 14 * 1440 = 20160 rows, which cover the same time as the last
    // hour rows.
    for (qint64 minute = periodOf(nowMs - 14 * DayMs, Resolution::Minute);
         minute < periodOf(nowMs, Resolution::Minute); ++minute) {
        RollupRow row;
        row.period = minute;
        row.polls = row.timed = 60;
        figures(periodStartMs(minute, Resolution::Minute), row);
        addRow(server, Resolution::Minute, row);
    }
}
