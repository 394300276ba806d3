#pragma once

#include <QColor>
#include <QIcon>

// The tray icon: one SVG picture drawn in the colour of the servers' state, sharp at every size.
QIcon trayPicture(const QColor &stateColor);
