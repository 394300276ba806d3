#pragma once

class MonitorWiring;
class TQuelVM;

// The main window's keys: F5 polls the shown server now, Ctrl+1 … Ctrl+9 show server 1 … 9 as
// a click on its tile does, Ctrl+, opens the Preferences window and Ctrl+Q quits.
void addKeyboardShortcuts(TQuelVM &window, MonitorWiring &monitor);
