#pragma once

#include "tests/support/ChildProcess.h"

#include <QPoint>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>

// A real system tray on an X display: the stand-alone tray host "trayer" (XEmbed), as a
// desktop's panel would offer. It is ready once it owns the tray selection, which the caller
// sees through QSystemTrayIcon::isSystemTrayAvailable().
// Where the tray icon, drawn as a square in the middle of the room the tray gives it, shows the
// state's own colour: inside the round body, below the drawn server.
QPoint stateColourPoint(const QSize &room);

class TrayHost {
public:
    TrayHost() = default;
    TrayHost(const TrayHost &) = delete;
    TrayHost &operator=(const TrayHost &) = delete;
    ~TrayHost();

    bool start(const QProcessEnvironment &displayEnvironment, QString *error);
    void stop();
    bool isRunning() const { return m_process.isRunning(); }

private:
    ChildProcess m_process;
};
