/*
 * Turns state changes into spans that cover a range without gaps, then sums those spans into
 * uptime figures or joins them into outages. stateSpans() expands each change into one or two
 * marks and walks them in time order, closing a span where the next mark begins. uptimeOf() and
 * outagesOf() look only at the spans; outagesOf() also relies on their order.
 */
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

// One moment from which the server was in one state: a change, or either end of a stretch of
// folded changes.
struct Mark {
    qint64 atMs = 0;
    ServerStatus status = ServerStatus::Unknown;
    QString reason;
    const StateChange *folded = nullptr;  // the stretch that begins here, if any
};

// A stretch of no length is treated as a plain change. The mark keeps a pointer to the change,
// which therefore has to outlive the list.
void addMarks(QList<Mark> &marks, const StateChange &change)
{
    if (change.folded && change.folded->untilMs > change.atMs) {
        marks.append({change.atMs, change.folded->downState, change.reason, &change});
        // After the stretch the server stays in its last state; down, it is still down for
        // the reason the stretch began with.
        marks.append({change.folded->untilMs, change.to,
                      isOutageState(change.to) ? change.reason : QString(), nullptr});
        return;
    }
    marks.append({change.atMs, change.to, change.reason, nullptr});
}

// Scales a total of the whole stretch to the piece inside the range, as if it were spread evenly:
// 30 minutes online in a 60 minute stretch, cut to 20 minutes, count as 10. Working in double
// keeps the product from overflowing.
qint64 share(qint64 part, qint64 ofLength, qint64 cutLength)
{
    if (ofLength <= 0 || cutLength >= ofLength)
        return part;
    return qint64(std::llround(double(part) * double(cutLength) / double(ofLength)));
}

// The span from the mark at `began` (cut to start at fromMs) to toMs.
StateSpan spanOf(const Mark &mark, qint64 fromMs, qint64 toMs)
{
    StateSpan span;
    span.fromMs = fromMs;
    span.toMs = toMs;
    span.status = mark.status;
    span.reason = mark.reason;
    span.beganMs = mark.atMs;
    if (mark.folded) {
        const StateChange &change = *mark.folded;
        const FoldedChanges &folded = *change.folded;
        const qint64 length = folded.untilMs - change.atMs;
        // At least 1, because uptimeOf() knows a folded span by flips > 0.
        span.flips = std::max(1, folded.changes);
        span.onlineMs = share(folded.onlineMs, length, span.lengthMs());
        span.countedMs = share(folded.countedMs, length, span.lengthMs());
    }
    return span;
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
    QList<Mark> marks;
    if (before && before->atMs <= fromMs)
        addMarks(marks, *before);
    for (const StateChange &change : changes)
        addMarks(marks, change);

    // Until a mark says otherwise, the range begins in an unknown state.
    Mark current{fromMs, ServerStatus::Unknown, QString(), nullptr};
    qint64 currentFromMs = fromMs;
    for (const Mark &mark : marks) {
        // The last mark at or before the start wins. Its own time survives as beganMs, while the
        // span still starts at fromMs.
        if (mark.atMs <= fromMs) {
            // A change at the very start (or one the caller should have given as "before").
            current = mark;
            continue;
        }
        if (mark.atMs >= toMs)
            break;
        // Of several marks at one moment only the last makes a span; the others would have no
        // length.
        if (mark.atMs > currentFromMs)
            spans.append(spanOf(current, currentFromMs, mark.atMs));
        current = mark;
        currentFromMs = mark.atMs;
    }
    if (toMs > currentFromMs)
        spans.append(spanOf(current, currentFromMs, toMs));
    return spans;
}

UptimeFigures uptimeOf(const QList<StateSpan> &spans)
{
    UptimeFigures figures;
    for (const StateSpan &span : spans) {
        // What is left for the span's own state: all of a plain span, or the counted time not
        // online of a folded one. A 60 minute folded span with 50 counted and 30 online gives 30
        // online, 10 uncounted and 20 to its state.
        qint64 downMs = span.lengthMs();
        if (span.flips > 0) {
            figures.onlineMs += span.onlineMs;
            figures.uncountedMs += span.lengthMs() - span.countedMs;
            downMs = span.countedMs - span.onlineMs;
        }
        switch (span.status) {
        case ServerStatus::Online:
            figures.onlineMs += downMs;
            break;
        case ServerStatus::Offline:
            figures.offlineMs += downMs;
            break;
        case ServerStatus::PanelError:
            figures.panelErrorMs += downMs;
            break;
        case ServerStatus::Unreachable:
            figures.unreachableMs += downMs;
            break;
        case ServerStatus::Unknown:
        case ServerStatus::Paused:
            figures.uncountedMs += downMs;
            break;
        }
    }
    return figures;
}

QList<Outage> outagesOf(const QList<StateSpan> &spans)
{
    QList<Outage> outages;
    bool open = false;
    qint64 gapMs = 0;  // unknown time since the open outage was last seen down
    for (const StateSpan &span : spans) {
        if (isOutageState(span.status)) {
            if (open) {
                Outage &outage = outages.last();
                // Measured from the start, so the length takes in any gap between. Down from 10 to
                // 20, unknown to 30 and down again to 40 is one outage of length 30 with 10
                // unknown.
                outage.lengthMs = span.toMs - outage.startMs;
                outage.unknownMs += gapMs;
                outage.flips += span.flips;
            } else {
                Outage outage;
                outage.startMs = span.beganMs;
                outage.lengthMs = span.toMs - span.beganMs;
                outage.status = span.status;
                outage.reason = span.reason;
                outage.flips = span.flips;
                outages.append(outage);
                open = true;
            }
            gapMs = 0;
        } else if (open && span.status != ServerStatus::Online) {
            // Held back until the server is seen down again; if it comes online first, or the
            // spans end, this time is dropped.
            gapMs += span.lengthMs();
        } else {
            open = false;
            gapMs = 0;
        }
    }
    // No gap means that the last span was itself a down state.
    if (open && gapMs == 0)
        outages.last().ongoing = true;
    return outages;
}

QString uptimeText(const std::optional<double> &percent)
{
    if (!percent)
        return QStringLiteral("no data");
    // The small addend keeps a product that lands just under a whole number from losing a
    // hundredth. One minute down in a day is 99.9305..., shown as 99.93.
    const double hundredths = std::floor(*percent * 100.0 + 1e-9) / 100.0;
    return QStringLiteral("%1 %").arg(hundredths, 0, 'f', 2);
}
