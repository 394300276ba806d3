#pragma once

#include "core/ServerState.h"
#include "storage/history/ServerIdentity.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The values the history keeps and hands out. Times of state changes are milliseconds since
// 1970 (UTC); rollup rows are numbered by minute or hour since HistoryEpoch, which keeps the
// numbers small (SQLite stores small integers in fewer bytes).

// 2020-01-01T00:00:00Z in milliseconds since 1970.
inline constexpr qint64 HistoryEpochMs = 1577836800000;
inline constexpr qint64 MinuteMs = 60 * 1000;
inline constexpr qint64 HourMs = 60 * MinuteMs;
inline constexpr qint64 DayMs = 24 * HourMs;

enum class Resolution { Minute, Hour };

qint64 periodMs(Resolution resolution);
qint64 periodOf(qint64 ms, Resolution resolution);  // the minute or hour holding ms
qint64 periodStartMs(qint64 period, Resolution resolution);

// A server that goes up and down again and again has its changes of an hour beyond the first
// few kept as one record: from the change's time to untilMs its state changed `changes` times,
// it was online for onlineMs of the countedMs that counted, and down in downState for the
// rest. The change's `to` is the state after untilMs.
struct FoldedChanges {
    int changes = 0;
    qint64 untilMs = 0;
    qint64 onlineMs = 0;
    qint64 countedMs = 0;
    ServerStatus downState = ServerStatus::Offline;
    friend bool operator==(const FoldedChanges &, const FoldedChanges &) = default;
};

struct StateChange {
    qint64 atMs = 0;
    ServerStatus from = ServerStatus::Unknown;
    ServerStatus to = ServerStatus::Unknown;
    QString reason;  // why the server is in the new state; plain text
    std::optional<FoldedChanges> folded = std::nullopt;
};

// One figure over a minute or an hour: the mean, and the lowest and highest as distances from
// it (both 0 for a figure that did not move, which SQLite stores in no bytes at all).
struct FigureSpan {
    qint64 avg = 0;
    qint64 minDelta = 0;  // <= 0
    qint64 maxDelta = 0;  // >= 0

    qint64 min() const { return avg + minDelta; }
    qint64 max() const { return avg + maxDelta; }
    friend bool operator==(const FigureSpan &, const FigureSpan &) = default;
};

// One minute or one hour of one server. Disk, memory and bandwidth in use are in KiB; the reply
// latency in milliseconds.
struct RollupRow {
    qint64 period = 0;   // minute or hour since HistoryEpoch
    int polls = 0;       // requests that finished
    int notOnline = 0;   // of them, those that did not find the server online
    int unfigured = 0;   // of them, those without usage figures (failures)
    int timed = 0;       // of them, those with a known latency
    FigureSpan latency;  // over the timed ones
    FigureSpan disk;     // over the figured ones
    FigureSpan memory;
    FigureSpan bandwidth;

    int figured() const { return polls - unfigured; }
    double onlineFraction() const { return polls ? double(polls - notOnline) / polls : 0.0; }
    friend bool operator==(const RollupRow &, const RollupRow &) = default;
};

// The quotas (totals) of a server, kept only when they change: they seldom do.
struct QuotaChange {
    qint64 minute = 0;  // since HistoryEpoch
    quint64 disk = 0;   // bytes
    quint64 memory = 0;
    quint64 bandwidth = 0;
    friend bool operator==(const QuotaChange &, const QuotaChange &) = default;
};

// A server the history file holds.
struct StoredServer {
    qint64 id = 0;
    ServerIdentity identity;
    QString name;
    qint64 lastSeenMs = 0;
};

// A state in lower case, as the CSV export writes it: "online", "offline", "panel error", ...
QString statusWord(ServerStatus status);
