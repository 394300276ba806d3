// Opens a history-shaped SQLite file and reads one row, then ends: what choosing an engine costs
// a program that starts. Built three times: with the sqlite3 C API, with Qt SQL's QSQLITE
// driver, and with neither (the baseline). Usage: <probe> <file>

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

#if defined(PROBE_SQLITE3)
#include <sqlite3.h>
#elif defined(PROBE_QTSQL)
#include <QSqlDatabase>
#include <QSqlQuery>
#endif

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    long long value = -1;
#if defined(PROBE_SQLITE3)
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return 1;
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT minute FROM minutes LIMIT 1", -1, &statement, nullptr);
    if (sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
#elif defined(PROBE_QTSQL)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        db.setDatabaseName(QString::fromLocal8Bit(argv[1]));
        if (!db.open())
            return 1;
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("SELECT minute FROM minutes LIMIT 1")) && query.next())
            value = query.value(0).toLongLong();
    }
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
#else
    QFile file(QString::fromLocal8Bit(argv[1]));
    value = file.exists() ? 0 : -1;
#endif
    std::printf("%lld\n", value);
    return value >= 0 ? 0 : 1;
}
