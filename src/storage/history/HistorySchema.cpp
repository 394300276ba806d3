#include "storage/history/HistorySchema.h"

#include "storage/history/SqliteConnection.h"
#include "storage/history/SqliteError.h"
#include "storage/history/SqliteStatement.h"

#include <QHash>
#include <QSet>
#include <QRegularExpression>

#include <mutex>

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

// Second layout: a server that changes state again and again has its changes of an hour past
// the first few folded into one row (folded = how many; 0 for a plain change): from at to
// folded_until it was online for online_ms of counted_ms, and down in down_state otherwise.
// The identities are keyed with the account's key from now on; the header carries the
// program's application id.
constexpr char Version2[] = R"sql(
ALTER TABLE state_changes ADD COLUMN folded INTEGER NOT NULL DEFAULT 0;
ALTER TABLE state_changes ADD COLUMN folded_until INTEGER NOT NULL DEFAULT 0;
ALTER TABLE state_changes ADD COLUMN online_ms INTEGER NOT NULL DEFAULT 0;
ALTER TABLE state_changes ADD COLUMN counted_ms INTEGER NOT NULL DEFAULT 0;
ALTER TABLE state_changes ADD COLUMN down_state INTEGER NOT NULL DEFAULT 0;
PRAGMA application_id = 1364610408;
)sql";
static_assert(ApplicationId == 1364610408);

// Every server of the list is found under the identity the first layout gave it and given the
// new one. Servers no longer in the list cannot be: their rows are kept, and show as deleted
// servers, under their old identity keyed once more with the account's key, so that the salt in
// the file no longer lets anyone test guessed API keys against them either.
void rekeyIdentities(SqliteConnection &db, const Context &context)
{
    QByteArray salt;
    {
        SqliteStatement read(db, "SELECT value FROM meta WHERE key = 'salt'");
        if (read.step())
            salt = read.blob(0);
    }
    if (salt.size() != ServerIdentity::SaltBytes
        || context.accountKey.size() != ServerIdentity::AccountKeyBytes)
        return;
    QSet<QByteArray> found;
    {
        SqliteStatement update(db, "UPDATE OR IGNORE servers SET identity = ? WHERE identity = ?");
        for (const ServerKey &server : context.configured) {
            const ServerIdentity old =
                ServerIdentity::deriveFirstForm(salt, server.address, server.keyMaterial);
            const ServerIdentity now = ServerIdentity::derive(context.accountKey, salt,
                                                              server.address, server.keyMaterial);
            update.bind(1, now.digest).bind(2, old.digest).run();
            found.insert(now.digest);
        }
    }
    QList<std::pair<qint64, QByteArray>> others;
    {
        SqliteStatement list(db, "SELECT id, identity FROM servers");
        while (list.step()) {
            if (!found.contains(list.blob(1)))
                others.append({list.int64(0), list.blob(1)});
        }
    }
    SqliteStatement seal(db, "UPDATE OR IGNORE servers SET identity = ? WHERE id = ?");
    for (const auto &[id, identity] : others) {
        seal.bind(1, ServerIdentity::sealFirstForm(context.accountKey, {identity}).digest)
            .bind(2, id)
            .run();
    }
}

const QList<Step> Steps = {
    {1, Version1},
    {2, Version2, &rekeyIdentities},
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

Outcome migrate(SqliteConnection &db, const QList<Step> &steps, const Context &context)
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
            if (step.work)
                step.work(db, context);
            const QByteArray pragma = "PRAGMA user_version = " + QByteArray::number(step.version);
            db.exec(pragma.constData());
        });
        version = step.version;
    }
    return Outcome::Migrated;
}

namespace {

// Spacing made uniform and letters made small, so that the same statement written out in
// another layout reads the same. The program's own schema has no quoted text in which either
// would matter.
QString normalizedSql(const QString &sql)
{
    static const QRegularExpression aroundPunctuation(QStringLiteral("\\s*([(),])\\s*"));
    QString text = sql.simplified();
    text.replace(aroundPunctuation, QStringLiteral("\\1"));
    return text.toLower();
}

}  // namespace

QStringList objectsOf(SqliteConnection &db)
{
    QStringList objects;
    SqliteStatement list(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema");
    while (list.step()) {
        objects.append(list.text(0) + QChar(0x1f) + list.text(1) + QChar(0x1f) + list.text(2)
                       + QChar(0x1f) + normalizedSql(list.text(3)));
    }
    objects.sort();
    return objects;
}

QStringList expectedObjects(int version)
{
    // Worked out once per version from the steps themselves, in a database in memory.
    static std::mutex mutex;
    static QHash<int, QStringList> known;
    std::lock_guard lock(mutex);
    const auto found = known.constFind(version);
    if (found != known.cend())
        return *found;
    QStringList objects;
    if (version >= 1 && version <= currentVersion()) {
        SqliteConnection memory;
        memory.open(QStringLiteral(":memory:"));
        for (const Step &step : Steps) {
            if (step.version > version)
                break;
            memory.exec(step.sql);
        }
        objects = objectsOf(memory);
    }
    known.insert(version, objects);
    return objects;
}

}  // namespace HistorySchema
