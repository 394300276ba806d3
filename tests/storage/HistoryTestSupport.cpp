/*
 * Builds the server states that tests feed to the recorder and reads files back whole.
 */
#include "tests/storage/HistoryTestSupport.h"

#include <QFile>

ServerState replyState(ServerStatus status, quint64 diskUsed, qint64 latencyMs,
                       const QString &reason)
{
    ServerState state;
    state.status = status;
    state.reason = reason;
    state.latencyMs = latencyMs;
    // For any other status no figures are filled in here, so diskUsed has no effect.
    if (status == ServerStatus::Online || status == ServerStatus::Offline) {
        state.hasFigures = true;
        state.figures.Status = "success";
        state.figures.VMStat = status == ServerStatus::Online ? "online" : "offline";
        // Unsigned subtraction: diskUsed must not exceed DiskTotal, or the third figure wraps
        // round.
        state.figures.InfoHDD = {DiskTotal, diskUsed, DiskTotal - diskUsed, 0};
        state.figures.InfoMEM = {MemoryTotal, MemoryTotal / 2, MemoryTotal / 2, 50};
        state.figures.InfoBW = {BandwidthTotal, BandwidthTotal / 100, BandwidthTotal / 100 * 99, 1};
    }
    return state;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
