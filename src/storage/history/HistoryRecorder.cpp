#include "storage/history/HistoryRecorder.h"

#include "storage/history/HistoryStore.h"

#include <QDateTime>

namespace {

bool isReplyState(ServerStatus status)
{
    return status == ServerStatus::Online || status == ServerStatus::Offline
           || status == ServerStatus::PanelError || status == ServerStatus::Unreachable;
}

bool isDown(ServerStatus status)
{
    return isReplyState(status) && status != ServerStatus::Online;
}

// Why the server is in its new state. The state keeps the last failure's text also after good
// replies, so it is taken only for a failure; the panel gives no words for a server that is
// not running.
QString reasonOf(const ServerState &state)
{
    switch (state.status) {
    case ServerStatus::Offline:
        return QStringLiteral("The panel reports that the server is not running.");
    case ServerStatus::PanelError:
    case ServerStatus::Unreachable:
        return state.reason.left(HistoryRecorder::MaxReasonLength);
    case ServerStatus::Online:
    case ServerStatus::Unknown:
    case ServerStatus::Paused:
        break;
    }
    return {};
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
        addChange(server, previous.status, current, atMs);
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

void HistoryRecorder::addChange(Server &server, ServerStatus from, const ServerState &current,
                                qint64 atMs)
{
    const qint64 hour = periodOf(atMs, Resolution::Hour);
    if (hour != server.changeHour) {
        closeFold(server);
        server.changeHour = hour;
        server.changesInHour = 0;
    }
    ++server.changesInHour;
    const QString reason = reasonOf(current);
    if (isDown(current.status) && !isDown(from))
        server.downReason = reason;
    // Only changes between states a reply gives are folded; a pause, or the end of the record,
    // is always kept as it happened.
    const bool foldable = isReplyState(from) && isReplyState(current.status);
    if (!foldable || (!server.fold && server.changesInHour <= MaxChangesPerHour)) {
        closeFold(server);
        server.changes.append({atMs, from, current.status, reason, std::nullopt});
        return;
    }
    if (!server.fold) {
        FoldedChanges folded;
        folded.changes = 1;
        folded.untilMs = atMs;
        folded.downState = isDown(current.status) ? current.status : from;
        server.fold = StateChange{atMs, from, current.status,
                                  isDown(current.status) ? reason : server.downReason, folded};
    } else {
        // The time since the fold's last change was spent in the state it left.
        StateChange &fold = *server.fold;
        FoldedChanges &folded = *fold.folded;
        const qint64 stretch = atMs - folded.untilMs;
        folded.countedMs += stretch;
        if (fold.to == ServerStatus::Online)
            folded.onlineMs += stretch;
        folded.untilMs = atMs;
        ++folded.changes;
        fold.to = current.status;
    }
    server.foldChanged = true;
}

void HistoryRecorder::closeFold(Server &server)
{
    if (!server.fold)
        return;
    StateChange fold = *std::exchange(server.fold, std::nullopt);
    // One change alone is a plain one.
    if (fold.folded->changes <= 1)
        fold.folded.reset();
    server.changes.append(std::move(fold));
    server.foldChanged = false;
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
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const qint64 minute = periodOf(nowMs, Resolution::Minute);
    const qint64 hour = periodOf(nowMs, Resolution::Hour);
    HistoryBatch batch;
    for (auto it = m_servers.begin(); it != m_servers.end(); ++it) {
        Server &server = it.value();
        if (!server.minute.isEmpty() && server.minuteIndex < minute)
            closeMinute(server);
        if (server.fold && server.changeHour < hour) {
            closeFold(server);
            server.touched = true;
        }
        if (!server.touched)
            continue;
        ServerRecords records;
        records.identity = it.key();
        records.name = server.name;
        records.changes = std::exchange(server.changes, {});
        if (server.fold && server.foldChanged)
            records.openFold = server.fold;
        records.closedMinutes = std::exchange(server.closedMinutes, {});
        if (server.minuteChanged)
            records.openMinute = server.minute.row(server.minuteIndex);
        records.lastSampleMs = server.lastSampleMs;
        if (server.newQuota) {
            records.quotas.append(*server.newQuota);
            server.quota = std::exchange(server.newQuota, std::nullopt);
        }
        server.touched = false;
        server.minuteChanged = false;
        server.foldChanged = false;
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
