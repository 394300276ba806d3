#pragma once

#include <QString>

class TXiPanel;
class TQuelvoVM;

// What a server entry needs of the window that shows it. The main window implements this;
// tests use a small fake, so entries run without a window.
class ServerHost {
public:
    virtual ~ServerHost() = default;

    // Puts a new entry's tile at the right end of the tile strip (VMpanel), where the window
    // lays it out; the entry still owns it.
    virtual void placeTile(TXiPanel *tile) = 0;
    // Shows the strip, every tile at an equal share of its width and without a border, in the
    // window's taller height; or hides it, in the window's short height.
    virtual void showTileStrip(bool shown) = 0;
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
// build entries without any window. An entry is shown by the host there is when it is made.
ServerHost *serverHost();
void setServerHost(ServerHost *host);
