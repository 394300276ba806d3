/*
 * Starts the display, then the bus, and sets this process's environment here only after both have
 * succeeded.
 */
#include "tests/support/PrivateDesktop.h"

bool PrivateDesktop::start(QString *error)
{
    if (!m_display.start(error) || !m_bus.start(error))
        return false;
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", m_display.name().toUtf8());
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    return true;
}
