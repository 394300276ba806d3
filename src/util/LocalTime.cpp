#include "util/LocalTime.h"

#include <QTimeZone>

#include <chrono>
#include <limits>

namespace {

constexpr qint64 RecheckMs = 60 * 1000;

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct OffsetStretch {
    qint64 fromMs = 0;  // UTC milliseconds; the offset holds in [fromMs, untilMs)
    qint64 untilMs = 0;
    int offsetSeconds = 0;
    qint64 askedAtMs = std::numeric_limits<qint64>::min() / 2;  // steady clock
};

// The stretch around a moment, or an empty one when the zone's transitions are not known or
// do not agree with the C library's offset (the caller then converts that moment alone).
OffsetStretch stretchAround(const QDateTime &moment, int offsetSeconds)
{
    OffsetStretch stretch;
    stretch.offsetSeconds = offsetSeconds;
    stretch.askedAtMs = steadyMs();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    if (!zone.isValid() || zone.offsetFromUtc(moment) != offsetSeconds)
        return stretch;
    constexpr qint64 Far = std::numeric_limits<qint64>::max() / 4;
    stretch.fromMs = -Far;
    stretch.untilMs = Far;
    if (zone.hasTransitions()) {
        const QTimeZone::OffsetData before = zone.previousTransition(moment.addMSecs(1));
        const QTimeZone::OffsetData after = zone.nextTransition(moment);
        if (before.atUtc.isValid())
            stretch.fromMs = before.atUtc.toMSecsSinceEpoch();
        if (after.atUtc.isValid())
            stretch.untilMs = after.atUtc.toMSecsSinceEpoch();
    }
    return stretch;
}

}  // namespace

QDateTime localTimeOf(const QDateTime &moment)
{
    if (!moment.isValid())
        return moment;
    // One per thread: the texts are made on the window's thread, but nothing here may race.
    thread_local OffsetStretch known;
    const qint64 ms = moment.toMSecsSinceEpoch();
    const bool fresh = steadyMs() - known.askedAtMs < RecheckMs;
    if (!fresh || ms < known.fromMs || ms >= known.untilMs) {
        const QDateTime local = moment.toLocalTime();
        known = stretchAround(moment, local.offsetFromUtc());
        if (ms < known.fromMs || ms >= known.untilMs)
            return local;
    }
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, known.offsetSeconds);
}
