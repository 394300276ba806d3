/*
 * Treats each axis on its own: the near edge is tested first, then the far one, and a start close
 * to neither comes back unchanged.
 */
#include "gui/windows/ScreenSnap.h"

#include <cstdlib>

namespace {

int snappedStart(int start, int length, int screenStart, int screenEnd, int distance)
{
    if (std::abs(start - screenStart) <= distance)
        return screenStart;
    const int end = start + length;  // one past the frame, like screenEnd
    // On a screen from 0 to 1920, a 300 wide frame at 1612 ends at 1912, so it starts at 1620
    // instead.
    if (std::abs(end - screenEnd) <= distance)
        return screenEnd - length;
    return start;
}

}  // namespace

QPoint snappedToScreenEdges(const QRect &frame, const QRect &screen, int distance)
{
    const int x =
        snappedStart(frame.x(), frame.width(), screen.x(), screen.x() + screen.width(), distance);
    const int y =
        snappedStart(frame.y(), frame.height(), screen.y(), screen.y() + screen.height(), distance);
    return {x, y};
}
