#pragma once

#include <QString>

#include <optional>

struct xcb_connection_t;

// Watches an X server from outside for the moment a given process maps its first top-level
// window: the moment the user could see it. It asks the server for every map of a child of
// the root window (with no window manager, top-level windows are exactly those) and matches
// the window to the process by the _NET_WM_PID property that the toolkit sets.
class WindowMapWatch {
public:
    WindowMapWatch() = default;
    WindowMapWatch(const WindowMapWatch &) = delete;
    WindowMapWatch &operator=(const WindowMapWatch &) = delete;
    ~WindowMapWatch();

    // Connects to the display (":N"); false with the reason otherwise.
    bool connect(const QString &display, QString *error);
    // The CLOCK_MONOTONIC moment (ns) the server reported the map of a window of that process;
    // none when it did not come within the time or the connection failed.
    std::optional<qint64> waitForMap(qint64 pid, int timeoutMs, QString *error);

private:
    qint64 windowPid(unsigned window);

    xcb_connection_t *m_connection = nullptr;
    unsigned m_pidAtom = 0;
};
