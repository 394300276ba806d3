#pragma once

#include "core/ServerState.h"
#include "core/StatePalette.h"

#include <QDateTime>
#include <QList>
#include <QString>

// How a server's state looks wherever it is shown without the main window's status area: the
// mark on its tile, the tray icon and its tooltip, the notifications. Plain functions, so every
// decision is tested without a window.

// One server as the tray sees it.
struct ServerSummary {
    QString name;
    ServerStatus status = ServerStatus::Unknown;
    bool monitored = false;
};

// Offline, a panel error or an unreachable panel: the states that are announced as "down".
bool isDown(ServerStatus status);

// The state palette's colour: green Online; red Offline; amber a panel error or an unreachable
// panel; grey Unknown or Paused.
Rgb markColor(ServerStatus status);

// The worst state among the monitored servers: Offline, then a panel error or an unreachable
// panel, then Unknown or Paused, then Online. Unknown when none is monitored, so the tray is
// green only while every monitored server is known to be online.
ServerStatus worstStatus(const QList<ServerSummary> &servers);
Rgb trayColor(const QList<ServerSummary> &servers);

// A moment as the tooltips and notifications word it: the time alone when it is today, else
// date and time.
QString momentText(const QDateTime &moment, const QDateTime &now);
// A failure reason on one line and at most a few hundred characters: a panel may send anything.
QString shortReason(const QString &reason);

// The tile's tooltip, plain text: the state and since when, the last good reply, the last
// failure.
QString tileToolTip(const ServerState &state, const QDateTime &now);
// The tile's state as a screen reader reads it, in plain sentences: the state and since when,
// and the last failure. Not what changes at every poll (the last good reply, the uptime): a
// screen reader reads a description again whenever it changes.
QString tileDescription(const ServerState &state, const QDateTime &now);
// The tray's tooltip, plain text: the program's name, then the servers with their states, the
// worst first; a long list ends in a line that counts the rest.
QString trayToolTip(const QList<ServerSummary> &servers);
