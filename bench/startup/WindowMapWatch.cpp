/*
 * Tells when a process's window appears on an X display, as a monotonicNs() time. connect()
 * subscribes to the root window's events and stores the atom that windowPid() needs, so it has to
 * succeed before waitForMap() is called. waitForMap() then takes map events one by one and asks
 * windowPid() for each window's owner. Events left over from an earlier process carry another pid
 * and are dropped, so one connection serves many waits.
 */
#include "bench/startup/WindowMapWatch.h"

#include "bench/startup/ShownProbe.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <poll.h>

WindowMapWatch::~WindowMapWatch()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool WindowMapWatch::connect(const QString &display, QString *error)
{
    m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    // xcb_connect() returns an object even when it fails, so the error is asked for here and the
    // destructor still releases it.
    if (xcb_connection_has_error(m_connection)) {
        *error = QStringLiteral("cannot connect to the X display %1").arg(display);
        return false;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t select =
        xcb_change_window_attributes_checked(m_connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    if (xcb_generic_error_t *failed = xcb_request_check(m_connection, select)) {
        std::free(failed);
        *error = QStringLiteral("cannot watch the windows of the X display %1").arg(display);
        return false;
    }
    const char name[] = "_NET_WM_PID";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, std::strlen(name), name), nullptr);
    if (!atom) {
        *error = QStringLiteral("the X display %1 has no _NET_WM_PID atom").arg(display);
        return false;
    }
    m_pidAtom = atom->atom;
    std::free(atom);
    return true;
}

qint64 WindowMapWatch::windowPid(unsigned window)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    qint64 pid = -1;
    // Exactly one 32-bit value counts; a missing property or a window already gone leaves -1,
    // which matches no process.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        pid = *static_cast<const uint32_t *>(xcb_get_property_value(reply));
    std::free(reply);
    return pid;
}

std::optional<qint64> WindowMapWatch::waitForMap(qint64 pid, int timeoutMs, QString *error)
{
    const qint64 deadline = monotonicNs() + qint64(timeoutMs) * 1000000;
    const int fd = xcb_get_file_descriptor(m_connection);
    for (;;) {
        // Events already read (also those read while waiting for a property) come first.
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            // Taken before windowPid(), whose round trip to the server would otherwise be added to
            // the figure.
            const qint64 seen = monotonicNs();
            bool ours = false;
            // The top bit only marks events sent by another client, so it is masked off.
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
                ours = !map->override_redirect && windowPid(map->window) == pid;
            }
            std::free(event);
            if (ours)
                return seen;
        }
        if (xcb_connection_has_error(m_connection)) {
            *error = QStringLiteral("the connection to the X display broke");
            return std::nullopt;
        }
        const qint64 left = deadline - monotonicNs();
        if (left <= 0) {
            *error = QStringLiteral("no window was mapped within %1 ms").arg(timeoutMs);
            return std::nullopt;
        }
        pollfd readable{fd, POLLIN, 0};
        // Rounded up: with 0.4 ms left this waits 1 ms, where 0 would make the loop spin.
        poll(&readable, 1, int(left / 1000000) + 1);
    }
}
