#include "storage/history/HistoryFile.h"

#include "storage/history/ServerIdentity.h"
#include "storage/history/SqliteConnection.h"
#include "storage/history/SqliteStatement.h"

#include <QDir>
#include <QFile>
#include <sqlite3.h>

namespace HistoryFile {

QString pathIn(const QString &folder)
{
    return QDir(folder).filePath(QString::fromLatin1(FileName));
}

Opened open(SqliteConnection &db, const QString &path, const QByteArray &saltForNewFile)
{
    db.open(path);
    db.setBusyTimeout(100);
    Opened opened;
    // The version is read before anything is written, so a newer program's file stays as it is.
    // A file that is not a database at all fails here.
    if (db.queryInt("PRAGMA user_version") > HistorySchema::currentVersion()) {
        opened.outcome = HistorySchema::Outcome::TooNew;
        return opened;
    }
    db.exec("PRAGMA journal_mode = WAL");
    // In WAL mode a commit that the operating system has accepted survives the program being
    // killed; only a power cut can take the last moments back.
    db.exec("PRAGMA synchronous = NORMAL");
    opened.outcome = HistorySchema::migrate(db, HistorySchema::steps());
    if (opened.outcome == HistorySchema::Outcome::TooNew)
        return opened;

    SqliteStatement read(db, "SELECT value FROM meta WHERE key = 'salt'");
    if (read.step())
        opened.salt = read.blob(0);
    read.reset();
    if (opened.salt.size() != ServerIdentity::SaltBytes) {
        const QByteArray salt =
            saltForNewFile.isEmpty() ? ServerIdentity::newSalt() : saltForNewFile;
        db.transaction([&] {
            SqliteStatement write(db, "INSERT OR IGNORE INTO meta(key, value) VALUES('salt', ?)");
            write.bind(1, salt).run();
        });
        // Read back: another connection may have stored its salt first.
        if (read.step())
            opened.salt = read.blob(0);
        read.reset();
    }
    return opened;
}

bool isDamage(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

QString moveAside(const QString &path, const QDateTime &now)
{
    const QString aside = path + QStringLiteral(".corrupt-")
                          + now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString target = aside;
    for (int n = 2; QFile::exists(target); ++n)
        target = aside + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, target))
        return {};
    // The log files go with it under matching names, so the pair can still be opened together.
    for (const QLatin1String suffix : {QLatin1String("-wal"), QLatin1String("-shm")}) {
        if (QFile::exists(path + suffix)) {
            QFile::remove(target + suffix);
            QFile::rename(path + suffix, target + suffix);
        }
    }
    return target;
}

}  // namespace HistoryFile
