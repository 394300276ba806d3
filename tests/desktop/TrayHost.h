#pragma once

#include "tests/support/ChildProcess.h"

#include <QProcessEnvironment>
#include <QString>

// A real system tray on an X display: the stand-alone tray host "trayer" (XEmbed), as a
// desktop's panel would offer. It is ready once it owns the tray selection, which the caller
// sees through QSystemTrayIcon::isSystemTrayAvailable().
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
