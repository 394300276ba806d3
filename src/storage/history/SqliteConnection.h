#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <limits>

struct sqlite3;

// One connection to an SQLite file, closed with the object. Every failure throws a SqliteError.
// A connection is used by one thread at a time (interrupt() excepted).
//
// The history file is outside input: anyone who can write the data folder, or a backup put
// back, can hand the program one. So every connection is opened hardened: the file's schema
// cannot make the program run code it did not ask for (no triggers, no views, no functions
// that the schema names, no writes to the schema itself), and a read can be given a time
// limit.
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
    // The most memory SQLite's page cache of this connection may take.
    void setCacheLimit(int kib);
    // Whether closing the last connection copies the log into the file (SQLite's default).
    // Off while a file is looked at that may not be the program's: it is then left as it was.
    void setCheckpointOnClose(bool on);

    // Statements stepped while a TimeLimit lives are stopped (SqliteError with
    // SQLITE_INTERRUPT) once it has run out, however much work the file makes them do. Limits
    // nest: an inner one never lengthens an outer one.
    class TimeLimit {
    public:
        TimeLimit(SqliteConnection &connection, std::chrono::milliseconds limit);
        ~TimeLimit();
        TimeLimit(const TimeLimit &) = delete;
        TimeLimit &operator=(const TimeLimit &) = delete;

    private:
        SqliteConnection &m_connection;
        qint64 m_outerDeadlineNs;
    };

    // Stops whatever the connection runs now, from any thread; the statement fails with
    // SQLITE_INTERRUPT.
    void interrupt();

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
    static int progress(void *connection);
    void harden();
    void configure(int option, int value);
    void rollbackQuietly();

    sqlite3 *m_db = nullptr;
    QString m_path;
    // Steady-clock nanoseconds after which statements are stopped; max while unlimited.
    std::atomic<qint64> m_deadlineNs{std::numeric_limits<qint64>::max()};
};
