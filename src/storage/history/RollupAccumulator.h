#pragma once

#include "storage/history/FigureAccumulator.h"
#include "storage/history/HistoryRecords.h"

// What one finished request tells the history.
struct PollSample {
    bool online = false;
    bool hasFigures = false;  // a successful reply with usage figures
    quint64 diskUsed = 0;     // bytes
    quint64 memoryUsed = 0;
    quint64 bandwidthUsed = 0;
    qint64 latencyMs = -1;  // -1 when unknown
};

// Turns the requests of one minute into a minute row, or the minute rows of one hour into an
// hour row. Usage is kept in KiB (a history chart needs no finer grain, and it keeps the rows
// small); latency in milliseconds.
class RollupAccumulator {
public:
    void add(const PollSample &sample);
    void add(const RollupRow &row);

    bool isEmpty() const { return m_polls == 0; }
    RollupRow row(qint64 period) const;

    static qint64 toKiB(quint64 bytes);  // rounded to the nearest KiB

private:
    int m_polls = 0;
    int m_notOnline = 0;
    int m_unfigured = 0;
    FigureAccumulator m_latency;
    FigureAccumulator m_disk;
    FigureAccumulator m_memory;
    FigureAccumulator m_bandwidth;
};
