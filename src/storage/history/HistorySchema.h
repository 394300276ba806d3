#pragma once

#include <QList>

class SqliteConnection;

// The layout of the history file. PRAGMA user_version holds the version of the layout; each
// step brings a file from the version before it to its own, in one transaction, so a file is
// always at one whole version.
namespace HistorySchema {

struct Step {
    int version;      // the version the file has after this step
    const char *sql;  // one or more statements
};

// The steps of this program, in order. A new layout is a new step at the end; steps that have
// shipped are never changed.
const QList<Step> &steps();
int currentVersion();

enum class Outcome { UpToDate, Migrated, TooNew };

// Brings the file to the last version of steps. A file of a newer version is left untouched
// (TooNew). Throws SqliteError when a step fails; that step is rolled back.
Outcome migrate(SqliteConnection &db, const QList<Step> &steps);

}  // namespace HistorySchema
