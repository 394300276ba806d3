#pragma once

#include <QString>
#include <stdexcept>

// A failed SQLite call inside the history layer, with SQLite's result code so callers can tell a
// damaged file from a full disk or a lock. It never leaves history/: the store and the writer
// turn it into a message for the user.
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const QString &message);

    int code() const { return m_code; }  // the primary result code (SQLITE_FULL, ...)
    QString message() const { return m_message; }

private:
    int m_code;
    QString m_message;
};
