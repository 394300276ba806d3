// SQLite, loaded when the program first opens its history file, which it does once the main
// window has been painted. Linked into the program ahead of libsqlite3, these functions take
// the history's calls, so libsqlite3 drops out of the libraries loaded at start. It is loaded
// from QUELVO_LIBSQLITE_FILE, the one the program was built against (see
// lazyload/LazyLibrary.h).

#include <sqlite3.h>

#include "app/lazy/LazyLibrary.h"
#include "app/lazy/LazySqlite.h"

#include <cstdarg>

#ifndef QUELVO_LIBSQLITE_FILE
#error "QUELVO_LIBSQLITE_FILE must name the libsqlite3 the program was built against"
#endif

namespace {

constinit LazyLibrary sqlite(QUELVO_LIBSQLITE_FILE, "history database library", "libsqlite3-0");

}  // namespace

std::string loadSqliteLibrary()
{
    if (sqlite.load())
        return {};
    return sqlite.problem("Monitoring goes on, but no history is kept.");
}

QUELVO_FORWARD(sqlite, int, sqlite3_open_v2,
               (const char *filename, sqlite3 **database, int flags, const char *vfs),
               (filename, database, flags, vfs))
QUELVO_FORWARD(sqlite, int, sqlite3_close, (sqlite3 * database), (database))
QUELVO_FORWARD(sqlite, int, sqlite3_close_v2, (sqlite3 * database), (database))
QUELVO_FORWARD(sqlite, int, sqlite3_extended_result_codes, (sqlite3 * database, int on),
               (database, on))
QUELVO_FORWARD(sqlite, int, sqlite3_busy_timeout, (sqlite3 * database, int ms), (database, ms))
QUELVO_FORWARD(sqlite, int, sqlite3_exec,
               (sqlite3 * database, const char *sql, int (*callback)(void *, int, char **, char **),
                void *argument, char **error),
               (database, sql, callback, argument, error))
QUELVO_FORWARD(sqlite, int, sqlite3_get_autocommit, (sqlite3 * database), (database))
QUELVO_FORWARD(sqlite, int, sqlite3_changes, (sqlite3 * database), (database))
QUELVO_FORWARD(sqlite, sqlite3_int64, sqlite3_last_insert_rowid, (sqlite3 * database), (database))
QUELVO_FORWARD(sqlite, const char *, sqlite3_errmsg, (sqlite3 * database), (database))
QUELVO_FORWARD(sqlite, const char *, sqlite3_errstr, (int code), (code))
QUELVO_FORWARD(sqlite, void, sqlite3_free, (void *memory), (memory))
QUELVO_FORWARD(sqlite, void, sqlite3_interrupt, (sqlite3 * database), (database))
QUELVO_FORWARD(sqlite, void, sqlite3_progress_handler,
               (sqlite3 * database, int instructions, int (*handler)(void *), void *argument),
               (database, instructions, handler, argument))

// The one function of the library with a variable argument list: what follows the option
// depends on the option. The program only sets the on/off options, which take an int and an
// int * (where the new setting is written back); others are refused rather than guessed at.
extern "C" int sqlite3_db_config(sqlite3 *database, int option, ...)
{
    static const auto real =
        reinterpret_cast<decltype(&sqlite3_db_config)>(sqlite.symbol("sqlite3_db_config"));
    if (option < SQLITE_DBCONFIG_ENABLE_FKEY || option > SQLITE_DBCONFIG_MAX)
        return SQLITE_MISUSE;
    va_list arguments;
    va_start(arguments, option);
    const int value = va_arg(arguments, int);
    int *setting = va_arg(arguments, int *);
    va_end(arguments);
    return real(database, option, value, setting);
}

QUELVO_FORWARD(sqlite, int, sqlite3_prepare_v3,
               (sqlite3 * database, const char *sql, int bytes, unsigned int flags,
                sqlite3_stmt **statement, const char **tail),
               (database, sql, bytes, flags, statement, tail))
QUELVO_FORWARD(sqlite, int, sqlite3_finalize, (sqlite3_stmt * statement), (statement))
QUELVO_FORWARD(sqlite, int, sqlite3_reset, (sqlite3_stmt * statement), (statement))
QUELVO_FORWARD(sqlite, int, sqlite3_clear_bindings, (sqlite3_stmt * statement), (statement))
QUELVO_FORWARD(sqlite, int, sqlite3_step, (sqlite3_stmt * statement), (statement))
QUELVO_FORWARD(sqlite, int, sqlite3_bind_null, (sqlite3_stmt * statement, int index),
               (statement, index))
QUELVO_FORWARD(sqlite, int, sqlite3_bind_int64,
               (sqlite3_stmt * statement, int index, sqlite3_int64 value),
               (statement, index, value))
QUELVO_FORWARD(sqlite, int, sqlite3_bind_text64,
               (sqlite3_stmt * statement, int index, const char *text, sqlite3_uint64 bytes,
                void (*release)(void *), unsigned char encoding),
               (statement, index, text, bytes, release, encoding))
QUELVO_FORWARD(sqlite, int, sqlite3_bind_blob64,
               (sqlite3_stmt * statement, int index, const void *data, sqlite3_uint64 bytes,
                void (*release)(void *)),
               (statement, index, data, bytes, release))
QUELVO_FORWARD(sqlite, int, sqlite3_column_type, (sqlite3_stmt * statement, int column),
               (statement, column))
QUELVO_FORWARD(sqlite, sqlite3_int64, sqlite3_column_int64, (sqlite3_stmt * statement, int column),
               (statement, column))
QUELVO_FORWARD(sqlite, const unsigned char *, sqlite3_column_text,
               (sqlite3_stmt * statement, int column), (statement, column))
QUELVO_FORWARD(sqlite, const void *, sqlite3_column_blob, (sqlite3_stmt * statement, int column),
               (statement, column))
QUELVO_FORWARD(sqlite, int, sqlite3_column_bytes, (sqlite3_stmt * statement, int column),
               (statement, column))
