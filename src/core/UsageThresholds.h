#pragma once

#include "core/PanelProtocol.h"

#include <QString>

#include <array>
#include <optional>

// The three usage figures a panel reports, in the order the window shows them.
enum class UsageKind { Disk, Memory, Bandwidth };
inline constexpr std::array<UsageKind, 3> AllUsageKinds{UsageKind::Disk, UsageKind::Memory,
                                                        UsageKind::Bandwidth};

// How a notification names the figure: "disk", "memory", "bandwidth".
QString usageKindName(UsageKind kind);
// The figure of that kind in a reply.
const InfoDataArray &usageFigure(const ApiCallResult &result, UsageKind kind);

// A threshold in percent per kind; none where that kind is switched off.
struct UsageThresholds {
    std::array<std::optional<int>, 3> percent;

    std::optional<int> of(UsageKind kind) const { return percent[size_t(kind)]; }
    void set(UsageKind kind, std::optional<int> value) { percent[size_t(kind)] = value; }
    friend bool operator==(const UsageThresholds &, const UsageThresholds &) = default;
};

// What one server sets apart from the preferences: per kind nothing (the preference holds),
// off, or a percentage of its own.
struct ThresholdOverride {
    enum class Mode { Inherit, Off, Percent };
    struct Item {
        Mode mode = Mode::Inherit;
        int percent = 0;  // with Mode::Percent
        friend bool operator==(const Item &, const Item &) = default;
    };
    std::array<Item, 3> items;

    bool isEmpty() const;  // every kind inherits
    // The thresholds in force for the server: the preferences', with this server's in place.
    UsageThresholds appliedTo(const UsageThresholds &preferences) const;
    friend bool operator==(const ThresholdOverride &, const ThresholdOverride &) = default;
};

// The whole percentage of a figure, rounded down; none without a total. Worked out without the
// wrap of Used * 100 on huge figures and without the cut at 255 of the reply's own percentage.
std::optional<qint64> wholePercent(const InfoDataArray &figure);
// Whether a figure stands at or above the threshold.
bool isAboveThreshold(const InfoDataArray &figure, std::optional<int> threshold);

// What the mark beside a percentage says: "Disk space is at or above its threshold of 90 %".
QString thresholdMarkText(UsageKind kind, int threshold);
// The line a tile's tooltip adds for the figures at or above their thresholds:
// "Above threshold: disk 92 % (90 %), bandwidth 91 % (90 %)"; empty when none is.
QString aboveThresholdLine(const ApiCallResult &figures, const UsageThresholds &thresholds);
