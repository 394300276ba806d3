/*
 * Gathers what is shown for one server over a range ending now. loadHistoryView takes length and
 * resolution from the range table, reads changes, rollups and quotas from the store, and derives
 * spans, uptime and outages from the changes.
 */
#include "storage/history/HistoryView.h"

#include "storage/history/HistoryStore.h"

#include <algorithm>

const QList<HistoryRangeInfo> &historyRanges()
{
    static const QList<HistoryRangeInfo> ranges = {
        {HistoryRange::Day, QStringLiteral("24 h"), DayMs, Resolution::Minute},
        {HistoryRange::Week, QStringLiteral("7 d"), 7 * DayMs, Resolution::Hour},
        {HistoryRange::Month, QStringLiteral("30 d"), 30 * DayMs, Resolution::Hour},
        {HistoryRange::Year, QStringLiteral("1 y"), 365 * DayMs, Resolution::Hour},
    };
    return ranges;
}

const HistoryRangeInfo &rangeInfo(HistoryRange range)
{
    for (const HistoryRangeInfo &info : historyRanges()) {
        if (info.range == range)
            return info;
    }
    // A range missing from the table is treated as its first entry, 24 h, so the reference is
    // valid.
    return historyRanges().constFirst();
}

HistoryView loadHistoryView(HistoryStore &store, const ServerIdentity &identity, HistoryRange range,
                            qint64 nowMs)
{
    const HistoryRangeInfo &info = rangeInfo(range);
    HistoryView view;
    view.range = range;
    view.resolution = info.resolution;
    view.toMs = nowMs;
    view.fromMs = nowMs - info.lengthMs;
    view.changes = store.stateChanges(identity, view.fromMs, view.toMs, &view.before);
    view.spans = stateSpans(view.before, view.changes, view.fromMs, view.toMs);
    view.uptime = uptimeOf(view.spans);
    view.outages = outagesOf(view.spans);
    std::reverse(view.outages.begin(), view.outages.end());
    // Both end periods are included, so the first row may begin before fromMs.
    view.rows = store.rollups(identity, info.resolution, periodOf(view.fromMs, info.resolution),
                              periodOf(view.toMs, info.resolution));
    view.quotas = store.quotas(identity, periodOf(view.fromMs, Resolution::Minute),
                               periodOf(view.toMs, Resolution::Minute));
    return view;
}

QuotaChange quotaAt(const QList<QuotaChange> &quotas, qint64 minute)
{
    QuotaChange found;
    found.minute = minute;
    // Stopping early relies on ascending minutes. With quotas at 10 and 50, minute 30 gives the
    // one from 10, and minute 5 gives the empty one.
    for (const QuotaChange &quota : quotas) {
        if (quota.minute > minute)
            break;
        found = quota;
    }
    return found;
}
