/*
 * Keeps only the low byte of SQLite's code, so SQLITE_IOERR_READ (266) becomes SQLITE_IOERR (10).
 */
#include "storage/history/SqliteError.h"

SqliteError::SqliteError(int code, const QString &message)
    : std::runtime_error(message.toStdString()),
      m_code(code & 0xff),
      m_message(message)
{
}
