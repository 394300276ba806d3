#pragma once

// Whether Qt shows the tray icon as a StatusNotifierItem over D-Bus instead of in an X11 tray.
// Its menu then goes out as a D-Bus menu, whose labels follow their own rules, and the
// icon's balloon becomes a desktop notification sent by Qt as it is. Qt makes that choice
// once, when the first tray icon is made, so this is worked out once too: MonitorTrayIcon
// asks right where Qt chooses.
bool trayIsStatusNotifierItem();
