/*
 * Holds records that wait to be written, one entry per server in order of first arrival, with a
 * hash from identity to list position so that a later batch is merged into the entry already
 * there. Each entry remembers its own size estimate and m_bytes is their sum, so whatever changes
 * an entry must take the old estimate off and add the new one. Writing works from the front:
 * firstSlice() lends pointers into the entries, and removeFirst() ends their life. trimTo() cuts
 * by age across all servers instead, and leaves the entries themselves in place.
 */
#include "storage/history/HistoryBacklog.h"

#include <algorithm>
#include <limits>

namespace {

// What one server's entry costs beside its lists: the records, the list node, the index.
constexpr qsizetype EntryOverhead = qsizetype(sizeof(ServerRecords)) + 96;
// A text's or a list's header in its shared block, with the allocator's own.
constexpr qsizetype TextOverhead = 32;
constexpr qsizetype ListOverhead = 32;

qint64 minuteOfChange(const StateChange &change)
{
    return periodOf(change.atMs, Resolution::Minute);
}

}  // namespace

qsizetype HistoryBacklog::bytesOf(const ServerRecords &records)
{
    // Lists are counted by the room they have taken, not only by what they hold now.
    qsizetype bytes = EntryOverhead + TextOverhead + records.name.size() * 2;
    bytes += ListOverhead + records.changes.capacity() * qsizetype(sizeof(StateChange));
    for (const StateChange &change : records.changes) {
        if (!change.reason.isEmpty())
            bytes += TextOverhead + change.reason.size() * 2;
    }
    if (records.openFold)
        bytes += TextOverhead + records.openFold->reason.size() * 2;
    bytes += ListOverhead + records.closedMinutes.capacity() * qsizetype(sizeof(RollupRow));
    bytes += ListOverhead + records.quotas.capacity() * qsizetype(sizeof(QuotaChange));
    return bytes;
}

// For example, 3 changes, 2 closed minutes, 1 quota and an open minute come to 2 + 3 + 4 + 1 + 1 =
// 11.
int HistoryBacklog::rowsOf(const ServerRecords &records)
{
    // The server's own row, and the hour rows its closed minutes make again.
    return 2 + int(records.changes.size()) + 2 * int(records.closedMinutes.size())
           + int(records.quotas.size()) + (records.openMinute ? 1 : 0) + (records.openFold ? 1 : 0);
}

// Expects newer to follow into in time: lists are appended without sorting, and oldestMinute() and
// trimTo() rely on their order.
void HistoryBacklog::merge(ServerRecords &into, ServerRecords &&newer)
{
    into.name = std::move(newer.name);
    // A fold still open before is either closed now (among the changes, at the same moment)
    // or still open (newer.openFold); one that is neither was ended all the same.
    if (into.openFold) {
        const qint64 at = into.openFold->atMs;
        const bool closed = std::any_of(newer.changes.cbegin(), newer.changes.cend(),
                                        [at](const StateChange &c) { return c.atMs == at; });
        if (!closed && !(newer.openFold && newer.openFold->atMs == at))
            into.changes.append(std::move(*into.openFold));
        // The old fold is now among the changes, or newer brings its later form; keeping it as
        // well would record it twice.
        into.openFold.reset();
    }
    into.changes.append(std::move(newer.changes));
    if (newer.openFold)
        into.openFold = std::move(newer.openFold);
    // A batch with neither an open nor a closed minute leaves the held open minute as it was.
    if (newer.openMinute)
        into.openMinute = newer.openMinute;
    else if (!newer.closedMinutes.isEmpty())
        into.openMinute.reset();  // it was closed
    into.closedMinutes.append(std::move(newer.closedMinutes));
    into.lastSampleMs = std::max(into.lastSampleMs, newer.lastSampleMs);
    into.quotas.append(std::move(newer.quotas));
}

void HistoryBacklog::add(HistoryBatch batch)
{
    for (ServerRecords &records : batch.servers) {
        const auto found = m_index.constFind(records.identity);
        if (found == m_index.cend()) {
            Entry entry;
            // Measured before the move below empties records; for the same reason the index takes
            // its key from the stored entry.
            entry.bytes = bytesOf(records);
            entry.records = std::move(records);
            m_bytes += entry.bytes;
            m_servers.push_back(std::move(entry));
            m_index.insert(m_servers.back().records.identity, std::prev(m_servers.end()));
            continue;
        }
        // The index holds list iterators, which std::list keeps valid while other entries come and
        // go.
        Entry &entry = *found.value();
        merge(entry.records, std::move(records));
        m_bytes -= entry.bytes;
        entry.bytes = bytesOf(entry.records);
        m_bytes += entry.bytes;
    }
}

QList<ServerIdentity> HistoryBacklog::serversWithChanges() const
{
    QList<ServerIdentity> servers;
    for (const Entry &entry : m_servers) {
        if (!entry.records.changes.isEmpty() || entry.records.openFold)
            servers.append(entry.records.identity);
    }
    return servers;
}

QList<const ServerRecords *> HistoryBacklog::firstSlice(int maxRows) const
{
    QList<const ServerRecords *> slice;
    int rows = 0;
    for (const Entry &entry : m_servers) {
        const int more = rowsOf(entry.records);
        // A server is never split. With maxRows 100, servers of 60 and 50 rows give only the
        // first, and a first server of 150 rows is still returned, so writing can always move on.
        if (!slice.isEmpty() && rows + more > maxRows)
            break;
        slice.append(&entry.records);
        rows += more;
    }
    return slice;
}

void HistoryBacklog::removeFirst(qsizetype servers)
{
    for (qsizetype i = 0; i < servers && !m_servers.empty(); ++i) {
        // The key is read from the entry, so it must leave the index before the entry is erased.
        m_index.remove(m_servers.front().records.identity);
        m_bytes -= m_servers.front().bytes;
        m_servers.pop_front();
    }
}

// Looks only at the front of each list, which is enough while they are in time order. Open minutes
// and open folds are not considered, and minute is left untouched when the result is false.
bool HistoryBacklog::oldestMinute(qint64 &minute) const
{
    bool found = false;
    for (const Entry &entry : m_servers) {
        const ServerRecords &r = entry.records;
        qint64 oldest = std::numeric_limits<qint64>::max();
        if (!r.closedMinutes.isEmpty())
            oldest = r.closedMinutes.constFirst().period;
        if (!r.changes.isEmpty())
            oldest = std::min(oldest, minuteOfChange(r.changes.constFirst()));
        if (oldest == std::numeric_limits<qint64>::max())
            continue;
        minute = found ? std::min(minute, oldest) : oldest;
        found = true;
    }
    return found;
}

// Each round drops one minute from all servers at once. It also stops when no closed minute or
// change is left, so bytes() can stay above limit: names, quotas, open minutes and open folds are
// not dropped.
void HistoryBacklog::trimTo(qsizetype limit, Dropped &dropped)
{
    qint64 minute = 0;
    while (m_bytes > limit && oldestMinute(minute)) {
        for (Entry &entry : m_servers) {
            ServerRecords &r = entry.records;
            const auto closedEnd =
                std::find_if(r.closedMinutes.begin(), r.closedMinutes.end(),
                             [minute](const RollupRow &row) { return row.period > minute; });
            const auto changesEnd = std::find_if(
                r.changes.begin(), r.changes.end(),
                [minute](const StateChange &change) { return minuteOfChange(change) > minute; });
            if (closedEnd == r.closedMinutes.begin() && changesEnd == r.changes.begin())
                continue;
            r.closedMinutes.erase(r.closedMinutes.begin(), closedEnd);
            r.changes.erase(r.changes.begin(), changesEnd);
            // The room the dropped rows took is given up too.
            r.closedMinutes.squeeze();
            // bytesOf() counts capacity, so without squeezing the estimate would not show what was
            // erased and further minutes would go needlessly.
            r.changes.squeeze();
            m_bytes -= entry.bytes;
            entry.bytes = bytesOf(r);
            m_bytes += entry.bytes;
        }
        // The first drop sets both ends, since the default 0 would otherwise win the min below.
        // Minutes nobody held are not counted: dropping 10 and 12 gives a count of 2 over the
        // range 10 to 12.
        if (dropped.minutes == 0) {
            dropped.firstMinute = minute;
            dropped.lastMinute = minute;
        }
        dropped.firstMinute = std::min(dropped.firstMinute, minute);
        dropped.lastMinute = std::max(dropped.lastMinute, minute);
        ++dropped.minutes;
    }
}

void HistoryBacklog::release()
{
    m_servers.clear();
    m_index = {};
    m_bytes = 0;
}
