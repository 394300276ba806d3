#include "core/ThresholdDecider.h"

#include "util/MyStrings.h"

#include <QSet>

QString thresholdSummary(const QString &name, UsageKind kind, const InfoDataArray &figure)
{
    return QStringLiteral("%1: %2 %3 % full \u2014 %4 of %5")
        .arg(name.simplified(), usageKindName(kind))
        .arg(wholePercent(figure).value_or(0))
        .arg(QString::fromLatin1(SizeToShortStr(qint64(qMin<quint64>(figure.Used, INT64_MAX)))),
             QString::fromLatin1(SizeToShortStr(qint64(qMin<quint64>(figure.Total, INT64_MAX)))));
}

QList<Notice> ThresholdDecider::observe(const QString &key, const QString &name,
                                        const ApiCallResult &figures,
                                        const UsageThresholds &thresholds, const QDateTime &now)
{
    QList<Notice> notices;
    std::array<Track, 3> &tracks = m_tracks[key];
    for (const UsageKind kind : AllUsageKinds) {
        Track &track = tracks[size_t(kind)];
        const std::optional<int> threshold = thresholds.of(kind);
        const InfoDataArray &figure = usageFigure(figures, kind);
        const std::optional<qint64> percent = wholePercent(figure);
        if (track.threshold != threshold) {
            // A figure above a new threshold is news, whatever it was against the old one.
            track.threshold = threshold;
            track.armed = true;
        }
        if (!threshold)
            continue;
        if (!percent)
            continue;  // no quota: nothing to compare with
        if (*percent <= qint64(*threshold) - ReArmPoints) {
            track.armed = true;
            continue;
        }
        if (*percent < *threshold || !track.armed)
            continue;
        // A rise past the threshold uses up the arming even when the hourly limit keeps it
        // quiet: the figure must fall back before another rise counts.
        track.armed = false;
        if (track.lastNotice.isValid() && track.lastNotice.secsTo(now) < QuietSeconds)
            continue;
        track.lastNotice = now;
        Notice notice;
        notice.kind = Notice::UsageAbove;
        notice.serverKey = key;
        notice.summary = thresholdSummary(name, kind, figure);
        notice.body = QStringLiteral("The threshold is %1 %.").arg(*threshold);
        notices.append(notice);
    }
    return notices;
}

void ThresholdDecider::keepOnly(const QStringList &keys)
{
    const QSet<QString> kept(keys.cbegin(), keys.cend());
    m_tracks.removeIf([&](const auto &track) { return !kept.contains(track.key()); });
}
