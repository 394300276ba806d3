#include "storage/history/StateSpans.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace {

bool isOutageState(ServerStatus status)
{
    return status == ServerStatus::Offline || status == ServerStatus::PanelError
           || status == ServerStatus::Unreachable;
}

}  // namespace

std::optional<double> UptimeFigures::percent() const
{
    const qint64 counted = countedMs();
    if (counted <= 0)
        return std::nullopt;
    return double(onlineMs) * 100.0 / double(counted);
}

QList<StateSpan> stateSpans(const std::optional<StateChange> &before,
                            const QList<StateChange> &changes, qint64 fromMs, qint64 toMs)
{
    QList<StateSpan> spans;
    if (toMs <= fromMs)
        return spans;
    StateSpan current{fromMs, fromMs, ServerStatus::Unknown, QString(), fromMs};
    if (before && before->atMs <= fromMs)
        current = {fromMs, fromMs, before->to, before->reason, before->atMs};
    for (const StateChange &change : changes) {
        if (change.atMs <= fromMs) {
            // A change at the very start (or one the caller should have given as "before").
            current = {fromMs, fromMs, change.to, change.reason, change.atMs};
            continue;
        }
        if (change.atMs >= toMs)
            break;
        current.toMs = change.atMs;
        if (current.lengthMs() > 0)
            spans.append(current);
        current = {change.atMs, change.atMs, change.to, change.reason, change.atMs};
    }
    current.toMs = toMs;
    if (current.lengthMs() > 0)
        spans.append(current);
    return spans;
}

UptimeFigures uptimeOf(const QList<StateSpan> &spans)
{
    UptimeFigures figures;
    for (const StateSpan &span : spans) {
        switch (span.status) {
        case ServerStatus::Online:
            figures.onlineMs += span.lengthMs();
            break;
        case ServerStatus::Offline:
            figures.offlineMs += span.lengthMs();
            break;
        case ServerStatus::PanelError:
            figures.panelErrorMs += span.lengthMs();
            break;
        case ServerStatus::Unreachable:
            figures.unreachableMs += span.lengthMs();
            break;
        case ServerStatus::Unknown:
        case ServerStatus::Paused:
            figures.uncountedMs += span.lengthMs();
            break;
        }
    }
    return figures;
}

QList<Outage> outagesOf(const QList<StateSpan> &spans)
{
    QList<Outage> outages;
    bool open = false;
    for (const StateSpan &span : spans) {
        if (!isOutageState(span.status)) {
            open = false;
            continue;
        }
        if (open) {
            outages.last().lengthMs = span.toMs - outages.last().startMs;
            continue;
        }
        Outage outage;
        outage.startMs = span.beganMs;
        outage.lengthMs = span.toMs - span.beganMs;
        outage.status = span.status;
        outage.reason = span.reason;
        outages.append(outage);
        open = true;
    }
    if (open)
        outages.last().ongoing = true;
    return outages;
}

QString uptimeText(const std::optional<double> &percent)
{
    if (!percent)
        return QStringLiteral("no data");
    const double hundredths = std::floor(*percent * 100.0 + 1e-9) / 100.0;
    return QStringLiteral("%1 %").arg(hundredths, 0, 'f', 2);
}
