#pragma once

#include "core/PanelProtocol.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>

// What is known about one configured server, kept by its entry and watched by everything that
// shows it without the main window: the tiles' marks, the tray, notifications and history.
enum class ServerStatus {
    Unknown,      // no request of this entry has finished yet
    Online,       // the panel answered "success" and the server runs
    Offline,      // the panel answered "success" and the server does not run
    PanelError,   // the panel answered, but not with a usable success
    Unreachable,  // no answer came at all (connection, name lookup, TLS, time limit)
    Paused,       // a watched server that is not polled now because monitoring is switched off
};

struct ServerState {
    ServerStatus status = ServerStatus::Unknown;
    QDateTime since;              // when status took its current value
    QDateTime lastGoodReply;      // the last reply whose status was "success"
    int consecutiveFailures = 0;  // failed requests in a row; 0 after a success
    QString reason;               // the last failure, as the window shows it after "ERROR: "
    ApiCallResult figures;        // the last successful information reply
    bool hasFigures = false;
    qint64 latencyMs = -1;  // how long the last finished request took; -1 before one
};

// How the tooltips, the tray and the History window name a state: "Online", "Panel error", ...
QString statusName(ServerStatus status);

// Carried by signals, and kept in QVariant by whoever records them.
Q_DECLARE_METATYPE(ServerState)
