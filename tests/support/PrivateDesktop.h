#pragma once

#include "tests/support/SessionBus.h"
#include "tests/support/XvfbDisplay.h"

#include <QProcessEnvironment>
#include <QString>

// A private X server and session bus for one test run, with this process's own connections
// pointed at them: started before the application object is made, which then draws on that
// server (xcb) and talks on that bus.
class PrivateDesktop {
public:
    bool start(QString *error);
    // For the programs the test starts: the same display and bus.
    QProcessEnvironment environment() const { return m_display.environment(); }
    QString busAddress() const { return m_bus.address(); }

private:
    XvfbDisplay m_display;
    SessionBus m_bus;
};
