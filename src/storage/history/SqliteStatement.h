#pragma once

#include <QByteArray>
#include <QString>

struct sqlite3_stmt;
class SqliteConnection;

// One prepared statement of a connection, finalised with the object. Parameters are numbered
// from 1 and columns from 0, as SQLite numbers them. Failures throw a SqliteError.
class SqliteStatement {
public:
    SqliteStatement(SqliteConnection &connection, const char *sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    SqliteStatement &bind(int index, qint64 value);
    SqliteStatement &bind(int index, const QByteArray &blob);
    SqliteStatement &bind(int index, const QString &text);
    SqliteStatement &bindNull(int index);

    bool step();   // true while a row is there
    void run();    // steps once to the end and resets, for statements without rows
    void reset();  // ready for new parameters

    qint64 int64(int column) const;
    QByteArray blob(int column) const;
    QString text(int column) const;
    bool isNull(int column) const;

private:
    SqliteConnection &m_connection;
    sqlite3_stmt *m_statement = nullptr;
};
