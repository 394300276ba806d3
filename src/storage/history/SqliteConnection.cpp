#include "storage/history/SqliteConnection.h"

#include "storage/history/SqliteError.h"
#include "storage/history/SqliteStatement.h"

#include <QFile>
#include <sqlite3.h>

#include <algorithm>

namespace {

// How often SQLite asks whether to go on: every this many steps of its virtual machine, which
// is some tens of microseconds of work.
constexpr int ProgressSteps = 1000;

qint64 steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

SqliteConnection::~SqliteConnection()
{
    close();
}

void SqliteConnection::open(const QString &path)
{
    close();
    sqlite3 *db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        throw SqliteError(rc, message);
    }
    m_db = db;
    m_path = path;
    sqlite3_extended_result_codes(m_db, 0);
    try {
        harden();
    } catch (...) {
        close();
        throw;
    }
}

void SqliteConnection::harden()
{
    // The history uses plain tables only. Triggers and views in a file would run code of the
    // file's choosing at every write or read; functions named in the schema (in a default or
    // an index) are not called; the schema cannot be written as data.
    const struct {
        int option;
        int value;
    } settings[] = {
        {SQLITE_DBCONFIG_DEFENSIVE, 1},
        {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
        {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
        {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
    };
    for (const auto &setting : settings)
        configure(setting.option, setting.value);
    exec("PRAGMA trusted_schema = OFF");
    sqlite3_progress_handler(m_db, ProgressSteps, &SqliteConnection::progress, this);
}

void SqliteConnection::configure(int option, int value)
{
    int now = -1;
    const int rc = sqlite3_db_config(m_db, option, value, &now);
    if (rc != SQLITE_OK)
        fail(rc);
    if (now != value)
        throw SqliteError(
            SQLITE_MISUSE,
            QStringLiteral("the database library refused a setting (%1)").arg(option));
}

void SqliteConnection::setCheckpointOnClose(bool on)
{
    if (m_db)
        configure(SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, on ? 0 : 1);
}

int SqliteConnection::progress(void *connection)
{
    const auto *self = static_cast<const SqliteConnection *>(connection);
    const qint64 deadline = self->m_deadlineNs.load(std::memory_order_relaxed);
    return deadline != std::numeric_limits<qint64>::max() && steadyNowNs() > deadline ? 1 : 0;
}

void SqliteConnection::close()
{
    if (!m_db)
        return;
    // Statements are owned by their users and finalised before this; close_v2 copes either way.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void SqliteConnection::exec(const char *sql)
{
    if (!m_db)
        throw SqliteError(SQLITE_MISUSE, QStringLiteral("the history file is not open"));
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : sqlite3_errstr(rc));
        sqlite3_free(error);
        throw SqliteError(rc, message);
    }
}

qint64 SqliteConnection::queryInt(const char *sql)
{
    SqliteStatement statement(*this, sql);
    return statement.step() ? statement.int64(0) : 0;
}

void SqliteConnection::setBusyTimeout(int ms)
{
    if (m_db)
        sqlite3_busy_timeout(m_db, ms);
}

void SqliteConnection::setCacheLimit(int kib)
{
    // A negative cache size is a limit in KiB rather than in pages.
    const QByteArray pragma = "PRAGMA cache_size = " + QByteArray::number(-qAbs(kib));
    exec(pragma.constData());
}

SqliteConnection::TimeLimit::TimeLimit(SqliteConnection &connection,
                                       std::chrono::milliseconds limit)
    : m_connection(connection),
      m_outerDeadlineNs(connection.m_deadlineNs.load(std::memory_order_relaxed))
{
    const qint64 deadline =
        steadyNowNs() + std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count();
    m_connection.m_deadlineNs.store(std::min(deadline, m_outerDeadlineNs),
                                    std::memory_order_relaxed);
}

SqliteConnection::TimeLimit::~TimeLimit()
{
    m_connection.m_deadlineNs.store(m_outerDeadlineNs, std::memory_order_relaxed);
}

void SqliteConnection::interrupt()
{
    if (m_db)
        sqlite3_interrupt(m_db);
}

void SqliteConnection::fail(int code) const
{
    throw SqliteError(code, m_db ? QString::fromUtf8(sqlite3_errmsg(m_db))
                                 : QString::fromUtf8(sqlite3_errstr(code)));
}

void SqliteConnection::rollbackQuietly()
{
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}
