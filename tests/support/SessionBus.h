#pragma once

#include "tests/support/ChildProcess.h"

#include <QString>
#include <QTemporaryDir>

// A private D-Bus session bus for one test run: its own dbus-daemon, on a socket of its own,
// with no service files, so nothing on the machine is started through it and nothing of the
// user's own session is touched. Can be started before the application object exists.
class SessionBus {
public:
    SessionBus() = default;
    SessionBus(const SessionBus &) = delete;
    SessionBus &operator=(const SessionBus &) = delete;
    ~SessionBus();

    bool start(QString *error);
    void stop();
    QString address() const { return m_address; }

private:
    QTemporaryDir m_folder;
    ChildProcess m_process;
    QString m_address;
};
