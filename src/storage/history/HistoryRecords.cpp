#include "storage/history/HistoryRecords.h"

namespace {

// Floor division, so times before the epoch land in the period that holds them.
qint64 floorDiv(qint64 value, qint64 divisor)
{
    const qint64 quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

}  // namespace

qint64 periodMs(Resolution resolution)
{
    return resolution == Resolution::Minute ? MinuteMs : HourMs;
}

qint64 periodOf(qint64 ms, Resolution resolution)
{
    return floorDiv(ms - HistoryEpochMs, periodMs(resolution));
}

qint64 periodStartMs(qint64 period, Resolution resolution)
{
    return HistoryEpochMs + period * periodMs(resolution);
}

QString statusWord(ServerStatus status)
{
    return statusName(status).toLower();
}
