#pragma once

#include "core/PanelProtocol.h"
#include "core/ReplyDisplay.h"
#include "core/ServerState.h"

#include <QByteArray>
#include <QDateTime>

#include <optional>

// How one request of a server ended, as its entry sees it.
struct FinishedRequest {
    qint32 LastHttpStatus = 0;           // of the last status line; 0 when none came or the reply
                                         // could not be read
    QByteArray LastHttpMsg;              // its reason phrase, the failure's own sentence, or
                                         // "Data parsing failed."
    bool transportFailure = false;       // the transfer itself failed: no connection, name lookup,
                                         // TLS, a limit, a refused redirect
    std::optional<ApiCallResult> reply;  // the panel's reply as read; none when there is none
    qint64 latencyMs = -1;               // from sending the request to this moment
};

// Everything one finished request decides, worked out without a window.
struct ReplyDecision {
    ReplyDisplay display;  // what the status area shows when this server is the shown one
    ServerState state;     // the server's state after the request
};

// The status display's texts and colours, and the server's new state: Online or Offline by the
// "vmstat" of a reply whose status is "success"; Unreachable when no HTTP answer came at all;
// a panel error for any other end (another HTTP status, an empty or unreadable reply, the
// panel's own status other than "success", an answer the transfer could not use).
ReplyDecision decideReply(const FinishedRequest &request, ApiCalls call,
                          const ServerState &previous, const QDateTime &now);

// A watched server whose timer stays off because monitoring is switched off; what else is
// known of it stays as it was.
ServerState pausedState(const ServerState &previous, const QDateTime &now);
