/*
 * Picks the window's first appearance: a quiet start prefers the tray, then minimised; otherwise
 * it shows normally.
 */
#include "app/StartWindow.h"

#include "app/main.h"
#include "app/MonitorWiring.h"

void showAtStart(TQuelVM &window, bool outOfTheWay)
{
    if (outOfTheWay && window.monitor().trayShown())
        window.monitor().hideToTray();
    else if (outOfTheWay)
        window.showMinimized();
    else
        window.show();
}
