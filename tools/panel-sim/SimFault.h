#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// How one virtual server misbehaves on its next API requests. Every kind can be combined with a
// delay; `remaining` limits how many requests it hits before it clears itself (-1: all of them).
struct SimFault {
    enum class Kind {
        None,           // the normal panel reply (after the delay, if any)
        Hang,           // never answer; the connection stays open
        CloseMidReply,  // announce `declaredLength` body bytes, send `size` of them, then close
        Status,         // answer `status` with `reason` and `body`
        Garbage,        // 200 with bytes that are not a panel reply
        Empty,          // 200 with an empty body
        Body,           // 200 with exactly `body`
        Oversized,      // 200 with a `size`-byte body, streamed; with or without Content-Length
        Redirect,       // `status` (302 unless set) to `location`, through `hops` hops, or a loop
    };

    Kind kind = Kind::None;
    int delayMs = 0;
    int remaining = -1;

    int status = 0;     // Status, Redirect (0: 302)
    QByteArray reason;  // Status; empty with `reasonSet` sends an empty reason phrase
    bool reasonSet = false;
    QByteArray body;  // Status, Garbage, Body
    qint64 size = 0;  // CloseMidReply: bytes sent; Oversized: body length
    qint64 declaredLength = 0;
    bool withLength = true;  // Oversized: false ends the body by closing the connection
    QByteArray location;     // Redirect: where the last hop points
    int hops = 1;
    bool loop = false;  // Redirect: a hop that points to itself, forever

    bool isNone() const { return kind == Kind::None && delayMs <= 0; }

    // The faults tests ask for most: the normal reply after ms milliseconds; no answer at all;
    // an answer with another status (and its standard reason phrase unless one is given).
    static SimFault delay(int ms);
    static SimFault hang();
    static SimFault withStatus(int code, const QByteArray &reasonPhrase = {});

    // JSON form, as in the configuration file and the control endpoint:
    // {"type": "status", "status": 503, "reason": "Custom Reason", "delay": 200, "count": 1}
    static SimFault fromJson(const QJsonObject &object, QString *error);
    QJsonObject toJson() const;
};

// The reason phrase a plain server sends with a status code ("Not Found" for 404).
QByteArray standardReasonPhrase(int status);
