#pragma once

#include "core/Notice.h"
#include "core/UsageThresholds.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

// Decides, reply by reply, when a server's disk, memory or bandwidth use is worth a
// notification: once when a figure rises to its threshold or past it. A figure that hovers
// around its threshold does not notify again until it has fallen 5 points below it and
// risen again, and never more than once an hour for the same server and kind. A threshold
// that changes (or is switched off and on) judges the figure anew.
//
// Servers are told apart by the caller's key, as in NotificationDecider; no window and no clock
// of its own: the caller passes the time.
class ThresholdDecider {
public:
    static constexpr int ReArmPoints = 5;
    static constexpr qint64 QuietSeconds = 60 * 60;

    // Called with the figures of every good information reply of a server and the thresholds
    // in force for it. Gives one notice per kind that crossed, in the order disk, memory,
    // bandwidth.
    QList<Notice> observe(const QString &key, const QString &name, const ApiCallResult &figures,
                          const UsageThresholds &thresholds, const QDateTime &now);
    // The list changed: what is kept of servers no longer in it goes.
    void keepOnly(const QStringList &keys);

private:
    struct Track {
        bool armed = true;             // a rise to the threshold is announced
        std::optional<int> threshold;  // the one the figure was last judged against
        QDateTime lastNotice;          // of this kind, for the hourly limit
    };
    QHash<QString, std::array<Track, 3>> m_tracks;
};

// "web1: disk 92 % full — 46.0 GB of 50.0 GB", in the user's decimal separator.
QString thresholdSummary(const QString &name, UsageKind kind, const InfoDataArray &figure);
