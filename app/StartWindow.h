#pragma once

class QWidget;

// How the main window first appears. A start asked to keep out of the way (--minimized, as at
// login) shows it minimised. Once the program has a tray icon, this is where such a start goes
// to the tray instead, where the desktop has one.
void showAtStart(QWidget &window, bool outOfTheWay);
