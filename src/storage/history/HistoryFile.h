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

// Opens or creates the file in write-ahead-log mode and brings its layout up to date. A file
// without a salt gets saltForNewFile (or a new random one when that is empty). Throws
// SqliteError; with Outcome::TooNew nothing was changed and the salt is empty.
Opened open(SqliteConnection &db, const QString &path, const QByteArray &saltForNewFile);

// SQLite's result codes that mean the file itself is damaged (not a lock, not a full disk).
bool isDamage(int code);

// Moves the file and its log aside as <path>.corrupt-<UTC time>; returns that name, or an
// empty text when the file could not be moved.
QString moveAside(const QString &path, const QDateTime &now);

}  // namespace HistoryFile
