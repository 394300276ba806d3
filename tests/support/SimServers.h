#pragma once

#include "tools/panel-sim/PanelSim.h"

#include <QByteArray>

// Virtual servers of the simulated panel with fixed figures, the same for every suite that asks.

// For the entry and network suites: host name "web-<key>", addresses 192.0.2.10 and
// 192.0.2.11; disk 25 %, memory 50 %, bandwidth 1 % used.
SimServer simServer(const QByteArray &key, const QByteArray &hash);

// For the window suites: hash "<key>-hash", host name "<key>.example", address 192.0.2.1;
// disk 25 %, memory 50 %, bandwidth 90 % used.
SimServer simServer(const QByteArray &key);
