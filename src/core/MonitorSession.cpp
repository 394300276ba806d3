/*
 * Keeps the list of monitored servers together with which one is shown, whether monitoring is on
 * and the certificates known by panel address. Changes to the list come back through its
 * entriesChanged signal, where the shown server and the certificates are brought in line before
 * the session's own signal goes out. Replacing the whole list runs through the same path, with
 * m_replacing holding back the certificate clean-up while the list is empty.
 */
#include "core/MonitorSession.h"

#include <QSet>
#include <utility>
#include <vector>

std::unique_ptr<TQuelvoVM> makeEntry(const ServerConfig &server)
{
    // The locked key and hash are not constructor arguments, so they are set afterwards;
    // updateServer() does the same after RedoSettings().
    auto entry = std::make_unique<TQuelvoVM>(server.host, server.key, server.hash, server.name,
                                             server.monitored, server.interval);
    entry->LockedKey = server.lockedKey;
    entry->LockedHash = server.lockedHash;
    return entry;
}

MonitorSession::MonitorSession(QObject *parent) : QObject(parent), m_list(this)
{
    ServerList = &m_list;
    connect(&m_list, &TServerList::entriesChanged, this, [this] {
        forgetShownIfGone();
        if (!m_replacing)
            forgetUnusedCertificates();
        emit entriesChanged();
    });
    connect(&m_list, &TServerList::serverStateChanged, this, &MonitorSession::serverStateChanged);
}

MonitorSession::~MonitorSession()
{
    // The entries go first, while the process-wide list still names this one.
    m_shown = nullptr;
    // Cleared directly rather than through setShownServer(), so that no shownServerChanged goes
    // out during destruction and forgetShownIfGone() finds nothing to do.
    m_showing = false;
    m_list.clear();
    // Another session may have put its own list there since; that one is left alone.
    if (ServerList == &m_list)
        ServerList = nullptr;
}

void MonitorSession::setMonitoring(bool on)
{
    if (m_monitoring == on)
        return;
    m_monitoring = on;
    emit monitoringChanged(on);
}

void MonitorSession::setShownServer(TQuelvoVM *entry)
{
    // The entry shown may be gone already (its pointer cleared): going to none is still news.
    if (m_shown == entry && m_showing == (entry != nullptr))
        return;
    m_shown = entry;
    m_showing = entry != nullptr;
    emit shownServerChanged(entry);
}

void MonitorSession::pickServer(TQuelvoVM *entry)
{
    // Silent when the entry is shown already, whereas serverPicked goes out on every pick.
    setShownServer(entry);
    emit serverPicked(entry);
}

void MonitorSession::forgetShownIfGone()
{
    // Covers both an entry already destroyed and one that is still alive but off the list.
    if (m_showing && (m_shown.isNull() || m_list.indexOf(m_shown) < 0))
        setShownServer(nullptr);
}

void MonitorSession::forgetUnusedCertificates()
{
    // Servers can share a panel, so a certificate goes only when no entry uses its address any
    // more.
    QSet<QByteArray> used;
    for (int i = 0; i < m_list.count(); ++i)
        used.insert(m_list.at(i)->XApiHost);
    for (const QByteArray &address : m_certificates.addresses()) {
        if (!used.contains(address))
            m_certificates.forget(address);
    }
}

bool MonitorSession::sendCommand(ApiCalls command)
{
    if (!m_shown)
        return false;
    // True means only that the command was handed to the shown entry, not that it succeeded.
    m_shown->DoApi(command, {}, true);
    return true;
}

void MonitorSession::setBackOffWhileDown(bool on)
{
    if (m_backOff == on)
        return;
    m_backOff = on;
    if (!on) {
        for (int i = 0; i < m_list.count(); ++i)
            m_list.at(i)->dropBackOff();
    }
}

void MonitorSession::pollAll()
{
    for (int i = 0; i < m_list.count(); ++i)
        m_list.at(i)->Poll();
}

QList<ServerConfig> MonitorSession::serverConfigs() const
{
    QList<ServerConfig> configs;
    configs.reserve(m_list.count());
    for (int i = 0; i < m_list.count(); ++i) {
        const TQuelvoVM *entry = m_list.at(i);
        configs.append(ServerConfig{entry->ServerName, entry->XApiHost, entry->XApiKey,
                                    entry->XApiHash, entry->Monitored, entry->MonInterval,
                                    entry->LockedKey, entry->LockedHash});
    }
    return configs;
}

void MonitorSession::pauseMonitoring()
{
    // m_monitoring stays as it is, so resumeMonitoring() starts the entries again only if
    // monitoring was on.
    m_list.stopAll();
}

void MonitorSession::addServer(const ServerConfig &server)
{
    m_list.append(makeEntry(server));
}

void MonitorSession::removeServer(int index)
{
    if (index < 0 || index >= m_list.count())
        return;
    m_list.removeAt(index);
    if (m_list.isEmpty()) {
        setShownServer(nullptr);
        return;
    }
    // The first entry left becomes the shown one, whichever was removed.
    TQuelvoVM *first = m_list.at(0);
    setShownServer(first);
    first->MakeActive();
}

void MonitorSession::updateServer(int index, const ServerConfig &server)
{
    if (index < 0 || index >= m_list.count())
        return;
    TQuelvoVM *entry = m_list.at(index);
    entry->RedoSettings(server.host, server.key, server.hash, server.name, server.monitored,
                        server.interval);
    entry->LockedKey = server.lockedKey;
    entry->LockedHash = server.lockedHash;
    // An edit can move the entry to another panel while the list keeps its entries, so the old
    // address is cleaned up here.
    forgetUnusedCertificates();
}

void MonitorSession::dropServers()
{
    // Announced while the old entries still exist; they are then stopped and no longer shown
    // before the list destroys them.
    emit serversReplacing();
    m_list.stopAll();
    setShownServer(nullptr);
    m_list.clear();
}

void MonitorSession::replaceServers(const QList<ServerConfig> &servers)
{
    // Panels the new list keeps keep their certificates: the pooled connections to them may
    // not be made anew for a while.
    m_replacing = true;
    dropServers();
    // Added all at once, so those who watch the list hear of the new entries once.
    std::vector<std::unique_ptr<TQuelvoVM>> entries;
    entries.reserve(size_t(servers.size()));
    for (const ServerConfig &server : servers)
        entries.push_back(makeEntry(server));
    // Lifted before the append, so its change report prunes against the new list. Going from
    // panels A and B to B and C, B's certificate survives the empty list and only A's is
    // forgotten.
    m_replacing = false;
    m_list.append(std::move(entries));
    if (m_list.isEmpty()) {
        // With nothing left to watch, monitoring is switched off before serversEmptied is sent, so
        // listeners find it off already.
        setMonitoring(false);
        emit serversEmptied();
        return;
    }
    TQuelvoVM *first = m_list.at(0);
    setShownServer(first);
    first->MakeActive();
}

void MonitorSession::resumeMonitoring()
{
    if (m_monitoring)
        m_list.startAll();
}
