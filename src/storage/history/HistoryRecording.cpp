/*
 * Links a server list's signals to the history: state changes arrive through serverStateChanged(),
 * wait in m_pending until open() has been tried, and then go through record() to the recorder and
 * the uptime figures. open() builds the store first, since the recorder and the uptime reader both
 * use it, and then replays what waited. followEntries() compares the list with the last recorded
 * states and records the differences.
 */
#include "storage/history/HistoryRecording.h"

#include "core/QuelvoVM.h"
#include "storage/history/HistoryStore.h"

HistoryRecording::HistoryRecording(QString dataFolder, HistoryRecorder::HandOver handOver,
                                   QObject *parent)
    : QObject(parent),
      m_dataFolder(std::move(dataFolder)),
      m_handOver(handOver)
{
}

HistoryRecording::~HistoryRecording()
{
    if (m_recorder) {
        // The recorder refers to the store, so it must finish and be destroyed while the store
        // still exists.
        m_recorder->finish(QDateTime::currentDateTimeUtc());
        m_recorder.reset();  // hands over its last records before the store writes and closes
    }
    m_store.reset();
}

void HistoryRecording::watch(TServerList *list)
{
    // Without this, a second watch() would leave the old list's signals feeding the same history.
    if (m_list)
        disconnect(m_list, nullptr, this, nullptr);
    m_list = list;
    if (!list)
        return;
    connect(list, &TServerList::serverStateChanged, this, &HistoryRecording::serverStateChanged);
    connect(list, &TServerList::entriesChanged, this, &HistoryRecording::followEntries);
    followEntries();
}

void HistoryRecording::giveUp()
{
    // Nothing is kept for a file that cannot be written.
    m_openDone = true;
    m_pending.clear();
}

bool HistoryRecording::open(const QByteArray &accountKey)
{
    // A later call repeats the first result; after giveUp() that is false, as no recorder exists.
    if (m_store || m_openDone)
        return m_recorder != nullptr;
    m_store = std::make_unique<HistoryStore>();
    emit storeMade(m_store.get());
    bool ok = false;
    // With an empty key the store is made but not opened, and ok stays false.
    if (!accountKey.isEmpty()) {
        // The servers in the list now: a file of the first layout finds them under their new
        // identities.
        QList<ServerKey> configured;
        if (m_list) {
            for (int i = 0; i < m_list->count(); ++i)
                configured.append(ServerKey::of(*m_list->at(i)));
        }
        ok = m_store->open(m_dataFolder, accountKey, configured);
    }
    if (ok) {
        m_recorder = std::make_unique<HistoryRecorder>(*m_store, nullptr, m_handOver);
        HistoryStore *store = m_store.get();
        m_uptime = std::make_unique<RecentUptime>(
            [store](const ServerIdentity &identity, qint64 fromMs, qint64 toMs) {
                RecentUptime::Past past;
                past.changes = store->stateChanges(identity, fromMs, toMs, &past.before);
                return past;
            });
    }
    // Set after a failure too, so that later changes are dropped instead of piling up in
    // m_pending.
    m_openDone = true;
    const QList<Pending> pending = std::exchange(m_pending, {});
    if (m_recorder) {
        // Each entry keeps its own time, so a change that waited five seconds for the file is not
        // dated five seconds late.
        for (const Pending &p : pending)
            record(m_store->identityOf(p.key), p.name, p.previous, p.current, p.at);
    }
    return ok;
}

// Needs m_store; the callers here first check m_recorder or m_uptime, which are set only once the
// store is open.
ServerIdentity HistoryRecording::identityOf(const TQuelvoVM *entry) const
{
    return m_store->identityOf(ServerKey::of(*entry));
}

void HistoryRecording::serverStateChanged(TQuelvoVM *entry, const ServerState &previous)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!m_openDone) {
        m_pending.append({ServerKey::of(*entry), entry->ServerName, previous, entry->state(), now});
        return;
    }
    if (m_recorder)
        record(identityOf(entry), entry->ServerName, previous, entry->state(), now);
}

void HistoryRecording::record(const ServerIdentity &identity, const QString &name,
                              const ServerState &previous, const ServerState &current,
                              const QDateTime &at)
{
    m_recorder->record(identity, name, previous, current, at);
    // A poll that finds an online server still online counts in the recorder's minute but adds
    // nothing here.
    if (previous.status != current.status)
        m_uptime->add(identity,
                      {at.toMSecsSinceEpoch(), previous.status, current.status, current.reason});
    m_recordedStatus[identity] = current.status;
    m_names[identity] = name;
}

void HistoryRecording::followEntries()
{
    // Emitted before the check, so listeners hear of it even when no history is kept.
    emit entriesChanged();
    if (!m_list || !m_recorder)
        return;
    QHash<ServerIdentity, TQuelvoVM *> current;
    for (int i = 0; i < m_list->count(); ++i) {
        TQuelvoVM *entry = m_list->at(i);
        current.insert(identityOf(entry), entry);
    }
    // The list was built anew (or a server left it): the history follows what it shows now. A
    // server no longer in it, and one whose new entry knows nothing yet, become unknown.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A copy, because record() writes to m_recordedStatus inside the loop.
    const QHash<ServerIdentity, ServerStatus> recorded = m_recordedStatus;
    for (auto it = recorded.begin(); it != recorded.end(); ++it) {
        const TQuelvoVM *entry = current.value(it.key());
        const ServerState state = entry ? entry->state() : ServerState{};
        // Also keeps a server that left from being recorded again: once stored as unknown, it
        // matches on the next pass.
        if (state.status == it.value())
            continue;
        ServerState previous;
        previous.status = it.value();
        // Only the change: the entry's figures were recorded with the poll that brought them.
        ServerState changed;
        changed.status = state.status;
        changed.reason = state.reason;
        record(it.key(), entry ? entry->ServerName : m_names.value(it.key()), previous, changed,
               now);
    }
}

QString HistoryRecording::uptimeLine(const TQuelvoVM *entry)
{
    if (!m_uptime || entry == nullptr)
        return {};
    return m_uptime->line(identityOf(entry), QDateTime::currentMSecsSinceEpoch());
}

// Null before watch() and after the list is destroyed, as m_list is a QPointer.
TServerList *HistoryRecording::list() const
{
    return m_list;
}
