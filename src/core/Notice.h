#pragma once

#include "core/ServerState.h"

#include <QString>

// One desktop notification about one server, as decided from its state or its figures; the
// texts are plain.
struct Notice {
    // The certificate kinds are about a server's panel; CertificateExpired is urgent.
    enum Kind { WentDown, BackOnline, UsageAbove, PowerFollowUp, CertificateExpiring, CertificateExpired };
    Kind kind = WentDown;
    ServerStatus status = ServerStatus::Unknown;  // the state that was announced, if any
    QString summary;                              // "web1 is offline"
    QString body;                                 // the reason and the time
    QString serverKey;                            // the decider's key of the server
};
