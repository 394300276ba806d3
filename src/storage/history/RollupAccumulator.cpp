/*
 * Sums up polls, or rows already summed, into one row. Polls without latency or usage figures
 * still count as polls but stay out of the averages, and a row's figures are added with the number
 * of polls behind them.
 */
#include "storage/history/RollupAccumulator.h"

void RollupAccumulator::add(const PollSample &sample)
{
    ++m_polls;
    if (!sample.online)
        ++m_notOnline;
    if (sample.latencyMs >= 0)
        m_latency.add(sample.latencyMs);
    if (!sample.hasFigures) {
        ++m_unfigured;
        return;
    }
    m_disk.add(toKiB(sample.diskUsed));
    m_memory.add(toKiB(sample.memoryUsed));
    m_bandwidth.add(toKiB(sample.bandwidthUsed));
}

void RollupAccumulator::add(const RollupRow &row)
{
    m_polls += row.polls;
    m_notOnline += row.notOnline;
    m_unfigured += row.unfigured;
    m_latency.add(row.latency, row.timed);
    m_disk.add(row.disk, row.figured());
    m_memory.add(row.memory, row.figured());
    m_bandwidth.add(row.bandwidth, row.figured());
}

RollupRow RollupAccumulator::row(qint64 period) const
{
    RollupRow row;
    row.period = period;
    row.polls = m_polls;
    row.notOnline = m_notOnline;
    row.unfigured = m_unfigured;
    row.timed = m_latency.count();
    row.latency = m_latency.span();
    row.disk = m_disk.span();
    row.memory = m_memory.span();
    row.bandwidth = m_bandwidth.span();
    return row;
}

// Rounds by the remainder, since adding 512 first could overflow: 1535 bytes give 1 KiB, 1536 give
// 2. The limit is applied while still unsigned, before the conversion to qint64.
qint64 RollupAccumulator::toKiB(quint64 bytes)
{
    const quint64 kib = bytes / 1024u + (bytes % 1024u >= 512u ? 1u : 0u);
    return kib > quint64(FigureAccumulator::MaxValue) ? FigureAccumulator::MaxValue : qint64(kib);
}
