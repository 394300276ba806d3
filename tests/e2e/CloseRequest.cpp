/*
 * Opens a short-lived X connection of its own, sends the window one client message and closes the
 * connection again.
 */
#include "tests/e2e/CloseRequest.h"

// Only Xlib here: its macros (None, Bool, Status...) would clash with Qt's names elsewhere.
#include <X11/Xlib.h>

bool sendCloseRequest(const char *display, unsigned long window)
{
    Display *connection = XOpenDisplay(display);
    if (connection == nullptr)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    // Format 32 means the data is read as longs, even where a long has 64 bits.
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(connection, window, False, NoEventMask, &event) != 0;
    XSync(connection, False);
    XCloseDisplay(connection);
    return sent;
}
