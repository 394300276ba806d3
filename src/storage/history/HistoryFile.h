#pragma once

#include "storage/history/HistorySchema.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

class SqliteConnection;

// Opening the history file the same way from every connection.
namespace HistoryFile {

inline constexpr char FileName[] = "history.sqlite";

QString pathIn(const QString &folder);

struct Opened {
    HistorySchema::Outcome outcome = HistorySchema::Outcome::UpToDate;
    QByteArray salt;
};

// Opens or creates the file and brings its layout up to date. Nothing is written to a file
// before it is known to be this program's: a new or empty file, one with the program's
// application id and exactly the objects of its version, or one of the first version (known by
// its objects alone). Otherwise:
// - a file of another program (another application id, or objects this program never made
//   without its id) is left exactly as it is: Outcome::NotOurs, nothing read beyond that;
// - a file with the program's id and a newer version: Outcome::TooNew, left as it is;
// - a file with the program's id but other objects than its version has (a table swapped for a
//   view, a trigger, a virtual table under a table's name): SqliteError with SQLITE_CORRUPT.
// The file and its log files are made readable by the user alone. A file without a salt gets
// context's (or a new random one). Throws SqliteError; with TooNew and NotOurs the salt is
// empty.
Opened open(SqliteConnection &db, const QString &path, const QByteArray &saltForNewFile,
            const HistorySchema::Context &context = {});

// The connection settings every connection to the file has: how much memory SQLite's page
// cache may take (the window's connection needs less than the writer's).
enum class Use { Reading, Writing };
void tune(SqliteConnection &db, Use use);

// SQLite's result codes that mean the file itself is damaged (not a lock, not a full disk).
bool isDamage(int code);

enum class Aside { Damaged, NotOurs };
// Moves the file and its log aside as <path>.corrupt-<UTC time> (or .foreign-<UTC time> for a
// file of another program); returns that name, or an empty text when the file could not be
// moved.
QString moveAside(const QString &path, const QDateTime &now, Aside why = Aside::Damaged);
// What the user is told when the file at path went aside to aside.
QString asideMessage(Aside why, const QString &path, const QString &aside);

}  // namespace HistoryFile
