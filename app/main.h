#pragma once

#include "client/QuelvoVM.h"
#include "client/ReplyDisplay.h"
#include "client/ServerHost.h"
#include "settings/ServerListRebuild.h"
#include "settings/SettingsHost.h"

#include <QWidget>

#include <optional>

class FirstPaint;
class HistoryWiring;
class QLabel;
class ClickableLabel;
class MonitorWiring;
class TextLabel;
class TFlatEdit;
class TrkGlassButton;
class TrkVistaPanel;
class TVistaProBar;
class TXiPanel;
class VersionCheck;
class WindowActivation;
struct VersionCheckResult;

// The main window: the monitor switch, the server tiles, the status of the shown server and
// the power buttons. Control names follow the window's design so code and layout read side by
// side.
class TQuelVM : public QWidget, public ServerHost, public SettingsHost {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 540;
    static constexpr int ClientHeight = 230;   // without the tile strip
    static constexpr int TileStripHeight = 24;
    static constexpr int ClientHeightWithTiles = ClientHeight + TileStripHeight;

    explicit TQuelVM(QWidget *parent = nullptr);
    ~TQuelVM() override;

    // Top bar.
    TrkVistaPanel *vpnlTop = nullptr;
    TrkGlassButton *bStartMonitor = nullptr;
    TextLabel *Label2 = nullptr;
    TrkGlassButton *rkGlassButton2 = nullptr;  // Boot
    TrkGlassButton *rkGlassButton3 = nullptr;  // Reboot
    TrkGlassButton *rkGlassButton4 = nullptr;  // Shutdown
    TrkGlassButton *bSettings = nullptr;
    // Tile strip.
    QWidget *VMpanel = nullptr;
    // Status area.
    TXiPanel *XiPanel1 = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *Label12 = nullptr;
    TextLabel *Label13 = nullptr;
    ClickableLabel *Label1 = nullptr;
    TVistaProBar *VistaProBar4 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    TVistaProBar *VistaProBar1 = nullptr;
    TVistaProBar *VistaProBar2 = nullptr;
    TVistaProBar *VistaProBar3 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Label8 = nullptr;
    QLabel *Label9 = nullptr;
    QLabel *Label10 = nullptr;
    QLabel *Label11 = nullptr;
    TFlatEdit *FlatEdit1 = nullptr;
    ClickableLabel *Label14 = nullptr;
    TrkGlassButton *rkGlassButton1 = nullptr;  // Check version
    ClickableLabel *Image2 = nullptr;

    TQuelvoVM *ActiveVM = nullptr;

    void bStartMonitorClick();
    void bSettingsClick();
    void Label1Click();
    void ReqDone(TQuelvoVM *Sender);
    void SetBarColor(TVistaProBar *bar);
    void rkGlassButton2Click();
    void rkGlassButton3Click();
    void rkGlassButton4Click();
    void rkGlassButton1Click();
    void Label14Click();
    void Image2Click();
    // A later copy of the program asks to be shown; only the exact token counts. The
    // activation token, when the later copy had one, is the desktop's leave to come to the front.
    void showMainWindow(quint32 token, const QByteArray &activationToken = {});
    // Activates the window, presenting the desktop's activation token where it needs one.
    void activateWith(const QByteArray &activationToken);
    // The tooltip of a server's tile, plain text: its name, its state, the last good reply, the
    // last failure, and its uptime over the last day once the history knows it.
    QString tileToolTipFor(const TQuelvoVM *entry);
    // The tiles' marks, the tray icon, notifications and preferences.
    MonitorWiring &monitor() const { return *m_monitor; }
    // The whole status line and Hostname/IP line; the labels may show them shortened.
    QString statusText() const { return m_statusText; }
    QString hostLine() const { return m_hostLine; }
    // Whether pressing the left button on this spot and moving drags the window.
    bool dragStartsAt(const QPoint &clientPos) const;
    // The History window on this server (the shown one when null).
    void showHistoryFor(TQuelvoVM *entry);
    // "uptime 24 h: 99.93 %" for a tile's tooltip; empty while there is no history.
    QString uptimeLineOf(const TQuelvoVM *entry);
    HistoryWiring *history() const { return m_history; }
    // Says when the window has first been painted; what the first sight of it does not need
    // waits for that.
    FirstPaint &firstPaint() const { return *m_firstPaint; }

    // SettingsHost
    void SaveSettings() override;
    void ReadSettings() override;
    void RevertToSavedSettings() override;
    // ServerHost and SettingsHost
    void setActiveVM(TQuelvoVM *entry) override;
    bool monitorSwitchDown() const override;
    // ServerHost
    void placeTile(TXiPanel *tile) override;
    void showTileStrip(bool shown) override;
    void setPowerButtonsEnabled(bool enabled) override;
    void setServerCaption(const QString &caption) override;
    void setActivityMarquee(bool on) override;
    void flash() override;
    void showLastReplyOf(TQuelvoVM *entry) override;

protected:
    void showEvent(QShowEvent *event) override;
    // Closing ends the program, unless the preferences keep it in the tray.
    void closeEvent(QCloseEvent *event) override;
    // Sees the mouse on its way to the controls: presses, moves and releases of a drag reach
    // the window even where a control takes them.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormDestroy();
    void createTopBar();
    void createTileStrip();
    void createStatusArea();
    void nameControls();
    void placeStatusArea();
    void setTileStripVisible(bool visible);
    // lead: the characters at the start that always show (-1: the whole text).
    void setStatus(const QString &text, const QColor &color, qsizetype lead = -1);
    void fitStatusAndHostLines();
    void nameForAccessibility();
    void showReply(const ReplyDisplay &display);
    void showFigures(const FiguresText &figures);
    void sendPowerCommand(ApiCalls command, const QString &statusText);
    void versionCheckDone(const VersionCheckResult &check);
    bool handleDragEvent(QMouseEvent *event);

    void rebuildServerList(MissingSettingsFile missing);
    void tellOfLockedValues(const QString &message);

    // Belongs to the window, so a check under way ends with it (as when the program quits).
    VersionCheck *m_versionCheck = nullptr;
    MonitorWiring *m_monitor = nullptr;  // a child of the window; freed before the servers
    QString m_statusText;
    qsizetype m_statusLead = -1;
    QString m_hostLine;
    HistoryWiring *m_history = nullptr;
    FirstPaint *m_firstPaint = nullptr;
    WindowActivation *m_activation = nullptr;
    bool m_centred = false;
    // The message about locked keys and hashes last shown, so the same one is not repeated.
    QString m_lockedMessageShown;
    // News of locked values found while the window is still being built waits until
    // monitoring has started, so the open box holds no server back.
    QString m_lockedMessageWaiting;
    bool m_watchingWindow = false;
    // From a left press on a spot that drags the window until its release: the mouse's place
    // relative to the frame's top-left corner when the button went down.
    std::optional<QPoint> m_dragGrip;
};
