#pragma once

#include <QtGlobal>

// How long the history keeps what: every state change and the hourly rows for 400 days, the
// minute rows for 14 days. A row goes once the whole of its minute or hour is older than that.
namespace Retention {

inline constexpr int MinuteRowDays = 14;
inline constexpr int HourRowDays = 400;
inline constexpr int StateChangeDays = 400;

struct Cutoffs {
    qint64 firstMinuteKept = 0;    // minute since HistoryEpoch
    qint64 firstHourKept = 0;      // hour since HistoryEpoch
    qint64 firstChangeKeptMs = 0;  // ms since 1970; the last change before it is kept as well,
                                   // because it says what state the server was in at that time
};

Cutoffs cutoffsAt(qint64 nowMs);

}  // namespace Retention
