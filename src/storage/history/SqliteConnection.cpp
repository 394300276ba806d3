#include "storage/history/SqliteConnection.h"

#include "storage/history/SqliteError.h"
#include "storage/history/SqliteStatement.h"

#include <QFile>
#include <sqlite3.h>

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
