#pragma once

#include "storage/history/HistoryRecords.h"

// Gathers one figure over a minute (from single values) or an hour (from minute spans, each
// weighted by how many values it holds) and gives its mean, lowest and highest.
class FigureAccumulator {
public:
    // Values are clamped to 0 .. MaxValue so that the sum of an hour of them cannot overflow.
    static constexpr qint64 MaxValue = qint64(1) << 50;

    void add(qint64 value);
    void add(const FigureSpan &span, int count);

    int count() const { return m_count; }
    FigureSpan span() const;  // all 0 without values

private:
    int m_count = 0;
    qint64 m_sum = 0;
    qint64 m_min = 0;
    qint64 m_max = 0;
};
