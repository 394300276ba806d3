// The two ways to reach SQLite, side by side on the history's own tables: the sqlite3 C API and
// Qt SQL's QSQLITE driver. Measures what the history does: batches of minute rows written in
// one transaction, the range reads of the History window, and what each costs a program that
// starts (probe processes that open the file and read one row). Run by hand:
//
//   bench_history_engines [--servers 1000] [--batches 60] [--runs 15]

#include "storage/history/HistoryFile.h"
#include "storage/history/HistoryRecords.h"
#include "storage/history/RollupColumns.h"
#include "storage/history/SqliteConnection.h"
#include "storage/history/SqliteStatement.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Builds a row from the server and minute alone, so both engines store identical data and a
// repeated run writes the same values. For server 1 and minute 30000000 the averages are latency
// 21, disk 17825792, memory 1048676 and bandwidth 100737418. Fields not set here, such as
// notOnline and unfigured, keep their defaults.
RollupRow rowFor(qint64 server, qint64 minute)
{
    RollupRow row;
    row.period = minute;
    row.polls = row.timed = 60;
    row.latency = {20 + server % 7, -3, 9};
    row.disk = {17825792 + minute % 5000, -120, 300};
    row.memory = {1048576 + minute % 700, -2000, 1500};
    row.bandwidth = {10737418 + minute * 3, -90, 0};
    return row;
}

// Two placeholders for the key, then one for each of the RollupColumns::Count columns, so the C
// API side follows a change of the column list by itself.
const QByteArray InsertSql = "INSERT OR REPLACE INTO minutes(server, minute, "
                             + QByteArray(RollupColumns::Names) + ") VALUES(?, ?"
                             + QByteArray(", ?").repeated(RollupColumns::Count) + ")";
// The period comes first, as result column 0, and the RollupColumns fields follow from column 1.
// SelectHours has the same shape, so one reader per engine serves both tables. BETWEEN includes
// both ends.
const QByteArray SelectMinutes = "SELECT minute, " + QByteArray(RollupColumns::Names)
                                 + " FROM minutes WHERE server = ? AND minute BETWEEN ? AND ?";
const QByteArray SelectHours = "SELECT hour, " + QByteArray(RollupColumns::Names)
                               + " FROM hours WHERE server = ? AND hour BETWEEN ? AND ?";

// Microseconds per row to write servers x batches minute rows, one transaction per batch.
double writeSqlite3(const QString &path, int servers, int batches)
{
    // Declared before the statement, so it is destroyed after it: a SQLite connection should close
    // only once its statements are finalized.
    SqliteConnection db;
    db.open(path);
    // synchronous belongs to the connection and is not stored in the file, so each writer has to
    // set it. With different levels the two would sync differently and the comparison would say
    // little about the engines.
    db.exec("PRAGMA synchronous = NORMAL");
    SqliteStatement insert(db, InsertSql.constData());
    QElapsedTimer clock;
    // Opening and preparing stay outside the clock; binding, inserting and the end of each
    // transaction are inside it.
    clock.start();
    for (int b = 0; b < batches; ++b) {
        db.transaction([&] {
            for (int s = 1; s <= servers; ++s) {
                // A batch is one minute across all servers, the next batch the next minute, so no
                // pair of server and minute occurs twice in a run.
                const RollupRow row = rowFor(s, 30000000 + b);
                insert.bind(1, s).bind(2, row.period);
                // C API parameters count from 1: the server is 1, the minute 2, and the row's
                // fields start at 3.
                RollupColumns::bind(insert, 3, row);
                insert.run();
            }
        });
    }
    // Nanoseconds to microseconds, then per row: 120 ms for 60 batches of 1000 servers gives 2.00.
    return double(clock.nsecsElapsed()) / 1000.0 / (double(servers) * batches);
}

double writeQtSql(const QString &path, int servers, int batches)
{
    double perRow = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("w"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery pragma(db);
        pragma.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        QSqlQuery insert(db);
        insert.prepare(QString::fromLatin1(InsertSql));
        QElapsedTimer clock;
        clock.start();
        for (int b = 0; b < batches; ++b) {
            db.transaction();
            for (int s = 1; s <= servers; ++s) {
                const RollupRow row = rowFor(s, 30000000 + b);
                // Written out by hand in the order of the INSERT: 2 keys, 4 counts and 4 spans of
                // 3 make 18. A change to RollupColumns must be repeated here and in the loop
                // below. The sixth value is the polls without a timing, not timed itself: 60 - 60
                // = 0 for these rows.
                const qint64 values[] = {s,
                                         row.period,
                                         row.polls,
                                         row.notOnline,
                                         row.unfigured,
                                         row.polls - row.timed,
                                         row.latency.avg,
                                         row.latency.minDelta,
                                         row.latency.maxDelta,
                                         row.disk.avg,
                                         row.disk.minDelta,
                                         row.disk.maxDelta,
                                         row.memory.avg,
                                         row.memory.minDelta,
                                         row.memory.maxDelta,
                                         row.bandwidth.avg,
                                         row.bandwidth.minDelta,
                                         row.bandwidth.maxDelta};
                // Qt's positional placeholders count from 0, unlike the C API's.
                for (int i = 0; i < 18; ++i)
                    insert.bindValue(i, values[i]);
                insert.exec();
            }
            db.commit();
        }
        perRow = double(clock.nsecsElapsed()) / 1000.0 / (double(servers) * batches);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("w"));
    return perRow;
}

// Milliseconds to read one server's rows of a range, median of several reads.
double readSqlite3(const QString &path, const QByteArray &sql, qint64 first, qint64 last, int *rows)
{
    SqliteConnection db;
    db.open(path);
    // Prepared once, outside the clock, so the times cover binding, stepping and building the
    // list.
    SqliteStatement select(db, sql.constData());
    std::vector<double> times;
    for (int run = 0; run < 9; ++run) {
        QElapsedTimer clock;
        clock.start();
        QList<RollupRow> found;
        // The server is fixed at 1; callers choose only the table and the range.
        select.bind(1, 1).bind(2, first).bind(3, last);
        while (select.step())
            found.append(RollupColumns::read(select, 1, select.int64(0)));
        // SQLite refuses new bindings on a stepped statement until it is reset, so the next run
        // depends on this.
        select.reset();
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        *rows = int(found.size());
    }
    std::sort(times.begin(), times.end());
    // Index 4 of the 9 sorted times. A slow first run on a cold cache lands at the end and does
    // not move the result.
    return times[times.size() / 2];
}

// Counterpart of readSqlite3 with the same server, run count and median, and with the connection
// confined to a block for removeDatabase as in writeQtSql.
double readQtSql(const QString &path, const QByteArray &sql, qint64 first, qint64 last, int *rows)
{
    std::vector<double> times;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("r"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery select(db);
        // Set before the query runs: rows are only walked forwards, so Qt need not keep earlier
        // ones for going back.
        select.setForwardOnly(true);
        select.prepare(QString::fromLatin1(sql));
        for (int run = 0; run < 9; ++run) {
            QElapsedTimer clock;
            clock.start();
            QList<RollupRow> found;
            select.bindValue(0, 1);
            select.bindValue(1, first);
            select.bindValue(2, last);
            select.exec();
            while (select.next()) {
                RollupRow row;
                row.period = select.value(0).toLongLong();
                row.polls = select.value(1).toInt();
                row.notOnline = select.value(2).toInt();
                row.unfigured = select.value(3).toInt();
                // Reverses what the writer stored: the column holds polls minus timed, so 60 polls
                // and a stored 0 give 60 timed.
                row.timed = row.polls - select.value(4).toInt();
                // The order must match the columns: latency takes 5 to 7, disk 8 to 10, memory 11
                // to 13 and bandwidth 14 to 16.
                FigureSpan *spans[] = {&row.latency, &row.disk, &row.memory, &row.bandwidth};
                int column = 5;
                for (FigureSpan *span : spans) {
                    span->avg = select.value(column++).toLongLong();
                    span->minDelta = select.value(column++).toLongLong();
                    span->maxDelta = select.value(column++).toLongLong();
                }
                found.append(row);
            }
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
            *rows = int(found.size());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("r"));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Median wall time of a probe process, start to end.
double probeMs(const QString &program, const QString &file, int runs)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QProcess probe;
        QElapsedTimer clock;
        clock.start();
        probe.start(program, {file});
        // waitForFinished is also false when the program cannot start or takes over 30 seconds.
        // One failed run ends the measurement with -1, which no real time can be.
        if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
            std::fprintf(stderr, "probe %s failed\n", qPrintable(program));
            return -1;
        }
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    // The middle time, index 7 of 15; for an even count, the upper of the two middle ones.
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("servers"), QStringLiteral("Rows per batch (default 1000)."),
         QStringLiteral("n"), QStringLiteral("1000")},
        {QStringLiteral("batches"), QStringLiteral("Batches written (default 60)."),
         QStringLiteral("n"), QStringLiteral("60")},
        {QStringLiteral("runs"), QStringLiteral("Runs of each probe (default 15)."),
         QStringLiteral("n"), QStringLiteral("15")},
    });
    parser.process(app);
    const int servers = parser.value(QStringLiteral("servers")).toInt();
    const int batches = parser.value(QStringLiteral("batches")).toInt();
    const int runs = parser.value(QStringLiteral("runs")).toInt();

    QTemporaryDir folder;
    // Creates a history file through HistoryFile::open and closes it again when db leaves scope.
    // The benchmarks then open it by path alone and expect its tables to exist. The folder and all
    // files in it are deleted when main returns.
    const auto freshFile = [&](const QString &name) {
        const QString path = folder.filePath(name);
        SqliteConnection db;
        HistoryFile::open(db, path, {});
        return path;
    };
    const QString a = freshFile(QStringLiteral("a.sqlite"));
    const QString b = freshFile(QStringLiteral("b.sqlite"));
    // Alternate, so neither engine always runs on a warmer machine.
    const double sqliteWrite = writeSqlite3(a, servers, batches);
    const double qtWrite = writeQtSql(b, servers, batches);
    std::printf("write %d batches of %d minute rows, one transaction each:\n", batches, servers);
    std::printf("  sqlite3 C API: %.2f us per row\n  Qt SQL QSQLITE: %.2f us per row (%.2fx)\n",
                sqliteWrite, qtWrite, qtWrite / sqliteWrite);

    // One server with a day of minutes and 400 days of hours, beside 99 others.
    const QString c = freshFile(QStringLiteral("c.sqlite"));
    {
        SqliteConnection db;
        db.open(c);
        SqliteStatement minute(db, InsertSql.constData());
        // Works on a copy, as replace changes the array in place. The searched text must match
        // InsertSql exactly; otherwise nothing is replaced and the hour rows go into minutes.
        const QByteArray hourSql =
            QByteArray(InsertSql).replace("minutes(server, minute", "hours(server, hour");
        SqliteStatement hour(db, hourSql.constData());
        // One transaction for 144000 minute rows and 960000 hour rows; a commit for each insert
        // would make this setup very slow.
        db.transaction([&] {
            for (int s = 1; s <= 100; ++s) {
                for (qint64 m = 0; m < 1440; ++m) {
                    minute.bind(1, s).bind(2, 30000000 + m);
                    RollupColumns::bind(minute, 3, rowFor(s, 30000000 + m));
                    minute.run();
                }
                for (qint64 h = 0; h < 400 * 24; ++h) {
                    hour.bind(1, s).bind(2, 500000 + h);
                    RollupColumns::bind(hour, 3, rowFor(s, 500000 + h));
                    hour.run();
                }
            }
        });
    }
    int rows = 0;
    // Both ends count, so 1439 past the first minute gives 1440 rows. The Qt read overwrites rows
    // with its own count, and that is the one printed.
    const double sqliteDay = readSqlite3(c, SelectMinutes, 30000000, 30000000 + 1439, &rows);
    const double qtDay = readQtSql(c, SelectMinutes, 30000000, 30000000 + 1439, &rows);
    std::printf("read one server's day of minute rows (%d rows):\n", rows);
    std::printf("  sqlite3 C API: %.2f ms\n  Qt SQL QSQLITE: %.2f ms (%.2fx)\n", sqliteDay, qtDay,
                qtDay / sqliteDay);
    // 365 * 24 past the first hour, both ends included, is 8761 of the 9600 hours stored for the
    // server.
    const double sqliteYear = readSqlite3(c, SelectHours, 500000, 500000 + 365 * 24, &rows);
    const double qtYear = readQtSql(c, SelectHours, 500000, 500000 + 365 * 24, &rows);
    std::printf("read one server's year of hour rows (%d rows):\n", rows);
    std::printf("  sqlite3 C API: %.2f ms\n  Qt SQL QSQLITE: %.2f ms (%.2fx)\n", sqliteYear, qtYear,
                qtYear / sqliteYear);

    const QString dir = QCoreApplication::applicationDirPath();
    // The baseline: the cost of starting a process at all. The bracketed figures below subtract
    // it, leaving what each engine adds.
    const double none = probeMs(dir + QStringLiteral("/bench_history_probe_none"), c, runs);
    const double viaSqlite = probeMs(dir + QStringLiteral("/bench_history_probe_sqlite3"), c, runs);
    const double viaQt = probeMs(dir + QStringLiteral("/bench_history_probe_qtsql"), c, runs);
    std::printf("a process that opens the file and reads one row, median of %d:\n", runs);
    std::printf("  without a database: %.1f ms\n  sqlite3 C API: %.1f ms (+%.1f)\n"
                "  Qt SQL QSQLITE: %.1f ms (+%.1f)\n",
                none, viaSqlite, viaSqlite - none, viaQt, viaQt - none);
    return 0;
}
