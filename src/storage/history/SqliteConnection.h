#pragma once

#include <QString>

struct sqlite3;

// One connection to an SQLite file, closed with the object. Every failure throws a SqliteError.
// A connection is used by one thread at a time.
class SqliteConnection {
public:
    SqliteConnection() = default;
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    void open(const QString &path);
    void close();
    bool isOpen() const { return m_db != nullptr; }

    void exec(const char *sql);
    qint64 queryInt(const char *sql);  // the first column of the first row; 0 without rows
    void setBusyTimeout(int ms);

    // Runs work in one transaction: committed when it returns, rolled back when it throws.
    template <typename Work>
    void transaction(Work &&work)
    {
        exec("BEGIN IMMEDIATE");
        try {
            work();
            exec("COMMIT");
        } catch (...) {
            rollbackQuietly();
            throw;
        }
    }

    [[noreturn]] void fail(int code) const;
    sqlite3 *handle() const { return m_db; }
    QString path() const { return m_path; }

private:
    void rollbackQuietly();

    sqlite3 *m_db = nullptr;
    QString m_path;
};
