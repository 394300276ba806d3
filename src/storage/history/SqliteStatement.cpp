/*
 * Compiles SQL text once and runs it through SQLite: parameters are bound, rows are stepped
 * through, and columns are read from the current row. A failing prepare, bind or step goes to the
 * connection's fail(), which throws. Columns may be read only after step() returned true, and
 * reset() has to come before new parameters are bound to a statement that was stepped.
 */
#include "storage/history/SqliteStatement.h"

#include "storage/history/SqliteConnection.h"
#include "storage/history/SqliteError.h"

#include <sqlite3.h>

SqliteStatement::SqliteStatement(SqliteConnection &connection, const char *sql)
    : m_connection(connection)
{
    if (!connection.handle())
        throw SqliteError(SQLITE_MISUSE, QStringLiteral("the history file is not open"));
    const int rc = sqlite3_prepare_v3(connection.handle(), sql, -1, SQLITE_PREPARE_PERSISTENT,
                                      &m_statement, nullptr);
    // A failed prepare leaves m_statement null, so nothing leaks although the destructor does not
    // run after a throw here.
    if (rc != SQLITE_OK)
        connection.fail(rc);
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

SqliteStatement &SqliteStatement::bind(int index, qint64 value)
{
    const int rc = sqlite3_bind_int64(m_statement, index, value);
    if (rc != SQLITE_OK)
        m_connection.fail(rc);
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, const QByteArray &blob)
{
    const int rc = sqlite3_bind_blob64(m_statement, index, blob.constData(),
                                       sqlite3_uint64(blob.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        m_connection.fail(rc);
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes; utf8 is gone when this method returns, long
    // before the step.
    const int rc = sqlite3_bind_text64(m_statement, index, utf8.constData(),
                                       sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        m_connection.fail(rc);
    return *this;
}

SqliteStatement &SqliteStatement::bindNull(int index)
{
    const int rc = sqlite3_bind_null(m_statement, index);
    if (rc != SQLITE_OK)
        m_connection.fail(rc);
    return *this;
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Ends the failed execution, so the statement does not stay active on the connection; rc still
    // holds the step's code.
    sqlite3_reset(m_statement);
    m_connection.fail(rc);
}

void SqliteStatement::run()
{
    while (step()) {
    }
    reset();
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_statement);
    // sqlite3_reset() keeps the bound values; once cleared, a parameter nobody binds again is
    // NULL.
    sqlite3_clear_bindings(m_statement);
}

qint64 SqliteStatement::int64(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

QByteArray SqliteStatement::blob(int column) const
{
    const void *data = sqlite3_column_blob(m_statement, column);
    const int size = sqlite3_column_bytes(m_statement, column);
    // SQL NULL and a blob of no bytes both give a null pointer here; isNull() tells them apart.
    return data ? QByteArray(static_cast<const char *>(data), size) : QByteArray();
}

QString SqliteStatement::text(int column) const
{
    const auto *data = sqlite3_column_text(m_statement, column);
    const int size = sqlite3_column_bytes(m_statement, column);
    return data ? QString::fromUtf8(reinterpret_cast<const char *>(data), size) : QString();
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}
