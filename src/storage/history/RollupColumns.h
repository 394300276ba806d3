#pragma once

#include "storage/history/HistoryRecords.h"

class SqliteStatement;

// The 16 value columns that minute, hour and open-minute rows share, in table order:
// polls, not_online, unfigured, untimed, then mean, lowest and highest (as distances) of
// latency, disk, memory and bandwidth.
namespace RollupColumns {

inline constexpr int Count = 16;
inline constexpr char Names[] =
    "polls, not_online, unfigured, untimed, latency, latency_min, latency_max, disk, disk_min, "
    "disk_max, memory, memory_min, memory_max, bandwidth, bandwidth_min, bandwidth_max";

void bind(SqliteStatement &statement, int firstParameter, const RollupRow &row);
RollupRow read(const SqliteStatement &statement, int firstColumn, qint64 period);

}  // namespace RollupColumns
