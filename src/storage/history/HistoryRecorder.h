#pragma once

#include "storage/history/HistoryRecords.h"
#include "storage/history/RollupAccumulator.h"

#include <QHash>
#include <QObject>
#include <QTimer>

#include <limits>

class HistoryStore;

// Gathers what the servers do and hands it to the store once a second: state changes as they
// happen, and per minute the polls, the online share, the usage and the reply latency.
//
// record() is called once for every request of a server that finishes (current then holds one
// of the states a reply gives: online, offline, panel error, unreachable), and also when a
// server's state changes without a request (monitoring paused, or the state reset to unknown).
// It only notes things in memory; the disk is written by the store's writer thread.
//
// A server whose state flips with every poll would write a change a second for as long as it
// does. The first MaxChangesPerHour changes of each hour are kept one by one; further changes
// between reply states in that hour are folded into one record (how many, the time online and
// counted, the state it was down in), so such a server adds a bounded number of rows a day
// while its uptime stays exact.
class HistoryRecorder : public QObject {
    Q_OBJECT
public:
    static constexpr int HandOverIntervalMs = 1000;
    // A reason is kept to this many characters: it comes from the panel (or whoever answers in
    // its place), and a state that flips with every poll must not fill the disk with it.
    static constexpr int MaxReasonLength = 500;
    static constexpr int MaxChangesPerHour = 6;

    // EverySecond: a second after the first record not yet handed over. ByCaller: the caller
    // calls handOver() itself, at least once a second (a caller that wants to time it, such as
    // a benchmark).
    enum class HandOver { EverySecond, ByCaller };

    explicit HistoryRecorder(HistoryStore &store, QObject *parent = nullptr,
                             HandOver mode = HandOver::EverySecond);
    ~HistoryRecorder() override;  // hands over what it holds

    void record(const ServerIdentity &identity, const QString &name, const ServerState &previous,
                const ServerState &current, const QDateTime &now);

    // Hands over what was gathered; minutes that have ended by now are closed.
    void handOver(const QDateTime &now);
    // The monitor closes: every server whose state is known becomes unknown at this moment, so
    // the time until the next start does not count for or against it.
    void finish(const QDateTime &now);

private:
    struct Server {
        QString name;
        QList<StateChange> changes;
        std::optional<StateChange> fold;  // the changes being folded now
        qint64 changeHour = std::numeric_limits<qint64>::min();
        int changesInHour = 0;
        QString downReason;  // why the server last went down
        RollupAccumulator minute;
        qint64 minuteIndex = 0;
        QList<RollupRow> closedMinutes;
        qint64 lastSampleMs = 0;
        qint64 lastChangeMs = 0;
        ServerStatus status = ServerStatus::Unknown;
        std::optional<QuotaChange> newQuota;
        std::optional<QuotaChange> quota;  // the last one handed over
        bool touched = false;
        bool minuteChanged = false;
        bool foldChanged = false;
    };

    void addChange(Server &server, ServerStatus from, const ServerState &current, qint64 atMs);
    void closeFold(Server &server);
    void closeMinute(Server &server);

    HistoryStore &m_store;
    QHash<ServerIdentity, Server> m_servers;
    QTimer m_timer;
    bool m_everySecond = true;
};
