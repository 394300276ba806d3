#include "storage/history/RecentUptime.h"

#include "storage/history/StateSpans.h"

RecentUptime::RecentUptime(Loader loader) : m_loader(std::move(loader))
{
}

RecentUptime::Server &RecentUptime::serverFor(const ServerIdentity &identity, qint64 nowMs)
{
    auto it = m_servers.find(identity);
    if (it == m_servers.end()) {
        Server server;
        if (m_loader)
            server.past = m_loader(identity, nowMs - WindowMs, nowMs);
        it = m_servers.insert(identity, std::move(server));
    }
    return it.value();
}

void RecentUptime::add(const ServerIdentity &identity, const StateChange &change)
{
    Server &server = serverFor(identity, change.atMs);
    server.past.changes.append(change);
    server.textValid = false;
}

QString RecentUptime::line(const ServerIdentity &identity, qint64 nowMs)
{
    Server &server = serverFor(identity, nowMs);
    if (server.textValid && nowMs - server.textAtMs < RefreshMs)
        return server.text;
    // Changes that have left the window only tell the state at its start.
    const qint64 fromMs = nowMs - WindowMs;
    QList<StateChange> &changes = server.past.changes;
    qsizetype gone = 0;
    while (gone < changes.size() && changes[gone].atMs <= fromMs)
        ++gone;
    if (gone > 0) {
        server.past.before = changes[gone - 1];
        changes.remove(0, gone);
    }
    const UptimeFigures figures = uptimeOf(stateSpans(server.past.before, changes, fromMs, nowMs));
    server.text = QStringLiteral("uptime 24 h: ") + uptimeText(figures.percent());
    server.textAtMs = nowMs;
    server.textValid = true;
    return server.text;
}

void RecentUptime::forget(const ServerIdentity &identity)
{
    m_servers.remove(identity);
}
