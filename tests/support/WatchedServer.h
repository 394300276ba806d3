#pragma once

#include "tools/panel-sim/PanelSim.h"

#include <QString>

// One server on a panel simulator on loopback, watched and polled every second from the
// program's start: its "Servers.xml" and a "Preferences.ini" that starts monitoring at launch.
class WatchedServer {
public:
    static constexpr const char *Key = "web-key";

    // Starts the simulator and writes both files into the program's data folder (made when
    // missing); false with the reason in error() otherwise.
    bool setUp(const QString &dataFolder);
    QString error() const { return m_error; }

    PanelSim &sim() { return m_sim; }
    int requests() const { return m_sim.requestCount(Key); }

private:
    PanelSim m_sim;
    QString m_error;
};
