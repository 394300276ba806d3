/*
 * Works out how full a server's disk, memory and bandwidth are and judges that against thresholds
 * in percent. appliedTo lays a server's own settings over the preferences, giving the set to judge
 * by. The comparison and the tooltip line both take their figure from wholePercent, so the number
 * shown is the number compared.
 */
#include "core/UsageThresholds.h"

#include <QStringList>

#include <cmath>
#include <limits>

QString usageKindName(UsageKind kind)
{
    switch (kind) {
    case UsageKind::Disk:
        return QStringLiteral("disk");
    case UsageKind::Memory:
        return QStringLiteral("memory");
    case UsageKind::Bandwidth:
        break;
    }
    return QStringLiteral("bandwidth");
}

// The reference points into result, so it must not outlive that reply.
const InfoDataArray &usageFigure(const ApiCallResult &result, UsageKind kind)
{
    switch (kind) {
    case UsageKind::Disk:
        return result.InfoHDD;
    case UsageKind::Memory:
        return result.InfoMEM;
    case UsageKind::Bandwidth:
        break;
    }
    return result.InfoBW;
}

bool ThresholdOverride::isEmpty() const
{
    // Only the mode counts: a percent left in an inheriting item is ignored here, though
    // operator== compares it.
    for (const Item &item : items) {
        if (item.mode != Mode::Inherit)
            return false;
    }
    return true;
}

UsageThresholds ThresholdOverride::appliedTo(const UsageThresholds &preferences) const
{
    UsageThresholds result = preferences;
    // items and percent share the index order of UsageKind; an inheriting item leaves the copied
    // preference.
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].mode == Mode::Off)
            result.percent[i] = std::nullopt;
        else if (items[i].mode == Mode::Percent)
            result.percent[i] = items[i].percent;
    }
    return result;
}

std::optional<qint64> wholePercent(const InfoDataArray &figure)
{
    if (figure.Total == 0)
        return std::nullopt;
    // Up to this bound Used * 100 fits in 64 bits. 899 of 1000 gives 89, still below a threshold
    // of 90.
    constexpr quint64 largestExact = std::numeric_limits<quint64>::max() / 100u;
    if (figure.Used <= largestExact)
        return qint64(figure.Used * 100u / figure.Total);
    // Only figures past 184 PB come here; a double's rounding is far below a whole percent.
    return qint64(std::trunc(double(figure.Used) * 100.0 / double(figure.Total)));
}

bool isAboveThreshold(const InfoDataArray &figure, std::optional<int> threshold)
{
    const std::optional<qint64> percent = wholePercent(figure);
    // A missing threshold or a zero Total gives false before either optional is dereferenced.
    return threshold && percent && *percent >= *threshold;
}

QString thresholdMarkText(UsageKind kind, int threshold)
{
    const QString what = kind == UsageKind::Disk     ? QStringLiteral("Disk space")
                         : kind == UsageKind::Memory ? QStringLiteral("Memory")
                                                     : QStringLiteral("Bandwidth");
    return QStringLiteral("%1 is at or above its threshold of %2 %").arg(what).arg(threshold);
}

QString aboveThresholdLine(const ApiCallResult &figures, const UsageThresholds &thresholds)
{
    QStringList above;
    for (const UsageKind kind : AllUsageKinds) {
        const InfoDataArray &figure = usageFigure(figures, kind);
        if (!isAboveThreshold(figure, thresholds.of(kind)))
            continue;
        // Both optionals hold a value here, since isAboveThreshold is true only then.
        above << QStringLiteral("%1 %2 % (%3 %)")
                     .arg(usageKindName(kind))
                     .arg(*wholePercent(figure))
                     .arg(*thresholds.of(kind));
    }
    if (above.isEmpty())
        return {};
    return QStringLiteral("Above threshold: ") + above.join(QStringLiteral(", "));
}
