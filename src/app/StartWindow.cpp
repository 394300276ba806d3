#include "app/StartWindow.h"

#include "gui/windows/FirstPaint.h"
#include "gui/windows/MainWindow.h"
#include "app/MonitorWiring.h"

void showAtStart(TQuelVM &window, MonitorWiring &monitor, bool outOfTheWay)
{
    // Whether the window can go to the tray depends on the icon being there, so it does not
    // wait for the window's first paint as it does otherwise.
    if (outOfTheWay)
        monitor.showTray();
    if (outOfTheWay && monitor.trayShown()) {
        monitor.hideToTray();
        window.firstPaint().windowStartsHidden();
    } else if (outOfTheWay)
        window.showMinimized();
    else
        window.show();
}
