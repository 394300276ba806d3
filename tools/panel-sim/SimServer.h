#pragma once

#include "tools/panel-sim/SimFault.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>

class QRandomGenerator;

// One usage figure (disk, memory or bandwidth) in bytes.
struct SimUsage {
    quint64 total = 0;
    quint64 used = 0;

    // "total,used,free,percent" as the panel sends it; more use than total gives free 0.
    QByteArray itemText() const;
};

// One virtual server as the simulated panel knows it.
struct SimServer {
    QByteArray key;
    QByteArray hash;
    QByteArray hostname;
    QByteArray ipaddress;
    QList<QByteArray> ipaddr;
    bool online = true;
    SimUsage hdd;
    SimUsage mem;
    SimUsage bw;
    SimFault fault;

    // The answer to one request that carried this server's key and hash. `action` is the
    // action word; the flags are the optional request parts. Power actions change `online`.
    QByteArray answer(const QByteArray &action, bool ipaddrFlag, bool hddFlag, bool memFlag,
                      bool bwFlag, bool statusFlag);

    // Moves the used figures one small step: disk and memory wander up and down, bandwidth
    // only grows; all stay within their totals. Figures configured above their total stay.
    void drift(QRandomGenerator &random);

    // JSON form of the configuration file:
    // {"key": "...", "hash": "...", "hostname": "...", "ipaddress": "...", "ipaddr": [...],
    //  "state": "online", "hdd": {"total": N, "used": N}, "mem": {...}, "bw": {...},
    //  "fault": {...}}
    static SimServer fromJson(const QJsonObject &object, QString *error);
    QJsonObject toJson() const;
};

// The panel's own error reply, e.g. for a wrong key or hash.
QByteArray panelErrorReply(const QByteArray &message);
