#pragma once

#include "core/ServerKey.h"

#include "storage/history/ServerIdentity.h"

#include <QList>
#include <QStringList>

class SqliteConnection;

// The layout of the history file. PRAGMA user_version holds the version of the layout; each
// step brings a file from the version before it to its own, in one transaction, so a file is
// always at one whole version. Files of this program carry its application id in their header
// (from the second version on); files of the first version are known by their exact objects.
namespace HistorySchema {

// 'QVMh'
inline constexpr qint64 ApplicationId = 0x51564d68;

// What a step may need beyond its SQL: the account's identity key and the servers in the list
// now, whose identities the second version re-keys.
struct Context {
    QByteArray accountKey;
    QList<ServerKey> configured;
};

struct Step {
    int version;      // the version the file has after this step
    const char *sql;  // one or more statements
    // Work beyond the SQL, done in the same transaction after it; may be null.
    void (*work)(SqliteConnection &db, const Context &context) = nullptr;
};

// The steps of this program, in order. A new layout is a new step at the end; steps that have
// shipped are never changed.
const QList<Step> &steps();
int currentVersion();

enum class Outcome { UpToDate, Migrated, TooNew, NotOurs };

// Brings the file to the last version of steps. A file of a newer version is left untouched
// (TooNew). Throws SqliteError when a step fails; that step is rolled back.
Outcome migrate(SqliteConnection &db, const QList<Step> &steps, const Context &context = {});

// The objects of a file (tables, indexes, triggers, views) as sqlite_schema lists them, one
// text each, sorted, spacing inside their SQL made uniform so that only what they are counts.
QStringList objectsOf(SqliteConnection &db);
// The objects a file of this program's layout of that version holds; empty for a version it
// never had.
QStringList expectedObjects(int version);

}  // namespace HistorySchema
