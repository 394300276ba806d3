/*
 * Counts back from nowMs to the oldest minute, hour and millisecond still kept; the period a
 * cutoff falls in is kept whole.
 */
#include "storage/history/Retention.h"

#include "storage/history/HistoryRecords.h"

namespace Retention {

Cutoffs cutoffsAt(qint64 nowMs)
{
    Cutoffs cutoffs;
    cutoffs.firstMinuteKept = periodOf(nowMs - MinuteRowDays * DayMs, Resolution::Minute);
    cutoffs.firstHourKept = periodOf(nowMs - HourRowDays * DayMs, Resolution::Hour);
    cutoffs.firstChangeKeptMs = nowMs - StateChangeDays * DayMs;
    return cutoffs;
}

}  // namespace Retention
