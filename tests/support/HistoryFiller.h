#pragma once

#include "storage/history/HistoryRecords.h"
#include "storage/history/SqliteConnection.h"

#include <memory>

class SqliteStatement;

// Writes history rows straight into a history file that a HistoryStore has made, for tests and
// benchmarks that need days or years of history at once.
class HistoryFiller {
public:
    explicit HistoryFiller(const QString &path);
    ~HistoryFiller();

    qint64 addServer(const ServerIdentity &identity, const QString &name, qint64 lastSeenMs);
    void addChange(qint64 server, qint64 atMs, ServerStatus from, ServerStatus to,
                   const QString &reason = {});
    void addChange(qint64 server, const StateChange &change);  // folded ones too
    void addQuota(qint64 server, const QuotaChange &quota);
    void addRow(qint64 server, Resolution resolution, const RollupRow &row);
    void commit();  // everything added so far, in one transaction

    // 400 days of a busy server up to nowMs: a state change now and then (a short outage
    // about twice a week), hour rows throughout, minute rows for the last 14 days; disk
    // filling slowly, memory going up and down by day, bandwidth growing through each month.
    void addYearOfHistory(qint64 server, qint64 nowMs, quint32 seed);

private:
    SqliteConnection m_db;
    std::unique_ptr<SqliteStatement> m_change;
    std::unique_ptr<SqliteStatement> m_quota;
    std::unique_ptr<SqliteStatement> m_minute;
    std::unique_ptr<SqliteStatement> m_hour;
    bool m_inTransaction = false;
    void begin();
};
