#include "storage/history/HistorySchema.h"

#include "storage/history/SqliteConnection.h"

namespace HistorySchema {

namespace {

// Rollup rows are keyed by server and period and hold only integers; the lowest and highest
// values are distances from the mean (usually 0, which takes no bytes), and the counts of
// polls that were not online, had no figures or no latency are usually 0 as well. Quotas live
// in a table of their own because they seldom change. open_minutes holds the minute each server
// is in, rewritten every second, so that a program that is killed loses at most that second.
constexpr char Version1[] = R"sql(
CREATE TABLE meta(
    key TEXT PRIMARY KEY,
    value BLOB NOT NULL
) WITHOUT ROWID;
CREATE TABLE servers(
    id INTEGER PRIMARY KEY,
    identity BLOB NOT NULL UNIQUE,
    name TEXT NOT NULL,
    last_seen INTEGER NOT NULL
);
CREATE TABLE state_changes(
    server INTEGER NOT NULL,
    at INTEGER NOT NULL,
    old_state INTEGER NOT NULL,
    new_state INTEGER NOT NULL,
    reason TEXT NOT NULL,
    PRIMARY KEY(server, at)
) WITHOUT ROWID;
CREATE TABLE quotas(
    server INTEGER NOT NULL,
    minute INTEGER NOT NULL,
    disk INTEGER NOT NULL,
    memory INTEGER NOT NULL,
    bandwidth INTEGER NOT NULL,
    PRIMARY KEY(server, minute)
) WITHOUT ROWID;
CREATE TABLE minutes(
    server INTEGER NOT NULL,
    minute INTEGER NOT NULL,
    polls INTEGER NOT NULL,
    not_online INTEGER NOT NULL,
    unfigured INTEGER NOT NULL,
    untimed INTEGER NOT NULL,
    latency INTEGER NOT NULL, latency_min INTEGER NOT NULL, latency_max INTEGER NOT NULL,
    disk INTEGER NOT NULL, disk_min INTEGER NOT NULL, disk_max INTEGER NOT NULL,
    memory INTEGER NOT NULL, memory_min INTEGER NOT NULL, memory_max INTEGER NOT NULL,
    bandwidth INTEGER NOT NULL, bandwidth_min INTEGER NOT NULL, bandwidth_max INTEGER NOT NULL,
    PRIMARY KEY(server, minute)
) WITHOUT ROWID;
CREATE TABLE hours(
    server INTEGER NOT NULL,
    hour INTEGER NOT NULL,
    polls INTEGER NOT NULL,
    not_online INTEGER NOT NULL,
    unfigured INTEGER NOT NULL,
    untimed INTEGER NOT NULL,
    latency INTEGER NOT NULL, latency_min INTEGER NOT NULL, latency_max INTEGER NOT NULL,
    disk INTEGER NOT NULL, disk_min INTEGER NOT NULL, disk_max INTEGER NOT NULL,
    memory INTEGER NOT NULL, memory_min INTEGER NOT NULL, memory_max INTEGER NOT NULL,
    bandwidth INTEGER NOT NULL, bandwidth_min INTEGER NOT NULL, bandwidth_max INTEGER NOT NULL,
    PRIMARY KEY(server, hour)
) WITHOUT ROWID;
CREATE TABLE open_minutes(
    server INTEGER PRIMARY KEY,
    minute INTEGER NOT NULL,
    last_sample INTEGER NOT NULL,
    polls INTEGER NOT NULL,
    not_online INTEGER NOT NULL,
    unfigured INTEGER NOT NULL,
    untimed INTEGER NOT NULL,
    latency INTEGER NOT NULL, latency_min INTEGER NOT NULL, latency_max INTEGER NOT NULL,
    disk INTEGER NOT NULL, disk_min INTEGER NOT NULL, disk_max INTEGER NOT NULL,
    memory INTEGER NOT NULL, memory_min INTEGER NOT NULL, memory_max INTEGER NOT NULL,
    bandwidth INTEGER NOT NULL, bandwidth_min INTEGER NOT NULL, bandwidth_max INTEGER NOT NULL
);
)sql";

const QList<Step> Steps = {
    {1, Version1},
};

int versionOf(SqliteConnection &db)
{
    return int(db.queryInt("PRAGMA user_version"));
}

}  // namespace

const QList<Step> &steps()
{
    return Steps;
}

int currentVersion()
{
    return Steps.constLast().version;
}

Outcome migrate(SqliteConnection &db, const QList<Step> &steps)
{
    const int target = steps.isEmpty() ? 0 : steps.constLast().version;
    int version = versionOf(db);
    if (version > target)
        return Outcome::TooNew;
    if (version == target)
        return Outcome::UpToDate;
    for (const Step &step : steps) {
        if (step.version <= version)
            continue;
        db.transaction([&] {
            // Read again inside the transaction: another connection may have migrated first.
            if (versionOf(db) >= step.version)
                return;
            db.exec(step.sql);
            const QByteArray pragma = "PRAGMA user_version = " + QByteArray::number(step.version);
            db.exec(pragma.constData());
        });
        version = step.version;
    }
    return Outcome::Migrated;
}

}  // namespace HistorySchema
