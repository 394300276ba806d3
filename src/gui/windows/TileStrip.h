#pragma once

#include "core/UsageThresholds.h"

#include <QHash>
#include <QWidget>

#include <functional>

class MonitorSession;
class QAction;
class TQuelvoVM;
class TXiPanel;

// The strip of server tiles (VMpanel): a tile per entry of the session's list, side by side in
// list order, each painted from its entry alone: the tile's colouring, the state mark, the
// tooltip (set when the state changes, and made current whenever it is about to show). A click on a tile is the entry's btnClick; a double-click asks for its history.
// When an entry is made active the strip lays itself out around it: shown with two servers or
// more, every tile an equal whole share of its width, the shown server's tile bordered.
class TileStrip : public QWidget {
    Q_OBJECT
public:
    explicit TileStrip(MonitorSession &session, QWidget *parent = nullptr);
    ~TileStrip() override;

    // From now on the strip follows the session's list. Whoever the tooltips ask (the history
    // for its uptime line) starts following the list first, so a tooltip made at a state change
    // already knows of that change.
    void followSession();

    // The tile of an entry of the list; null for one the strip does not know.
    TXiPanel *tileOf(const TQuelvoVM *entry) const;

    // What the history adds to a tile's tooltip ("uptime 24 h: 99.93 %"), or empty text.
    using UptimeLine = std::function<QString(const TQuelvoVM *)>;
    void setUptimeLine(UptimeLine uptimeLine);
    // The thresholds in force for a server, for the tooltip's line of figures above them.
    using ThresholdsOf = std::function<UsageThresholds(const TQuelvoVM *)>;
    void setUsageThresholds(ThresholdsOf thresholdsOf);
    void refreshToolTips();  // the thresholds changed
    // The tooltip of a server's tile, plain text: its name, its state, the last good reply, the
    // last failure, the figures at or above their thresholds, and its uptime over the last day
    // once the history knows it.
    QString toolTipFor(const TQuelvoVM *entry) const;

signals:
    // MakeActive showed the strip (two servers or more) or hid it; the window takes the height
    // that goes with it.
    void layoutChanged(bool shown);
    void historyRequested(TQuelvoVM *entry);
    // "Trust this certificate…" in a tile's menu, there while trusting could mend its server.
    void trustCertificateRequested(TQuelvoVM *entry);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void syncTiles();
    TXiPanel *makeTile(TQuelvoVM *entry);
    void paintTint(const TQuelvoVM *entry);
    void paintState(const TQuelvoVM *entry);
    void refreshToolTip(TXiPanel *tile, const TQuelvoVM *entry) const;
    void layOutAround(const TQuelvoVM *active);
    TQuelvoVM *entryOfTile(const QObject *tile) const;

    MonitorSession &m_session;
    // Keys are only compared: a key whose entry is gone is dropped at the next list change.
    QHash<const TQuelvoVM *, TXiPanel *> m_tiles;
    QHash<const TXiPanel *, QAction *> m_trustActions;
    UptimeLine m_uptimeLine;
    ThresholdsOf m_thresholdsOf;
};
