#include "storage/history/HistoryRecorder.h"

#include "storage/history/HistoryStore.h"

#include <QDateTime>

namespace {

bool isReplyState(ServerStatus status)
{
    return status == ServerStatus::Online || status == ServerStatus::Offline
           || status == ServerStatus::PanelError || status == ServerStatus::Unreachable;
}

}  // namespace

HistoryRecorder::HistoryRecorder(HistoryStore &store, QObject *parent, HandOver mode)
    : QObject(parent),
      m_store(store)
{
    m_timer.setInterval(HandOverIntervalMs);
    m_timer.setTimerType(Qt::CoarseTimer);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this,
            [this] { handOver(QDateTime::currentDateTimeUtc()); });
    m_everySecond = mode == HandOver::EverySecond;
}

HistoryRecorder::~HistoryRecorder()
{
    handOver(QDateTime::currentDateTimeUtc());
}

void HistoryRecorder::record(const ServerIdentity &identity, const QString &name,
                             const ServerState &previous, const ServerState &current,
                             const QDateTime &now)
{
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // The timer runs only when there is something to hand over, so a monitor that is switched
    // off does not wake the program up every second. A minute under way is closed by the
    // hand-over after a later poll, or by finish(); meanwhile it is kept as the open minute.
    if (m_everySecond && !m_timer.isActive())
        m_timer.start();
    Server &server = m_servers[identity];
    server.touched = true;
    server.name = name;

    if (previous.status != current.status) {
        // Two changes in one millisecond still keep their order.
        const qint64 atMs = std::max(nowMs, server.lastChangeMs + 1);
        server.changes.append(
            {atMs, previous.status, current.status, current.reason.left(MaxReasonLength)});
        server.lastChangeMs = atMs;
    }
    server.status = current.status;
    if (!isReplyState(current.status))
        return;

    const qint64 minute = periodOf(nowMs, Resolution::Minute);
    if (!server.minute.isEmpty() && minute != server.minuteIndex)
        closeMinute(server);
    server.minuteIndex = minute;

    PollSample sample;
    sample.online = current.status == ServerStatus::Online;
    // A failed request leaves the figures of the last good reply in the state; they are not
    // counted again.
    sample.hasFigures =
        current.hasFigures
        && (current.status == ServerStatus::Online || current.status == ServerStatus::Offline);
    sample.latencyMs = current.latencyMs;
    if (sample.hasFigures) {
        const ApiCallResult &figures = current.figures;
        sample.diskUsed = figures.InfoHDD.Used;
        sample.memoryUsed = figures.InfoMEM.Used;
        sample.bandwidthUsed = figures.InfoBW.Used;
        const QuotaChange quota{minute, figures.InfoHDD.Total, figures.InfoMEM.Total,
                                figures.InfoBW.Total};
        const std::optional<QuotaChange> &known = server.newQuota ? server.newQuota : server.quota;
        const bool differs = !known || known->disk != quota.disk || known->memory != quota.memory
                             || known->bandwidth != quota.bandwidth;
        if (differs)
            server.newQuota = quota;
    }
    server.minute.add(sample);
    server.minuteChanged = true;
    server.lastSampleMs = std::max(server.lastSampleMs, nowMs);
}

void HistoryRecorder::closeMinute(Server &server)
{
    server.closedMinutes.append(server.minute.row(server.minuteIndex));
    server.minute = RollupAccumulator();
    server.minuteChanged = false;
    server.touched = true;
}

void HistoryRecorder::handOver(const QDateTime &now)
{
    const qint64 minute = periodOf(now.toMSecsSinceEpoch(), Resolution::Minute);
    HistoryBatch batch;
    for (auto it = m_servers.begin(); it != m_servers.end(); ++it) {
        Server &server = it.value();
        if (!server.minute.isEmpty() && server.minuteIndex < minute)
            closeMinute(server);
        if (!server.touched)
            continue;
        ServerRecords records;
        records.identity = it.key();
        records.name = server.name;
        records.changes = std::exchange(server.changes, {});
        records.closedMinutes = std::exchange(server.closedMinutes, {});
        if (server.minuteChanged)
            records.openMinute = server.minute.row(server.minuteIndex);
        records.lastSampleMs = server.lastSampleMs;
        if (server.newQuota) {
            records.quota = server.newQuota;
            server.quota = std::exchange(server.newQuota, std::nullopt);
        }
        server.touched = false;
        server.minuteChanged = false;
        batch.servers.append(std::move(records));
    }
    m_store.submit(std::move(batch));
}

void HistoryRecorder::finish(const QDateTime &now)
{
    for (auto it = m_servers.begin(); it != m_servers.end(); ++it) {
        Server &server = it.value();
        if (server.status == ServerStatus::Unknown)
            continue;
        ServerState before;
        before.status = server.status;
        record(it.key(), server.name, before, ServerState{}, now);
        if (!server.minute.isEmpty())
            closeMinute(server);
    }
    handOver(now);
}
