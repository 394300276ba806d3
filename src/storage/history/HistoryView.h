#pragma once

#include "storage/history/HistoryRecords.h"
#include "storage/history/StateSpans.h"

#include <QList>
#include <QString>

class HistoryStore;

// The ranges the History window offers. 24 hours are shown minute by minute (minute rows are
// kept 14 days); the longer ranges hour by hour.
enum class HistoryRange { Day, Week, Month, Year };

struct HistoryRangeInfo {
    HistoryRange range;
    QString caption;  // "24 h", "7 d", "30 d", "1 y"
    qint64 lengthMs;
    Resolution resolution;
};

const QList<HistoryRangeInfo> &historyRanges();
const HistoryRangeInfo &rangeInfo(HistoryRange range);

// Everything the History window shows for one server and range, read in one go.
struct HistoryView {
    HistoryRange range = HistoryRange::Day;
    Resolution resolution = Resolution::Minute;
    qint64 fromMs = 0;
    qint64 toMs = 0;
    std::optional<StateChange> before;  // the state at fromMs
    QList<StateChange> changes;
    QList<StateSpan> spans;
    UptimeFigures uptime;
    QList<Outage> outages;      // newest first
    QList<RollupRow> rows;      // in time order
    QList<QuotaChange> quotas;  // the one in force at fromMs first
};

HistoryView loadHistoryView(HistoryStore &store, const ServerIdentity &identity, HistoryRange range,
                            qint64 nowMs);

// The quota in force at a moment, from the changes in time order (0s before the first).
QuotaChange quotaAt(const QList<QuotaChange> &quotas, qint64 minute);
