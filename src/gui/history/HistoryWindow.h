#pragma once

#include "core/UsageThresholds.h"
#include "storage/history/HistoryView.h"

#include <QDateTime>
#include <QWidget>

#include <functional>

class HistoryStore;
class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class StateTimeline;
class UsageChart;

// A server the program has in its list now, as the History window lists it.
struct ConfiguredServer {
    ServerIdentity identity;
    QString name;
    UsageThresholds thresholds = {};  // in force for it, drawn on its charts
};

// The "History" window: for one server and a range (24 h, 7 d, 30 d, 1 y), the state band, disk,
// memory and bandwidth over time, the uptime over the range and the outages. Servers that are
// no longer in the list are offered as "name (deleted)", with a button that deletes what is
// kept of them once the user says yes.
class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    HistoryWindow(HistoryStore &store, const QList<ConfiguredServer> &servers,
                  const ServerIdentity &initial, QWidget *parent = nullptr, Clock clock = {});
    ~HistoryWindow() override;

    void showServer(const ServerIdentity &identity);
    void setRange(HistoryRange range);
    void refresh();  // reads the file again
    // A listed server's usage thresholds changed: its charts draw the new ones.
    void setThresholdsOf(const ServerIdentity &identity, const UsageThresholds &thresholds);

    ServerIdentity currentServer() const;
    HistoryRange currentRange() const { return m_range; }
    const HistoryView &view() const { return m_view; }

    // Asks where to save the shown server's history over the shown range; false when the user
    // cancels or the file cannot be written (the user is told why).
    bool exportCsv();
    // Asks, then deletes the history of the shown server, which must no longer be in the list.
    void deleteHistory();
    // Where "Export CSV…" starts: the user's documents folder.
    static QString exportFolder();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Its size on the screen it opens on: as designed, or smaller to fit a small screen.
    QSize sizeOnScreen() const;
    void fillServers(const ServerIdentity &select);
    void apply();
    void applyThresholds();
    bool currentIsDeleted() const;
    QString currentName() const;

    HistoryStore &m_store;
    QList<ConfiguredServer> m_configured;
    Clock m_clock;
    HistoryRange m_range = HistoryRange::Day;
    HistoryView m_view;

    QComboBox *m_servers = nullptr;
    QButtonGroup *m_ranges = nullptr;
    QLabel *m_uptime = nullptr;
    QLabel *m_resolution = nullptr;
    StateTimeline *m_timeline = nullptr;
    QLabel *m_from = nullptr;
    QLabel *m_to = nullptr;
    UsageChart *m_disk = nullptr;
    UsageChart *m_memory = nullptr;
    UsageChart *m_bandwidth = nullptr;
    QTreeWidget *m_outages = nullptr;
    QPushButton *m_export = nullptr;
    QPushButton *m_delete = nullptr;
    QTimer *m_refresh = nullptr;
    bool m_placed = false;
};
