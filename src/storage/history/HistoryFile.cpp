#include "storage/history/HistoryFile.h"

#include "storage/history/ServerIdentity.h"
#include "storage/history/SqliteConnection.h"
#include "storage/history/SqliteError.h"
#include "storage/history/SqliteStatement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reading what a file is takes well under a millisecond; a file built to make it take longer
// is not waited for.
constexpr std::chrono::milliseconds CheckLimit(500);
// The page cache of each connection: enough for the pages a hand-over or a window's read
// touches. SQLite's own default (2 MB) would be reached too, but setting it says what the
// memory is.
constexpr int ReaderCacheKiB = 1024;
constexpr int WriterCacheKiB = 2048;
// The log is cut back to this size after it has been copied into the file, so a burst of
// writes (a backlog after a full disk) does not leave it, and its index in memory, large.
constexpr qint64 LogSizeLimit = 4 * 1024 * 1024;

// A new history file is made readable by the user alone before SQLite opens it; SQLite gives
// its log files the same permissions. It could otherwise take the umask's, which usually lets
// everyone read it, and a data folder reached through a link keeps the link target's
// permissions. Only a file that did not exist is opened here, so no connection of this process
// can hold locks on it that closing the descriptor would drop.
void createPrivately(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // When it exists already it is looked at before anything is written to it; any other
    // error comes back from SQLite's open with its own message.
    if (fd >= 0)
        ::close(fd);
}

// A file of the program's made before its files were private: readable by the user alone from
// now on. Links are not followed; the file must be the user's own. No descriptor of the file is
// opened for this: closing one would drop the locks SQLite's connections of this process hold
// on it, and another program could then take the log away under them.
void narrowToOwner(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 077) != 0)
        ::chmod(name.constData(), info.st_mode & 0700);
}

enum class Kind { New, Ours, TooNew, NotOurs, Damaged };

Kind kindOf(qint64 applicationId, int version, const QStringList &objects)
{
    if (objects.isEmpty() && version == 0
        && (applicationId == 0 || applicationId == HistorySchema::ApplicationId))
        return Kind::New;
    if (applicationId == HistorySchema::ApplicationId) {
        if (version > HistorySchema::currentVersion())
            return Kind::TooNew;
        return objects == HistorySchema::expectedObjects(version) ? Kind::Ours : Kind::Damaged;
    }
    // Files of the first version carry no application id; their objects are the proof.
    if (applicationId == 0 && version == 1 && objects == HistorySchema::expectedObjects(1))
        return Kind::Ours;
    return Kind::NotOurs;
}

}  // namespace

namespace HistoryFile {

QString pathIn(const QString &folder)
{
    return QDir(folder).filePath(QString::fromLatin1(FileName));
}

Opened open(SqliteConnection &db, const QString &path, const QByteArray &saltForNewFile,
            const HistorySchema::Context &context)
{
    createPrivately(path);
    db.open(path);
    db.setCheckpointOnClose(false);
    db.setBusyTimeout(100);
    Opened opened;
    // What the file is, read before anything is written to it. A file that is not a database
    // at all fails here.
    Kind kind = Kind::NotOurs;
    {
        const SqliteConnection::TimeLimit limit(db, CheckLimit);
        const qint64 applicationId = db.queryInt("PRAGMA application_id");
        const int version = int(db.queryInt("PRAGMA user_version"));
        kind = kindOf(applicationId, version, HistorySchema::objectsOf(db));
    }
    switch (kind) {
    case Kind::NotOurs:
        db.close();
        opened.outcome = HistorySchema::Outcome::NotOurs;
        return opened;
    case Kind::TooNew:
        db.close();
        opened.outcome = HistorySchema::Outcome::TooNew;
        return opened;
    case Kind::Damaged:
        db.close();
        throw SqliteError(SQLITE_CORRUPT,
                          QStringLiteral("the history file holds objects this program never "
                                         "made"));
    case Kind::New:
    case Kind::Ours:
        break;
    }
    db.setCheckpointOnClose(true);
    for (const char *suffix : {"", "-wal", "-shm"})
        narrowToOwner(path + QLatin1String(suffix));
    db.exec("PRAGMA journal_mode = WAL");
    // In WAL mode a commit that the operating system has accepted survives the program being
    // killed; only a power cut can take the last moments back.
    db.exec("PRAGMA synchronous = NORMAL");
    const QByteArray sizeLimit = "PRAGMA journal_size_limit = " + QByteArray::number(LogSizeLimit);
    db.exec(sizeLimit.constData());
    opened.outcome = HistorySchema::migrate(db, HistorySchema::steps(), context);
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

void tune(SqliteConnection &db, Use use)
{
    db.setCacheLimit(use == Use::Reading ? ReaderCacheKiB : WriterCacheKiB);
}

bool isDamage(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

QString moveAside(const QString &path, const QDateTime &now, Aside why)
{
    const QString aside =
        path + (why == Aside::Damaged ? QStringLiteral(".corrupt-") : QStringLiteral(".foreign-"))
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

QString asideMessage(Aside why, const QString &path, const QString &aside)
{
    if (why == Aside::NotOurs)
        return QStringLiteral("The file at the history's place, %1, was not made by this "
                              "program. It was moved aside unchanged, to %2, and a new history "
                              "begun.")
            .arg(path, aside);
    return QStringLiteral("The history file was damaged. It was moved aside as %1 and a new "
                          "history begun.")
        .arg(QFileInfo(aside).fileName());
}

}  // namespace HistoryFile
