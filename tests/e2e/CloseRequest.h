#pragma once

// Asks a window to close the way a window manager's close box does: the WM_DELETE_WINDOW
// message of the window's WM_PROTOCOLS. The runs have no window manager, so this stands in for
// its close box. `display` as in DISPLAY; false when the display cannot be reached.
bool sendCloseRequest(const char *display, unsigned long window);
