#include "storage/history/HistoryStore.h"

#include "storage/history/HistoryFile.h"
#include "storage/history/HistoryWriter.h"
#include "storage/history/RollupColumns.h"
#include "storage/history/SqliteConnection.h"
#include "storage/history/SqliteError.h"
#include "storage/history/SqliteStatement.h"

#include <QDateTime>
#include <QFileInfo>

#include <sqlite3.h>

HistoryStore::HistoryStore(QObject *parent) : QObject(parent), m_salt(ServerIdentity::newSalt())
{
}

HistoryStore::~HistoryStore()
{
    // The writer writes what it holds before its thread ends.
    m_writer.reset();
    m_reader.reset();
}

bool HistoryStore::open(const QString &folder)
{
    m_path = HistoryFile::pathIn(folder);
    m_writer.reset();
    m_reader.reset();
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto reader = std::make_unique<SqliteConnection>();
        try {
            const HistoryFile::Opened opened = HistoryFile::open(*reader, m_path, m_salt);
            if (opened.outcome == HistorySchema::Outcome::TooNew) {
                tell({HistoryProblem::Kind::TooNew,
                      QStringLiteral("The history file %1 was written by a newer version of "
                                     "this program. It is left as it is, and no history is "
                                     "recorded.")
                          .arg(m_path)});
                return false;
            }
            m_salt = opened.salt;
            m_identities.clear();
            // Reading never waits long on the window's thread.
            reader->setBusyTimeout(20);
            m_reader = std::move(reader);
            break;
        } catch (const SqliteError &error) {
            reader.reset();
            if (attempt == 0 && HistoryFile::isDamage(error.code())) {
                const QString aside =
                    HistoryFile::moveAside(m_path, QDateTime::currentDateTimeUtc());
                if (!aside.isEmpty()) {
                    tell({HistoryProblem::Kind::Damaged,
                          QStringLiteral("The history file was damaged. It was moved aside as "
                                         "%1 and a new history begun.")
                              .arg(QFileInfo(aside).fileName())});
                    continue;
                }
            }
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
    if (!m_reader)
        return false;

    m_writer = std::make_unique<HistoryWriter>(m_path, m_salt);
    connect(m_writer.get(), &HistoryWriter::problem, this, &HistoryStore::tell);
    connect(m_writer.get(), &HistoryWriter::serverDeleted, this, &HistoryStore::serverDeleted);
    connect(m_writer.get(), &HistoryWriter::stateChangesWritten, this,
            &HistoryStore::stateChangesWritten);
    connect(m_writer.get(), &HistoryWriter::fileReplaced, this, [this] {
        // The window's connection still sees the old file; it follows to the new one.
        openReader();
        emit fileReplaced();
    });
    m_writer->start();
    return true;
}

bool HistoryStore::openReader()
{
    m_reader.reset();
    auto reader = std::make_unique<SqliteConnection>();
    try {
        reader->open(m_path);
        reader->setBusyTimeout(20);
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
    return ServerIdentity::derive(m_salt, address, keyMaterial);
}

ServerIdentity HistoryStore::identityOf(const ServerKey &key) const
{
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

QList<StoredServer> HistoryStore::servers()
{
    QList<StoredServer> found;
    if (!m_reader)
        return found;
    try {
        SqliteStatement list(*m_reader, "SELECT id, identity, name, last_seen FROM servers");
        while (list.step())
            found.append(
                {list.int64(0), ServerIdentity{list.blob(1)}, list.text(2), list.int64(3)});
    } catch (const SqliteError &error) {
        readFailed(error.code(), error.message());
    }
    return found;
}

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

QList<StateChange> HistoryStore::stateChanges(const ServerIdentity &identity, qint64 fromMs,
                                              qint64 toMs, std::optional<StateChange> *before)
{
    QList<StateChange> changes;
    if (before)
        before->reset();
    try {
        const std::optional<qint64> id = idOf(identity);
        if (!id)
            return changes;
        const auto read = [](const SqliteStatement &row) {
            return StateChange{row.int64(0), ServerStatus(row.int64(1)), ServerStatus(row.int64(2)),
                               row.text(3)};
        };
        if (before) {
            SqliteStatement last(*m_reader,
                                 "SELECT at, old_state, new_state, reason FROM state_changes "
                                 "WHERE server = ? AND at <= ? ORDER BY at DESC LIMIT 1");
            last.bind(1, *id).bind(2, fromMs);
            if (last.step())
                *before = read(last);
        }
        SqliteStatement range(*m_reader,
                              "SELECT at, old_state, new_state, reason FROM state_changes "
                              "WHERE server = ? AND at > ? AND at < ? ORDER BY at");
        range.bind(1, *id).bind(2, fromMs).bind(3, toMs);
        while (range.step())
            changes.append(read(range));
    } catch (const SqliteError &error) {
        readFailed(error.code(), error.message());
    }
    return changes;
}

QList<RollupRow> HistoryStore::rollups(const ServerIdentity &identity, Resolution resolution,
                                       qint64 first, qint64 last)
{
    QList<RollupRow> rows;
    try {
        const std::optional<qint64> id = idOf(identity);
        if (!id)
            return rows;
        const QByteArray table = resolution == Resolution::Minute ? "minutes" : "hours";
        const QByteArray key = resolution == Resolution::Minute ? "minute" : "hour";
        const QByteArray sql = "SELECT " + key + ", " + RollupColumns::Names + " FROM " + table
                               + " WHERE server = ? AND " + key + " BETWEEN ? AND ? ORDER BY "
                               + key;
        SqliteStatement select(*m_reader, sql.constData());
        select.bind(1, *id).bind(2, first).bind(3, last);
        while (select.step())
            rows.append(RollupColumns::read(select, 1, select.int64(0)));
        if (resolution == Resolution::Minute) {
            const QByteArray open = "SELECT minute, " + QByteArray(RollupColumns::Names)
                                    + " FROM open_minutes WHERE server = ? AND minute BETWEEN "
                                      "? AND ?";
            SqliteStatement current(*m_reader, open.constData());
            current.bind(1, *id).bind(2, first).bind(3, last);
            if (current.step()) {
                const RollupRow row = RollupColumns::read(current, 1, current.int64(0));
                if (rows.isEmpty() || rows.constLast().period < row.period)
                    rows.append(row);
            }
        }
    } catch (const SqliteError &error) {
        readFailed(error.code(), error.message());
    }
    return rows;
}

QList<QuotaChange> HistoryStore::quotas(const ServerIdentity &identity, qint64 firstMinute,
                                        qint64 lastMinute)
{
    QList<QuotaChange> found;
    try {
        const std::optional<qint64> id = idOf(identity);
        if (!id)
            return found;
        const auto read = [](const SqliteStatement &row) {
            return QuotaChange{row.int64(0), quint64(row.int64(1)), quint64(row.int64(2)),
                               quint64(row.int64(3))};
        };
        SqliteStatement before(*m_reader,
                               "SELECT minute, disk, memory, bandwidth FROM quotas WHERE server "
                               "= ? AND minute <= ? ORDER BY minute DESC LIMIT 1");
        before.bind(1, *id).bind(2, firstMinute);
        if (before.step())
            found.append(read(before));
        SqliteStatement range(*m_reader,
                              "SELECT minute, disk, memory, bandwidth FROM quotas WHERE server "
                              "= ? AND minute > ? AND minute <= ? ORDER BY minute");
        range.bind(1, *id).bind(2, firstMinute).bind(3, lastMinute);
        while (range.step())
            found.append(read(range));
    } catch (const SqliteError &error) {
        readFailed(error.code(), error.message());
    }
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
    else
        tell({HistoryProblem::Kind::Failed,
              QStringLiteral("The history cannot be read: %1.").arg(message)});
}

void HistoryStore::tell(const HistoryProblem &problem)
{
    if (m_told.contains(int(problem.kind)))
        return;
    m_told.insert(int(problem.kind));
    emit problemOccurred(problem);
}
