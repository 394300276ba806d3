#pragma once

#include "storage/history/HistoryBatch.h"

#include <QHash>

#include <list>

// What the writer holds while it cannot write (a full disk, a lock held by another program):
// per server, everything handed over since its last successful write, merged as it comes, so
// the minute under way is held once however many seconds pass. Its size is bounded: past the
// limit the oldest whole minutes go (their rows and the state changes in them), and what went
// is counted so the user can be told.
class HistoryBacklog {
public:
    struct Dropped {
        qint64 minutes = 0;      // whole minutes let go
        qint64 firstMinute = 0;  // since HistoryEpoch
        qint64 lastMinute = 0;
    };

    void add(HistoryBatch batch);
    bool isEmpty() const { return m_servers.empty(); }
    qsizetype bytes() const { return m_bytes; }  // an estimate of the memory held
    qsizetype serverCount() const { return qsizetype(m_servers.size()); }

    // The servers whose state changed in what is held, each once.
    QList<ServerIdentity> serversWithChanges() const;

    // The first servers, in the order they first came, whose records come to about maxRows
    // rows (at least one server); written together, then removed with removeFirst.
    QList<const ServerRecords *> firstSlice(int maxRows) const;
    void removeFirst(qsizetype servers);

    // Lets go of the oldest whole minutes until bytes() <= limit; adds what went to dropped.
    void trimTo(qsizetype limit, Dropped &dropped);
    // Empties the backlog and gives its memory back.
    void release();

    // The rows writing these records takes (changes, minutes, quotas, the open minute ...).
    static int rowsOf(const ServerRecords &records);

private:
    struct Entry {
        ServerRecords records;
        qsizetype bytes = 0;
    };
    static qsizetype bytesOf(const ServerRecords &records);
    static void merge(ServerRecords &into, ServerRecords &&newer);
    // The oldest minute any entry holds a row or a change of; false when none holds any.
    bool oldestMinute(qint64 &minute) const;

    std::list<Entry> m_servers;
    QHash<ServerIdentity, std::list<Entry>::iterator> m_index;
    qsizetype m_bytes = 0;
};
