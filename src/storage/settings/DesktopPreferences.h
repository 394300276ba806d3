#pragma once

#include "core/UsageThresholds.h"

#include <QString>
#include <QVariant>

#include <array>

// The desktop side's own preferences, kept in "Preferences.ini" beside "Servers.xml" so that
// file keeps its format for every copy and version that reads it. A missing file, or a value
// that cannot be read, gives the default, which is the program's behaviour without these
// preferences.
class DesktopPreferences {
public:
    enum Item {
        StartMonitoringAtLaunch,
        KeepRunningInTray,
        NotifyOnStateChange,
        FailedPollsBeforeDown,
        BackOffWhileDown,
        DiskThreshold,  // percent; 0 in the file: switched off
        MemoryThreshold,
        BandwidthThreshold,
        PowerFollowUpMinutes,
        CertificateWarningDays,
        ServeMetrics,
        MetricsAddress,
        MetricsTokenFile,
        ItemCount
    };
    static constexpr int FewestFailedPolls = 1;
    static constexpr int MostFailedPolls = 99;
    static constexpr int HighestThreshold = 100;
    static constexpr int FewestFollowUpMinutes = 1;
    static constexpr int MostFollowUpMinutes = 60;
    static constexpr int MostCertificateWarningDays = 365;  // 0: no warnings
    static const QString FileName;  // "Preferences.ini"

    // folder: the folder that holds "Servers.xml", with or without a trailing "/".
    explicit DesktopPreferences(const QString &folder);

    QString filePath() const { return m_path; }
    // Why the file could not be read, in words for the user; empty when it was read or absent.
    QString readProblem() const { return m_readProblem; }

    bool startMonitoringAtLaunch() const;
    bool keepRunningInTray() const;
    bool notifyOnStateChange() const;
    int failedPollsBeforeDown() const;
    // Poll a server that is unreachable or whose panel errs less and less often, and spread
    // the first polls a little; off, every server keeps its own interval exactly.
    bool backOffWhileDown() const;
    // How many days before a panel certificate expires the daily warnings begin; 0: never.
    int certificateWarningDays() const;
    // What failedPollsBeforeDown() gives without a preference of the user's.
    static int defaultFailedPollsBeforeDown();
    void setStartMonitoringAtLaunch(bool on);
    void setKeepRunningInTray(bool on);
    void setNotifyOnStateChange(bool on);
    void setFailedPollsBeforeDown(int polls);  // kept within 1..99
    void setBackOffWhileDown(bool on);
    // The usage thresholds for every server without its own: 90 / 95 / 90 unless changed.
    UsageThresholds usageThresholds() const;
    static UsageThresholds defaultUsageThresholds();
    void setUsageThresholds(const UsageThresholds &thresholds);  // each kept within 1..100
    // How long a booted or rebooted server may take to be online again before the user is
    // told it is not, in minutes.
    int powerFollowUpMinutes() const;
    void setPowerFollowUpMinutes(int minutes);  // kept within 1..60
    void setCertificateWarningDays(int days);  // kept within 0..365
    // The metrics page for Prometheus: whether it is served, where ("ADDRESS:PORT"), and the
    // file of the bearer token it asks for (none: no token).
    bool serveMetrics() const;
    QString metricsAddress() const;
    QString metricsTokenFile() const;
    void setServeMetrics(bool on);
    void setMetricsAddress(const QString &address);
    void setMetricsTokenFile(const QString &path);

    // Writes every preference; false with a message for the user when the file cannot be written.
    bool save(QString *error) const;

private:
    void read();
    void set(Item item, const QVariant &value);

    QString m_path;
    QString m_readProblem;
    std::array<QVariant, ItemCount> m_values;
};
