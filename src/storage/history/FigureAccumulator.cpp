/*
 * Keeps a running count, sum and extremes of clamped values, from which span() makes the mean,
 * with the extremes given as distances from it.
 */
#include "storage/history/FigureAccumulator.h"

#include <algorithm>

namespace {

qint64 clamped(qint64 value)
{
    return std::clamp<qint64>(value, 0, FigureAccumulator::MaxValue);
}

}  // namespace

void FigureAccumulator::add(qint64 value)
{
    value = clamped(value);
    m_min = m_count ? std::min(m_min, value) : value;
    m_max = m_count ? std::max(m_max, value) : value;
    m_sum += value;
    ++m_count;
}

void FigureAccumulator::add(const FigureSpan &span, int count)
{
    if (count <= 0)
        return;
    const qint64 low = clamped(span.min());
    const qint64 high = clamped(span.max());
    m_min = m_count ? std::min(m_min, low) : low;
    m_max = m_count ? std::max(m_max, high) : high;
    // The mean stands in for each value behind it: 2 values averaging 10 and 1 of 40 sum to 60,
    // mean 20.
    m_sum += clamped(span.avg) * count;
    m_count += count;
}

FigureSpan FigureAccumulator::span() const
{
    if (m_count == 0)
        return {};
    // The mean is rounded to the nearest whole unit; min and max keep their exact values.
    const qint64 avg = (m_sum + m_count / 2) / m_count;
    return {avg, m_min - avg, m_max - avg};
}
