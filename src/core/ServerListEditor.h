#pragma once

#include "core/ServerConfig.h"

#include <QList>

// What the settings window may do to the servers being monitored: it edits values, and the one
// who owns the servers (the monitor session) turns them into entries. Indexes are those of the
// list, first server 0.
class ServerListEditor {
public:
    virtual ~ServerListEditor() = default;

    virtual QList<ServerConfig> serverConfigs() const = 0;
    // Every entry's timer stops; the monitoring switch stays as it is.
    virtual void pauseMonitoring() = 0;
    // Appended as a new entry, not watched until saved so; its tile appears at once.
    virtual void addServer(const ServerConfig &server) = 0;
    // The entry goes; the first one left becomes the shown server (none when none is left).
    virtual void removeServer(int index) = 0;
    // The entry takes the values over (RedoSettings): its timer, tile and state stay as they are.
    virtual void updateServer(int index, const ServerConfig &server) = 0;
    // Every entry is built anew from these, in order, none of them started: the first becomes
    // the shown server; with none, monitoring is switched off.
    virtual void replaceServers(const QList<ServerConfig> &servers) = 0;
    // Every entry goes, and nothing is shown; the monitoring switch stays as it is (a read that
    // failed half-way leaves no server behind).
    virtual void dropServers() = 0;
    // Every entry starts again (StartAll) if the monitoring switch is on.
    virtual void resumeMonitoring() = 0;
};
