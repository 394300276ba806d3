#pragma once

class MonitorWiring;
class TQuelVM;

// How the main window first appears. A start asked to keep out of the way (--minimized, as at
// login) goes to the tray where the desktop has one, and shows the window minimised where not.
void showAtStart(TQuelVM &window, MonitorWiring &monitor, bool outOfTheWay);
