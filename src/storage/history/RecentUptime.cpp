/*
 * Works out how much of the last 24 hours a server was online and gives it as a line of text. The
 * first add or line for a server goes through serverFor, which loads its past into the map; later
 * changes are appended to that list. Once the list outgrows MaxExactChanges, summarise replays it
 * into a ring of per-minute totals, and from then on add and line work on the ring alone. Changes
 * must come in time order, because both forms only move forward.
 */
#include "storage/history/RecentUptime.h"

#include "storage/history/StateSpans.h"

#include <algorithm>
#include <cmath>

namespace {

bool isCounted(ServerStatus status)
{
    return status == ServerStatus::Online || status == ServerStatus::Offline
           || status == ServerStatus::PanelError || status == ServerStatus::Unreachable;
}

// Reasons are not needed for the uptime; they are not kept.
StateChange withoutReason(StateChange change)
{
    change.reason = QString();
    return change;
}

}  // namespace

RecentUptime::RecentUptime(Loader loader) : m_loader(std::move(loader))
{
}

RecentUptime::~RecentUptime() = default;

// Clears at most one full turn of the ring: going from minute 100 to 5000 starts at 3560 and
// empties 1441 slots, not 4900.
void RecentUptime::MinuteSummary::advanceTo(qint64 minute)
{
    if (minute <= newestMinute)
        return;
    // Minutes that come into the window start empty, also those the ring still held from a
    // day before.
    const qint64 first = std::max(newestMinute + 1, minute - Minutes + 1);
    for (qint64 m = first; m <= minute; ++m) {
        const auto slot = size_t(((m % Minutes) + Minutes) % Minutes);
        onlineMs[slot] = 0;
        countedMs[slot] = 0;
    }
    newestMinute = minute;
}

void RecentUptime::MinuteSummary::addToMinute(qint64 minute, qint64 online, qint64 counted)
{
    advanceTo(minute);
    // A minute this old has lost its slot to a newer one: with newestMinute at 1441, minute 0
    // would land in the slot of 1441.
    if (minute <= newestMinute - Minutes)
        return;
    const auto slot = size_t(((minute % Minutes) + Minutes) % Minutes);
    const auto clampedSum = [](quint16 now, qint64 more) {
        // Rounded shares of folded changes can add up to more than a minute, so the sum is held to
        // MinuteMs before it is narrowed to 16 bits.
        return quint16(std::clamp<qint64>(qint64(now) + more, 0, MinuteMs));
    };
    onlineMs[slot] = clampedSum(onlineMs[slot], online);
    countedMs[slot] = clampedSum(countedMs[slot], counted);
}

void RecentUptime::MinuteSummary::addTime(ServerStatus state, qint64 fromMs, qint64 toMs)
{
    if (!isCounted(state))
        return;
    // Only the last day is kept.
    fromMs = std::max(fromMs, toMs - WindowMs - MinuteMs);
    // Cuts the stretch at minute borders: from 30 s into minute 5 to 10 s into minute 7 gives 30,
    // 60 and 10 s.
    for (qint64 at = fromMs; at < toMs;) {
        const qint64 minute = periodOf(at, Resolution::Minute);
        const qint64 end = std::min(toMs, periodStartMs(minute + 1, Resolution::Minute));
        addToMinute(minute, state == ServerStatus::Online ? end - at : 0, end - at);
        at = end;
    }
}

// Folded changes are spread evenly over the stretch they cover.
void RecentUptime::MinuteSummary::addFolded(const StateChange &change)
{
    const FoldedChanges &folded = *change.folded;
    const qint64 length = folded.untilMs - change.atMs;
    if (length <= 0)
        return;
    const qint64 fromMs = std::max(change.atMs, folded.untilMs - WindowMs - MinuteMs);
    for (qint64 at = fromMs; at < folded.untilMs;) {
        const qint64 minute = periodOf(at, Resolution::Minute);
        const qint64 end = std::min(folded.untilMs, periodStartMs(minute + 1, Resolution::Minute));
        // The divisor is the whole stretch even when its start was cut off above: 300,000 ms
        // online over ten minutes gives each full minute 30,000.
        const double part = double(end - at) / double(length);
        addToMinute(minute, std::llround(double(folded.onlineMs) * part),
                    std::llround(double(folded.countedMs) * part));
        at = end;
    }
}

void RecentUptime::MinuteSummary::add(const StateChange &change)
{
    const qint64 atMs = std::max(change.atMs, filledToMs);
    // The time up to the change belongs to the old state, so it is added before status is
    // replaced. A change older than filledToMs adds nothing here.
    addTime(status, filledToMs, atMs);
    filledToMs = atMs;
    if (change.folded && change.folded->untilMs > change.atMs) {
        addFolded(change);
        // Moving on to the end of the folded stretch keeps the next addTime from counting it
        // again.
        filledToMs = std::max(filledToMs, change.folded->untilMs);
    }
    status = change.to;
}

void RecentUptime::MinuteSummary::fillTo(qint64 nowMs)
{
    if (nowMs <= filledToMs)
        return;
    addTime(status, filledToMs, nowMs);
    filledToMs = nowMs;
}

UptimeFigures RecentUptime::MinuteSummary::figures(qint64 nowMs) const
{
    const qint64 fromMs = nowMs - WindowMs;
    const qint64 firstMinute = periodOf(fromMs, Resolution::Minute);
    const qint64 lastMinute = periodOf(nowMs, Resolution::Minute);
    double online = 0;
    double counted = 0;
    for (qint64 m = std::max(firstMinute, newestMinute - Minutes + 1);
         m <= std::min(lastMinute, newestMinute); ++m) {
        const auto slot = size_t(((m % Minutes) + Minutes) % Minutes);
        double share = 1.0;
        // If the window starts 15 s into its first minute, that minute's totals count for 0.75.
        if (m == firstMinute)
            share = double(periodStartMs(m + 1, Resolution::Minute) - fromMs) / double(MinuteMs);
        online += share * onlineMs[slot];
        counted += share * countedMs[slot];
    }
    UptimeFigures figures;
    figures.onlineMs = std::llround(online);
    // Only the sum of the counted states matters for the line; the rest is not online.
    figures.offlineMs = std::llround(counted) - figures.onlineMs;
    figures.uncountedMs = WindowMs - std::llround(counted);
    return figures;
}

void RecentUptime::summarise(Server &server, qint64 nowMs)
{
    auto summary = std::make_shared<MinuteSummary>();
    const qint64 fromMs = nowMs - WindowMs;
    summary->newestMinute = periodOf(fromMs, Resolution::Minute);
    summary->filledToMs = fromMs;
    // Without an earlier change the status stays Unknown, so the time up to the first change is
    // not counted.
    if (server.past.before) {
        summary->status = server.past.before->to;
        // A stretch of folded changes that reaches into the window brings its part along.
        if (server.past.before->folded && server.past.before->folded->untilMs > fromMs)
            summary->add(*server.past.before);
    }
    for (const StateChange &change : server.past.changes)
        summary->add(change);
    server.summary = std::move(summary);
    server.past = Past();
}

// Inserts only after the load, so a loader that throws leaves no entry and the next call reads
// again. The reference holds only until m_servers next changes, as QHash may move its entries.
RecentUptime::Server &RecentUptime::serverFor(const ServerIdentity &identity, qint64 nowMs)
{
    auto it = m_servers.find(identity);
    if (it == m_servers.end()) {
        Server server;
        if (m_loader) {
            server.past = m_loader(identity, nowMs - WindowMs, nowMs);
            if (server.past.before)
                server.past.before = withoutReason(*server.past.before);
            for (StateChange &change : server.past.changes)
                change.reason = QString();
            if (server.past.changes.size() > MaxExactChanges)
                summarise(server, nowMs);
        }
        it = m_servers.insert(identity, std::move(server));
    }
    return it.value();
}

void RecentUptime::add(const ServerIdentity &identity, const StateChange &change)
{
    Server &server = serverFor(identity, change.atMs);
    server.textValid = false;
    if (server.summary) {
        server.summary->add(change);
        return;
    }
    server.past.changes.append(withoutReason(change));
    if (server.past.changes.size() > MaxExactChanges)
        summarise(server, change.atMs);
}

QString RecentUptime::line(const ServerIdentity &identity, qint64 nowMs)
{
    Server &server = serverFor(identity, nowMs);
    if (server.textValid && nowMs - server.textAtMs < RefreshMs)
        return server.text;
    UptimeFigures figures;
    if (server.summary) {
        // figures adds no time itself, so the current state has to be carried up to nowMs first.
        server.summary->fillTo(nowMs);
        figures = server.summary->figures(nowMs);
    } else {
        // Changes that have left the window only tell the state at its start.
        const qint64 fromMs = nowMs - WindowMs;
        QList<StateChange> &changes = server.past.changes;
        qsizetype gone = 0;
        // With the window starting at 100 and changes at 40, 100 and 130, two are gone: the one at
        // 100 becomes before and 130 stays.
        while (gone < changes.size() && changes[gone].atMs <= fromMs)
            ++gone;
        if (gone > 0) {
            server.past.before = changes[gone - 1];
            changes.remove(0, gone);
        }
        figures = uptimeOf(stateSpans(server.past.before, changes, fromMs, nowMs));
    }
    server.text = QStringLiteral("uptime 24 h: ") + uptimeText(figures.percent());
    server.textAtMs = nowMs;
    server.textValid = true;
    return server.text;
}

void RecentUptime::forget(const ServerIdentity &identity)
{
    m_servers.remove(identity);
}
