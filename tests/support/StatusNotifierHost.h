#pragma once

#include "tests/support/ChildProcess.h"

#include <QProcessEnvironment>
#include <QString>

// A real StatusNotifierItem tray on an X display and a session bus: the stand-alone tray
// "gtk-sni-tray-standalone", with the StatusNotifierWatcher it starts itself, as a desktop's
// panel offers it. Qt shows its tray icons there, over D-Bus, once the watcher says a tray
// host is registered (isReady()).
class StatusNotifierHost {
public:
    StatusNotifierHost() = default;
    StatusNotifierHost(const StatusNotifierHost &) = delete;
    StatusNotifierHost &operator=(const StatusNotifierHost &) = delete;
    ~StatusNotifierHost();

    // The environment names the display and the session bus.
    bool start(const QProcessEnvironment &environment, QString *error);
    void stop();
    bool isRunning() const { return m_process.isRunning(); }

    // Asked on the program's session bus.
    static bool isReady();
    // The bus names of the items the watcher knows, as it lists them ("service/path" or a
    // bus name alone).
    static QStringList registeredItems();

private:
    ChildProcess m_process;
};
