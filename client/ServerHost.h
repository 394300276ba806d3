#pragma once

#include <QString>

class QWidget;
class TQuelvoVM;

// What a server entry needs of the window that shows it. The main window implements this;
// tests use a small fake, so entries run without a window.
class ServerHost {
public:
    virtual ~ServerHost() = default;

    virtual QWidget *tileStrip() = 0;                      // VMpanel: parent of the tiles
    virtual void setTileStripVisible(bool visible) = 0;
    virtual void setClientHeight(int height) = 0;          // 230 or 254
    virtual void setPowerButtonsEnabled(bool enabled) = 0; // Boot, Reboot, Shutdown
    virtual void setServerCaption(const QString &caption) = 0;  // Label2
    virtual void setActiveVM(TQuelvoVM *entry) = 0;
    virtual bool monitorSwitchDown() const = 0;            // bStartMonitor's Down state
    virtual void setActivityMarquee(bool on) = 0;          // VistaProBar4
    virtual void flash() = 0;                              // one alert after a failure
    // The user picked this entry by its tile: show what it last answered, or that it has not
    // answered yet. A host that shows no replies has nothing to do.
    virtual void showLastReplyOf(TQuelvoVM *entry);
};

// The one host of all entries (the main window), set by its owner; may be null in tests that
// build entries without any window.
ServerHost *serverHost();
void setServerHost(ServerHost *host);
