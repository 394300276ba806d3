#pragma once

#include "metrics/ServerMetrics.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <mutex>

class MonitorSession;
class TQuelvoVM;

// Keeps the metrics page of a session's watched servers up to date and hands out copies of it.
// It observes the session on the session's thread, where each state change or finished poll
// rewrites one server's row (and one panel's durations) under a short lock; a scrape, on the
// endpoint's threads, only copies the rows under the same lock, so it never holds up polling.
class MetricsRecorder : public QObject, public MetricsSource {
    Q_OBJECT
public:
    explicit MetricsRecorder(MonitorSession &session, QObject *parent = nullptr);

    MetricsPage copy() const override;

private:
    struct Row {
        int server = -1;  // index in m_page.servers
        int panel = -1;   // index in m_page.panels
    };

    void rebuild();
    void refresh(const TQuelvoVM *entry);
    void countPoll(const TQuelvoVM *entry);
    void refreshCertificates();

    MonitorSession &m_session;
    QHash<const TQuelvoVM *, Row> m_rows;
    // The panel addresses of the watched servers as their entries hold them, with their labels.
    QHash<QByteArray, QByteArray> m_panelLabels;
    // The counters of every server and panel seen, also of those off the list for now.
    QHash<QPair<QByteArray, QByteArray>, std::array<quint64, PollOutcomeCount>> m_keptPolls;
    QHash<QByteArray, PanelPollTimes> m_keptTimes;
    mutable std::mutex m_lock;
    MetricsPage m_page;  // guarded by m_lock; written on the session's thread only
};
