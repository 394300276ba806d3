/*
 * Reads the history database on the caller's thread through m_reader and hands what is to be
 * written or deleted to a HistoryWriter. Until open() has succeeded, reads come back empty and
 * submitted batches are dropped. Reads about one server go through readServer, which turns its
 * identity into a row id, sets the time limit and passes a SqliteError to readFailed. From there
 * damage is reported to the writer, whose fileReplaced signal makes openReader follow to the new
 * file, while other failures go to tell, which emits them.
 */
#include "storage/history/HistoryStore.h"

#include "storage/history/HistoryFile.h"
#include "storage/history/HistoryWriter.h"
#include "storage/history/RollupColumns.h"
#include "storage/history/SqliteConnection.h"
#include "storage/history/SqliteError.h"
#include "storage/history/SqliteStatement.h"

#include <QDateTime>

#include <sodium.h>
#include <sqlite3.h>

namespace {

// A state as the file gives it: any number, since the file may come from anywhere.
ServerStatus statusFrom(qint64 value)
{
    // Both ends are compared before the cast, so a number outside Unknown .. Paused becomes
    // Unknown instead of an enum value no other code expects.
    return value >= qint64(ServerStatus::Unknown) && value <= qint64(ServerStatus::Paused)
               ? ServerStatus(value)
               : ServerStatus::Unknown;
}

bool isDownState(ServerStatus status)
{
    return status == ServerStatus::Offline || status == ServerStatus::PanelError
           || status == ServerStatus::Unreachable;
}

// The order is a contract with changeOf, which reads these columns by position, 0 for at up to 8
// for down_state. A column added or moved here has to be followed there.
constexpr char ChangeColumns[] =
    "at, old_state, new_state, reason, folded, folded_until, online_ms, counted_ms, down_state";

StateChange changeOf(const SqliteStatement &row)
{
    StateChange change{row.int64(0), statusFrom(row.int64(1)), statusFrom(row.int64(2)),
                       row.text(3), std::nullopt};
    const qint64 folded = row.int64(4);
    const qint64 untilMs = row.int64(5);
    // A row stands for several changes only when it counts more than one and ends after it began;
    // otherwise the fold is left out and the row is read as a single change.
    if (folded > 1 && untilMs > change.atMs) {
        FoldedChanges f;
        // The file's 64-bit count is capped before it is narrowed, so a huge number becomes the
        // largest int and cannot wrap to a negative one.
        f.changes = int(std::min<qint64>(folded, std::numeric_limits<int>::max()));
        f.untilMs = untilMs;
        // counted_ms is limited first because it is the upper bound for online_ms. With at 1000,
        // folded_until 61000, counted_ms 90000 and online_ms 70000, the fold lasts 60000 ms, so
        // both come out as 60000 and online time cannot exceed counted time.
        f.countedMs = std::clamp<qint64>(row.int64(7), 0, untilMs - change.atMs);
        f.onlineMs = std::clamp<qint64>(row.int64(6), 0, f.countedMs);
        const ServerStatus down = statusFrom(row.int64(8));
        // A fold's down state has to be one isDownState accepts; a stored state such as Paused, or
        // a number out of range, is shown as Offline.
        f.downState = isDownState(down) ? down : ServerStatus::Offline;
        change.folded = f;
    }
    return change;
}

}  // namespace

// Salt and key are filled at once so that identityOf has something to derive from before open()
// has run. open() puts the account key and the file's salt in their place, and identities worked
// out earlier do not match those in the file.
HistoryStore::HistoryStore(QObject *parent)
    : QObject(parent),
      m_salt(ServerIdentity::newSalt()),
      m_accountKey(ServerIdentity::newSalt())
{
}

HistoryStore::~HistoryStore()
{
    // The writer writes what it holds before its thread ends, but the program does not wait
    // for it longer than a moment: a writer still busy then is let go, and ends with the
    // process. Only the window's connection is closed here.
    if (m_writer && !m_writer->stop(CloseLimit))
        (void)m_writer.release();
    // After release() the pointer is already null and this does nothing; otherwise it destroys a
    // writer that has stopped.
    m_writer.reset();
    m_reader.reset();
    // Unlike a plain memset before the memory is freed, sodium_memzero is not dropped by the
    // optimizer, so the key does not linger in freed memory.
    sodium_memzero(m_accountKey.data(), size_t(m_accountKey.size()));
}

bool HistoryStore::open(const QString &folder, const QByteArray &accountKey,
                        const QList<ServerKey> &configured)
{
    m_path = HistoryFile::pathIn(folder);
    // Opening again starts from nothing: with the writer gone, isOpen() is false, and it stays so
    // on each return of false below.
    m_writer.reset();
    m_reader.reset();
    if (accountKey.size() != ServerIdentity::AccountKeyBytes) {
        tell({HistoryProblem::Kind::NoKey,
              QStringLiteral("The key for the history could not be had. Monitoring goes on "
                             "without history.")});
        return false;
    }
    sodium_memzero(m_accountKey.data(), size_t(m_accountKey.size()));
    m_accountKey = accountKey;
    // QByteArray shares its buffer on copy. With a buffer of its own, the later wipe zeroes the
    // bytes in use here; while shared, data() would first make a copy and only that copy would be
    // zeroed.
    m_accountKey.detach();
    m_identities.clear();
    const HistorySchema::Context context{m_accountKey, configured};
    // A file moved aside leaves its place free, so the next attempt can begin a new one there.
    // Damage is answered this way on the first two attempts; on the third it ends in a message and
    // false, which keeps the loop from going on forever.
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto reader = std::make_unique<SqliteConnection>();
        try {
            const HistoryFile::Opened opened = HistoryFile::open(*reader, m_path, m_salt, context);
            if (opened.outcome == HistorySchema::Outcome::NotOurs) {
                // The connection is closed before the file is moved, so this object does not hold
                // it open meanwhile. The catch block below does the same.
                reader.reset();
                const QString aside = HistoryFile::moveAside(
                    m_path, QDateTime::currentDateTimeUtc(), HistoryFile::Aside::NotOurs);
                if (aside.isEmpty()) {
                    tell({HistoryProblem::Kind::NotOurs,
                          QStringLiteral("The file at the history's place, %1, was not made by "
                                         "this program and could not be moved aside. It is "
                                         "left as it is, and no history is recorded.")
                              .arg(m_path)});
                    return false;
                }
                tell({HistoryProblem::Kind::NotOurs,
                      HistoryFile::asideMessage(HistoryFile::Aside::NotOurs, m_path, aside)});
                continue;
            }
            if (opened.outcome == HistorySchema::Outcome::TooNew) {
                tell({HistoryProblem::Kind::TooNew,
                      QStringLiteral("The history file %1 was written by a newer version of "
                                     "this program. It is left as it is, and no history is "
                                     "recorded.")
                          .arg(m_path)});
                return false;
            }
            // The salt is taken over only from a file that was accepted. Cached identities were
            // derived with the earlier salt and would not be found in this file, so they are
            // dropped with it.
            m_salt = opened.salt;
            m_identities.clear();
            // Reading never waits long on the window's thread.
            reader->setBusyTimeout(20);
            HistoryFile::tune(*reader, HistoryFile::Use::Reading);
            // The member is set last: if the timeout or the tuning throws, m_reader stays null and
            // no read can use a half-prepared connection.
            m_reader = std::move(reader);
            break;
        } catch (const SqliteError &error) {
            reader.reset();
            if (attempt < 2 && HistoryFile::isDamage(error.code())) {
                const QString aside =
                    HistoryFile::moveAside(m_path, QDateTime::currentDateTimeUtc());
                if (!aside.isEmpty()) {
                    tell({HistoryProblem::Kind::Damaged,
                          HistoryFile::asideMessage(HistoryFile::Aside::Damaged, m_path, aside)});
                    continue;
                }
            }
            // SQLite's extended result codes keep the primary code in their low byte.
            // SQLITE_BUSY_SNAPSHOT, 517, gives 517 & 0xff = 5, which is SQLITE_BUSY, so all
            // variants of a code are treated alike.
            const int primary = error.code() & 0xff;
            if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
                tell({HistoryProblem::Kind::Locked,
                      QStringLiteral("The history file %1 is in use by another program. "
                                     "Monitoring goes on, but no history is recorded until the "
                                     "program is started again.")
                          .arg(m_path)});
            else
                tell({HistoryProblem::Kind::Failed,
                      QStringLiteral("The history file %1 cannot be opened: %2. Monitoring goes "
                                     "on without history.")
                          .arg(m_path, error.message())});
            return false;
        }
    }
    // Reached without a reader when the third attempt, too, found a foreign file and moved it
    // aside; that user has been told already.
    if (!m_reader)
        return false;

    m_writer = std::make_unique<HistoryWriter>(m_path, m_salt, m_tuning);
    // The signals are connected before start(), so nothing the writer reports early is missed. A
    // signal emitted on another thread is queued to this object's thread, which keeps m_told and
    // m_reader in use on one thread.
    connect(m_writer.get(), &HistoryWriter::problem, this, &HistoryStore::tell);
    connect(m_writer.get(), &HistoryWriter::serverDeleted, this, &HistoryStore::serverDeleted);
    connect(m_writer.get(), &HistoryWriter::stateChangesWritten, this,
            &HistoryStore::stateChangesWritten);
    connect(m_writer.get(), &HistoryWriter::fileReplaced, this, [this] {
        // The window's connection still sees the old file; it follows to the new one.
        openReader();
        // Emitted after openReader(), so a listener that reads again in its slot reads from the
        // new file.
        emit fileReplaced();
    });
    m_writer->start();
    return true;
}

bool HistoryStore::openReader()
{
    // The old connection goes first. If the new one cannot be opened, m_reader stays null and
    // reads return empty results rather than rows of the replaced file.
    m_reader.reset();
    auto reader = std::make_unique<SqliteConnection>();
    try {
        reader->open(m_path);
        reader->setBusyTimeout(20);
        HistoryFile::tune(*reader, HistoryFile::Use::Reading);
        m_reader = std::move(reader);
        return true;
    } catch (const SqliteError &error) {
        readFailed(error.code(), error.message());
        return false;
    }
}

ServerIdentity HistoryStore::identityOf(const QByteArray &address,
                                        const QByteArray &keyMaterial) const
{
    return ServerIdentity::derive(m_accountKey, m_salt, address, keyMaterial);
}

ServerIdentity HistoryStore::identityOf(const ServerKey &key) const
{
    // The text serves as the cache key only; the identity itself is derived from address and key
    // material, so the text may differ between runs without harm.
    const QString text = key.text();
    const auto known = m_identities.constFind(text);
    if (known != m_identities.cend())
        return *known;
    const ServerIdentity identity = identityOf(key.address, key.keyMaterial);
    m_identities.insert(text, identity);
    return identity;
}

void HistoryStore::submit(HistoryBatch batch)
{
    if (m_writer)
        m_writer->submit(std::move(batch));
}

// Without a writer nothing is deleted and no serverDeleted follows, so a caller must not wait for
// the signal when isOpen() is false.
void HistoryStore::deleteServer(const ServerIdentity &identity)
{
    if (m_writer)
        m_writer->deleteServer(identity);
}

void HistoryStore::waitUntilWritten()
{
    if (m_writer)
        m_writer->waitUntilIdle();
}

std::chrono::nanoseconds HistoryStore::writerCpuTime() const
{
    return m_writer ? m_writer->cpuTime() : std::chrono::nanoseconds{};
}

HistoryWriterStats HistoryStore::writerStats() const
{
    return m_writer ? m_writer->stats() : HistoryWriterStats{};
}

QList<StoredServer> HistoryStore::servers()
{
    QList<StoredServer> found;
    if (!m_reader)
        return found;
    try {
        // The limit lives to the end of the try block and so covers the whole list. A read it
        // stops arrives in readFailed as SQLITE_INTERRUPT, and the servers found so far are still
        // returned.
        const SqliteConnection::TimeLimit limit(*m_reader, ReadLimit);
        SqliteStatement list(*m_reader, "SELECT id, identity, name, last_seen FROM servers");
        while (list.step())
            found.append(
                {list.int64(0), ServerIdentity{list.blob(1)}, list.text(2), list.int64(3)});
    } catch (const SqliteError &error) {
        readFailed(error.code(), error.message());
    }
    return found;
}

// Catches nothing itself: a SqliteError passes to the caller, so call it from inside a try block,
// as readServer does.
std::optional<qint64> HistoryStore::idOf(const ServerIdentity &identity)
{
    if (!m_reader)
        return std::nullopt;
    SqliteStatement find(*m_reader, "SELECT id FROM servers WHERE identity = ?");
    find.bind(1, identity.digest);
    if (!find.step())
        return std::nullopt;
    return find.int64(0);
}

// The callback runs inside the try block and under the one limit, so all its statements share
// ReadLimit. For a server the file does not know it is not called, and no problem is told.
template <typename Read>
void HistoryStore::readServer(const ServerIdentity &identity, Read &&read)
{
    if (!m_reader)
        return;
    try {
        const SqliteConnection::TimeLimit limit(*m_reader, ReadLimit);
        if (const std::optional<qint64> id = idOf(identity))
            read(*id);
    } catch (const SqliteError &error) {
        readFailed(error.code(), error.message());
    }
}

QList<StateChange> HistoryStore::stateChanges(const ServerIdentity &identity, qint64 fromMs,
                                              qint64 toMs, std::optional<StateChange> *before)
{
    QList<StateChange> changes;
    // Cleared up front, so that a caller's old value does not pass for an answer when the server
    // is unknown or the read fails.
    if (before)
        before->reset();
    readServer(identity, [&](qint64 id) {
        if (before) {
            // The two queries meet at fromMs without overlap. With changes at 100, 200, 300 and
            // 400, a range of 200 to 400 puts 200 in before and only 300 in the list.
            const QByteArray sql = "SELECT " + QByteArray(ChangeColumns)
                                   + " FROM state_changes WHERE server = ? AND at <= ? "
                                     "ORDER BY at DESC LIMIT 1";
            SqliteStatement last(*m_reader, sql.constData());
            last.bind(1, id).bind(2, fromMs);
            if (last.step())
                *before = changeOf(last);
        }
        const QByteArray sql = "SELECT " + QByteArray(ChangeColumns)
                               + " FROM state_changes WHERE server = ? AND at > ? AND at < ? "
                                 "ORDER BY at";
        SqliteStatement range(*m_reader, sql.constData());
        range.bind(1, id).bind(2, fromMs).bind(3, toMs);
        while (range.step())
            changes.append(changeOf(range));
    });
    return changes;
}

QList<RollupRow> HistoryStore::rollups(const ServerIdentity &identity, Resolution resolution,
                                       qint64 first, qint64 last)
{
    QList<RollupRow> rows;
    readServer(identity, [&](qint64 id) {
        const QByteArray table = resolution == Resolution::Minute ? "minutes" : "hours";
        const QByteArray key = resolution == Resolution::Minute ? "minute" : "hour";
        // Only fixed names are joined into the SQL; the values are bound. The period comes first,
        // so the rollup columns start at index 1, as passed to RollupColumns::read.
        const QByteArray sql = "SELECT " + key + ", " + RollupColumns::Names + " FROM " + table
                               + " WHERE server = ? AND " + key + " BETWEEN ? AND ? ORDER BY "
                               + key;
        SqliteStatement select(*m_reader, sql.constData());
        select.bind(1, id).bind(2, first).bind(3, last);
        while (select.step())
            rows.append(RollupColumns::read(select, 1, select.int64(0)));
        if (resolution == Resolution::Minute) {
            const QByteArray open = "SELECT minute, " + QByteArray(RollupColumns::Names)
                                    + " FROM open_minutes WHERE server = ? AND minute BETWEEN "
                                      "? AND ?";
            SqliteStatement current(*m_reader, open.constData());
            current.bind(1, id).bind(2, first).bind(3, last);
            if (current.step()) {
                const RollupRow row = RollupColumns::read(current, 1, current.int64(0));
                // The open minute is added only if it is later than the last row. With rows up to
                // 500, an open minute 500 is skipped in favour of the row already read, and 501 is
                // appended, so periods stay ascending without duplicates.
                if (rows.isEmpty() || rows.constLast().period < row.period)
                    rows.append(row);
            }
        }
    });
    return rows;
}

QList<QuotaChange> HistoryStore::quotas(const ServerIdentity &identity, qint64 firstMinute,
                                        qint64 lastMinute)
{
    QList<QuotaChange> found;
    readServer(identity, [&](qint64 id) {
        const auto read = [](const SqliteStatement &row) {
            return QuotaChange{row.int64(0), quint64(row.int64(1)), quint64(row.int64(2)),
                               quint64(row.int64(3))};
        };
        // The first entry may be older than firstMinute. With changes at 10, 50 and 90 and a range
        // of 40 to 90, this query finds 10, which still applies at 40, and the next finds 50 and
        // 90.
        SqliteStatement before(*m_reader,
                               "SELECT minute, disk, memory, bandwidth FROM quotas WHERE server "
                               "= ? AND minute <= ? ORDER BY minute DESC LIMIT 1");
        before.bind(1, id).bind(2, firstMinute);
        if (before.step())
            found.append(read(before));
        SqliteStatement range(*m_reader,
                              "SELECT minute, disk, memory, bandwidth FROM quotas WHERE server "
                              "= ? AND minute > ? AND minute <= ? ORDER BY minute");
        range.bind(1, id).bind(2, firstMinute).bind(3, lastMinute);
        while (range.step())
            found.append(read(range));
    });
    return found;
}

UptimeFigures HistoryStore::uptime(const ServerIdentity &identity, const QDateTime &from,
                                   const QDateTime &to)
{
    const qint64 fromMs = from.toMSecsSinceEpoch();
    const qint64 toMs = to.toMSecsSinceEpoch();
    std::optional<StateChange> before;
    const QList<StateChange> changes = stateChanges(identity, fromMs, toMs, &before);
    return uptimeOf(stateSpans(before, changes, fromMs, toMs));
}

// Damage is tested on the full code before it is reduced to the primary one. With a writer at hand
// nothing is told from here.
void HistoryStore::readFailed(int code, const QString &message)
{
    if (HistoryFile::isDamage(code)) {
        // The writer moves it aside; the reader follows when it has.
        if (m_writer)
            m_writer->reportDamage();
        else
            tell({HistoryProblem::Kind::Damaged,
                  QStringLiteral("The history file %1 is damaged.").arg(m_path)});
        return;
    }
    const int primary = code & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        tell({HistoryProblem::Kind::Locked,
              QStringLiteral("The history file is in use by another program; the history "
                             "cannot be shown or recorded until it is free.")});
    else if (primary == SQLITE_INTERRUPT)
        tell({HistoryProblem::Kind::TooSlow,
              QStringLiteral("Reading the history file %1 took too long and was stopped, so "
                             "not all of the history may be shown.")
                  .arg(m_path)});
    else
        tell({HistoryProblem::Kind::Failed,
              QStringLiteral("The history cannot be read: %1.").arg(message)});
}

void HistoryStore::tell(const HistoryProblem &problem)
{
    // History let go of is told each time: each time other minutes are missing.
    if (problem.kind != HistoryProblem::Kind::Lost && m_told.contains(int(problem.kind)))
        return;
    // Noted before the signal goes out, so a slot that reads again and fails the same way is
    // stopped by the test above instead of being called again. The set is not emptied by open(),
    // so a kind stays told for the life of the store.
    m_told.insert(int(problem.kind));
    emit problemOccurred(problem);
}
