#pragma once

#include "core/QuelvoVM.h"
#include "core/ReplyDisplay.h"
#include "core/UsageThresholds.h"

#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class ClickableLabel;
class QAction;
class TrustedKeys;
class FirstPaint;
class MonitorSession;
class QLabel;
class ServerListStore;
class TextLabel;
class TFlatEdit;
class TileStrip;
class TrkGlassButton;
class TrkVistaPanel;
class TVistaProBar;
class TXiPanel;
class UsageMark;
class VersionCheckDialogs;
class WindowActivation;
class WindowDrag;

// The main window: the monitor switch, the server tiles, the status of the shown server and
// the power buttons. Control names follow the window's design so code and layout read side by
// side. It shows the session it is given and asks it for what the user does; the servers, the
// switch and the shown server belong to the session.
class TQuelVM : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 540;
    static constexpr int ClientHeight = 230;  // without the tile strip
    static constexpr int TileStripHeight = 24;
    static constexpr int ClientHeightWithTiles = ClientHeight + TileStripHeight;

    // store: where the server list is saved and read.
    TQuelVM(MonitorSession &session, ServerListStore &store, QWidget *parent = nullptr);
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
    TileStrip *VMpanel = nullptr;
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
    // Beside Label9, Label10 and Label11: shown while the figure is at or above its threshold.
    std::array<UsageMark *, 3> usageMarks{};
    TFlatEdit *FlatEdit1 = nullptr;
    ClickableLabel *Label14 = nullptr;
    TrkGlassButton *rkGlassButton1 = nullptr;  // Check version
    ClickableLabel *Image2 = nullptr;

    // The server whose replies the window shows: the session's shown server.
    TQuelvoVM *ActiveVM() const;

    // Reads "Servers.xml" into the session at the start, or opens the settings window when
    // there is none yet.
    void FormCreate();
    void bStartMonitorClick();
    void bSettingsClick();
    // The server list on disk was changed by someone else (the command line): read in as
    // after the settings window closes, and while that window is open, once it has closed.
    void serversChangedElsewhere();
    void Label1Click();
    void ReqDone(TQuelvoVM *Sender);
    // Puts what was decided for a reply on the screen: the status line in its colour, and the
    // figures unless the display keeps them.
    void showReply(const ReplyDisplay &display);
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
    // The tooltip of a server's tile (see TileStrip::toolTipFor).
    QString tileToolTipFor(const TQuelvoVM *entry) const;
    // The whole status line and Hostname/IP line; the labels may show them shortened.
    QString statusText() const { return m_statusText; }
    QString hostLine() const { return m_hostLine; }
    // Whether pressing the left button on this spot and moving drags the window.
    bool dragStartsAt(const QPoint &clientPos) const;
    // Says when the window has first been painted; what the first sight of it does not need
    // waits for that.
    FirstPaint &firstPaint() const { return *m_firstPaint; }
    // The program has started (monitoring too, when the preferences ask for it): news that
    // waited for that is told now, and later news at once.
    void startupDone();
    // Asked whenever the window is about to close: true keeps it from closing (it went to
    // the tray instead).
    void setCloseToTray(std::function<bool()> closeToTray);
    // Asked for the usage thresholds in force for a server, for the marks beside the shown
    // server's percentages and the tiles' tooltips; without it no figure is marked.
    using ThresholdsOf = std::function<UsageThresholds(const TQuelvoVM *)>;
    void setUsageThresholds(ThresholdsOf thresholdsOf);
    // The thresholds changed: the marks follow at once.
    void refreshUsageMarks();

    // The server list on disk: written from the session, and read back into it (every entry
    // built anew, the first one shown). Both throw with a message for the user.
    void SaveSettings();
    void ReadSettings();
    // The list as it was last saved, dropping every change made since; with no file at all,
    // no servers.
    void RevertToSavedSettings();
    // Whether monitoring is switched on (bStartMonitor reflects it).
    bool monitorSwitchDown() const;

    // Shows the tile strip in the window's taller height, or hides it in the short height; the
    // strip lays its tiles out itself.
    void showTileStrip(bool shown);
    void setPowerButtonsEnabled(bool enabled);      // Boot, Reboot, Shutdown
    void setServerCaption(const QString &caption);  // Label2
    void setActivityMarquee(bool on);               // VistaProBar4
    void flash();                                   // one alert after a failure
    // The user picked this entry by its tile: show what it last answered.
    void showLastReplyOf(TQuelvoVM *entry);

    // "Trust this certificate…" in the status line's menu: there while the shown server's
    // panel certificate was refused in a way trusting it by hand could mend.
    QAction *trustCertificateAction() const { return m_trustAction; }
    // The keys trusted by hand, which the settings window shows and removes; may be null.
    void setTrustedKeys(TrustedKeys *keys) { m_trustedKeys = keys; }

signals:
    // The user asked to look at a server's panel certificate and maybe trust it.
    void trustCertificateRequested(TQuelvoVM *entry);

protected:
    void showEvent(QShowEvent *event) override;
    // Closing ends the program, unless the preferences keep it in the tray.
    void closeEvent(QCloseEvent *event) override;

private:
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
    void showFigures(const FiguresText &figures);
    void refreshShownUsageMarks();
    void sendPowerCommand(ApiCalls command, const QString &statusText);
    void watchSession();
    void tellOfLockedValues(const QString &message);
    void readChangedList();
    void offerTrustFor(const TQuelvoVM *entry);

    MonitorSession &m_session;
    ServerListStore &m_store;
    // Belongs to the window, so a check under way ends with it (as when the program quits).
    VersionCheckDialogs *m_versionCheck = nullptr;
    WindowDrag *m_drag = nullptr;
    QString m_statusText;
    qsizetype m_statusLead = -1;
    QString m_hostLine;
    FirstPaint *m_firstPaint = nullptr;
    WindowActivation *m_activation = nullptr;
    bool m_centred = false;
    // The message about locked keys and hashes last shown, so the same one is not repeated.
    QString m_lockedMessageShown;
    // News of locked values found while the program is still starting waits until monitoring
    // has started, so the open box holds no server back.
    QString m_lockedMessageWaiting;
    bool m_started = false;
    bool m_settingsOpen = false;
    bool m_readAfterSettings = false;
    std::function<bool()> m_closeToTray;
    ThresholdsOf m_thresholdsOf;
    // The figures the usage rows show; none while they are cleared.
    std::optional<ApiCallResult> m_shownFigures;
    QAction *m_trustAction = nullptr;
    TrustedKeys *m_trustedKeys = nullptr;
};
