#pragma once

#include "storage/history/HistoryRecords.h"

#include <QList>
#include <optional>

// What the recorder learned of one server since its last hand-over to the writer.
struct ServerRecords {
    ServerIdentity identity;
    QString name;                         // the name it has now in the server list
    QList<StateChange> changes;           // in time order; folded ones are final
    std::optional<StateChange> openFold;  // folded changes still being added to
    QList<RollupRow> closedMinutes;       // finished minutes, in time order
    std::optional<RollupRow> openMinute;  // the minute under way, as far as it has come
    qint64 lastSampleMs = 0;              // the last request that finished (0: none)
    QList<QuotaChange> quotas;            // new totals, in time order
};

// One hand-over from the recorder to the writer: written in one transaction.
struct HistoryBatch {
    QList<ServerRecords> servers;
    bool isEmpty() const { return servers.isEmpty(); }
};
