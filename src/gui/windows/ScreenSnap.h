#pragma once

#include <QPoint>
#include <QRect>

// How near, in pixels, a dragged window's edge must come to a screen edge to be pulled onto it.
constexpr int ScreenSnapDistance = 10;

// Where a window whose frame would land on `frame` comes to rest on a screen whose usable area
// is `screen`: each frame edge within `distance` of the matching screen edge lies on it. Left
// and top win over right and bottom when a window is nearly as large as the screen.
QPoint snappedToScreenEdges(const QRect &frame, const QRect &screen,
                            int distance = ScreenSnapDistance);
